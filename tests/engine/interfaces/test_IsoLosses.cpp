// The RFC 1006 client against a partner written from the protocol that stops reading, resets,
// restarts and is stopped on: every message the task was given reaches the partner whole, or
// is named in an error line, and never both.

#include "InterfaceTestSupport.h"
#include "engine/interfaces/peer/IsoPeers.h"
#include "engine/interfaces/peer/IsoSinkPeer.h"
#include "engine/interfaces/peer/NamedMessages.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

using namespace IsoTest;
using PeerTest::NamedMessages;
using PeerTest::TIsoSinkPeer;

namespace {

// About 1 KB, numbered: the partner's buffers hold a few thousand of them.
QString NumberedText(int AId)
{
    return (QLatin1Char('M') + QString::number(AId).rightJustified(8, QLatin1Char('0')))
        .leftJustified(1000, QLatin1Char('x'));
}

QList<int> Numbers(const QList<QByteArray> &ATsdus)
{
    QList<int> Ids;
    for (const QByteArray &Tsdu : ATsdus)
        Ids.append(Tsdu.size() == 1000 ? Tsdu.mid(1, 8).toInt() : -1);
    return Ids;
}

QList<int> Range(int AFirst, int ALast)
{
    QList<int> Ids;
    for (int Id = AFirst; Id <= ALast; ++Id)
        Ids.append(Id);
    return Ids;
}

class IsoLosses : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TaskTest::RegisterFlowTaskClasses(); }

    // A started client of the peer.
    TISOOverTCPInterface &Client(const QString &AExtra)
    {
        FClient = MakeTask(vitIsoOverTcpClient,
                           QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nSourceTSAP=CL\r\nDestTSAP=VT\r\n"
                                          "HeartbeatInterval=20\r\nConnectTimeout=20000\r\n")
                                   .arg(Peer->Port())
                               + AExtra);
        Log.Attach(*FClient);
        FClient->Start();
        EXPECT_TRUE(FClient->Active()) << Log.Text().toStdString();
        return *FClient;
    }
    // Gives messages AFirst, AFirst + 1, ... until the flow would be held back; the last id.
    int SendUntilSaturated(TISOOverTCPInterface &ATask, int AFirst)
    {
        int Id = AFirst;
        for (; Id < AFirst + 100000 && !ATask.OutputSaturated(); ++Id)
            ATask.ProcessMessage(TVTMessage::Create(Id, NumberedText(Id)));
        EXPECT_TRUE(ATask.OutputSaturated());
        return Id - 1;
    }
    QStringList Errors() const
    {
        QStringList Lines;
        for (const QString &Line : Log.Lines)
            if (Line.startsWith(QLatin1String("error ")))
                Lines.append(Line);
        return Lines;
    }
    // Waits until every message up to ALast arrived or was named, or nothing changes for 2 s.
    void WaitAccounted(int ALast)
    {
        qsizetype Before = -1;
        int Still = 0;
        TestUtil::waitUntil(
            [&] {
                const qsizetype Now = Peer->Count() + NamedMessages(Errors()).size();
                Still = Now == Before ? Still + 1 : 0;
                Before = Now;
                return Now >= ALast || Still > 200;
            },
            60000);
    }
    // Every message from 1 to ALast arrived whole or is named, none both, none twice; the ones
    // that arrived, in order.
    void ExpectAccounted(int ALast)
    {
        const QList<int> Arrived = Numbers(Peer->Tsdus());
        const QList<int> Named = NamedMessages(Errors());
        QList<int> All = Arrived + Named;
        std::sort(All.begin(), All.end());
        EXPECT_EQ(All, Range(1, ALast)) << Arrived.size() << " arrived, " << Named.size() << " named\n"
                                       << Log.Text().right(2000).toStdString();
        EXPECT_TRUE(std::is_sorted(Arrived.begin(), Arrived.end()));
    }

    // A partner of its own and an empty log for each case of a table.
    void NewPeer()
    {
        FClient.reset();
        Peer = std::make_unique<TIsoSinkPeer>();
        Log.Lines.clear();
    }

    std::unique_ptr<TIsoSinkPeer> Peer = std::make_unique<TIsoSinkPeer>();
    TLogLines Log;
    std::unique_ptr<TISOOverTCPInterface> FClient;
};

// With "MessageTimeout" 0 a message is "sent" once the library queued it: Stop lets the queue
// go out within its bound and names what could not.
TEST_F(IsoLosses, StopSendsWhatTheLibraryHoldsAndNamesTheRest)
{
    const struct
    {
        const char *Name;
        bool Stop;
        bool PeerReads;
        int TimeOutSecs;
    } Cases[] = {
        {"stopped", true, true, 60},
        {"freed", false, true, 60},
        {"peer not reading", true, false, 1},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        NewPeer();
        Peer->Hold();
        TISOOverTCPInterface &Task = Client(QStringLiteral("MessageTimeout=0\r\nTimeOutSecs=%1\r\n").arg(C.TimeOutSecs));
        const int Last = SendUntilSaturated(Task, 1);
        EXPECT_EQ(Log.Count(QStringLiteral("message sent ") + Task.GetConnectionText()), Last);
        if (C.PeerReads)
            Peer->Read();
        if (C.Stop)
            Task.Stop();
        FClient.reset();
        Peer->Read();
        WaitAccounted(Last);
        ExpectAccounted(Last);
        if (C.PeerReads)
            EXPECT_EQ(Errors(), QStringList());
        else
            EXPECT_FALSE(Errors().isEmpty());
    }
}

// A partner that resets takes with it what the library still held: those messages are named.
// What had reached TCP may be lost as well (class 0 confirms nothing): the disconnect line
// names the last of them. A partner that restarts gets what is sent after the reconnect.
TEST_F(IsoLosses, ALostLinkNamesWhatTheLibraryHeld)
{
    for (const bool Restart : {false, true}) {
        SCOPED_TRACE(Restart ? "restart" : "reset");
        NewPeer();
        Peer->Hold();
        TISOOverTCPInterface &Task = Client(
            QStringLiteral("MessageTimeout=0\r\nAutoRestart=%1\r\nRestartIntervalMS=20\r\n").arg(Restart ? "Yes" : "No"));
        const int Last = SendUntilSaturated(Task, 1);
        Peer->Reset();
        Peer->Read();

        const QRegularExpression Lost(QStringLiteral("^disconnected 127\\.0\\.0\\.1:\\d+/VT, not connected, "
                                                     "last message handed to TCP: (\\d+)$"));
        QRegularExpressionMatch Match;
        ASSERT_TRUE(TestUtil::waitUntil([&] {
            for (const QString &Line : Log.Lines)
                if ((Match = Lost.match(Line)).hasMatch())
                    return true;
            return false;
        })) << Log.Text().right(2000).toStdString();
        const int HandedOver = Match.captured(1).toInt();
        EXPECT_LT(HandedOver, Last);
        EXPECT_EQ(NamedMessages(Errors()), Range(HandedOver + 1, Last));
        EXPECT_FALSE(Task.OutputSaturated());
        // Nothing of what was named arrives (had anything, the partner gets it whole).
        for (const int Id : Numbers(Peer->Tsdus()))
            EXPECT_LE(Id, HandedOver);
        if (!Restart)
            continue;

        ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }, 20000)) << Log.Text().right(2000).toStdString();
        const int Before = int(Peer->Count());
        for (int Id = Last + 1; Id <= Last + 100; ++Id)
            Task.ProcessMessage(TVTMessage::Create(Id, NumberedText(Id)));
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Peer->Count() == Before + 100; }));
        EXPECT_EQ(Numbers(Peer->Tsdus()).mid(Before), Range(Last + 1, Last + 100));
    }
}

} // namespace
