/*
 * Checks that TMessageFramer splits appended bytes into messages at a settable terminator and
 * counts the complete ones it holds. Messages leave only through Next, which TakeAll calls until
 * it returns false. CutTail drops the unterminated rest, and Skip drops the complete messages but
 * keeps the rest. The tests also check that Cost follows what is held, and that an emptied buffer
 * keeps its memory only up to KeptCapacity.
 */
#include "engine/interfaces/VTMessageFramer.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QList<QByteArray> TakeAll(TMessageFramer &AFramer)
{
    QList<QByteArray> Messages;
    // Next fills Message and returns true while a complete message remains.
    for (QByteArray Message; AFramer.Next(Message);)
        Messages.append(Message);
    return Messages;
}

TEST(MessageFramer, CountsCutsAndSkipsWithoutTakingMessages)
{
    // Each row gives the input, the terminator, the expected count, the bytes after the last
    // terminator and the messages. With "x<y<>z" only "<>" ends a message, so "x<y" is one message
    // and "z" is a 1-byte tail. An empty terminator frames nothing, so all 3 bytes are tail.
    const struct
    {
        const char *Bytes;
        const char *Terminator;
        int Count;
        qsizetype Tail;
        QList<QByteArray> Messages;
    } Cases[] = {
        {"a\n\nb\ntail", "\n", 3, 4, {"a", "", "b"}},
        {"no end", "\n", 0, 6, {}},
        {"x<>y<>", "<>", 2, 0, {"x", "y"}},
        {"x<y<>z", "<>", 1, 1, {"x<y"}},
        {"a\nb", "", 0, 3, {}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Bytes);
        TMessageFramer Framer;
        Framer.SetTerminator(Case.Terminator);
        Framer.Append(Case.Bytes);
        EXPECT_EQ(Framer.Count(), Case.Count);
        // CutTail returns the tail's size and removes it but keeps the messages, so Size is 0 once
        // they are taken.
        EXPECT_EQ(Framer.CutTail(), Case.Tail);
        EXPECT_EQ(Framer.Count(), Case.Count);
        EXPECT_EQ(TakeAll(Framer), Case.Messages);
        EXPECT_EQ(Framer.Size(), 0);
        EXPECT_EQ(Framer.Cost(), 0);

        TMessageFramer Skipped;
        Skipped.SetTerminator(Case.Terminator);
        Skipped.Append(Case.Bytes);
        EXPECT_EQ(Skipped.Skip(), Case.Count);
        EXPECT_EQ(Skipped.Size(), Case.Tail);
        EXPECT_EQ(Skipped.Count(), 0);
    }
}

// What is held costs at least its bytes, and nothing once taken.
TEST(MessageFramer, CostsWhatItHoldsUntilTaken)
{
    TMessageFramer Framer;
    Framer.SetTerminator(QByteArray(1, '\0'));
    // With a one-byte NUL terminator, 100000 NULs are 100000 empty messages.
    Framer.Append(QByteArray(100000, '\0'));
    EXPECT_GE(Framer.Cost(), 100000);
    EXPECT_EQ(Framer.Count(), 100000);
    EXPECT_EQ(TakeAll(Framer).size(), 100000);
    EXPECT_EQ(Framer.Cost(), 0);
}

// An emptied buffer keeps its memory for the next read, so a busy connection does not
// allocate for every read; up to a limit, so idle connections do not each hold a large one.
TEST(MessageFramer, KeepsItsBufferAcrossReadsWithinALimit)
{
    const QByteArray Messages = QByteArray(255, 'm').append('\0').repeated(32);
    // 32 messages of 256 bytes make 8192 bytes, which must fit in KeptCapacity for the busy framer
    // to keep its buffer.
    ASSERT_LE(Messages.size(), TMessageFramer::KeptCapacity);
    TMessageFramer Busy;
    Busy.SetTerminator(QByteArray(1, '\0'));
    Busy.Append(Messages);
    EXPECT_EQ(TakeAll(Busy).size(), 32);
    Busy.Append("p");
    EXPECT_GE(Busy.Cost(), Messages.size());

    std::vector<TMessageFramer> Idle(1000);
    for (TMessageFramer &Framer : Idle) {
        Framer.SetTerminator(QByteArray(1, '\0'));
        Framer.Append(Messages.repeated(8));
        EXPECT_EQ(TakeAll(Framer).size(), 8 * 32);
        Framer.Append("p");
        EXPECT_LE(Framer.Cost(), TMessageFramer::KeptCapacity);
    }
}

} // namespace
