/*
 * Runs whole flows, each a TCP server, a Pascal script parser and a TCP client, through TVTApp or
 * its data flow, with TSink or TThreadSink as the far peer and TPeer as the sender. Each test
 * writes a flow file, loads it, starts the flow and waits for tsActive before sending. It then
 * checks what reached the sink, what was answered to the sender and what the app logged, both in
 * memory and in the daily file. The last test lets the server's bind fail and checks that the
 * exception handler and the task states report it.
 */
#include "InterfaceTestSupport.h"
#include "SocketTestSupport.h"

#include "engine/VTApp.h"
#include "engine/VTExceptionHook.h"
#include "engine/interfaces/VTIntSocket.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace SocketTest;
using namespace TaskTest;

namespace {

// Only messages whose first character is 'S' are valid, and each valid one gets ";OK" appended by
// the edit hook.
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
    // The app path passed to TVTApp lies in apps/hub, and the flow file is written to apps/config
    // beside it, where the app finds it by name.
    ASSERT_TRUE(QDir(Tmp.path()).mkpath(QStringLiteral("apps/hub")));
    ASSERT_TRUE(QDir(Tmp.path()).mkpath(QStringLiteral("apps/config")));
    TSink Sink;
    // SendResponse=Yes makes the server send each frame back to the client that sent it.
    WriteFlowFile(Tmp.filePath(QStringLiteral("apps/config")), QStringLiteral("Relay"),
                  {DefaultOptionsRow(),
                   {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0\r\nSendResponse=Yes"),
                    QString(), QString()},
                   {2, vtcMsgParser, vitPascalScript, QString(), QString::fromLatin1(ParserScript), QStringLiteral("Check")},
                   {3, vtcOutboundInterface, vitSocketClient,
                    QStringLiteral("Address=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0").arg(Sink.Port()), QString(),
                    QString()}});

    TVTApp App(Tmp.filePath(QStringLiteral("apps/hub/MorvoVantrel")));
    // The folder holds only this one flow file, so the list of names is just "Relay".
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
        // For Count = 300, I % 3 == 1 holds for I = 1, 4, …, 298, which gives 100 "X" frames that
        // the parser rejects. The other 200 frames pass, so Expected holds 200 frames of the form
        // "S<n>;OK".
        const QByteArray Text = (I % 3 == 1 ? "X" : "S") + QByteArray::number(I);
        Burst += Text + '\0';
        if (Text.startsWith('S'))
            Expected += Text + ";OK" + '\0';
    }
    TPeer Sender(Server->ListeningPort());
    ASSERT_TRUE(Sender.WaitConnected());
    Sender.Write(Burst);

    ASSERT_TRUE(Sink.WaitReceived(Expected.size()));
    // The sender gets back all 300 frames, rejected ones included, so its answer is compared with
    // Burst and not with Expected.
    ASSERT_TRUE(Sender.WaitReceived(Burst.size()));
    EXPECT_EQ(Sink.Received, Expected);
    EXPECT_EQ(Sender.Received, Burst) << "every frame is answered to its sender";

    // Messages are numbered from 0, so 299 is the number of the last frame of the burst.
    const QString LastLine = QStringLiteral("message completed , id: %1").arg(Count - 1);
    // Waits until the front entry of App.Log() ends with that line. On failure the first eight
    // entries are printed.
    ASSERT_TRUE(TestUtil::waitUntil([&] { return App.Log().first().endsWith(LastLine); }))
        << App.Log().mid(0, 8).join('\n').toStdString();
    EXPECT_FALSE(Flow.Processing());
    // The test's event loop never waits, so the log is not written by it.
    App.AppLog().Flush();
    // The daily file is named by today's date in yyMMdd form plus ".log", inside
    // App.LogDirectory().
    QFile Daily(QDir(App.LogDirectory()).filePath(QDate::currentDate().toString(QStringLiteral("yyMMdd")) + ".log"));
    ASSERT_TRUE(Daily.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Daily.readAll().contains(LastLine.toLatin1()));
}

// The daily files of ADirectory, joined.
QByteArray ReadDailyFiles(const QString &ADirectory)
{
    // Files are read in name order, which for yyMMdd names is date order. A file that cannot be
    // opened is skipped.
    QByteArray Text;
    const QDir Dir(ADirectory);
    for (const QString &Name : Dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile File(Dir.filePath(Name));
        if (File.open(QIODevice::ReadOnly))
            Text += File.readAll();
    }
    return Text;
}

// A hook that does not return keeps the event loop from ever waiting again: what the flow
// sent and logged before it must still reach the peer and the daily file, whether the hook
// loops or waits in a host routine. The hook here returns once the test has seen that (or
// has given up), which a second thread checks.
TEST(SocketRelayFlow, AHookThatHangsLeavesEarlierMessagesSentAndLogged)
{
    RegisterFlowTaskClasses();
    const struct
    {
        const char *Name;
        const char *Wait;
    } Cases[] = {{"loops", ""}, {"waits in Sleep", "Sleep(100)"}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        QTemporaryDir Tmp;
        ASSERT_TRUE(Tmp.isValid());
        ASSERT_TRUE(QDir(Tmp.path()).mkpath(QStringLiteral("apps/hub")));
        ASSERT_TRUE(QDir(Tmp.path()).mkpath(QStringLiteral("apps/config")));
        const QString Release = Tmp.filePath(QStringLiteral("release"));
        const QString Script = QStringLiteral("procedure ValidateMessage(Msg: string; var Valid: Boolean);\r\n"
                                              "begin\r\n"
                                              "  Valid := True;\r\n"
                                              "  if Msg = 'hang' then\r\n"
                                              "    while not FileExists('%1') do %2;\r\n"
                                              "end;\r\n")
                                   .arg(Release, QString::fromLatin1(Case.Wait));
        // A TThreadSink is used because the watcher thread calls its Received().
        TThreadSink Sink;
        WriteFlowFile(Tmp.filePath(QStringLiteral("apps/config")), QStringLiteral("Relay"),
                      {DefaultOptionsRow(),
                       {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0"), QString(),
                        QString()},
                       {2, vtcMsgParser, vitPascalScript, QString(), Script, QStringLiteral("Check")},
                       {3, vtcOutboundInterface, vitSocketClient,
                        QStringLiteral("Address=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0").arg(Sink.Port()),
                        QString(), QString()}});
        TVTApp App(Tmp.filePath(QStringLiteral("apps/hub/MorvoVantrel")));
        ASSERT_TRUE(App.LoadFlowConfiguration(QStringLiteral("Relay")));
        TVTDataFlow &Flow = *App.DataFlow();
        ASSERT_TRUE(Flow.Start());
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Flow.FlowState() == tsActive; }));
        auto *Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().first());
        ASSERT_NE(Server, nullptr);

        // Small enough for one read of the server and for the writer's buffer.
        constexpr int Count = 1000;
        QByteArray Burst;
        for (int I = 0; I < Count; ++I)
            Burst += 'm' + QByteArray::number(I) + '\0';
        // Before holds m0 to m999. The "hang" frame comes after them, so its hook starts only once
        // all of them have passed the parser.
        const QByteArray Before = Burst;
        Burst += "hang";
        Burst += '\0';

        std::atomic<bool> Sent = false;
        std::atomic<bool> Logged = false;
        const QString LogDirectory = App.LogDirectory();
        const QByteArray LastLine = "message completed , id: " + QByteArray::number(Count - 1);
        std::thread Watcher([&] {
            const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // Polls every 10 ms and gives up after 60 s.
            while (!(Sent && Logged) && std::chrono::steady_clock::now() < GiveUp) {
                Sent = Sink.Received() == Before;
                const QByteArray Daily = ReadDailyFiles(LogDirectory);
                // Needs exactly 1000 completed lines, with the last non-blank text being the line
                // for id 999, so nothing for the hanging message has been logged yet.
                Logged = Daily.count("message completed") == Count && Daily.trimmed().endsWith(LastLine);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Release is created whether the checks passed or time ran out, so the hook always
            // ends and the join below returns.
            QFile(Release).open(QIODevice::WriteOnly);
        });
        TPeer Sender(Server->ListeningPort());
        const bool Connected = Sender.WaitConnected();
        if (Connected)
            Sender.Write(Burst);
        // The 90 s limit is longer than the watcher's 60 s, so it also covers the case where the
        // watcher gives up.
        const bool Released = TestUtil::waitUntil([&] { return QFile::exists(Release); }, 90000);
        // The join comes before any ASSERT: returning early while Watcher is still joinable would
        // end the program in std::thread's destructor.
        Watcher.join();
        ASSERT_TRUE(Connected);
        ASSERT_TRUE(Released);
        EXPECT_TRUE(Sent) << "the messages before the hanging hook reached the peer while it ran";
        EXPECT_TRUE(Logged) << "the daily file held their lines, the last one of the message before, while it ran";
        // Once released, the "hang" frame passes as well, so the sink gets the whole burst.
        EXPECT_TRUE(TestUtil::waitUntil([&] { return Sink.Received() == Burst; }, 20000));
    }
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
    // Occupied already listens on its port, so the flow's server, set to the same port, cannot
    // bind.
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
    // Start itself succeeds here. The bind failure arrives later, through the exception handler.
    ASSERT_TRUE(App.DataFlow()->Start());

    ASSERT_TRUE(TestUtil::waitUntil([&] { return !Caught.isEmpty(); }));
    // The handler captures the local Caught by reference, so it is cleared as soon as it is no
    // longer needed.
    VTExceptionHook::SetHandler({});
    EXPECT_TRUE(Caught.first().startsWith(QStringLiteral("Windows socket error: "))) << Caught.first().toStdString();
    // The client (task 1) stays active, the server (task 0) does not, and the flow as a whole
    // reports tsConnectError.
    EXPECT_TRUE(App.DataFlow()->Tasks().at(1)->Active());
    EXPECT_FALSE(App.DataFlow()->Tasks().at(0)->Active());
    EXPECT_EQ(App.DataFlow()->FlowState(), tsConnectError);
}

} // namespace
