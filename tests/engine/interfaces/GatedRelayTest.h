#pragma once

// A flow "TCP server -> TCP client" whose far end, a TGatedSink, does not read until told to:
// once the client's writer is full the flow holds its input back.

#include "InterfaceTestSupport.h"
#include "SocketTestSupport.h"

#include "engine/VTDataFlow.h"
#include "engine/interfaces/VTIntSocket.h"
#include "support/TestUtil.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace SocketTest {

template <class TSinkType>
class TGatedRelayTest : public ::testing::Test
{
protected:
    // Loads and starts the flow; AServerParams and AClientParams add to the tasks'
    // parameters. Error lines are kept in Errors, free lines in General with the number of
    // their task; AOnEvent sees every task event as well.
    void StartRelay(const QString &AServerParams = QString(),
                    std::function<void(TVTTaskEventType, const QString &)> AOnEvent = {},
                    const QString &AClientParams = QString())
    {
        TaskTest::RegisterFlowTaskClasses();
        ASSERT_TRUE(Dir.isValid());
        Flow.OnTaskEvent = [this, AOnEvent](TCustomTask *Task, TVTTaskEventType Type, const QString &Info) {
            if (Type == etError)
                Errors.append(Info);
            if (Type == etGeneral)
                General.append(QString::number(Task->TaskIndex()) + QStringLiteral(": ") + Info);
            if (AOnEvent)
                AOnEvent(Type, Info);
        };
        const QString File = TaskTest::WriteFlowFile(
            Dir.path(), QStringLiteral("Relay"),
            {TaskTest::DefaultOptionsRow(),
             {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0\r\n") + AServerParams,
              QString(), QString()},
             {2, vtcOutboundInterface, vitSocketClient,
              QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nMessageEnd=#0\r\n").arg(Sink.Server.serverPort())
                  + AClientParams,
              QString(), QString()}});
        ASSERT_TRUE(Flow.Load(QStringLiteral("Relay"), File));
        ASSERT_TRUE(Flow.Start());
        ASSERT_TRUE(TestUtil::runLoopUntil([this] { return Flow.FlowState() == tsActive && Sink.Connection; }));
        Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().at(0));
        Client = qobject_cast<TClientSocketInterface *>(Flow.Tasks().at(1));
        ASSERT_TRUE(Server && Client);
    }
    // The flow stops when the fixture goes, after the test's own members: their handler goes
    // first.
    void TearDown() override { Flow.OnTaskEvent = nullptr; }

    QTemporaryDir Dir;
    TSinkType Sink;
    QStringList Errors;
    QStringList General;
    TVTDataFlow Flow;
    TServerSocketInterface *Server = nullptr;
    TClientSocketInterface *Client = nullptr;
};

} // namespace SocketTest
