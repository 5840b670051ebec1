#pragma once

// Shared by the tests of the outbound tasks against their partners: numbered messages, the
// numbers the error lines name as lost, a sender that feeds a relay's TCP server, and the
// check that every message given reached the partner or was named.

#include "engine/LossLineSupport.h"
#include "engine/VTCustomTask.h"
#include "engine/VTDataFlow.h"
#include "support/TestUtil.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

namespace OutboundTest {

constexpr int TextSize = 1000;

// About 1 KB, numbered: a partner's buffers hold a few thousand of them.
inline QString NumberedText(int AId)
{
    return (QLatin1Char('M') + QString::number(AId).rightJustified(8, QLatin1Char('0')))
        .leftJustified(TextSize, QLatin1Char('x'));
}

// The number of a NumberedText as received; -1 for anything else.
template <class TText>
int NumberOf(const TText &AText)
{
    return AText.size() == TextSize ? AText.mid(1, 8).toInt() : -1;
}

inline QList<int> Range(int AFirst, int ALast)
{
    QList<int> Ids;
    for (int Id = AFirst; Id <= ALast; ++Id)
        Ids.append(Id);
    return Ids;
}

// Gives ATask messages AFirst, AFirst + 1, ... until it would hold the flow back; the last id.
inline int SendUntilSaturated(TCustomTask &ATask, int AFirst)
{
    int Id = AFirst;
    for (; Id < AFirst + 100000 && !ATask.OutputSaturated(); ++Id)
        ATask.ProcessMessage(TVTMessage::Create(Id, NumberedText(Id)));
    EXPECT_TRUE(ATask.OutputSaturated());
    return Id - 1;
}

// The numbers the loss lines among ALines name, as often as named, each report whole: those
// named as lost ("not sent", "not answered") and those named for want of a confirmation ("not
// confirmed": they may have arrived all the same).
struct TNamed
{
    QList<int> Lost;
    QList<int> Unconfirmed;
    QList<int> All() const { return Lost + Unconfirmed; }
};

inline TNamed Named(const QStringList &ALines)
{
    TNamed Result;
    for (const LossTest::TLossReport &Report : LossTest::ReadLossLines(ALines)) {
        EXPECT_TRUE(Report.Whole);
        EXPECT_EQ(Report.Ids.size(), Report.Count);
        (Report.Tail.startsWith(QLatin1String(" not confirmed")) ? Result.Unconfirmed : Result.Lost) += Report.Ids;
    }
    return Result;
}

inline QList<int> NamedMessages(const QStringList &ALines)
{
    return Named(ALines).All();
}

// A flow numbers the messages its first task takes in by itself: the numbers of their texts
// (NumberedText) by message number, as the flow hands them on.
class TTextNumbers
{
public:
    TVTDataFlowEvent Handler()
    {
        return [this](TVTDataFlow *AFlow, TVTDataFlowEventType AType, const QString &) {
            if (AType != vleNewMsg)
                return;
            FLast = NumberOf(AFlow->LastMsgIn().Text);
            FNumbers.insert(AFlow->LastMsgIn().ID, FLast);
        };
    }
    // Task events for ANext, noting the text handed on last when the first loss line came.
    TVTTaskEvent LossWatcher(TVTTaskEvent ANext)
    {
        return [this, ANext](TCustomTask *ATask, TVTTaskEventType AType, const QString &AInfo) {
            ANext(ATask, AType, AInfo);
            if (AType == etError && FAtFirstLoss < 0 && !LossTest::ReadLossLines({AInfo}).isEmpty())
                FAtFirstLoss = FLast;
        };
    }
    // The text handed on last; 0 before any.
    int Last() const { return FLast; }
    // The text handed on last when the first loss line came; -1 before.
    int AtFirstLoss() const { return FAtFirstLoss; }
    // The texts of the messages AIds; -1 for a message not handed on.
    QList<int> Of(const QList<int> &AIds) const
    {
        QList<int> Numbers;
        for (const int Id : AIds)
            Numbers.append(FNumbers.value(Id, -1));
        return Numbers;
    }
    TNamed Of(const TNamed &ANamed) const { return {Of(ANamed.Lost), Of(ANamed.Unconfirmed)}; }

private:
    QHash<qint32, int> FNumbers;
    int FLast = 0;
    int FAtFirstLoss = -1;
};

// A loss names what it took, none of the texts handed on after ALast (by their numbers).
inline void ExpectNoneNamedAfter(const TNamed &ANamed, int ALast)
{
    QList<int> Later;
    for (const int Number : ANamed.All())
        if (Number > ALast)
            Later.append(Number);
    EXPECT_EQ(Later, QList<int>()) << "messages handed on after the loss were named";
}

// Runs the event loop until AProgress, once it has begun, has not changed for half a second, or
// until ADone holds.
inline bool RunUntilStalled(const std::function<qint64()> &AProgress, const std::function<bool()> &ADone)
{
    qint64 Last = -1;
    int Still = 0;
    return TestUtil::runLoopUntil([&] {
        const qint64 Now = AProgress();
        Still = Now == Last && Now > 0 ? Still + 1 : 0;
        Last = Now;
        return Still >= 50 || ADone();
    });
}

// Waits until ACounted (the messages arrived or named, each once) reaches ALast or stays the
// same for 2 s.
inline void WaitAccounted(const std::function<qsizetype()> &ACounted, int ALast)
{
    qsizetype Before = -1;
    int Still = 0;
    TestUtil::waitUntil(
        [&] {
            const qsizetype Now = ACounted();
            Still = Now == Before ? Still + 1 : 0;
            Before = Now;
            return Now >= ALast || Still > 200;
        },
        60000);
}

// Every message from 1 to ALast arrived or was named, but for those up to ADoubtUpTo, which
// may have been lost unseen (the partner reset after it had them: the log says where that
// ends); none arrived twice or was named twice; none named as lost arrived; those that arrived,
// in order.
inline void ExpectAccounted(const QList<int> &AArrived, const TNamed &ANamed, int ALast, int ADoubtUpTo = 0)
{
    EXPECT_TRUE(std::is_sorted(AArrived.begin(), AArrived.end()));
    EXPECT_EQ(std::adjacent_find(AArrived.begin(), AArrived.end()), AArrived.end()) << "one arrived twice";
    QList<int> Named = ANamed.All();
    std::sort(Named.begin(), Named.end());
    EXPECT_EQ(std::adjacent_find(Named.begin(), Named.end()), Named.end()) << "one was named twice";
    QList<int> Lost = AArrived + ANamed.Lost;
    std::sort(Lost.begin(), Lost.end());
    EXPECT_EQ(std::adjacent_find(Lost.begin(), Lost.end()), Lost.end()) << "one named as lost arrived";
    QList<int> All = AArrived + Named;
    std::sort(All.begin(), All.end());
    All.erase(std::unique(All.begin(), All.end()), All.end());
    const QList<int> Given = Range(1, ALast);
    QList<int> Missing;
    std::set_difference(Given.cbegin(), Given.cend(), All.cbegin(), All.cend(), std::back_inserter(Missing));
    EXPECT_TRUE(Missing.isEmpty() || Missing.last() <= ADoubtUpTo)
        << Missing.size() << " neither arrived nor named, the last " << Missing.last() << "; " << AArrived.size()
        << " arrived, " << ANamed.Lost.size() << " named lost, " << ANamed.Unconfirmed.size() << " unconfirmed";
    EXPECT_TRUE(All.isEmpty() || (All.first() >= 1 && All.last() <= ALast)) << "a message never given";
}

// Gives a relay's TCP server ACount numbered frames (terminated by #0), keeping only a few in
// its own socket's buffer.
class TSender
{
public:
    TSender(int APort, int ACount)
        : FCount(ACount)
    {
        QObject::connect(&Socket, &QTcpSocket::connected, [this] { TopUp(); });
        QObject::connect(&Socket, &QTcpSocket::bytesWritten, [this] { TopUp(); });
        Socket.connectToHost(QHostAddress::LocalHost, quint16(APort));
    }
    // Bytes the system has taken from the sender.
    qint64 Delivered() const { return FQueued - Socket.bytesToWrite(); }
    bool Done() const { return FNext > FCount && Socket.bytesToWrite() == 0; }
    // Runs until the relay stops taking the frames in, or took all.
    bool RunUntilStalled()
    {
        return OutboundTest::RunUntilStalled([this] { return Delivered(); }, [this] { return Done(); });
    }

    QTcpSocket Socket;

private:
    void TopUp()
    {
        while (FNext <= FCount && Socket.bytesToWrite() < 64 * 1024)
            FQueued += Socket.write(NumberedText(FNext++).toLatin1() + '\0');
    }

    int FCount;
    int FNext = 1;
    qint64 FQueued = 0;
};

} // namespace OutboundTest
