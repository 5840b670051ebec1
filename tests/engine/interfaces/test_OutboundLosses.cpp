// The outbound tasks of RFC 1006 and AK LAN against partners written from their protocols that
// stop reading, reset, restart and are stopped on: every message the task was given reaches
// the partner or is named in an error line, none twice.

#include "InterfaceTestSupport.h"
#include "engine/interfaces/VTIntSocket.h"
#include "engine/interfaces/peer/OutboundPartners.h"
#include "engine/interfaces/peer/OutboundTestSupport.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace OutboundTest;
using namespace TaskTest;

namespace {

using TPartnerMaker = std::function<std::unique_ptr<TOutboundPartner>()>;

class OutboundLosses : public ::testing::TestWithParam<TPartnerMaker>
{
protected:
    static void SetUpTestSuite() { RegisterFlowTaskClasses(); }
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    void TearDown() override { FTask.reset(); }

    // A fresh partner, an empty log and a started outbound task of the partner.
    TCustomTask &Start(const QString &AExtra)
    {
        FTask.reset();
        Partner = GetParam()();
        FArrived.clear();
        Recorder.Events.clear();
        FTask.reset(CreateTask(vtcOutboundInterface, Partner->TaskType(), Partner->Params(Dir.path()) + AExtra));
        FTask->OnTaskEvent = Recorder.TaskHandler();
        FTask->Start();
        EXPECT_TRUE(TestUtil::waitUntil([&] { return FTask->Active(); })) << Text().toStdString();
        return *FTask;
    }
    // Loads and starts AFlow, "TCP server -> the partner's task" (with AExtra), for a fresh
    // partner; true once it runs.
    bool StartRelay(TVTDataFlow &AFlow, const QString &AExtra = QString())
    {
        Partner = GetParam()();
        FArrived.clear();
        Recorder.Events.clear();
        const QString File = WriteFlowFile(
            Dir.path(), QStringLiteral("Relay"),
            {DefaultOptionsRow(),
             {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0\r\n"), QString(),
              QString()},
             {2, vtcOutboundInterface, Partner->TaskType(), Partner->Params(Dir.path()) + AExtra, QString(), QString()}});
        if (!AFlow.OnTaskEvent)
            AFlow.OnTaskEvent = Recorder.TaskHandler();
        return AFlow.Load(QStringLiteral("Relay"), File) && AFlow.Start()
               && TestUtil::runLoopUntil([&] { return AFlow.FlowState() == tsActive; });
    }
    QList<int> Arrived()
    {
        for (const QByteArray &Text : Partner->TakeArrived())
            FArrived.append(NumberOf(Text));
        return FArrived;
    }
    QStringList Errors() const { return Recorder.TaskInfos(etError); }
    QStringList Infos() const
    {
        QStringList Lines;
        for (const TEvent &E : Recorder.Events)
            Lines.append(E.Info);
        return Lines;
    }
    QString Text() const
    {
        QStringList Lines;
        for (const TEvent &E : Recorder.Events)
            Lines.append(TaskEventTypeToStr(E.Type) + QLatin1Char(' ') + E.Info);
        return Lines.join(QLatin1Char('\n')).right(3000);
    }
    // The messages arrived or named, each counted once.
    qsizetype Accounted()
    {
        QList<int> All = Arrived() + NamedMessages(Errors());
        std::sort(All.begin(), All.end());
        return std::unique(All.begin(), All.end()) - All.begin();
    }
    void ExpectAccounted(int ALast, int ADoubtUpTo = 0)
    {
        OutboundTest::ExpectAccounted(Arrived(), Named(Errors()), ALast, ADoubtUpTo);
        if (HasFailure())
            ADD_FAILURE() << Partner->Name() << "\n" << Text().toStdString();
    }

    QTemporaryDir Dir;
    std::unique_ptr<TOutboundPartner> Partner;
    QList<int> FArrived;
    TRecorder Recorder;
    std::unique_ptr<TCustomTask> FTask;
};

// Stop, and freeing the task, let what it holds for its partner go out (the RFC 1006 library's
// queue; the AK LAN messages awaiting their reply) within the stop's bound, whatever
// TimeOutSecs says, then close, and name the messages that did not get through.
TEST_P(OutboundLosses, StopSendsWhatTheTaskHoldsAndNamesTheRest)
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
        {"stopped, time-out 0", true, true, 0},
        {"peer not reading", true, false, 60},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        TCustomTask &Task = Start(QStringLiteral("TimeOutSecs=%1\r\n").arg(C.TimeOutSecs));
        Partner->Peer().Hold();
        const int Last = SendUntilSaturated(Task, 1);
        if (C.PeerReads)
            Partner->Peer().Read();
        if (C.Stop)
            Task.Stop();
        FTask.reset();
        Partner->Peer().Read();
        WaitAccounted([&] { return Accounted(); }, Last);
        ExpectAccounted(Last);
        if (C.PeerReads)
            EXPECT_EQ(Errors(), QStringList());
        else
            EXPECT_FALSE(Errors().isEmpty());
    }
}

// A partner that resets takes what was in flight: every message that had not got through (to
// TCP for RFC 1006, confirmed for AK LAN) is named. While not connected each message is named;
// after the partner restarted all arrive.
TEST_P(OutboundLosses, APartnerThatResetsOrRestartsLeavesNoMessageUnnamed)
{
    TCustomTask &Task = Start(QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=50\r\n"));
    Partner->Peer().Hold();
    int Last = SendUntilSaturated(Task, 1);
    Partner->Peer().Reset();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return !NamedMessages(Errors()).isEmpty(); })) << Text().toStdString();
    const int Through = Partner->LastThroughBeforeLoss(Infos());
    EXPECT_LT(Through, Last);
    QList<int> Named = NamedMessages(Errors());
    std::sort(Named.begin(), Named.end());
    EXPECT_EQ(Named, Range(Through + 1, Last));
    // The RFC 1006 client holds the flow back until its link is back; the AK LAN component
    // takes what comes meanwhile into its spool.
    EXPECT_EQ(Task.OutputSaturated(), Partner->TaskType() == vitIsoOverTcpClient);

    ASSERT_TRUE(TestUtil::waitUntil([&] { return !Task.Active(); }));
    ++Last;
    Task.ProcessMessage(TVTMessage::Create(Last, NumberedText(Last)));
    EXPECT_EQ(Errors().last(), QStringLiteral("not connected, 1 message not sent: %1").arg(Last));

    Partner->Peer().Read();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }, 20000)) << Text().toStdString();
    EXPECT_FALSE(Task.OutputSaturated());
    const int Before = int(Partner->Count());
    for (int Id = Last + 1; Id <= Last + 100; ++Id)
        Task.ProcessMessage(TVTMessage::Create(Id, NumberedText(Id)));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Partner->Count() == Before + 100; }));
    EXPECT_EQ(Arrived().mid(Before), Range(Last + 1, Last + 100));
    const qsizetype NamedBeforeStop = NamedMessages(Errors()).size();
    Task.Stop();
    EXPECT_EQ(NamedMessages(Errors()).size(), NamedBeforeStop) << "every message after the restart arrived";
    ExpectAccounted(Last + 100, Through);
}

// Behind a partner that stops reading, the relay stops reading its input once the task holds
// too much for its partner, instead of failing messages or dropping the partner with them; when
// the partner reads again all arrive, in order.
TEST_P(OutboundLosses, APartnerThatStopsReadingHoldsTheRelaysInputBack)
{
    TVTDataFlow Flow;
    ASSERT_TRUE(StartRelay(Flow)) << Text().toStdString();
    auto *Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().at(0));
    TCustomTask *Client = Flow.Tasks().at(1);
    Partner->Peer().Hold();

    // Far more than the system's buffers and the task's bound hold.
    constexpr int Count = 40000;
    TSender Sender(Server->ListeningPort(), Count);
    ASSERT_TRUE(Sender.RunUntilStalled());
    EXPECT_FALSE(Sender.Done()) << "the relay took all " << Sender.Delivered() << " bytes in";
    EXPECT_TRUE(Client->OutputSaturated());
    EXPECT_TRUE(Client->Active());
    EXPECT_EQ(Errors(), QStringList());

    Partner->Peer().Read();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Partner->Count() == Count; })) << Partner->Count() << " arrived";
    EXPECT_EQ(Arrived(), Range(1, Count));
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return !Client->OutputSaturated(); }));
    // The log says when the flow began to hold back and when it took its input again, as often
    // as the partner's pace made it.
    const QStringList General = Recorder.TaskInfos(etGeneral);
    const qsizetype Holds = General.filter(QStringLiteral("cannot take messages")).size();
    EXPECT_GE(Holds, 1) << General.join('\n').toStdString();
    EXPECT_EQ(General.filter(QStringLiteral("takes messages again")).size(), Holds);
    Flow.Stop();
    EXPECT_EQ(Errors(), QStringList());
    Flow.OnTaskEvent = nullptr;
}

// A partner lost while the relay holds its input back: what the lost link took is named, what
// the relay had not handed on yet waits for the reconnect and arrives then, none of it named.
TEST_P(OutboundLosses, APartnerLostWhileTheInputIsHeldBackGetsTheHeldMessagesAfterItsReturn)
{
    const struct
    {
        const char *Name;
        bool Restarts;
    } Cases[] = {{"partner resets", false}, {"partner restarts", true}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        TVTDataFlow Flow;
        TTextNumbers Texts;
        Flow.OnFlowEvent = Texts.Handler();
        Flow.OnTaskEvent = Texts.LossWatcher(Recorder.TaskHandler());
        ASSERT_TRUE(StartRelay(Flow, QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=50\r\n")))
            << Text().toStdString();
        auto *Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().at(0));
        TCustomTask *Client = Flow.Tasks().at(1);
        Partner->Peer().Hold();
        TSender Sender(Server->ListeningPort(), 40000);
        ASSERT_TRUE(Sender.RunUntilStalled());
        ASSERT_TRUE(Client->OutputSaturated()) << "case not met: the relay does not hold back";

        C.Restarts ? Partner->Peer().Restart() : Partner->Peer().Reset();
        ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Texts.AtFirstLoss() >= 0; })) << Text().toStdString();
        Partner->Peer().Read();
        // The relay takes in again once the link is back, and hands on what it kept. Messages
        // arrive in order: once the last one handed on did, every one has arrived or was lost.
        ASSERT_TRUE(TestUtil::runLoopUntil([&] {
            return Client->Active() && Server->HeldBytes() == 0 && !Arrived().isEmpty()
                   && Arrived().last() == Texts.Last();
        })) << Arrived().size() << " arrived of " << Texts.Last() << ", " << Server->HeldBytes() << " bytes held\n"
            << Text().toStdString();
        EXPECT_GT(Texts.Last(), Texts.AtFirstLoss()) << "case not met: nothing was held at the loss";
        const TNamed Lost = Texts.Of(Named(Errors()));
        OutboundTest::ExpectAccounted(Arrived(), Lost, Texts.Last(),
                                      Texts.Of({Partner->LastThroughBeforeLoss(Infos())}).first());
        ExpectNoneNamedAfter(Lost, Texts.AtFirstLoss());
        Flow.Stop();
        Flow.OnTaskEvent = nullptr;
        Flow.OnFlowEvent = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Partners, OutboundLosses,
                         ::testing::Values([] { return std::unique_ptr<TOutboundPartner>(new TIsoPartner); },
                                           [] { return std::unique_ptr<TOutboundPartner>(new TAklanPartner); }),
                         [](const ::testing::TestParamInfo<TPartnerMaker> &Info) {
                             return Info.index == 0 ? "Rfc1006Client" : "AklanClient";
                         });

} // namespace
