// A hook that runs the event loop itself (Application.ProcessMessages, ShowMessage): what
// arrives meanwhile, from the server's clients or the client's peer, starts no hook inside it
// and reaches the peer after the message whose hook runs.

#include "InterfaceTestSupport.h"
#include "SocketTestSupport.h"

#include "engine/VTDataFlow.h"
#include "engine/interfaces/VTIntSocket.h"
#include "script/libs/RtlLibraries.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace SocketTest;
using namespace TaskTest;

namespace {

constexpr int Others = 100;

// The parser marks a message whose hook starts inside another one's. For "wait" it says that
// it runs (file Inside, gone when it returns) and runs the event loop (%3) until the test
// says that the case is met (file Go), at most a minute.
const char *const ParserScript = R"(var Depth: Integer;

procedure EditMessage(var Msg: string);
var Mark: TStringList;
    Since: Cardinal;
begin
  Depth := Depth + 1;
  if Depth > 1 then
    Msg := 'NESTED ' + Msg;
  if Msg = 'wait' then
  begin
    Mark := CreateStringList;
    Mark.SaveToFile('%1');
    Mark.Free;
    Since := GetTickCount;
    while (not FileExists('%2')) and (GetTickCount - Since < 60000) do
      %3;
    if not FileExists('%2') then
      Msg := 'gave up';
    DeleteFile('%1');
  end;
  Depth := Depth - 1;
end;
)";

// The client logs each reply it receives, and whether "wait"'s hook was running then.
const char *const ClientScript = R"(procedure AfterReceiveMessage(var MsgId: Integer; var Msg: string; var Valid: Boolean);
begin
  if FileExists('%1') then
    Task.NewLogEntry('inside ' + Msg)
  else
    Task.NewLogEntry('after ' + Msg);
end;
)";

// Once the file AWhen exists, sends ABytes from a thread of its own, on a connection of its
// own to APort, or on the test's connected descriptor AFd; then creates the file ADone.
class TLateSender
{
public:
    TLateSender(const QString &AWhen, const QByteArray &ABytes, int APort, int AFd = -1,
                const QString &ADone = QString())
    {
        FThread = std::thread([this, AWhen, ABytes, APort, AFd, ADone] {
            while (!FStop && !QFile::exists(AWhen))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (FStop)
                return;
            int Fd = AFd;
            if (Fd < 0) {
                FOwnFd = Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in Address = {};
                Address.sin_family = AF_INET;
                Address.sin_port = htons(quint16(APort));
                Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(Fd, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0)
                    return;
            }
            ::send(Fd, ABytes.constData(), size_t(ABytes.size()), MSG_NOSIGNAL);
            if (!ADone.isEmpty())
                QFile(ADone).open(QIODevice::WriteOnly);
        });
    }
    ~TLateSender()
    {
        FStop = true;
        FThread.join();
        if (FOwnFd >= 0)
            ::close(FOwnFd);
    }

private:
    std::atomic<bool> FStop = false;
    std::atomic<int> FOwnFd = -1;
    std::thread FThread;
};

QByteArray Frames(const char *APrefix)
{
    QByteArray Bytes;
    for (int I = 1; I <= Others; ++I)
        Bytes += APrefix + QByteArray::number(I) + '\0';
    return Bytes;
}

// The messages of ABytes, each ended by a NUL.
QStringList Messages(const QByteArray &ABytes)
{
    QStringList Texts = QString::fromLatin1(ABytes).split(QChar(0));
    Texts.removeLast();
    return Texts;
}

class SocketHookOrder : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterFlowTaskClasses(); }
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    void TearDown() override
    {
        Flow.OnTaskEvent = nullptr;
        Flow.Stop();
    }

    // Server -> parser (waiting with ARunLoop) -> outbound client -> Sink.
    void StartFlow(const QString &ARunLoop)
    {
        const QString File = WriteFlowFile(
            Dir.path(), QStringLiteral("Relay"),
            {DefaultOptionsRow(),
             {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0"), QString(), QString()},
             {2, vtcMsgParser, vitPascalScript, QString(),
              QString::fromLatin1(ParserScript).arg(Inside, Go, ARunLoop), QString()},
             {3, vtcOutboundInterface, vitSocketClient,
              QStringLiteral("Address=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0").arg(Sink.Port()),
              QString::fromLatin1(ClientScript).arg(Inside), QString()}});
        Flow.OnTaskEvent = [this](TCustomTask *Task, TVTTaskEventType Type, const QString &Info) {
            if (OnEvent)
                OnEvent(Task, Type, Info);
            if (Type == etGeneral)
                General.append(Info);
        };
        ASSERT_TRUE(Flow.Load(QStringLiteral("Relay"), File));
        ASSERT_TRUE(Flow.Start());
        ASSERT_TRUE(TestUtil::runLoopUntil([this] { return Flow.FlowState() == tsActive; }));
        ASSERT_TRUE(Sink.WaitConnections(1));
    }
    int ServerPort() const { return qobject_cast<TServerSocketInterface *>(Flow.Tasks().first())->ListeningPort(); }

    QTemporaryDir Dir;
    const QString Inside = Dir.filePath(QStringLiteral("inside"));
    const QString Go = Dir.filePath(QStringLiteral("go"));
    TSink Sink;
    std::function<void(TCustomTask *, TVTTaskEventType, const QString &)> OnEvent;
    QStringList General;
    TVTDataFlow Flow;
};

// Another client sends while "wait"'s hook runs the event loop; the hook goes on once the
// server has been told of it (etReceived), so the case is met whatever the machine's speed.
TEST_F(SocketHookOrder, ClientsThatSendWhileAHookRunsTheLoopWaitForIt)
{
    const struct
    {
        const char *Name;
        const char *RunLoop;
    } Cases[] = {{"ProcessMessages", "Application.ProcessMessages"}, {"ShowMessage", "ShowMessage('waiting')"}};
    // A modal dialog runs the event loop until the user closes it.
    rtl::setDialogHandler([this](const rtl::TDialogRequest &) {
        TestUtil::runLoopUntil([this] { return QFile::exists(Go); });
        return rtl::TDialogAnswer();
    });
    const auto Restore = qScopeGuard([] { rtl::setDialogHandler({}); });
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        QFile::remove(Go);
        Sink.Received.clear();
        StartFlow(QString::fromLatin1(Case.RunLoop));
        ASSERT_FALSE(HasFatalFailure());
        OnEvent = [this](TCustomTask *Task, TVTTaskEventType Type, const QString &) {
            if (Type == etReceived && Task->TaskIndex() == 0 && QFile::exists(Inside))
                QFile(Go).open(QIODevice::WriteOnly);
        };
        TLateSender Late(Inside, Frames("m"), ServerPort());
        TPeer First(ServerPort());
        ASSERT_TRUE(First.WaitConnected());
        First.Write(QByteArray("wait\0", 5));

        const QByteArray Expected = QByteArray("wait\0", 5) + Frames("m");
        ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Sink.Received.size() >= Expected.size(); }))
            << Sink.Received.toStdString();
        EXPECT_TRUE(QFile::exists(Go)) << "case not met: the other client came late";
        EXPECT_EQ(Messages(Sink.Received), Messages(Expected));
        OnEvent = nullptr;
        Flow.Stop();
    }
}

// The client's peer answers while "wait"'s hook runs the event loop: the client's hook runs
// for each answer after "wait"'s has returned. Once the answers are in the relay's system, a
// few more passes of the loop inside the hook would see them.
TEST_F(SocketHookOrder, RepliesThatComeWhileAHookRunsTheLoopWaitForIt)
{
    const QString Sent = Dir.filePath(QStringLiteral("sent"));
    StartFlow(QStringLiteral("Application.ProcessMessages"));
    ASSERT_FALSE(HasFatalFailure());
    int Passes = 0;
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (QFile::exists(Sent) && ++Passes > 10)
            QFile(Go).open(QIODevice::WriteOnly);
    });
    Watch.start(10);
    TLateSender Answers(Inside, Frames("r"), 0, int(Sink.Connections.first()->socketDescriptor()), Sent);
    TPeer First(ServerPort());
    ASSERT_TRUE(First.WaitConnected());
    First.Write(QByteArray("wait\0", 5));

    const auto Replies = [this] { return General.filter(QRegularExpression(QStringLiteral("^(inside|after) r"))); };
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Replies().size() >= Others; })) << General.join('\n').toStdString();
    ASSERT_TRUE(QFile::exists(Go)) << "case not met: the hook gave up";
    QStringList Expected;
    for (int I = 1; I <= Others; ++I)
        Expected.append(QStringLiteral("after r%1").arg(I));
    EXPECT_EQ(Replies(), Expected);
    EXPECT_TRUE(TestUtil::runLoopUntil([&] { return Sink.Received == QByteArray("wait\0", 5); }))
        << Sink.Received.toStdString();
}

} // namespace
