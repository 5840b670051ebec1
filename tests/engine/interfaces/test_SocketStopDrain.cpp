#include "InterfaceTestSupport.h"
#include "SocketTestSupport.h"

#include "engine/LossLineSupport.h"
#include "engine/VTDataFlow.h"
#include "engine/interfaces/VTIntSocket.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace SocketTest;
using namespace TaskTest;

namespace {

constexpr int Clients = 3;
// Far more than the system's buffers of a connection hold while its peer does not read.
constexpr int Messages = 4000;

// A flow of a TCP server and three TCP clients, each with a sink on a thread of its own. A
// sink reads only once the next one has everything: stopped one after the other, the first
// client would wait out the whole bound for a peer that waits for the last one.
TEST(SocketStopDrain, AFlowsClientsSendTogetherWithinOneBound)
{
    RegisterFlowTaskClasses();
    const qsizetype Expected = qsizetype(Messages) * NumberedFrame(0).size();
    enum TEnd { Stop, Free, LoadAnother };
    const struct
    {
        const char *Name;
        TEnd End;
    } Cases[] = {{"stopped", Stop}, {"freed, as at exit", Free}, {"another flow loaded", LoadAnother}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        QTemporaryDir Dir;
        ASSERT_TRUE(Dir.isValid());
        std::unique_ptr<TThreadSink> Sinks[Clients];
        for (int I = Clients - 1; I >= 0; --I) {
            const TThreadSink *Next = I + 1 < Clients ? Sinks[I + 1].get() : nullptr;
            Sinks[I] = std::make_unique<TThreadSink>(
                [Next, Expected] { return !Next || Next->ReceivedSize() >= Expected; });
        }
        QList<TTaskRow> Rows = {DefaultOptionsRow(),
                                {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0"),
                                 QString(), QString()}};
        for (int I = 0; I < Clients; ++I)
            Rows.append({I + 2, I + 1 < Clients ? vtcInlineInterface : vtcOutboundInterface, vitSocketClient,
                         QStringLiteral("Address=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0").arg(Sinks[I]->Port()),
                         QString(), QString()});
        const QString File = WriteFlowFile(Dir.path(), QStringLiteral("Clients"), Rows);
        const QString Other = WriteFlowFile(Dir.path(), QStringLiteral("Other"), {DefaultOptionsRow(), Rows.at(1)});

        QStringList Errors;
        auto Flow = std::make_unique<TVTDataFlow>();
        Flow->OnTaskEvent = [&Errors](TCustomTask *, TVTTaskEventType Type, const QString &Info) {
            if (Type == etError)
                Errors.append(Info);
        };
        ASSERT_TRUE(Flow->Load(QStringLiteral("Clients"), File));
        ASSERT_TRUE(Flow->Start());
        ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Flow->FlowState() == tsActive; }));
        for (int I = 0; I < Clients; ++I)
            for (int M = 0; M < Messages; ++M)
                Flow->Tasks().at(I + 1)->ProcessMessage(TVTMessage::Create(M, NumberedText(M)));

        switch (Case.End) {
        case Stop:
            Flow->Stop();
            break;
        case Free:
            Flow.reset();
            break;
        case LoadAnother:
            ASSERT_TRUE(Flow->Load(QStringLiteral("Other"), Other));
            break;
        }
        for (int I = 0; I < Clients; ++I) {
            SCOPED_TRACE(I);
            ASSERT_TRUE(TestUtil::waitUntil([&] { return Sinks[I]->Ended(); }, 60000));
            const TFrameCount Frames = CountFrames(Sinks[I]->Received(), NumberedFrame);
            EXPECT_EQ(Frames.Whole, Messages);
            EXPECT_TRUE(Frames.InOrder);
            EXPECT_FALSE(Frames.Torn);
        }
        EXPECT_EQ(LossTest::ReadLossLines(Errors).size(), 0) << Errors.join('\n').toStdString();
        if (Flow)
            Flow->OnTaskEvent = nullptr;
    }
}

} // namespace
