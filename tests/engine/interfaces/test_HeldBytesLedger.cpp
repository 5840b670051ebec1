#include "engine/interfaces/VTHeldBytesLedger.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

THeldBytesLedger::TClosed Closed(const QString &APeer, const QByteArray &ABytes, const QByteArray &ATerminator = "\n")
{
    THeldBytesLedger::TClosed C{APeer, {}};
    C.Framer.SetTerminator(ATerminator);
    C.Framer.Append(ABytes);
    C.Framer.CutTail();
    return C;
}

// Two connections, by the addresses that name them.
int A, B;

TEST(HeldBytesLedger, SharesAddUpAsTheyAreChargedAndReleased)
{
    THeldBytesLedger Ledger;
    Ledger.SetBound(120);
    Ledger.Charge(&A, 100);
    Ledger.Charge(&B, 50);
    EXPECT_EQ(Ledger.Total(), 150);
    EXPECT_TRUE(Ledger.OverBound());
    Ledger.Charge(&A, 30);
    EXPECT_EQ(Ledger.Total(), 80);
    EXPECT_FALSE(Ledger.OverBound());
    EXPECT_EQ(Ledger.Share(&A), 30);
    Ledger.Release(&B);
    Ledger.Release(&B);
    EXPECT_EQ(Ledger.Total(), 30);
    Ledger.Release(&A);
    EXPECT_EQ(Ledger.Total(), 0);
}

// The largest share is found among open and closed connections alike.
TEST(HeldBytesLedger, TheLargestShareIsOpenOrClosed)
{
    THeldBytesLedger Ledger;
    Ledger.Charge(&A, 10);
    Ledger.PushClosed(Closed(QStringLiteral("p1"), QByteArray(100, 'x') + '\n'));
    Ledger.PushClosed(Closed(QStringLiteral("p2"), QByteArray(300, 'x') + '\n'));
    THeldBytesLedger::TLargest Largest = Ledger.Largest();
    EXPECT_EQ(Largest.Closed, 1);
    EXPECT_EQ(Largest.Connection, nullptr);
    Ledger.Charge(&B, Largest.Share + 1);
    Largest = Ledger.Largest();
    EXPECT_EQ(Largest.Connection, &B);
    EXPECT_EQ(Largest.Closed, -1);
    EXPECT_EQ(Ledger.TakeClosed(1).PeerText, QStringLiteral("p2"));
    EXPECT_EQ(Ledger.ClosedCount(), 1);
}

// A closed connection's messages come out in order, from the oldest connection on, and its
// share goes with its last message; one with no complete message is not kept at all.
TEST(HeldBytesLedger, ClosedConnectionsHandTheirMessagesOnInOrder)
{
    THeldBytesLedger Ledger;
    Ledger.PushClosed(Closed(QStringLiteral("none"), "cut short"));
    EXPECT_FALSE(Ledger.HasClosed());
    Ledger.PushClosed(Closed(QStringLiteral("first"), "a\n\nb\ntail"));
    Ledger.PushClosed(Closed(QStringLiteral("second"), "c\n"));
    EXPECT_GT(Ledger.Total(), 0);
    QStringList Taken;
    QByteArray Message;
    QString Peer;
    qsizetype Dropped = -1;
    while (Ledger.TakeOldest(Message, Peer, Dropped)) {
        Taken.append(Peer + QLatin1Char(':') + QString::fromLatin1(Message));
        EXPECT_EQ(Dropped, 0);
    }
    EXPECT_EQ(Taken, QStringList({"first:a", "first:", "first:b", "second:c"}));
    EXPECT_FALSE(Ledger.HasClosed());
    EXPECT_EQ(Ledger.Total(), 0);
}

// Bytes that no longer form a message once the terminator changed go with their connection,
// counted.
TEST(HeldBytesLedger, BytesLeftWithoutAMessageAreCountedWhenTheyGo)
{
    THeldBytesLedger Ledger;
    THeldBytesLedger::TClosed C = Closed(QStringLiteral("p"), "a\nb\n");
    C.Framer.SetTerminator("#");
    Ledger.PushClosed(std::move(C));
    QByteArray Message;
    QString Peer;
    qsizetype Dropped = 0;
    EXPECT_FALSE(Ledger.TakeOldest(Message, Peer, Dropped));
    EXPECT_EQ(Peer, QStringLiteral("p"));
    EXPECT_EQ(Dropped, 4);
    EXPECT_EQ(Ledger.Total(), 0);
}

// What a message costs is counted, not its text: 200,000 empty messages are not free.
TEST(HeldBytesLedger, EmptyMessagesAreChargedWhatTheyHold)
{
    THeldBytesLedger Ledger;
    Ledger.PushClosed(Closed(QStringLiteral("p"), QByteArray(200000, '\0'), QByteArray(1, '\0')));
    EXPECT_GE(Ledger.Total(), 200000);
    EXPECT_LE(Ledger.Total(), 200000 + THeldBytesLedger::ClosedCost + 64);
}

// Whatever is charged, taken and released in whatever order, the total is the sum of what is
// still held and comes back to zero.
TEST(HeldBytesLedger, TheTotalIsAlwaysTheSumOfTheShares)
{
    for (unsigned Seed = 1; Seed <= 20; ++Seed) {
        SCOPED_TRACE(Seed);
        std::mt19937 Random(Seed);
        THeldBytesLedger Ledger;
        std::vector<int> Keys(8);
        std::vector<qsizetype> Open(Keys.size(), 0);
        for (int Step = 0; Step < 400; ++Step) {
            const size_t Key = Random() % Keys.size();
            QByteArray Message;
            QString Peer;
            qsizetype Dropped = 0;
            switch (Random() % 5) {
            case 0:
            case 1:
                Open[Key] = qsizetype(Random() % 5000);
                Ledger.Charge(&Keys[Key], Open[Key]);
                break;
            case 2:
                Open[Key] = 0;
                Ledger.Release(&Keys[Key]);
                break;
            case 3:
                Ledger.PushClosed(Closed(QStringLiteral("p"), QByteArray(int(Random() % 50), 'x') + "\n\n"));
                break;
            case 4:
                Ledger.TakeOldest(Message, Peer, Dropped);
                break;
            }
            qsizetype OpenSum = 0;
            for (qsizetype Share : Open)
                OpenSum += Share;
            ASSERT_GE(Ledger.Total(), OpenSum);
            ASSERT_EQ(Ledger.Total() == OpenSum, !Ledger.HasClosed());
            ASSERT_LE(Ledger.Largest().Share, Ledger.Total());
        }
        for (int &Key : Keys)
            Ledger.Release(&Key);
        while (Ledger.HasClosed())
            Ledger.TakeClosed(0);
        EXPECT_EQ(Ledger.Total(), 0);
    }
}

} // namespace
