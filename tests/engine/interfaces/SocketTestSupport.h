#pragma once

// Loopback peers of the socket task tests: a client peer that talks to a server task and a
// sink server that a client task connects to. Both keep every byte they receive.

#include "support/TestUtil.h"

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace SocketTest {

// A test client connected to 127.0.0.1:APort.
class TPeer
{
public:
    explicit TPeer(int APort)
    {
        QObject::connect(&Socket, &QTcpSocket::readyRead, [this] { Received += Socket.readAll(); });
        QObject::connect(&Socket, &QTcpSocket::disconnected, [this] { Closed = true; });
        Socket.connectToHost(QHostAddress::LocalHost, quint16(APort));
    }
    bool WaitConnected() { return TestUtil::waitUntil([this] { return Socket.state() == QAbstractSocket::ConnectedState; }); }
    void Write(const QByteArray &Bytes)
    {
        Socket.write(Bytes);
        Socket.flush();
    }
    bool WaitReceived(qsizetype Size) { return TestUtil::waitUntil([&] { return Received.size() >= Size; }); }

    QTcpSocket Socket;
    QByteArray Received;
    bool Closed = false;
};

// A listener on 127.0.0.1 (port chosen by the system) that keeps what its clients send.
class TSink
{
public:
    TSink()
    {
        QObject::connect(&Server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *Connection = Server.nextPendingConnection()) {
                Connections.append(Connection);
                QObject::connect(Connection, &QTcpSocket::readyRead,
                                 [this, Connection] { Received += Connection->readAll(); });
            }
        });
        Listen(0);
    }
    bool Listen(int APort) { return Server.listen(QHostAddress::LocalHost, quint16(APort)); }
    int Port() const { return Server.serverPort(); }
    bool WaitConnections(int ACount)
    {
        return TestUtil::waitUntil([&] { return Connections.size() >= ACount; });
    }
    bool WaitReceived(qsizetype Size) { return TestUtil::waitUntil([&] { return Received.size() >= Size; }, 20000); }
    void Reply(const QByteArray &Bytes)
    {
        Connections.last()->write(Bytes);
        Connections.last()->flush();
    }

    QTcpServer Server;
    QList<QTcpSocket *> Connections;
    QByteArray Received;
};

} // namespace SocketTest
