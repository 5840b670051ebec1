#include "engine/interfaces/VTServerSocketInterface.h"

#include "base/AnsiCodec.h"
#include "engine/VTExceptionHook.h"
#include "engine/interfaces/VTSocketLib.h"
#include "engine/interfaces/VTSocketWriter.h"

#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <limits>

using VTExceptionHook::GuardEntryPoint;

namespace {

// What all connections of one server may hold unframed together.
constexpr int DefaultMaxTotalBufferSize = 256 * 1024 * 1024;
// After a failed accept (no descriptors left, typically) accepting rests this long.
constexpr int AcceptPauseMS = 500;

} // namespace

TServerSocketInterface::TServerSocketInterface()
{
    FMessageEnd = QByteArray(1, '\0');
    connect(&FSocket, &QTcpServer::newConnection, this, [this] { GuardEntryPoint([this] { ClientConnected(); }); });
    connect(&FSocket, &QTcpServer::acceptError, this,
            [this](QAbstractSocket::SocketError E) { GuardEntryPoint([this, E] { AcceptError(E); }); });
    // A burst of clients must not overflow the queue of the listening socket; the system caps
    // the value at its own maximum.
    FSocket.setListenBacklogSize(std::numeric_limits<int>::max());
    FAcceptPause.setSingleShot(true);
    FAcceptPause.setInterval(AcceptPauseMS);
    connect(&FAcceptPause, &QTimer::timeout, this, [this] { FSocket.resumeAccepting(); });
}

TServerSocketInterface::~TServerSocketInterface()
{
    QObject::disconnect(&FSocket, nullptr, this, nullptr);
    CloseAll();
    FSocket.close();
}

QString TServerSocketInterface::Description() const
{
    return InterfaceTypeToStr(TaskType()) + QStringLiteral(" (localhost:") + QString::number(FPort)
           + QLatin1Char(')');
}

QString TServerSocketInterface::EmptyParams()
{
    return TCustomInterface::EmptyParams()
           + QStringLiteral("Port=\r\nServerType=0\r\nMessageEnd=#0\r\nSendResponse=No\r\n"
                            "ClearBufferAfterDisconnect=0\r\n");
}

void TServerSocketInterface::SetParamText(const QString &AText)
{
    TCustomSocketInterface::SetParamText(AText);
    // A text that is no number is no port: Start refuses it instead of listening anywhere.
    FPortText = ReadParamString(QStringLiteral("Port"), QString()).trimmed();
    FPort = FPortText.isEmpty() ? 0 : ReadParamInteger(QStringLiteral("Port"), -1);
    const int MaxTotal = ReadParamInteger(QStringLiteral("MaxTotalBufferSize"), 0);
    FMaxTotalBufferSize = MaxTotal > 0 ? MaxTotal : DefaultMaxTotalBufferSize;
    FServerType = ReadParamInteger(QStringLiteral("ServerType"), 0);
    FServerResponseExpected = ReadParamBool(QStringLiteral("SendResponse"), false);
    FClearBufferAfterDisconnect = ReadParamBool(QStringLiteral("ClearBufferAfterDisconnect"), false);
}

void TServerSocketInterface::Start()
{
    TCustomSocketInterface::Start();
    if (FSocket.isListening())
        return;
    if (!IsValidPort(FPort))
        throw ESocketError(QStringLiteral("Invalid port %1").arg(FPortText));
    if (!FSocket.listen(QHostAddress::Any, quint16(FPort))) {
        const QAbstractSocket::SocketError Error = FSocket.serverError();
        const bool Bind = Error == QAbstractSocket::AddressInUseError || Error == QAbstractSocket::SocketAccessError
                          || Error == QAbstractSocket::SocketAddressNotAvailableError;
        throw ESocketError(QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
                               .arg(FSocket.errorString())
                               .arg(int(Error))
                               .arg(Bind ? QStringLiteral("bind") : QStringLiteral("listen")));
    }
    DoStarted();
}

void TServerSocketInterface::Stop()
{
    TCustomSocketInterface::Stop();
    CloseAll();
    FAcceptPause.stop();
    FSocket.close();
}

void TServerSocketInterface::CloseAll()
{
    const QList<QTcpSocket *> Connections = FConnections.keys();
    for (QTcpSocket *Connection : Connections)
        DropConnection(Connection);
}

void TServerSocketInterface::DropConnection(QTcpSocket *AConnection)
{
    FConnections.remove(AConnection);
    QObject::disconnect(AConnection, nullptr, this, nullptr);
    AConnection->abort();
    // A handler of this connection may be on the stack.
    AConnection->deleteLater();
}

std::shared_ptr<TServerSocketInterface::TConnection> TServerSocketInterface::ConnectionOf(QTcpSocket *AConnection) const
{
    return FConnections.value(AConnection);
}

void TServerSocketInterface::ClientConnected()
{
    FAcceptFailed = false;
    while (QTcpSocket *Connection = FSocket.nextPendingConnection()) {
        SetLowDelay(*Connection);
        auto State = std::make_shared<TConnection>();
        State->Framer.SetMaxSize(FMaxBufferSize);
        State->PeerText = PeerAddressText(*Connection);
        // Bounded, so that a flow that cannot send leaves the bytes with the system and the peer.
        Connection->setReadBufferSize(ReadChunkSize);
        // A child of its connection: it goes when the connection is freed.
        State->Writer = new TSocketWriter(Connection);
        State->Writer->setParent(Connection);
        AttachWriter(*State->Writer, [PeerText = State->PeerText] { return PeerText; });
        FConnections.insert(Connection, State);
        connect(Connection, &QTcpSocket::readyRead, this,
                [this, Connection] { GuardEntryPoint([this, Connection] { ClientRead(Connection); }); });
        connect(Connection, &QTcpSocket::disconnected, this,
                [this, Connection] { GuardEntryPoint([this, Connection] { ClientDisconnected(Connection); }); });
        connect(Connection, &QTcpSocket::errorOccurred, this, [this, Connection](QAbstractSocket::SocketError E) {
            GuardEntryPoint([this, Connection, E] { ClientError(Connection, E); });
        });
        ReportEvent(etClientConnected, State->PeerText);
        ReportEvent(etAccepted, State->PeerText);
        // The connection is writable once the event loop runs again.
        QPointer<QTcpSocket> Guarded(Connection);
        QMetaObject::invokeMethod(
            this,
            [this, Guarded, State] {
                if (Guarded && FConnections.value(Guarded) == State)
                    GuardEntryPoint([this, State] { ReportEvent(etSent, State->PeerText); });
            },
            Qt::QueuedConnection);
    }
}

void TServerSocketInterface::ClientRead(QTcpSocket *AConnection)
{
    TUseGuard Use(this);
    QPointer<QTcpSocket> Connection(AConnection);
    std::shared_ptr<TConnection> State = ConnectionOf(AConnection);
    if (!State)
        return;
    GuardEntryPoint([this] {
        if (OnInterruptRequest)
            OnInterruptRequest(this);
    });
    if (!Connection || ConnectionOf(Connection) != State)
        return;
    GuardEntryPoint([this, &State] { ReportEvent(etReceived, State->PeerText); });
    ReadConnection(Connection, State);
}

// Bytes that arrive while the flow runs inside this handler raise no second notification:
// they are read here before it returns. While the flow cannot send, nothing is read: the
// bytes wait in the system, which slows the peer down, and frames already read wait here.
void TServerSocketInterface::ReadConnection(const QPointer<QTcpSocket> &Connection,
                                            const std::shared_ptr<TConnection> &State)
{
    if (!HandleFrames(Connection, State))
        return;
    while (!IsFlowSaturated() && Connection->bytesAvailable() > 0) {
        // A script may change MessageEnd at any time.
        State->Framer.SetTerminator(FMessageEnd);
        State->Framer.ReadFrom(*Connection);
        if (!HandleFrames(Connection, State))
            return;
        if (State->Framer.Size() > 0 && !KeepTotalBufferBound(Connection))
            return;
    }
}

// Each message is guarded on its own: a hook that throws on one message leaves the
// following ones of the same read to be handled. False when reading must stop.
bool TServerSocketInterface::HandleFrames(const QPointer<QTcpSocket> &Connection,
                                          const std::shared_ptr<TConnection> &State)
{
    QByteArray Frame;
    while (!IsFlowSaturated()) {
        if (!State->Framer.Next(Frame)) {
            if (!State->Framer.Overflowed())
                return true;
            const qsizetype Size = State->Framer.Size();
            State->Framer.Clear();
            GuardEntryPoint([this, &State, Size] { ReportOverflow(State->PeerText, Size); });
            if (Connection && ConnectionOf(Connection) == State)
                Connection->abort();
            return false;
        }
        GuardEntryPoint([this, &Connection, &Frame] { ClientMessage(Connection, Frame); });
        if (!Connection || ConnectionOf(Connection) != State)
            return false;
    }
    return false;
}

void TServerSocketInterface::ResumeInput()
{
    TUseGuard Use(this);
    // A copy: the flow may drop connections while it runs.
    const auto Connections = FConnections;
    for (auto It = Connections.cbegin(); It != Connections.cend() && !IsFlowSaturated(); ++It) {
        if (ConnectionOf(It.key()) != It.value())
            continue;
        const QPointer<QTcpSocket> Connection(It.key());
        ReadConnection(Connection, It.value());
    }
}

bool TServerSocketInterface::OutputSaturated() const
{
    return std::any_of(FConnections.cbegin(), FConnections.cend(),
                       [](const std::shared_ptr<TConnection> &State) { return State->Writer->Saturated(); });
}

bool TServerSocketInterface::KeepTotalBufferBound(QTcpSocket *AConnection)
{
    for (;;) {
        qsizetype Total = 0;
        QTcpSocket *Largest = nullptr;
        qsizetype LargestSize = -1;
        for (auto It = FConnections.cbegin(); It != FConnections.cend(); ++It) {
            const qsizetype Size = It.value()->Framer.Size();
            Total += Size;
            if (Size > LargestSize) {
                LargestSize = Size;
                Largest = It.key();
            }
        }
        if (Total <= FMaxTotalBufferSize)
            return true;
        const std::shared_ptr<TConnection> State = ConnectionOf(Largest);
        State->Framer.Clear();
        GuardEntryPoint([this, &State, LargestSize] {
            ReportSocketError(eeReceive,
                              State->PeerText + QStringLiteral(": ") + QString::number(LargestSize)
                                  + QStringLiteral(" bytes received without MessageEnd while all connections together "
                                                   "held more than ")
                                  + QString::number(FMaxTotalBufferSize) + QStringLiteral(" bytes, connection dropped"));
        });
        if (ConnectionOf(Largest) == State)
            Largest->abort();
        if (Largest == AConnection)
            return false;
    }
}

void TServerSocketInterface::ClientMessage(QTcpSocket *AConnection, const QByteArray &AFrame)
{
    const qint32 Id = FLastMsgIn.ID + 1;
    TVTAnsiMessage AnsiMsg = TVTAnsiMessage::Create(Id, AFrame);
    TVTMessage Msg = TVTMessage::Create(Id, AnsiCodec::decode(AFrame));
    bool Valid = true;
    DoAfterReceiveAnsiMessage(AnsiMsg, Valid);
    DoAfterReceiveMessage(Msg, Valid);
    SendServerResponse(AConnection, AnsiMsg);
    FLastMsgIn = Msg;
    if (Valid)
        DoMessageProcessed(Msg);
}

void TServerSocketInterface::SendServerResponse(QTcpSocket *AConnection, const TVTAnsiMessage &Msg)
{
    TVTAnsiMessage Response = Msg;
    bool Skip = !FServerResponseExpected;
    DoBeforeSendAnsiMessage(Response, Skip);
    if (Skip || !AConnection)
        return;
    const std::shared_ptr<TConnection> State = ConnectionOf(AConnection);
    if (!State || AConnection->state() != QAbstractSocket::ConnectedState)
        return;
    const bool Queued = State->Writer->Write(Response.ID, [this, &Response](QByteArray &Buffer) {
        Buffer += Response.Text;
        if (FMessageEnd.isEmpty() || !Response.Text.endsWith(FMessageEnd))
            Buffer += FMessageEnd;
    });
    if (!Queued)
        ReportClientError(State->PeerText, eeSend, int(AConnection->error()));
}

void TServerSocketInterface::ClientDisconnected(QTcpSocket *AConnection)
{
    // A line that came together with the peer's close is still a message.
    if (AConnection->bytesAvailable() > 0)
        ClientRead(AConnection);
    const std::shared_ptr<TConnection> State = ConnectionOf(AConnection);
    if (!State)
        return;
    DropConnection(AConnection);
    ReportEvent(etClientDisconnected, State->PeerText);
    // Its writer goes with the connection's deletion, later.
    ReportUnsent(*State->Writer, State->PeerText);
    if (!FClosing)
        DoConnectionFailure();
    FClosing = false;
}

void TServerSocketInterface::ClientError(QTcpSocket *AConnection, QAbstractSocket::SocketError AError)
{
    // The peer closing its end is an ordinary disconnect; its notification follows.
    if (AError == QAbstractSocket::RemoteHostClosedError)
        return;
    const std::shared_ptr<TConnection> State = ConnectionOf(AConnection);
    if (!State)
        return;
    ReportClientError(State->PeerText, SocketErrorToErrorEvent(AError, false), int(AError));
}

void TServerSocketInterface::AcceptError(QAbstractSocket::SocketError AError)
{
    // Without a pause a failing accept (no descriptors left) would be retried at once, forever.
    FSocket.pauseAccepting();
    FAcceptPause.start();
    if (FAcceptFailed)
        return;
    FAcceptFailed = true;
    ReportClientError(QString(), eeAccept, int(AError));
}

void TServerSocketInterface::ReportClientError(const QString &APeerText, int AErrorEvent, int ACode)
{
    ReportSocketError(AErrorEvent, APeerText + QStringLiteral(", code ") + QString::number(ACode)
                                       + QStringLiteral(", event: ") + SocketErrorEventToStr(AErrorEvent));
    if (!Active())
        DoConnectionFailure();
}
