#include "InterfaceTestSupport.h"
#include "SocketTestSupport.h"

#include "engine/LossLineSupport.h"
#include "engine/VTDataFlow.h"
#include "engine/interfaces/VTIntSocket.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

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

// The parser's hook marks a message it sees while another one's hook runs. For "hang" it
// says that it runs (file Started), waits until a peer has been reset (file Reset) and then
// keeps running long enough for the buffers to be written while it runs.
const char *const ParserScript = R"(var Depth: Integer;

procedure EditMessage(var Msg: string);
var Mark: TStringList;
    Since: Cardinal;
begin
  Depth := Depth + 1;
  if Depth > 1 then
    Msg := 'NESTED ' + Msg;
  if Msg = 'hang' then
  begin
    Mark := CreateStringList;
    Mark.SaveToFile('%1');
    Mark.Free;
    while not FileExists('%2') do ;
    Since := GetTickCount;
    while GetTickCount - Since < 700 do ;
  end;
  Depth := Depth - 1;
end;
)";

// Resets a connection from a thread of its own while the thread under test runs the hook,
// then tells the hook. Messages the buffers may have written before (on a machine so loaded
// that the reset came late) are read first and kept in Received: they were delivered.
class TResetDuringHook
{
public:
    TResetDuringHook(const QString &AStarted, const QString &AReset, std::function<int()> AConnection)
    {
        FThread = std::thread([this, AStarted, AReset, Connection = std::move(AConnection)] {
            const int Fd = Connection();
            while (!FStop && !QFile::exists(AStarted))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (Fd >= 0) {
                char Buffer[4096];
                for (ssize_t N; (N = ::recv(Fd, Buffer, sizeof Buffer, MSG_DONTWAIT)) > 0;)
                    Received.append(Buffer, N);
                const linger Abortive = {1, 0};
                ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Abortive, sizeof Abortive);
                ::close(Fd);
            }
            QFile(AReset).open(QIODevice::WriteOnly);
            Done = true;
        });
    }
    ~TResetDuringHook() { Join(); }
    void Join()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    // Whole frames received before the reset.
    int Frames() const { return int(Received.count('\0')); }

    std::atomic<bool> Done = false;
    QByteArray Received;

private:
    std::atomic<bool> FStop = false;
    std::thread FThread;
};

// The numbers from AFirst to ALast.
QList<qint32> Numbers(int AFirst, int ALast)
{
    QList<qint32> Ids;
    for (int Id = AFirst; Id <= ALast; ++Id)
        Ids.append(Id);
    return Ids;
}

int ConnectTo(int APort)
{
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address = {};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(quint16(APort));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(Fd, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0) {
        ::close(Fd);
        return -1;
    }
    return Fd;
}

struct TEvent
{
    int Task;
    TVTTaskEventType Type;
    QString Info;
};

class SocketHookFlush : public ::testing::Test
{
protected:
    // Server (answering) -> parser -> client -> the sink listening on ASinkPort.
    void StartFlow(int ASinkPort)
    {
        RegisterFlowTaskClasses();
        ASSERT_TRUE(Dir.isValid());
        const QString File = WriteFlowFile(
            Dir.path(), QStringLiteral("Relay"),
            {DefaultOptionsRow(),
             {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0\r\nSendResponse=Yes"),
              QString(), QString()},
             {2, vtcMsgParser, vitPascalScript, QString(), QString::fromLatin1(ParserScript).arg(Started, Reset),
              QString()},
             {3, vtcOutboundInterface, vitSocketClient,
              QStringLiteral("Address=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0").arg(ASinkPort), QString(),
              QString()}});
        Flow.OnTaskEvent = [this](TCustomTask *Task, TVTTaskEventType Type, const QString &Info) {
            Events.append({Task->TaskIndex(), Type, Info});
        };
        ASSERT_TRUE(Flow.Load(QStringLiteral("Relay"), File));
        ASSERT_TRUE(Flow.Start());
        ASSERT_TRUE(TestUtil::runLoopUntil([this] { return Flow.FlowState() == tsActive; }));
        Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().first());
        ASSERT_NE(Server, nullptr);
    }
    void TearDown() override { Flow.OnTaskEvent = nullptr; }

    QStringList Infos(TVTTaskEventType AType) const
    {
        QStringList Result;
        for (const TEvent &E : Events)
            if (E.Type == AType)
                Result.append(E.Info);
        return Result;
    }
    qsizetype IndexOf(int ATask, TVTTaskEventType AType, const QString &AInfo = QString()) const
    {
        for (qsizetype I = 0; I < Events.size(); ++I)
            if (Events.at(I).Task == ATask && Events.at(I).Type == AType && (AInfo.isNull() || Events.at(I).Info == AInfo))
                return I;
        return -1;
    }
    // The numbers the loss lines name, each once.
    QList<qint32> Named() const
    {
        QList<qint32> Ids;
        for (const LossTest::TLossReport &Report : LossTest::ReadLossLines(Infos(etError))) {
            EXPECT_TRUE(Report.Whole);
            EXPECT_EQ(Report.Count, Report.Ids.size());
            Ids += Report.Ids;
        }
        return Ids;
    }

    QTemporaryDir Dir;
    const QString Started = Dir.filePath(QStringLiteral("started"));
    const QString Reset = Dir.filePath(QStringLiteral("reset"));
    QList<TEvent> Events;
    TVTDataFlow Flow;
    TServerSocketInterface *Server = nullptr;
};

// The answer to "hang" is written while its hook runs, to a client that has reset: the
// messages after it in the same read still come after it, none inside its hook.
TEST_F(SocketHookFlush, AClientResetDuringAHookStartsNothingInsideIt)
{
    TSink Sink;
    StartFlow(Sink.Port());
    ASSERT_FALSE(HasFatalFailure());
    const int Port = Server->ListeningPort();
    TResetDuringHook Resetter(Started, Reset, [Port] {
        const int Fd = ConnectTo(Port);
        static const char Burst[] = "hang\0y\0z";
        if (Fd >= 0)
            ::send(Fd, Burst, sizeof Burst, MSG_NOSIGNAL);
        return Fd;
    });
    const QByteArray Expected("hang\0y\0z\0", 9);
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Sink.Received.size() >= Expected.size(); }))
        << Sink.Received.toStdString();
    EXPECT_EQ(Sink.Received, Expected);
    // The answers to the reset client are named once its loss is seen.
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Resetter.Done && Named().size() >= 3 - Resetter.Frames(); }))
        << Infos(etError).join('\n').toStdString();
    EXPECT_EQ(Named(), Numbers(Resetter.Frames(), 2));
}

// The sink resets while "hang"'s hook runs and the buffers are written: the client learns of
// it from the event loop, so no task stops inside the hook. The client names what it could
// not send; the server, stopped for its restart, keeps the message it had not handed on
// until the flow stops.
TEST_F(SocketHookFlush, ASinkResetDuringAHookStopsNoTaskInsideIt)
{
    TRawListener Listener;
    TResetDuringHook Resetter(Started, Reset, [&Listener] { return ::accept(Listener.Fd, nullptr, nullptr); });
    StartFlow(Listener.Port);
    ASSERT_FALSE(HasFatalFailure());
    TPeer Sender(Server->ListeningPort());
    ASSERT_TRUE(Sender.WaitConnected());
    const QString PeerText = QStringLiteral("127.0.0.1:%1").arg(Sender.Socket.localPort());
    Sender.Write(QByteArray("m0\0hang\0m2\0", 11));

    ASSERT_TRUE(TestUtil::runLoopUntil(
        [&] { return Resetter.Done && IndexOf(0, etStopped) >= 0 && Named().size() >= 2 - Resetter.Frames(); }))
        << Infos(etError).join('\n').toStdString();
    const qsizetype HookDone = IndexOf(1, etScriptMethod, QStringLiteral("'EditMessage', id: 1"));
    ASSERT_GE(HookDone, 0);
    EXPECT_GT(IndexOf(0, etStopped), HookDone) << "the server stopped while the hook ran";

    Flow.Stop();
    EXPECT_EQ(Named(), Numbers(Resetter.Frames(), 1));
    EXPECT_TRUE(Infos(etError).contains(PeerText + QStringLiteral(
                                                       ": 1 messages received before the connection closed dropped at stop")))
        << Infos(etError).join('\n').toStdString();
}

} // namespace
