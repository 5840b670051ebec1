// Clients that connect and go while many others stay connected: what each one's end, and each
// pass of the event loop, costs the relay must not grow with the number of the others.

#include "InterfaceTestSupport.h"
#include "SocketTestSupport.h"

#include "engine/VTDataFlow.h"
#include "engine/VTStopDrain.h"
#include "engine/interfaces/VTIntSocket.h"
#include "support/TestUtil.h"

#include <QAbstractEventDispatcher>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace SocketTest;
using namespace TaskTest;

namespace {

// How many are called whenever the event loop is about to wait.
int PassEndReceivers()
{
    struct TPeek : QObject
    {
        using QObject::receivers;
    };
    const auto Receivers = &TPeek::receivers;
    return (QAbstractEventDispatcher::instance()->*Receivers)(SIGNAL(aboutToBlock()));
}

// The end of a client of the first task stops no task: it sends nothing at stop and looks at
// no other connection's output or the connection itself, neither of the clients that stay nor
// of the tasks after it.
TEST(SocketConnectStorm, AClientsEndLooksAtNoOtherConnection)
{
    RegisterFlowTaskClasses();
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    TSink Sink;
    const QString File = WriteFlowFile(
        Dir.path(), QStringLiteral("Relay"),
        {DefaultOptionsRow(),
         {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0"), QString(), QString()},
         {2, vtcOutboundInterface, vitSocketClient,
          QStringLiteral("Address=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0").arg(Sink.Port()), QString(),
          QString()}});
    TVTDataFlow Flow;
    int Ended = 0;
    Flow.OnTaskEvent = [&Ended](TCustomTask *, TVTTaskEventType Type, const QString &) {
        if (Type == etClientDisconnected)
            ++Ended;
    };
    ASSERT_TRUE(Flow.Load(QStringLiteral("Relay"), File));
    ASSERT_TRUE(Flow.Start());
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Flow.FlowState() == tsActive; }));
    auto *Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().first());
    ASSERT_NE(Server, nullptr);

    constexpr int Idle = 200;
    const int Receivers = PassEndReceivers();
    std::vector<std::unique_ptr<TPeer>> Staying;
    for (int I = 0; I < Idle; ++I)
        Staying.push_back(std::make_unique<TPeer>(Server->ListeningPort()));
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Server->ConnectionCount() == Idle; }));
    EXPECT_EQ(PassEndReceivers(), Receivers) << "an idle connection costs every pass of the event loop";

    constexpr int Passing = 30;
    const quint64 Before = TVTStopDrain::Visits();
    for (int I = 0; I < Passing; ++I) {
        TPeer Client(Server->ListeningPort());
        ASSERT_TRUE(Client.WaitConnected());
        Client.Write(QByteArray("m") + QByteArray::number(I) + '\0');
        Client.Socket.disconnectFromHost();
        ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Ended == I + 1; }));
    }
    EXPECT_EQ(TVTStopDrain::Visits(), Before);
    // A parent searches its children for the one it lets go.
    EXPECT_EQ(Server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly).size(), 0)
        << "the open connections are the task's children";
    EXPECT_EQ(Server->ConnectionCount(), Idle);
    EXPECT_TRUE(Server->Active());
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Sink.Received.count('\0') == Passing; }))
        << "every passing client's message is relayed";
    Flow.OnTaskEvent = nullptr;
}

} // namespace
