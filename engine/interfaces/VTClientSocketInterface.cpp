#include "engine/interfaces/VTClientSocketInterface.h"

#include "base/AnsiCodec.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTHookGate.h"
#include "engine/interfaces/VTSocketLib.h"

#include <QHostAddress>

using VTExceptionHook::GuardEntryPoint;

TClientSocketInterface::TClientSocketInterface()
    : FWriter(&FSocket, this)
{
    FMessageEnd = QByteArray(1, '\0');
    // Messages are named as not sent unless the peer's system has them.
    FWriter.TrackAcknowledged();
    AttachWriter(FWriter, [this] { return GetPeerText(); });
    connect(&FSocket, &QTcpSocket::connected, this, [this] { GuardEntryPoint([this] { SocketConnected(); }); });
    connect(&FSocket, &QTcpSocket::readyRead, this, [this] { GuardEntryPoint([this] { SocketRead(); }); });
    connect(&FSocket, &QTcpSocket::disconnected, this,
            [this] { GuardEntryPoint([this] { SocketDisconnected(); }); });
    connect(&FSocket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError E) { GuardEntryPoint([this, E] { SocketError(E); }); });
}

// Freed while connected, it still sends what is queued or names it: the disconnect handler
// stays connected until the connection is closed. No connection failure follows.
TClientSocketInterface::~TClientSocketInterface()
{
    FClosing = true;
    if (FSocket.state() == QAbstractSocket::ConnectedState)
        DrainAndClose();
    QObject::disconnect(&FSocket, nullptr, this, nullptr);
    FWriter.OnSent = nullptr;
    FWriter.OnSaturated = nullptr;
    FWriter.OnDrained = nullptr;
    FSocket.abort();
}

QString TClientSocketInterface::Description() const
{
    return InterfaceTypeToStr(TaskType()) + QStringLiteral(" (") + GetPeerText() + QLatin1Char(')');
}

QString TClientSocketInterface::EmptyParams()
{
    return TCustomInterface::EmptyParams()
           + QStringLiteral("Address=127.0.0.1\r\nHost=localhost\r\nPort=\r\nClientType=0\r\n"
                            ";MessageEnd: for characters 0..30 use html decimal replace format [&#xxx;], "
                            "e.g. carriage return is &#13;\r\n"
                            "MessageEnd=#0\r\n");
}

void TClientSocketInterface::SetParamText(const QString &AText)
{
    TCustomSocketInterface::SetParamText(AText);
    FAddress = ReadParamString(QStringLiteral("Address"), QString());
    FHost = ReadParamString(QStringLiteral("Host"), QString());
    FPort = ReadParamInteger(QStringLiteral("Port"), 0);
    FClientType = ReadParamInteger(QStringLiteral("ClientType"), 0);
    FFramer.SetMaxSize(FMaxBufferSize);
}

QString TClientSocketInterface::GetPeerText() const
{
    if (FSocket.state() == QAbstractSocket::ConnectedState) {
        if (!FSocket.peerName().isEmpty())
            return FSocket.peerName() + QLatin1Char(':') + QString::number(FSocket.peerPort());
        const QString Peer = PeerAddressText(FSocket);
        if (!Peer.isEmpty())
            return Peer;
    }
    if (!FHost.isEmpty())
        return FHost + QLatin1Char(':') + QString::number(FPort);
    if (!FAddress.isEmpty())
        return FAddress + QLatin1Char(':') + QString::number(FPort);
    return QString();
}

void TClientSocketInterface::Start()
{
    TCustomSocketInterface::Start();
    if (FSocket.state() != QAbstractSocket::UnconnectedState)
        return;
    const QString Peer = !FHost.isEmpty() ? FHost : FAddress;
    if (Peer.isEmpty()) {
        ReportClientError(eeLookup);
        return;
    }
    if (!IsValidPort(FPort)) {
        ReportClientError(eeConnect);
        return;
    }
    FSocket.connectToHost(Peer, quint16(FPort));
}

void TClientSocketInterface::Stop()
{
    TCustomSocketInterface::Stop();
    if (FSocket.state() == QAbstractSocket::ConnectedState)
        DrainAndClose();
    else
        FSocket.abort();
}

// The drain waits until the peer's system has acknowledged everything; then the connection
// closes in order. Past the time limit it is reset instead, so the peer gets nothing of what
// its system had not acknowledged, and the disconnect handler, which runs before this
// returns, names exactly those messages (a message cut short among them: its start may have
// arrived).
void TClientSocketInterface::DrainAndClose()
{
    if (FWriter.Drain(TVTStopDrain::Deadline())) {
        FSocket.disconnectFromHost();
    } else {
        FWriter.Discard();
        FSocket.abort();
    }
}

void TClientSocketInterface::DoSendMessage(TVTMessage Msg)
{
    TCustomSocketInterface::DoSendMessage(Msg);
    FFramer.Clear();
    if (!Active()) {
        FLastError = ecSend;
        ReportLoss(QStringLiteral("not connected, "), {Msg.ID}, QStringLiteral(" not sent"));
        return;
    }
    // Encoded straight into the send buffer, the terminator after it.
    const bool Queued = FWriter.Write(Msg.ID, [this, &Msg](QByteArray &Buffer) {
        AnsiCodec::encodeAppend(Buffer, Msg.Text);
        Buffer += FMessageEnd;
    });
    if (!Queued)
        ReportClientError(eeSend);
}

void TClientSocketInterface::SocketConnected()
{
    SetLowDelay(FSocket);
    FFramer.Clear();
    FWriter.Clear();
    // The connection is writable once the event loop runs again.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (Active())
                GuardEntryPoint([this] { ReportEvent(etSent, GetPeerText()); });
        },
        Qt::QueuedConnection);
    DoStarted();
}

// Each reply is guarded on its own: a hook that throws on one leaves the following ones of
// the same read to be handled. Replies that come while a hook runs the event loop wait until
// it has returned: their hooks must not start inside it.
void TClientSocketInterface::SocketRead()
{
    if (TVTHookGate::Running()) {
        TVTHookGate::Defer(this, [this] { GuardEntryPoint([this] { SocketRead(); }); });
        return;
    }
    TUseGuard Use(this);
    // Bytes that arrive while the flow runs inside this handler raise no second notification:
    // they are read here before it returns.
    do {
        // A script may change MessageEnd at any time.
        FFramer.SetTerminator(FMessageEnd);
        FFramer.ReadFrom(FSocket);
        QByteArray Frame;
        while (FFramer.Next(Frame))
            GuardEntryPoint([this, &Frame] { SocketMessage(Frame); });
        if (FFramer.Overflowed()) {
            const qsizetype Size = FFramer.Size();
            FFramer.Clear();
            ReportOverflow(GetPeerText(), Size);
            FSocket.abort();
            return;
        }
    } while (FSocket.bytesAvailable() > 0);
}

void TClientSocketInterface::SocketMessage(const QByteArray &AFrame)
{
    TVTMessage Msg = TVTMessage::Create(FLastMsgIn.ID, AnsiCodec::decode(AFrame));
    bool Valid = true;
    DoAfterReceiveMessage(Msg, Valid);
    if (Valid)
        DoMessageProcessed(Msg);
}

void TClientSocketInterface::SocketDisconnected()
{
    FFramer.Clear();
    ReportEvent(etDisconnected, GetPeerText());
    ReportUnsent(FWriter, GetPeerText());
    if (!FClosing)
        DoConnectionFailure();
    FClosing = false;
}

void TClientSocketInterface::SocketError(QAbstractSocket::SocketError AError)
{
    // The peer closing its end is an ordinary disconnect; its notification follows.
    if (AError == QAbstractSocket::RemoteHostClosedError)
        return;
    ReportClientError(SocketErrorToErrorEvent(AError, !Active()));
}

void TClientSocketInterface::ReportClientError(int AErrorEvent)
{
    FLastError = ErrorEventToErrorCode(AErrorEvent);
    ReportEvent(etError, GetPeerText() + QLatin1Char(' ') + ErrorCodeToText(FLastError));
    if (!Active())
        DoConnectionFailure();
}
