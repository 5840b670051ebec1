#include "engine/interfaces/VTServerSocketInterface.h"

#include "base/AnsiCodec.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTStopDrain.h"
#include "engine/interfaces/VTSocketLib.h"
#include "engine/interfaces/VTSocketWriter.h"

#include "base/OrvLib.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

using VTExceptionHook::GuardEntryPoint;

namespace {

// What all connections of one server may hold unframed together.
constexpr int DefaultMaxTotalBufferSize = 256 * 1024 * 1024;
// After a failed accept (no descriptors left, typically) accepting rests this long.
constexpr int AcceptPauseMS = 500;

const QString AtDisconnect = QStringLiteral("at disconnect");

} // namespace

TServerSocketInterface::TServerSocketInterface()
{
    FMessageEnd = QByteArray(1, '\0');
    // A burst of clients must not overflow the queue of the listening socket; the system caps
    // the value at its own maximum.
    FSocket.setListenBacklogSize(std::numeric_limits<int>::max());
    FAcceptPause.setSingleShot(true);
    FAcceptPause.setInterval(AcceptPauseMS);
    FAcceptPause.setObjectName(QStringLiteral("AcceptPause"));
    FAcceptPause.setParent(this);
    connect(&FAcceptPause, &QTimer::timeout, this, [this] {
        if (FAcceptNotifier)
            FAcceptNotifier->setEnabled(true);
    });
}

TServerSocketInterface::~TServerSocketInterface()
{
    FAcceptNotifier.reset();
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
    FPortText = ReadParamString(QStringLiteral("Port"), QString());
    FPort = FPortText.trimmed().isEmpty() ? 0 : ReadParamInteger(QStringLiteral("Port"), -1);
    const int MaxTotal = ReadParamInteger(QStringLiteral("MaxTotalBufferSize"), 0);
    FHeld.SetBound(MaxTotal > 0 ? MaxTotal : DefaultMaxTotalBufferSize);
    FServerResponseExpected = ReadParamBool(QStringLiteral("SendResponse"), false);
    // "ClearBufferAfterDisconnect" is not read: flow files carry it, but each connection has a
    // receive buffer of its own, which goes with the connection.
}

void TServerSocketInterface::Start()
{
    TCustomSocketInterface::Start();
    if (FSocket.isListening())
        return;
    if (!IsValidPort(FPort))
        throw ESocketError(QStringLiteral("Invalid port ") + QuotedStr(FPortText));
    if (!FSocket.listen(QHostAddress::Any, quint16(FPort))) {
        const QAbstractSocket::SocketError Error = FSocket.serverError();
        const bool Bind = Error == QAbstractSocket::AddressInUseError || Error == QAbstractSocket::SocketAccessError
                          || Error == QAbstractSocket::SocketAddressNotAvailableError;
        throw ESocketError(QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
                               .arg(FSocket.errorString())
                               .arg(int(Error))
                               .arg(Bind ? QStringLiteral("bind") : QStringLiteral("listen")));
    }
    FSocket.pauseAccepting();
    FAcceptNotifier = std::make_unique<QSocketNotifier>(FSocket.socketDescriptor(), QSocketNotifier::Read);
    connect(FAcceptNotifier.get(), &QSocketNotifier::activated, this,
            [this] { GuardEntryPoint([this] { AcceptConnections(); }); });
    DoStarted();
    // Messages kept across a restart go on from the event loop.
    if (FHeld.HasClosed())
        QMetaObject::invokeMethod(this, [this] { GuardEntryPoint([this] { ResumeInput(); }); }, Qt::QueuedConnection);
}

void TServerSocketInterface::Stop()
{
    TCustomSocketInterface::Stop();
    // Answers still waiting go out first, within the stop's bound.
    const TVTStopDrain Drain({this});
    // Stopped for its own restart within a run, it keeps what its clients sent for the
    // restart, as it keeps a closing client's messages; else that is dropped, named.
    const bool Restarting = StopsForRestart();
    while (!Restarting && FHeld.HasClosed())
        DropClosed(0, QStringLiteral("at stop"));
    // Kept for a restart, a connection's messages are read only as far as its system holds
    // them (TCP holds the rest at the peer, which the close tells), and each connection goes
    // before the next is read, so what is kept stays within the bound all along.
    const qint64 Following = Restarting ? 0 : PeerBufferSize;
    // A copy: the bound drops connections while this runs.
    const auto Connections = FConnections;
    for (auto It = Connections.cbegin(); It != Connections.cend(); ++It) {
        QTcpSocket *Connection = It.key();
        if (ConnectionOf(Connection) != It.value())
            continue;
        TConnection &State = *It.value();
        const TReceived Received = TakeReceived(Connection, State, Restarting, Following);
        if (!Restarting && Received.Messages > 0)
            ReportSocketError(eeReceive, State.PeerText + QStringLiteral(": ") + QString::number(Received.Messages)
                                             + QStringLiteral(" messages received dropped at stop"));
        ReportTail(State.PeerText, Received.Tail, QStringLiteral("at stop"));
        ReportUnsent(*State.Writer, State.PeerText, QStringLiteral("closed at stop"));
        DropConnection(Connection);
        if (Restarting) {
            FHeld.PushClosed({State.PeerText, std::move(State.Framer)});
            KeepTotalBufferBound(nullptr, Following);
        }
    }
    FAcceptPause.stop();
    FAcceptNotifier.reset();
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
    FHeld.Release(AConnection);
    QObject::disconnect(AConnection, nullptr, this, nullptr);
    AConnection->abort();
    // A handler of this connection may be on the stack.
    AConnection->setParent(&FDropped);
    AConnection->deleteLater();
}

std::shared_ptr<TServerSocketInterface::TConnection> TServerSocketInterface::ConnectionOf(QTcpSocket *AConnection) const
{
    return FConnections.value(AConnection);
}

void TServerSocketInterface::AcceptConnections()
{
    for (;;) {
        sockaddr_storage Address = {};
        socklen_t Length = sizeof Address;
        const int Fd = ::accept4(int(FSocket.socketDescriptor()), reinterpret_cast<sockaddr *>(&Address), &Length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (Fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                AcceptFailed(errno);
            return;
        }
        auto *Connection = new QTcpSocket;
        if (!Connection->setSocketDescriptor(Fd)) {
            const int Code = int(Connection->error());
            delete Connection;
            ::close(Fd);
            AcceptFailed(Code);
            return;
        }
        FAcceptFailed = false;
        ClientConnected(Connection, PeerAddressText(reinterpret_cast<const sockaddr *>(&Address)));
        // The flow may have stopped the server.
        if (!FAcceptNotifier)
            return;
    }
}

void TServerSocketInterface::AcceptFailed(int ACode)
{
    // The connection stays queued: without a pause it would be tried again at once, forever.
    FAcceptNotifier->setEnabled(false);
    FAcceptPause.start();
    if (FAcceptFailed)
        return;
    FAcceptFailed = true;
    ReportClientError(QString(), eeAccept, ACode);
}

void TServerSocketInterface::ClientConnected(QTcpSocket *Connection, const QString &APeerText)
{
    SetLowDelay(*Connection);
    auto State = std::make_shared<TConnection>();
    State->Framer.SetMaxSize(FMaxBufferSize);
    State->PeerText = APeerText;
    // Bounded, so that a flow that cannot send leaves the bytes with the system and the peer.
    Connection->setReadBufferSize(ReadChunkSize);
    // A child of its connection: it goes when the connection is freed.
    State->Writer = new TSocketWriter(Connection, this);
    State->Writer->setParent(Connection);
    AttachWriter(*State->Writer, [PeerText = State->PeerText] { return PeerText; });
    // Answers that wait hold back their own client only: it is read again once they drain.
    State->Writer->OnDrained = [this, Guarded = QPointer<QTcpSocket>(Connection), Weak = std::weak_ptr(State)] {
        GuardEntryPoint([this, &Guarded, &Weak] {
            const std::shared_ptr<TConnection> Drained = Weak.lock();
            if (Guarded && Drained && ConnectionOf(Guarded) == Drained) {
                TUseGuard Use(this);
                ReadConnection(Guarded, Drained);
            }
        });
    };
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
// they are read here before it returns. While the flow cannot send, or this client's answers
// wait, nothing is read: the bytes wait in the system, which slows the peer down, and frames
// already read wait here. What the socket read meanwhile still counts against the bound.
void TServerSocketInterface::ReadConnection(const QPointer<QTcpSocket> &Connection,
                                            const std::shared_ptr<TConnection> &State)
{
    const auto Live = [this, &Connection, &State] { return Connection && ConnectionOf(Connection) == State; };
    if (HandleClosedFrames() && Live() && HandleFrames(Connection, State)) {
        while (!IsFlowSaturated() && !State->Writer->Saturated() && Connection->bytesAvailable() > 0) {
            // A script may change MessageEnd at any time.
            State->Framer.SetTerminator(FMessageEnd);
            State->Framer.ReadFrom(*Connection);
            if (!HandleFrames(Connection, State))
                break;
            Recount(Connection, *State);
            if (!KeepTotalBufferBound(Connection, PeerBufferSize))
                return;
        }
    }
    if (Live()) {
        Recount(Connection, *State);
        KeepTotalBufferBound(Connection, PeerBufferSize);
    }
}

// Each message is guarded on its own: a hook that throws on one message leaves the
// following ones of the same read to be handled. False when reading must stop.
bool TServerSocketInterface::HandleFrames(const QPointer<QTcpSocket> &Connection,
                                          const std::shared_ptr<TConnection> &State)
{
    QByteArray Frame;
    while (!IsFlowSaturated() && !State->Writer->Saturated()) {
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

bool TServerSocketInterface::HandleClosedFrames()
{
    while (FHeld.HasClosed()) {
        if (IsFlowSaturated())
            return false;
        // Taken out first: the flow may come back here while it runs.
        QByteArray Frame;
        QString PeerText;
        qsizetype Dropped = 0;
        if (FHeld.TakeOldest(Frame, PeerText, Dropped))
            GuardEntryPoint([this, &Frame] { ClientMessage(nullptr, Frame); });
        else
            GuardEntryPoint([this, &PeerText, Dropped] { ReportTail(PeerText, Dropped, AtDisconnect); });
    }
    return true;
}

void TServerSocketInterface::ResumeInput()
{
    // Stopped, it keeps what waits for its restart.
    if (!Active())
        return;
    TUseGuard Use(this);
    if (!HandleClosedFrames())
        return;
    // A copy: the flow may drop connections while it runs.
    const auto Connections = FConnections;
    for (auto It = Connections.cbegin(); It != Connections.cend() && !IsFlowSaturated(); ++It) {
        if (ConnectionOf(It.key()) != It.value())
            continue;
        const QPointer<QTcpSocket> Connection(It.key());
        ReadConnection(Connection, It.value());
    }
}

void TServerSocketInterface::Recount(QTcpSocket *AConnection, TConnection &State)
{
    FHeld.Charge(AConnection, State.Framer.Cost() + AConnection->bytesAvailable() + State.Writer->Cost());
}

QString TServerSocketInterface::TotalBoundText() const
{
    return QStringLiteral("while all connections together held more than ") + QString::number(FHeld.Bound())
           + QStringLiteral(" bytes");
}

bool TServerSocketInterface::KeepTotalBufferBound(QTcpSocket *AConnection, qint64 AFollowing)
{
    bool Kept = true;
    while (FHeld.OverBound()) {
        const THeldBytesLedger::TLargest Largest = FHeld.Largest();
        if (Largest.Closed >= 0) {
            DropClosed(Largest.Closed, TotalBoundText());
            continue;
        }
        auto *Connection = static_cast<QTcpSocket *>(const_cast<void *>(Largest.Connection));
        const std::shared_ptr<TConnection> State = ConnectionOf(Connection);
        if (!State)
            break;
        // Its share may be old (answers sent since): a changed one is compared again.
        Recount(Connection, *State);
        if (FHeld.Share(Connection) != Largest.Share)
            continue;
        // What its socket holds goes too: complete messages among it are named as lost.
        const TReceived Lost = TakeReceived(Connection, *State, false, AFollowing);
        State->Framer.Clear();
        QString Text = State->PeerText + QStringLiteral(": ") + QString::number(Lost.Tail)
                       + QStringLiteral(" bytes received without MessageEnd");
        if (Lost.Messages > 0)
            Text += QStringLiteral(" and ") + QString::number(Lost.Messages) + QStringLiteral(" messages");
        GuardEntryPoint([this, &Text] {
            ReportSocketError(eeReceive, Text + QLatin1Char(' ') + TotalBoundText() + QStringLiteral(", connection dropped"));
        });
        if (Connection == AConnection)
            Kept = false;
        if (ConnectionOf(Connection) == State)
            Connection->abort();
        // An abort reports the disconnect only of a connection still connected.
        if (ConnectionOf(Connection) == State)
            DropConnection(Connection);
    }
    return Kept;
}

void TServerSocketInterface::DropClosed(qsizetype AIndex, const QString &AReason)
{
    const THeldBytesLedger::TClosed Closed = FHeld.TakeClosed(AIndex);
    const QString Text = Closed.PeerText + QStringLiteral(": ") + QString::number(Closed.Framer.Count())
                         + QStringLiteral(" messages received before the connection closed dropped ") + AReason;
    GuardEntryPoint([this, &Text] { ReportSocketError(eeReceive, Text); });
}

TServerSocketInterface::TReceived TServerSocketInterface::TakeReceived(QTcpSocket *AConnection, TConnection &State,
                                                                      bool AKeep, qint64 AFollowing)
{
    TMessageFramer &Framer = State.Framer;
    Framer.SetTerminator(FMessageEnd);
    TReceived Received;
    Framer.ReadFrom(*AConnection, AConnection->bytesAvailable());
    if (!AKeep)
        Received.Messages += Framer.Skip();
    const int Fd = int(AConnection->socketDescriptor());
    int Held = 0;
    if (Fd >= 0 && ::ioctl(Fd, FIONREAD, &Held) == 0) {
        char Chunk[64 * 1024];
        qint64 Left = Held + AFollowing;
        for (ssize_t Read; Left > 0 && (Read = ::recv(Fd, Chunk, sizeof Chunk, MSG_DONTWAIT)) > 0;) {
            Left -= Read;
            Framer.Append(Chunk, Read);
            if (!AKeep)
                Received.Messages += Framer.Skip();
        }
    }
    if (AKeep)
        Received.Messages = Framer.Count();
    Received.Tail = Framer.CutTail();
    return Received;
}

void TServerSocketInterface::ReportTail(const QString &APeerText, qsizetype ATail, const QString &AWhen)
{
    if (ATail > 0)
        ReportSocketError(eeReceive, APeerText + QStringLiteral(": ") + QString::number(ATail)
                                         + QStringLiteral(" bytes received without MessageEnd dropped ") + AWhen);
}

void TServerSocketInterface::ClientMessage(QTcpSocket *AConnection, const QByteArray &AFrame)
{
    TVTMessage Msg = TVTMessage::Create(0, AnsiCodec::decode(AFrame));
    NumberMessageIn(Msg);
    TVTAnsiMessage AnsiMsg = TVTAnsiMessage::Create(Msg.ID, AFrame);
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
    // Messages the flow could not take yet wait for it, apart from the connection, as they
    // came: unsplit.
    const TReceived Received = TakeReceived(AConnection, *State, true, 0);
    DropConnection(AConnection);
    if (Received.Messages > 0) {
        FHeld.PushClosed({State->PeerText, std::move(State->Framer)});
        KeepTotalBufferBound(nullptr, PeerBufferSize);
    }
    ReportTail(State->PeerText, Received.Tail, AtDisconnect);
    ReportEvent(etClientDisconnected, State->PeerText);
    // Its writer goes with the connection's deletion, later.
    ReportUnsent(*State->Writer, State->PeerText);
    if (!FClosing)
        DoConnectionFailure();
    FClosing = false;
    // Held back by its own answers only, they need not wait for the flow.
    TUseGuard Use(this);
    HandleClosedFrames();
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

void TServerSocketInterface::ReportClientError(const QString &APeerText, int AErrorEvent, int ACode)
{
    ReportSocketError(AErrorEvent, APeerText + QStringLiteral(", code ") + QString::number(ACode)
                                       + QStringLiteral(", event: ") + SocketErrorEventToStr(AErrorEvent));
    if (!Active())
        DoConnectionFailure();
}
