#include "InterfaceTestSupport.h"
#include "SocketTestSupport.h"

#include "engine/VTApp.h"
#include "engine/VTExceptionHook.h"
#include "engine/interfaces/VTIntSocket.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace SocketTest;
using namespace TaskTest;

namespace {

const char *const ParserScript =
    "procedure ValidateMessage(Msg: string; var Valid: Boolean);\r\n"
    "begin\r\n"
    "  Valid := Copy(Msg, 1, 1) = 'S';\r\n"
    "end;\r\n"
    "\r\n"
    "procedure EditMessage(var Msg: string);\r\n"
    "begin\r\n"
    "  Msg := Msg + ';OK';\r\n"
    "end;\r\n";

// The main road: a flow file in the configuration folder, loaded by name, relays a burst
// from a TCP server through a script to a TCP client and logs every step.
TEST(SocketRelayFlow, BurstTravelsInOrderThroughTheScriptAndIsLogged)
{
    RegisterFlowTaskClasses();
    QTemporaryDir Tmp;
    ASSERT_TRUE(Tmp.isValid());
    ASSERT_TRUE(QDir(Tmp.path()).mkpath(QStringLiteral("apps/hub")));
    ASSERT_TRUE(QDir(Tmp.path()).mkpath(QStringLiteral("apps/config")));
    TSink Sink;
    WriteFlowFile(Tmp.filePath(QStringLiteral("apps/config")), QStringLiteral("Relay"),
                  {DefaultOptionsRow(),
                   {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0\r\nSendResponse=Yes"),
                    QString(), QString()},
                   {2, vtcMsgParser, vitPascalScript, QString(), QString::fromLatin1(ParserScript), QStringLiteral("Check")},
                   {3, vtcOutboundInterface, vitSocketClient,
                    QStringLiteral("Address=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0").arg(Sink.Port()), QString(),
                    QString()}});

    TVTApp App(Tmp.filePath(QStringLiteral("apps/hub/MorvoVantrel")));
    ASSERT_EQ(App.FlowConfigNames(), QStringLiteral("Relay"));
    ASSERT_TRUE(App.LoadFlowConfiguration(QStringLiteral("Relay")));
    TVTDataFlow &Flow = *App.DataFlow();
    ASSERT_EQ(Flow.Tasks().size(), 3);
    ASSERT_TRUE(Flow.Start());
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Flow.FlowState() == tsActive; }));
    auto *Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().first());
    ASSERT_NE(Server, nullptr);

    constexpr int Count = 300;
    QByteArray Burst;
    QByteArray Expected;
    for (int I = 0; I < Count; ++I) {
        const QByteArray Text = (I % 3 == 1 ? "X" : "S") + QByteArray::number(I);
        Burst += Text + '\0';
        if (Text.startsWith('S'))
            Expected += Text + ";OK" + '\0';
    }
    TPeer Sender(Server->ListeningPort());
    ASSERT_TRUE(Sender.WaitConnected());
    Sender.Write(Burst);

    ASSERT_TRUE(Sink.WaitReceived(Expected.size()));
    ASSERT_TRUE(Sender.WaitReceived(Burst.size()));
    EXPECT_EQ(Sink.Received, Expected);
    EXPECT_EQ(Sender.Received, Burst) << "every frame is answered to its sender";

    const QString LastLine = QStringLiteral("message completed , id: %1").arg(Count - 1);
    ASSERT_TRUE(TestUtil::waitUntil([&] { return App.Log().first().endsWith(LastLine); }))
        << App.Log().mid(0, 8).join('\n').toStdString();
    EXPECT_FALSE(Flow.Processing());
    // The test's event loop never waits, so the log is not written by it.
    App.AppLog().Flush();
    QFile Daily(QDir(App.LogDirectory()).filePath(QDate::currentDate().toString(QStringLiteral("yyMMdd")) + ".log"));
    ASSERT_TRUE(Daily.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Daily.readAll().contains(LastLine.toLatin1()));
}

// The client's connect starts the server from inside a socket notification: a port that
// cannot be listened on reaches the exception hook, and the flow stays consistent.
TEST(SocketRelayFlow, AServerThatCannotListenReachesTheExceptionHook)
{
    RegisterFlowTaskClasses();
    QStringList Caught;
    VTExceptionHook::SetHandler([&Caught](const std::exception_ptr &E) {
        Caught.append(VTExceptionHook::ExceptionMessage(E));
    });
    QTemporaryDir Tmp;
    ASSERT_TRUE(Tmp.isValid());
    TSink Sink;
    TSink Occupied;
    WriteFlowFile(Tmp.path(), QStringLiteral("Busy"),
                  {DefaultOptionsRow(),
                   {1, vtcInboundInterface, vitSocketServer,
                    QStringLiteral("Port=%1\r\nMessageEnd=#0").arg(Occupied.Port()), QString(), QString()},
                   {2, vtcOutboundInterface, vitSocketClient,
                    QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nMessageEnd=#0").arg(Sink.Port()), QString(),
                    QString()}});
    TVTApp App(Tmp.filePath(QStringLiteral("MorvoVantrel")));
    ASSERT_TRUE(App.LoadFlowConfiguration(QStringLiteral("Busy")));
    ASSERT_TRUE(App.DataFlow()->Start());

    ASSERT_TRUE(TestUtil::waitUntil([&] { return !Caught.isEmpty(); }));
    VTExceptionHook::SetHandler({});
    EXPECT_TRUE(Caught.first().startsWith(QStringLiteral("Windows socket error: "))) << Caught.first().toStdString();
    EXPECT_TRUE(App.DataFlow()->Tasks().at(1)->Active());
    EXPECT_FALSE(App.DataFlow()->Tasks().at(0)->Active());
    EXPECT_EQ(App.DataFlow()->FlowState(), tsConnectError);
}

} // namespace
