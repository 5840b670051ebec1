// What only the RFC 1006 client does with a partner that stops reading: the library's queues of
// a flow's clients share the stop's one bound, and a message the task waits for
// ("MessageTimeout") holds the flow back without blocking. The losses it shares with the other
// outbound tasks: test_OutboundLosses.

#include "InterfaceTestSupport.h"
#include "engine/interfaces/VTIntSocket.h"
#include "engine/interfaces/peer/IsoPeers.h"
#include "engine/interfaces/peer/IsoSinkPeer.h"
#include "engine/interfaces/peer/OutboundTestSupport.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace IsoTest;
using namespace OutboundTest;
using PeerTest::TIsoSinkPeer;

namespace {

QList<int> Numbers(const QList<QByteArray> &ATsdus)
{
    QList<int> Ids;
    for (const QByteArray &Tsdu : ATsdus)
        Ids.append(NumberOf(Tsdu));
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
    QStringList Errors() const
    {
        QStringList Lines;
        for (const QString &Line : Log.Lines)
            if (Line.startsWith(QLatin1String("error ")))
                Lines.append(Line);
        return Lines;
    }
    void ExpectAccounted(int ALast)
    {
        OutboundTest::WaitAccounted([&] { return Peer->Count() + NamedMessages(Errors()).size(); }, ALast);
        OutboundTest::ExpectAccounted(Numbers(Peer->Received()), Named(Errors()), ALast);
        if (HasFailure())
            ADD_FAILURE() << Log.Text().right(2000).toStdString();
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

// A flow's stop has one bound for all its tasks: once the first client used it up waiting for
// a partner that never reads, the second names what it holds at once, although its partner
// would take it all by now (slowly: what it gets until the second client closes stays far
// below what it holds).
TEST_F(IsoLosses, AFlowsClientsShareOneBoundAtStop)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    TIsoSinkPeer Second;
    std::atomic<bool> FirstNamed = false;
    Second.Pace([&] { return FirstNamed.load(); }, 8 * 1024);
    Peer->Hold();
    const auto Params = [](int APort) {
        return QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nSourceTSAP=CL\r\nDestTSAP=VT\r\nMessageTimeout=0\r\n")
            .arg(APort);
    };
    const QString File = TaskTest::WriteFlowFile(
        Dir.path(), QStringLiteral("Clients"),
        {TaskTest::DefaultOptionsRow(),
         {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0\r\n"), QString(), QString()},
         {2, vtcInlineInterface, vitIsoOverTcpClient, Params(Peer->Port()), QString(), QString()},
         {3, vtcOutboundInterface, vitIsoOverTcpClient, Params(Second.Port()), QString(), QString()}});
    TVTDataFlow Flow;
    QStringList Lines[2];
    Flow.OnTaskEvent = [&](TCustomTask *Task, TVTTaskEventType Type, const QString &Info) {
        const int Index = Flow.Tasks().indexOf(Task) - 1;
        if (Type != etError || Index < 0)
            return;
        Lines[Index].append(Info);
        if (Index == 0)
            FirstNamed = true;
    };
    ASSERT_TRUE(Flow.Load(QStringLiteral("Clients"), File));
    ASSERT_TRUE(Flow.Start());
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Flow.FlowState() == tsActive; }));
    int Given[2] = {};
    for (int I = 0; I < 2; ++I)
        Given[I] = SendUntilSaturated(*qobject_cast<TISOOverTCPInterface *>(Flow.Tasks().at(I + 1)), 1);

    Flow.Stop();
    Flow.OnTaskEvent = nullptr;
    const QList<int> Named[2] = {NamedMessages(Lines[0]), NamedMessages(Lines[1])};
    EXPECT_FALSE(Named[0].isEmpty());
    EXPECT_FALSE(Named[1].isEmpty()) << "the second client waited a bound of its own";
    Peer->Read();
    const TIsoSinkPeer *Peers[2] = {Peer.get(), &Second};
    for (int I = 0; I < 2; ++I) {
        OutboundTest::WaitAccounted(
            [&] {
                QList<int> All = Numbers(Peers[I]->Received()) + Named[I];
                std::sort(All.begin(), All.end());
                return std::unique(All.begin(), All.end()) - All.begin();
            },
            Given[I]);
        OutboundTest::ExpectAccounted(Numbers(Peers[I]->Received()), OutboundTest::Named(Lines[I]), Given[I]);
    }
}

// A message never keeps the event loop waiting. With "MessageTimeout" 0 it counts as sent once
// queued; otherwise the task waits for it to reach TCP: the flow is held back until it did or
// its time-out passed, which names it (and ends the link when it was partly sent).
TEST_F(IsoLosses, AMessageWaitedForHoldsTheFlowBackWithoutBlocking)
{
    for (const int Timeout : {0, -1, 300}) {
        SCOPED_TRACE(Timeout);
        NewPeer();
        Peer->Hold();
        TISOOverTCPInterface &Task = Client(QStringLiteral("MessageTimeout=%1\r\n").arg(Timeout));
        const QString Sent = QStringLiteral("message sent ") + Task.GetConnectionText();
        const int Last = SendUntilSaturated(Task, 1);
        // The last message waits; the others had gone to TCP at once.
        EXPECT_EQ(Log.Count(Sent), Timeout == 0 ? Last : Last - 1);
        EXPECT_EQ(Errors(), QStringList());
        bool TimerRan = false;
        QTimer::singleShot(0, [&] { TimerRan = true; });
        ASSERT_TRUE(TestUtil::waitUntil([&] { return TimerRan; }));
        EXPECT_TRUE(Task.OutputSaturated());

        if (Timeout <= 0) {
            Peer->Read();
            ASSERT_TRUE(TestUtil::waitUntil([&] { return !Task.OutputSaturated(); }, 20000));
            EXPECT_EQ(Log.Count(Sent), Last);
            ASSERT_TRUE(TestUtil::waitUntil([&] { return Peer->Count() == Last; }));
            EXPECT_EQ(Numbers(Peer->Received()), Range(1, Last));
            EXPECT_EQ(Task.LastError(), ecNone);
            continue;
        }
        ASSERT_TRUE(TestUtil::waitUntil([&] { return !Errors().isEmpty(); }, 20000));
        EXPECT_EQ(Errors().value(0),
                  QStringLiteral("error %1: time-out, 1 message not sent: %2").arg(Task.GetConnectionText()).arg(Last));
        EXPECT_EQ(Task.LastError(), ecSend);
        // A message partly sent cannot be taken back: its link ends with it, and the flow stays
        // held back until the task is connected again.
        EXPECT_EQ(Task.OutputSaturated(), !Task.Active());
        FClient.reset();
        Peer->Read();
        ExpectAccounted(Last);
    }
}

// The server as outbound task: a partner lost while the relay holds its input back leaves the
// relay held back until the next partner joins, which gets what the relay had not handed on
// yet; only what the lost link took is named.
TEST_F(IsoLosses, AServerWhosePartnerIsLostWhileHeldBackKeepsTheInputForTheNextPartner)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const int Port = FreePort();
    ASSERT_GT(Port, 0);
    const QString File = TaskTest::WriteFlowFile(
        Dir.path(), QStringLiteral("Relay"),
        {TaskTest::DefaultOptionsRow(),
         {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0\r\n"), QString(), QString()},
         {2, vtcOutboundInterface, vitIsoOverTcpServer,
          QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nSourceTSAP=VT\r\nDestTSAP=CL\r\nHeartbeatInterval=20\r\n"
                         "MessageTimeout=0\r\n")
              .arg(Port),
          QString(), QString()}});
    TVTDataFlow Flow;
    TTextNumbers Texts;
    Flow.OnFlowEvent = Texts.Handler();
    QStringList Lines;
    Flow.OnTaskEvent = Texts.LossWatcher([&](TCustomTask *, TVTTaskEventType Type, const QString &Info) {
        Lines.append(VTLogLine::EventMessage(TaskEventTypeToStr(Type), Info));
    });
    ASSERT_TRUE(Flow.Load(QStringLiteral("Relay"), File));
    ASSERT_TRUE(Flow.Start());
    auto *Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().at(0));
    auto *Task = qobject_cast<TISOOverTCPInterface *>(Flow.Tasks().at(1));
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Flow.FlowState() == tsActive; })) << Lines.join('\n').toStdString();
    TIsoSinkPeer Caller(Port);
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Task->ConnectionState() == 1; })) << Lines.join('\n').toStdString();
    Caller.Hold();
    constexpr int Count = 40000;
    TSender Sender(Server->ListeningPort(), Count);
    ASSERT_TRUE(Sender.RunUntilStalled());
    ASSERT_TRUE(Task->OutputSaturated()) << "case not met: the relay does not hold back";

    Caller.Restart();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Texts.AtFirstLoss() >= 0; })) << Lines.join('\n').toStdString();
    Caller.Read();
    // Messages arrive in order: once the last one did, every one has arrived or was lost.
    ASSERT_TRUE(TestUtil::runLoopUntil([&] {
        const QList<QByteArray> Received = Caller.Received();
        return !Received.isEmpty() && NumberOf(Received.last()) == Count;
    })) << Caller.Count() << " arrived\n"
        << Lines.join('\n').right(3000).toStdString();
    EXPECT_LT(Texts.AtFirstLoss(), Count) << "case not met: nothing was held at the loss";
    // What the partner's system had taken when it went away is lost unseen.
    static const QRegularExpression Through(QStringLiteral("last message acknowledged by the partner's TCP: (\\d+)$"));
    int Doubt = 0;
    for (const QString &Line : Lines)
        if (const QRegularExpressionMatch Match = Through.match(Line); Match.hasMatch())
            Doubt = Texts.Of({Match.captured(1).toInt()}).first();
    const TNamed Lost = Texts.Of(Named(Lines));
    OutboundTest::ExpectAccounted(Numbers(Caller.Received()), Lost, Count, Doubt);
    ExpectNoneNamedAfter(Lost, Texts.AtFirstLoss());
    Flow.Stop();
    Flow.OnTaskEvent = nullptr;
}

} // namespace
