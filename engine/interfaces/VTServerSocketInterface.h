#pragma once

#include "engine/interfaces/VTCustomSocketInterface.h"
#include "engine/interfaces/VTMessageFramer.h"

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <deque>
#include <memory>

class QSocketNotifier;
class QTcpSocket;
class TSocketWriter;

// The TCP server task ("TCP/IP server"): listens on "Port" on all local addresses, frames
// what each client sends with a receive buffer of that client's own, runs
// "AfterReceiveAnsiMessage" and "AfterReceiveMessage" on every message, can answer the
// client that sent it ("SendResponse", "BeforeSendAnsiMessage") and hands every accepted
// message to the data flow. Message numbers count on from the last message taken in.
//
// Holding back: while the flow cannot send, no connection is read; while the answers to one
// client wait above the writer's bound, that client alone is not read. What was read waits in
// the connection's receive buffer; the messages of a client that closed wait too and reach
// the flow, in the order they came, once it can take them.
//
// "MaxTotalBufferSize" (256 MiB when missing or not above 0) bounds all that is held for the
// clients, in every state: receive buffers, what the sockets have read, the messages of closed
// connections. Past it the one holding most is dropped, with an error naming it and the
// messages lost. A failed accept is reported once per run of failures; accepting pauses
// briefly after each.
//
// Start throws ESocketError when "Port" is no port or cannot be listened on. Stop frees the
// client connections without reporting their disconnects; messages of closed connections that
// still wait are reported as dropped.
class TServerSocketInterface : public TCustomSocketInterface
{
    Q_OBJECT

public:
    TServerSocketInterface();
    ~TServerSocketInterface() override;

    bool Active() const override { return FSocket.isListening(); }
    QString Description() const override;
    TVTInterfaceType TaskType() const override { return vitSocketServer; }
    static QString EmptyParams();
    void SetParamText(const QString &AText) override;
    void Start() override;
    void Stop() override;

    int Port() const { return FPort; }
    // The port really listened on (the system's choice for "Port=0"); 0 while not listening.
    int ListeningPort() const { return FSocket.isListening() ? FSocket.serverPort() : 0; }
    int ConnectionCount() const { return int(FConnections.size()); }
    qsizetype MaxTotalBufferSize() const { return FMaxTotalBufferSize; }
    // Bytes held for the clients, as MaxTotalBufferSize counts them.
    qsizetype HeldBytes() const { return FHeld; }
    void ResumeInput() override;

protected:
    void SendServerResponse(QTcpSocket *AConnection, const TVTAnsiMessage &Msg);

private:
    struct TConnection
    {
        TMessageFramer Framer;
        QString PeerText;
        TSocketWriter *Writer = nullptr;
        // Its share of FHeld: its receive buffer and what its socket has read.
        qsizetype Held = 0;
    };
    // The complete messages of a client that closed, waiting for the flow.
    struct TClosedConnection
    {
        QString PeerText;
        std::deque<QByteArray> Frames;
        qsizetype Held = 0;
    };

    // What a connection's socket buffers of the peer's bytes.
    static constexpr qint64 ReadChunkSize = 256 * 1024;

    void AcceptConnections();
    void AcceptFailed(int ACode);
    void ClientConnected(QTcpSocket *AConnection);
    void ClientRead(QTcpSocket *AConnection);
    void ClientMessage(QTcpSocket *AConnection, const QByteArray &AFrame);
    void ReadConnection(const QPointer<QTcpSocket> &Connection, const std::shared_ptr<TConnection> &State);
    bool HandleFrames(const QPointer<QTcpSocket> &Connection, const std::shared_ptr<TConnection> &State);
    // Hands the messages of closed connections to the flow; false while some still wait.
    bool HandleClosedFrames();
    void ClientDisconnected(QTcpSocket *AConnection);
    void ClientError(QTcpSocket *AConnection, QAbstractSocket::SocketError AError);
    // Brings FHeld up to date with what AConnection holds now.
    void Recount(QTcpSocket *AConnection, TConnection &State);
    // Drops what holds most until all together hold no more than MaxTotalBufferSize; false
    // when AConnection was among it.
    bool KeepTotalBufferBound(QTcpSocket *AConnection);
    void DropClosed(std::deque<TClosedConnection>::iterator AClosed, const QString &AReason);
    void ReportClientError(const QString &APeerText, int AErrorEvent, int ACode);
    // Closes and frees one connection without reporting it.
    void DropConnection(QTcpSocket *AConnection);
    void CloseAll();
    std::shared_ptr<TConnection> ConnectionOf(QTcpSocket *AConnection) const;
    QString TotalBoundText() const;

    bool FServerResponseExpected = false;
    bool FAcceptFailed = false;
    QTimer FAcceptPause;
    qsizetype FMaxTotalBufferSize = 0;
    qsizetype FHeld = 0;
    int FPort = 0;
    QString FPortText;
    QTcpServer FSocket;
    // Accepts in place of the listener's own notifier, whose failures Qt does not always report.
    std::unique_ptr<QSocketNotifier> FAcceptNotifier;
    // Shared, so a handler keeps its connection's state while the flow runs inside it.
    QHash<QTcpSocket *, std::shared_ptr<TConnection>> FConnections;
    std::deque<TClosedConnection> FClosed;
};
