#pragma once

#include "engine/interfaces/VTCustomSocketInterface.h"
#include "engine/interfaces/VTHeldBytesLedger.h"
#include "engine/interfaces/VTMessageFramer.h"

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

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
// "MaxTotalBufferSize" (256 MiB when missing or not above 0) bounds the memory of all that is
// held for the clients, in every state (THeldBytesLedger): receive buffers, what the sockets
// have read, unsent answers and the messages of closed connections, each message at what it
// costs. Past it the one holding most is dropped, with an error naming it and the messages
// lost. Bytes a client sent after its last MessageEnd are dropped, with a line, when it
// closes. A failed accept is reported once per run of failures; accepting pauses briefly
// after each.
//
// An answer counts as sent once the system has taken it.
//
// Start throws ESocketError when "Port" is no port or cannot be listened on. Stop sends the
// answers still waiting within the stop's bound (TVTStopDrain), then frees the client
// connections without reporting their disconnects, naming the answers it could not send.
// Stopped for its own restart within a run (the flow stops the tasks before one that failed,
// the user resets the task), the server keeps the messages of closed connections and those
// the connections it closes had received (what their systems hold, no more), as a closing
// client's, within MaxTotalBufferSize, and hands them on once it runs again; otherwise it
// drops them, named.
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
    // The open connections; they have no parent (one's end would search the list of all).
    QList<QTcpSocket *> Connections() const { return FConnections.keys(); }
    qsizetype MaxTotalBufferSize() const { return FHeld.Bound(); }
    // What is held for the clients, as MaxTotalBufferSize counts it.
    qsizetype HeldBytes() const { return FHeld.Total(); }
    void ResumeInput() override;

protected:
    void SendServerResponse(QTcpSocket *AConnection, const TVTAnsiMessage &Msg);

private:
    struct TConnection
    {
        TMessageFramer Framer;
        QString PeerText;
        TSocketWriter *Writer = nullptr;
    };
    // What a connection had received when it ended: its complete messages and the bytes
    // after them.
    struct TReceived
    {
        int Messages = 0;
        qsizetype Tail = 0;
    };

    // What a connection's socket buffers of the peer's bytes.
    static constexpr qint64 ReadChunkSize = 256 * 1024;
    // What a peer's system may still hold to send, beyond what ours holds.
    static constexpr qint64 PeerBufferSize = 8 * 1024 * 1024;

    void AcceptConnections();
    void AcceptFailed(int ACode);
    // APeerText: the peer as accept gave it; the connection may have been reset since.
    void ClientConnected(QTcpSocket *AConnection, const QString &APeerText);
    void ClientRead(QTcpSocket *AConnection);
    void ClientMessage(QTcpSocket *AConnection, const QByteArray &AFrame);
    void ReadConnection(const QPointer<QTcpSocket> &Connection, const std::shared_ptr<TConnection> &State);
    bool HandleFrames(const QPointer<QTcpSocket> &Connection, const std::shared_ptr<TConnection> &State);
    // Hands the messages of closed connections to the flow; false while some still wait.
    bool HandleClosedFrames();
    void ClientDisconnected(QTcpSocket *AConnection);
    void ClientError(QTcpSocket *AConnection, QAbstractSocket::SocketError AError);
    // Charges AConnection with what it holds now.
    void Recount(QTcpSocket *AConnection, TConnection &State);
    // Drops what holds most until all together hold no more than MaxTotalBufferSize; false
    // when AConnection was among it. A connection dropped is read on as TakeReceived does
    // with AFollowing.
    bool KeepTotalBufferBound(QTcpSocket *AConnection, qint64 AFollowing);
    void DropClosed(qsizetype AIndex, const QString &AReason);
    // What the connection received and did not hand on: its receive buffer, what its socket
    // read ahead and what the system holds for it, and up to AFollowing bytes more that the
    // peer's system still sends as room opens (PeerBufferSize, so that closing the connection
    // sends the peer the rest of its answers instead of a reset; 0 where the time or memory
    // matters more). AKeep keeps the complete messages in the receive buffer, else they are
    // counted and dropped as they are read; the bytes after the last one are cut off.
    TReceived TakeReceived(QTcpSocket *AConnection, TConnection &State, bool AKeep, qint64 AFollowing);
    // Bytes after the last complete message, dropped AWhen ("at disconnect").
    void ReportTail(const QString &APeerText, qsizetype ATail, const QString &AWhen);
    void ReportClientError(const QString &APeerText, int AErrorEvent, int ACode);
    // Closes and frees one connection without reporting it.
    void DropConnection(QTcpSocket *AConnection);
    void CloseAll();
    std::shared_ptr<TConnection> ConnectionOf(QTcpSocket *AConnection) const;
    QString TotalBoundText() const;

    bool FServerResponseExpected = false;
    bool FAcceptFailed = false;
    QTimer FAcceptPause;
    int FPort = 0;
    QString FPortText;
    QTcpServer FSocket;
    // Accepts in place of the listener's own notifier, whose failures Qt does not always report.
    std::unique_ptr<QSocketNotifier> FAcceptNotifier;
    // Shared, so a handler keeps its connection's state while the flow runs inside it. The
    // connections have no parent while open: a parent finds a child it lets go by a search of
    // all its children, and one client's end must not cost more the more clients stay.
    QHash<QTcpSocket *, std::shared_ptr<TConnection>> FConnections;
    // The parent of the connections dropped and not yet deleted by the event loop.
    QObject FDropped;
    // Every connection's share and the closed connections' messages.
    THeldBytesLedger FHeld;
};
