// A script error inside a socket or timer notification shows the exception dialog; after OK the
// program goes on, also when the sender closed its connection while the dialog was open.
#include "VTTestFlows.h"
#include "engine/interfaces/SocketTestSupport.h"
#include "gui/ModalDialogDriver.h"
#include "support/TestUtil.h"

#include "engine/VTApp.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTTaskFactory.h"
#include "engine/interfaces/VTIntISOOverTCP.h"
#include "engine/interfaces/VTIntSocket.h"
#include "gui/OrvException.h"
#include "ui/VTExceptHandler.h"
#include "ui/VTStartup.h"

#include <QEventLoop>
#include <QLabel>
#include <QToolButton>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace VTTestFlows;
using ModalDialogDriver::onNextModal;
using SocketTest::TPeer;
using SocketTest::TSink;
using TestUtil::waitUntil;

namespace {

// Raises on every message that is not a number, as a parser with StrToInt does.
TFlowTask failingParser()
{
    return {vtcMsgParser, vitPascalScript, QString(),
            "procedure EditMessage(var Msg: string);\r\nbegin\r\n  Msg := IntToStr(StrToInt(Msg));\r\nend;\r\n",
            "Check"};
}

int freePort()
{
    QTcpServer Probe;
    return Probe.listen(QHostAddress::LocalHost, 0) ? Probe.serverPort() : 0;
}

class CrashRecovery : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitProgramModules(); }
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        // The program's handler, with a mark while the notification that raised is still on
        // the stack.
        VTExceptionHook::SetHandler([this](const std::exception_ptr &E) {
            InRaisingNotification = true;
            VTExceptHandler::MainExceptHandler(E);
            InRaisingNotification = false;
        });
    }
    void TearDown() override { VTExceptionHook::SetHandler({}); }

    // Loads and starts the flow, lets Send deliver "abc", runs WhileOpen once the exception
    // dialog is up (the sender goes away), waits until the flow has Noticed that and closes the
    // dialog with OK. All of it inside an event loop, as in the program, so deferred deletions
    // happen where they would there.
    void runOnce(const QList<TFlowTask> &Tasks, const std::function<void(TVTApp &)> &Send,
                 const std::function<void()> &WhileOpen = {},
                 const std::function<bool(TVTApp &)> &Noticed = {})
    {
        QEventLoop Loop;
        QTimer::singleShot(0, &Loop, [&] {
            runInLoop(Tasks, Send, WhileOpen, Noticed);
            Loop.quit();
        });
        Loop.exec();
    }

    void runInLoop(const QList<TFlowTask> &Tasks, const std::function<void(TVTApp &)> &Send,
                   const std::function<void()> &WhileOpen, const std::function<bool(TVTApp &)> &Noticed)
    {
        Folder.writeFlow("Failing", Tasks);
        TVTApp App(Folder.exeName());
        ASSERT_TRUE(App.LoadFlowConfiguration("Failing"));
        auto Dialogs = std::make_shared<int>(0);
        auto Message = std::make_shared<QString>();
        onNextModal([this, &App, Dialogs, Message, WhileOpen, Noticed](QWidget *Modal) {
            auto *Dlg = qobject_cast<TOrvExceptionDlg *>(Modal);
            ASSERT_NE(Dlg, nullptr);
            // A dialog whose event loop runs inside the raising notification lets the sender
            // be deleted under frames that still use it.
            EXPECT_FALSE(InRaisingNotification) << "the dialog opened inside the notification that raised";
            *Message = Dlg->MsgLabel()->text();
            if (WhileOpen)
                WhileOpen();
            if (Noticed) {
                EXPECT_TRUE(waitUntil([&] { return Noticed(App); })) << "the close did not arrive during the dialog";
            }
            ++*Dialogs;
            Dlg->OKBtn()->click();
        });
        // As the main window's start button does: what the start raises goes to the handler.
        VTExceptionHook::GuardEntryPoint([&] { App.DataFlow()->Start(); });
        ASSERT_TRUE(waitUntil([&] { return *Dialogs == 1 || App.DataFlow()->Tasks().first()->Active(); }));
        Send(App);
        ASSERT_TRUE(waitUntil([&] { return *Dialogs == 1; }));
        ASSERT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }));
        EXPECT_TRUE(Message->contains("abc")) << Message->toStdString();
        App.DataFlow()->Stop();
    }

    TProgramFolder Folder;
    bool InRaisingNotification = false;
};

TEST_F(CrashRecovery, ATcpServerWhoseSenderClosesDuringTheDialog)
{
    std::unique_ptr<TPeer> Peer;
    runOnce({{vtcInboundInterface, vitSocketServer, "Port=0\r\nMessageEnd=#0", QString(), "In"}, failingParser()},
             [&](TVTApp &App) {
                 auto *Server = qobject_cast<TServerSocketInterface *>(App.DataFlow()->Tasks().first());
                 Peer = std::make_unique<TPeer>(Server->ListeningPort());
                 ASSERT_TRUE(Peer->WaitConnected());
                 Peer->Write(QByteArray("abc", 4));
             },
             [&] { Peer->Socket.disconnectFromHost(); },
             [](TVTApp &App) {
                 return qobject_cast<TServerSocketInterface *>(App.DataFlow()->Tasks().first())->ConnectionCount() == 0;
             });
}

TEST_F(CrashRecovery, ATcpClientInALoopWhosePartnerClosesDuringTheDialog)
{
    TSink Partner;
    QObject::connect(&Partner.Server, &QTcpServer::newConnection, [&] {
        QTcpSocket *Connection = Partner.Connections.last();
        QObject::connect(Connection, &QTcpSocket::readyRead, [Connection] { Connection->write(QByteArray("abc", 4)); });
    });
    std::unique_ptr<TPeer> Peer;
    runOnce({{vtcInboundInterface, vitSocketServer, "Port=0\r\nMessageEnd=#0", QString(), "In"},
              {vtcInlineInterface, vitSocketClient,
               QString("Address=127.0.0.1\r\nPort=%1\r\nMessageEnd=#0").arg(Partner.Port()), QString(), "Loop"},
              failingParser()},
             [&](TVTApp &App) {
                 auto *Server = qobject_cast<TServerSocketInterface *>(App.DataFlow()->Tasks().first());
                 Peer = std::make_unique<TPeer>(Server->ListeningPort());
                 ASSERT_TRUE(Peer->WaitConnected());
                 Peer->Write(QByteArray("1", 2));
             },
             [&] { Partner.Connections.last()->disconnectFromHost(); },
             [](TVTApp &App) { return !App.DataFlow()->Tasks().at(1)->Active(); });
}

// The script of an RFC 1006 client raises when its connection comes up (a timer of the
// transport); the partner goes away while the dialog is open.
TEST_F(CrashRecovery, AnRfc1006ClientWhosePartnerStopsDuringTheDialog)
{
    const int Port = freePort();
    ASSERT_GT(Port, 0);
    const QString Common = QString("Address=127.0.0.1\r\nPort=%1\r\nHeartbeatInterval=20\r\nMessageTimeout=0\r\n").arg(Port);
    std::unique_ptr<TCustomTask> Partner(
        CreateTask(vtcInboundInterface, vitIsoOverTcpServer, Common + "SourceTSAP=VT\r\nDestTSAP=CL\r\n"));
    Partner->Start();
    runOnce({{vtcInboundInterface, vitSocketServer, "Port=0\r\nMessageEnd=#0", QString(), "In"},
             {vtcOutboundInterface, vitIsoOverTcpClient,
              Common + "SourceTSAP=CL\r\nDestTSAP=VT\r\nConnectTimeout=2000\r\n",
              "procedure OnStart;\r\nvar\r\n  I: Integer;\r\nbegin\r\n  I := StrToInt('abc');\r\nend;\r\n", "Out"}},
            [](TVTApp &) {}, [&] { Partner->Stop(); },
            [](TVTApp &App) {
                const auto *Client = qobject_cast<TISOOverTCPInterface *>(App.DataFlow()->Tasks().at(1));
                return TRfc1006Lib::Status(Client->Connection()) != 1;
            });
}

TEST_F(CrashRecovery, AFilePollingTask)
{
    const QString In = QDir(Folder.configDir()).filePath("in");
    ASSERT_TRUE(QDir().mkpath(In));
    runOnce({{vtcInboundInterface, vitFilePolling,
               QString("Interval=1\r\nPath=%1\r\nFileFilter=*.msg\r\nMaxFileCount=All\r\nArchiveAfterImport=No\r\n"
                       "DeleteAfterImport=Yes")
                   .arg(In),
               QString(), "In"},
              failingParser()},
             [&](TVTApp &) {
                 QFile File(QDir(In).filePath("m.msg"));
                 ASSERT_TRUE(File.open(QIODevice::WriteOnly));
                 File.write("abc");
             });
}

} // namespace
