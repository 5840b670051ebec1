// A flow replaced or freed while its TCP client holds far more than its peer reads: every
// message the client was given either reaches the peer whole or is named, once.

#include "InterfaceTestSupport.h"
#include "SocketTestSupport.h"

#include "engine/LossLineSupport.h"
#include "engine/VTDataFlow.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace SocketTest;
using namespace TaskTest;

namespace {

// Far more than the system's buffers of both ends hold.
constexpr int Messages = 4000;

// Pascal script for the parser task: when a message's text is 'reload', it loads the flow 'Other'
// from the file path put in for %1, so the flow is replaced from inside a hook while messages pass
// through it.
const char *const ReloadScript = R"(procedure EditMessage(var Msg: string);
begin
  if Msg = 'reload' then
    Task.DataFlow.Load('Other', '%1');
end;
)";

TEST(SocketFlowRelease, EveryMessageOfAReplacedFlowArrivesOrIsNamed)
{
    RegisterFlowTaskClasses();
    // The three ways the flow holding the client ends: another flow loaded directly, the same load
    // done from the parser's hook, or the flow destroyed.
    enum TEnd { Load, LoadFromHook, Free };
    const struct
    {
        const char *Name;
        TEnd End;
    } Cases[] = {{"another flow loaded", Load},
                 {"another flow loaded from a hook", LoadFromHook},
                 {"flow freed", Free}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        QTemporaryDir Dir;
        ASSERT_TRUE(Dir.isValid());
        // As elsewhere, true keeps the sink from reading until StartReading, so the client's
        // output piles up in both ends' buffers.
        TThreadSink Sink(true);
        const TTaskRow Server = {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0"),
                                 QString(), QString()};
        const QString Other = WriteFlowFile(Dir.path(), QStringLiteral("Other"), {DefaultOptionsRow(), Server});
        const QString File = WriteFlowFile(
            Dir.path(), QStringLiteral("Relay"),
            {DefaultOptionsRow(), Server,
             {2, vtcMsgParser, vitPascalScript, QString(), QString::fromLatin1(ReloadScript).arg(Other), QString()},
             {3, vtcOutboundInterface, vitSocketClient,
              QStringLiteral("Address=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0").arg(Sink.Port()), QString(),
              QString()}});

        QStringList Errors;
        auto Flow = std::make_unique<TVTDataFlow>();
        Flow->OnTaskEvent = [&Errors](TCustomTask *, TVTTaskEventType Type, const QString &Info) {
            if (Type == etError)
                Errors.append(Info);
        };
        ASSERT_TRUE(Flow->Load(QStringLiteral("Relay"), File));
        ASSERT_TRUE(Flow->Start());
        ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Flow->FlowState() == tsActive; }));
        // Rows run server, parser, client, so index 2 is the client.
        TCustomTask *Client = Flow->Tasks().at(2);
        for (int M = 0; M < Messages; ++M)
            Client->ProcessMessage(TVTMessage::Create(M, NumberedText(M)));
        // Unless the client still holds unsent output when the flow ends, nothing can be lost and
        // the case proves nothing.
        ASSERT_TRUE(Client->OutputSaturated()) << "case not met: the client holds little";

        switch (Case.End) {
        case Load:
            ASSERT_TRUE(Flow->Load(QStringLiteral("Other"), Other));
            break;
        case LoadFromHook:
            // Message number 4000 goes to the parser at index 1; its hook loads 'Other', and the
            // name check shows the load finished within this call.
            Flow->Tasks().at(1)->ProcessMessage(TVTMessage::Create(Messages, QStringLiteral("reload")));
            ASSERT_EQ(Flow->Name(), QStringLiteral("Other"));
            break;
        case Free:
            Flow.reset();
            break;
        }
        // Delivers pending deferred deletions so objects released with deleteLater are destroyed
        // before the sink begins reading.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Sink.StartReading();
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Sink.Ended(); }));

        const TFrameCount Frames = CountFrames(Sink.Received(), NumberedFrame);
        EXPECT_TRUE(Frames.InOrder);
        QList<qint32> Named;
        for (const LossTest::TLossReport &Report : LossTest::ReadLossLines(Errors)) {
            EXPECT_TRUE(Report.Whole);
            EXPECT_EQ(Report.Count, Report.Ids.size());
            Named += Report.Ids;
        }
        // Reports may name ids in any order; sorted, they must equal exactly the messages that did
        // not arrive: with 1500 whole frames, Named is 1500..3999, 2500 ids.
        std::sort(Named.begin(), Named.end());
        QList<qint32> Rest;
        for (int M = Frames.Whole; M < Messages; ++M)
            Rest.append(M);
        EXPECT_EQ(Named, Rest) << Frames.Whole << " arrived whole\n" << Errors.join('\n').toStdString();
        EXPECT_LT(Frames.Whole, Messages) << "case not met: the peer took everything";
        // Flow is null after the Free case; otherwise this stops it from recording errors while it
        // is destroyed at the end of the iteration.
        if (Flow)
            Flow->OnTaskEvent = nullptr;
    }
}

} // namespace
