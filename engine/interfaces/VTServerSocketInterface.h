#pragma once

#include "engine/interfaces/VTCustomSocketInterface.h"
#include "engine/interfaces/VTMessageFramer.h"

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class QTcpSocket;
class TSocketWriter;

// The TCP server task ("TCP/IP server"): listens on "Port" on all local addresses, frames
// what each client sends with a receive buffer of that client's own, runs
// "AfterReceiveAnsiMessage" and "AfterReceiveMessage" on every message, can answer the
// client that sent it ("SendResponse", "BeforeSendAnsiMessage") and hands every accepted
// message to the data flow. Message numbers count on from the last message taken in.
//
// "MaxTotalBufferSize" bounds what all connections hold unframed together (256 MiB when
// missing or not above 0): past it the connection holding most is dropped with an error. A
// failed accept is reported once per run of failures; accepting pauses briefly after each.
//
// Start throws ESocketError when "Port" is no port or cannot be listened on. Stop frees the
// client connections without reporting their disconnects.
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
    bool ClearBufferAfterDisconnect() const { return FClearBufferAfterDisconnect; }
    bool ServerResponseExpected() const { return FServerResponseExpected; }
    bool OutputSaturated() const override;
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

    // What a connection's socket buffers of the peer's bytes.
    static constexpr qint64 ReadChunkSize = 256 * 1024;

    void ClientConnected();
    void ClientRead(QTcpSocket *AConnection);
    void ClientMessage(QTcpSocket *AConnection, const QByteArray &AFrame);
    void ReadConnection(const QPointer<QTcpSocket> &Connection, const std::shared_ptr<TConnection> &State);
    bool HandleFrames(const QPointer<QTcpSocket> &Connection, const std::shared_ptr<TConnection> &State);
    void ClientDisconnected(QTcpSocket *AConnection);
    void ClientError(QTcpSocket *AConnection, QAbstractSocket::SocketError AError);
    void AcceptError(QAbstractSocket::SocketError AError);
    // Drops the connections holding most until all together hold no more than
    // MaxTotalBufferSize; false when AConnection was among them.
    bool KeepTotalBufferBound(QTcpSocket *AConnection);
    void ReportClientError(const QString &APeerText, int AErrorEvent, int ACode);
    // Closes and frees one connection without reporting it.
    void DropConnection(QTcpSocket *AConnection);
    void CloseAll();
    std::shared_ptr<TConnection> ConnectionOf(QTcpSocket *AConnection) const;

    bool FClearBufferAfterDisconnect = false;
    bool FServerResponseExpected = false;
    bool FAcceptFailed = false;
    QTimer FAcceptPause;
    qsizetype FMaxTotalBufferSize = 0;
    int FPort = 0;
    QString FPortText;
    int FServerType = 0;
    QTcpServer FSocket;
    // Shared, so a handler keeps its connection's state while the flow runs inside it.
    QHash<QTcpSocket *, std::shared_ptr<TConnection>> FConnections;
};
