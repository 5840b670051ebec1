/*
 * Implements the TCP connection object: Open either starts a listener (server) or a client socket,
 * and in both cases the state becomes connected only after a valid Hello telegram. Incoming bytes
 * go from readyRead through SocketRead into the telegram reader, and each complete telegram goes
 * through Dispatch to the signals. Sends go through Send, which writes at once when connected and
 * otherwise appends the encoded frame to the spool that Connected flushes. Every loss ends in
 * DropPartner, and the TCall and TDispatch guards decide whether status events are posted and
 * whether Release deletes now or later.
 */
#include "aklan/AklanConnection.h"

#include "aklan/AklanError.h"

#include <QFileInfo>
#include <QHash>
#include <QHostAddress>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>

namespace {

// Spools of released connection objects, by connection.
QHash<QString, QByteArrayList> &keptSpools()
{
    // Shared by every connection object of the process: Release puts a non-empty spool in, and the
    // constructor takes it out, so a later object for the same key gets it only once.
    static QHash<QString, QByteArrayList> Spools;
    return Spools;
}

QString spoolKey(const TAklanConnectionSettings &ASettings)
{
    // The absolute path and the upper-cased name make one key for the same file reached by
    // different relative paths and for names differing in case, e.g. "link1" and "LINK1".
    return QFileInfo(ASettings.IniFile).absoluteFilePath() + QLatin1Char('\n') + ASettings.Name.toUpper();
}

} // namespace

TAklanConnection::TAklanConnection(const TAklanConnectionSettings &ASettings)
    : FSettings(ASettings)
    , FSpool(keptSpools().take(spoolKey(ASettings)))
    , FReader(ASettings.MaxTelegramSize)
{
    // One time-out per start; Open and NewConnection restart it for each new socket.
    FHandshakeTimer.setSingleShot(true);
    connect(&FHandshakeTimer, &QTimer::timeout, this, &TAklanConnection::HandshakeTimedOut);
}

TAklanConnection::~TAklanConnection()
{
    // The socket and listener are children destroyed after this body; detaching first keeps their
    // signals from reaching slots of this object while it is torn down.
    if (FSocket)
        FSocket->disconnect(this);
    if (FListener)
        FListener->disconnect(this);
}

void TAklanConnection::Release(TAklanConnection *AConnection)
{
    if (!AConnection)
        return;
    // Removes every receiver of this object's signals, so the status of the Close below reaches no
    // user.
    AConnection->disconnect();
    AConnection->Close();
    // Only a non-empty spool is kept; since the constructor took the entry out, an empty spool
    // leaves no entry for the key.
    if (!AConnection->FSpool.isEmpty())
        keptSpools().insert(spoolKey(AConnection->FSettings), std::exchange(AConnection->FSpool, {}));
    // A positive count means Release came from a handler inside SocketRead or another notification
    // that still runs on this object, so deletion waits for the event loop.
    if (AConnection->FDispatching > 0)
        AConnection->deleteLater();
    else
        delete AConnection;
}

void TAklanConnection::Open()
{
    // While FInCall is positive, ReportExtStatus posts its event instead of emitting it inside the
    // caller's Open.
    TCall Call(this);
    if (FSettings.Server) {
        if (FState != csClosed)
            return;
        // The listener is created once and reused: Close only closes it.
        if (!FListener) {
            FListener = new QTcpServer(this);
            FListener->setMaxPendingConnections(4);
            connect(FListener, &QTcpServer::newConnection, this, &TAklanConnection::NewConnection);
        }
        const QHostAddress Address = FSettings.Host.isEmpty() ? QHostAddress(QHostAddress::Any)
                                                               : QHostAddress(FSettings.Host);
        // A QHostAddress built from text parses only literal addresses, so a host name here yields
        // a null address and is rejected.
        if (Address.isNull())
            throw EAklanError(QStringLiteral("AK LAN connection '%1': invalid listen address '%2'")
                                  .arg(FSettings.Name, FSettings.Host));
        if (!FListener->listen(Address, FSettings.Port))
            throw EAklanError(QStringLiteral("AK LAN connection '%1': cannot listen on port %2: %3")
                                  .arg(FSettings.Name)
                                  .arg(FSettings.Port)
                                  .arg(FListener->errorString()));
        FState = csListening;
        ReportExtStatus(QStringLiteral("listening on port %1").arg(ListenPort()));
        return;
    }
    // A client may reopen after a loss as well as from closed; Open while connecting or connected
    // does nothing.
    if (FState != csClosed && FState != csDisconnected)
        return;
    // Bytes left from an earlier socket must not be prepended to the new stream.
    FReader.Clear();
    QTcpSocket *Socket = NewSocket(new QTcpSocket(this));
    FSocket = Socket;
    // Only a client socket needs the connected signal; accepted sockets are already connected.
    connect(Socket, &QTcpSocket::connected, this, &TAklanConnection::SocketConnected);
    FState = csConnecting;
    ReportExtStatus(QStringLiteral("connecting to ") + PartnerText());
    // Started before connectToHost, so the time-out covers both the TCP connect and the Hello; a
    // failed connect reaches DropPartner through errorOccurred, which stops it.
    FHandshakeTimer.start(FSettings.HandshakeTimeoutMS);
    Socket->connectToHost(FSettings.Host, FSettings.Port);
}

void TAklanConnection::Close()
{
    TCall Call(this);
    FHandshakeTimer.stop();
    DiscardSocket(FSocket);
    FSocket = nullptr;
    if (FListener)
        FListener->close();
    FReader.Clear();
    // The teardown above runs even when already closed, but the status is reported only on a real
    // change, so a second Close stays silent.
    if (FState == csClosed)
        return;
    FState = csClosed;
    ReportStatus(QStringLiteral("closed"));
}

void TAklanConnection::SendDataRequest(const QString &Channel, const QString &VCode, const QString &Data,
                                       qint16 MyId, qint32 SpoolFlag, qint32 TimeOutSec)
{
    // Every send while not connected is spooled regardless of these values.
    Q_UNUSED(SpoolFlag);
    Q_UNUSED(TimeOutSec);
    Send(TAklanTelegram::tkDataRequest, Channel, VCode, Data, MyId);
}

void TAklanConnection::SendMessage(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                                   qint32 SpoolFlag, qint32 TimeOutSec)
{
    Q_UNUSED(SpoolFlag);
    Q_UNUSED(TimeOutSec);
    Send(TAklanTelegram::tkMessage, Channel, VCode, Data, MyId);
}

void TAklanConnection::SendDataReply(const QString &Channel, const QString &VCode, const QString &Data,
                                     qint16 ReplyId)
{
    // The reply number travels in the same Id field; the receiver hands it to its reply signal as
    // MyId.
    Send(TAklanTelegram::tkDataReply, Channel, VCode, Data, ReplyId);
}

void TAklanConnection::SendMessageReply(const QString &Channel, const QString &VCode, const QString &Data,
                                        qint16 ReplyId)
{
    Send(TAklanTelegram::tkMessageReply, Channel, VCode, Data, ReplyId);
}

void TAklanConnection::DeleteSpool(qint32 EntryCount)
{
    // Removes from the front, the oldest entries; 0 or negative does nothing, and with 3 entries
    // DeleteSpool(5) removes all 3.
    if (EntryCount > 0)
        FSpool.remove(0, qMin(qsizetype(EntryCount), FSpool.size()));
}

// The socket's read buffer is bounded: unread, it stops taking data from the system.
void TAklanConnection::PauseReading(bool APaused)
{
    if (FPaused == APaused)
        return;
    FPaused = APaused;
    // What the socket buffered while paused raises no new readyRead, so one read is queued; the
    // QPointer skips it if the socket was deleted, and SocketRead ignores a socket that was
    // replaced.
    if (!FPaused && FSocket)
        QMetaObject::invokeMethod(
            this,
            [this, Socket = QPointer<QTcpSocket>(FSocket)] {
                if (Socket)
                    SocketRead(Socket);
            },
            Qt::QueuedConnection);
}

int TAklanConnection::DrainDescriptor() const
{
    // Also -1 while a socket exists but the Hello has not yet arrived.
    return FSocket && IsConnectedState(FState) ? int(FSocket->socketDescriptor()) : -1;
}

bool TAklanConnection::DrainWriting() const
{
    return FSocket && FSocket->bytesToWrite() > 0;
}

// Reads the system's socket itself: reading through the QTcpSocket would emit its
// notifications, and with them events, inside the stop.
void TAklanConnection::DrainStep(const std::function<void(int AKind, qint16 AId)> &AReceived)
{
    // Any DropPartner below then posts its status, so the loss is reported from the event loop.
    TCall Call(this);
    QTcpSocket *Socket = FSocket;
    if (!Socket || !IsConnectedState(FState))
        return;
    Socket->flush();
    // A failing flush can lead to the socket being dropped, and FSocket, a QPointer, then no
    // longer matches.
    if (Socket != FSocket)
        return;
    // What QTcpSocket has already buffered comes before what recv reads, keeping the byte order.
    FReader.Append(Socket->readAll());
    QString Lost;
    char Chunk[65536];
    for (;;) {
        // MSG_DONTWAIT makes each read non-blocking; the loop empties the system buffer until
        // EAGAIN.
        const ssize_t N = ::recv(int(Socket->socketDescriptor()), Chunk, sizeof Chunk, MSG_DONTWAIT);
        if (N > 0) {
            FReader.Append(QByteArray(Chunk, N));
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        // 0 is an orderly close by the partner, any other errno a failure; either is kept in Lost
        // and reported only after the telegrams already received were delivered.
        if (N == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            Lost = N == 0 ? QStringLiteral("closed by the partner") : QString::fromLocal8Bit(strerror(errno));
        break;
    }
    TAklanTelegram Telegram;
    QString Error;
    for (;;) {
        const TAklanTelegramReader::TResult Result = FReader.Next(Telegram, Error);
        if (Result == TAklanTelegramReader::trNone)
            break;
        if (Result == TAklanTelegramReader::trError) {
            // The socket is gone after this, so a pending Lost is not reported as well.
            DropPartner(QStringLiteral("protocol error: ") + Error);
            return;
        }
        AReceived(Telegram.Kind, Telegram.Id);
    }
    if (!Lost.isEmpty())
        DropPartner(Lost);
}

QString TAklanConnection::connectionStateString() const
{
    // Both connected states read "connected"; closed and any other value read "closed".
    switch (FState) {
    case csListening:
        return QStringLiteral("listening");
    case csConnecting:
        return QStringLiteral("connecting");
    case csDisconnected:
        return QStringLiteral("disconnected");
    case csConnected:
    case csAccepted:
        return QStringLiteral("connected");
    default:
        return QStringLiteral("closed");
    }
}

quint16 TAklanConnection::ListenPort() const
{
    // Also 0 for a client, which has no listener.
    return FListener && FListener->isListening() ? FListener->serverPort() : 0;
}

void TAklanConnection::Send(TAklanTelegram::TKind Kind, const QString &Channel, const QString &VCode,
                            const QString &Data, qint16 Id)
{
    TCall Call(this);
    TAklanTelegram Telegram;
    Telegram.Kind = Kind;
    Telegram.Id = Id;
    Telegram.Channel = Channel;
    Telegram.VCode = VCode;
    Telegram.Data = Data;
    const QByteArray Frame = Telegram.Encode();
    // The limit applies to the payload, as the reader's check does on the receiving side: with
    // MaxTelegramSize 64 and 15 bytes of header and text lengths, 49 bytes of UTF-8 text fit.
    if (Frame.size() - 4 > FSettings.MaxTelegramSize)
        throw EAklanError(QStringLiteral("AK LAN connection '%1': telegram of %2 bytes exceeds the limit of %3 bytes")
                              .arg(FSettings.Name)
                              .arg(Frame.size() - 4)
                              .arg(FSettings.MaxTelegramSize));
    // When Write drops the partner, this frame is not put in the spool.
    if (IsConnectedState(FState)) {
        Write(Frame);
        return;
    }
    // Checked after the size, so an oversized telegram reports its size; with SpoolLimit 0 every
    // send while not connected throws.
    if (FSpool.size() >= FSettings.SpoolLimit)
        throw EAklanError(QStringLiteral("AK LAN connection '%1': spool full (%2 entries), not connected")
                              .arg(FSettings.Name)
                              .arg(FSpool.size()));
    FSpool.append(Frame);
}

// Handed to the system at once: messages are small and latency counts. A partner that
// stops reading is dropped before the unsent bytes grow without bound; the bound does not
// depend on the telegram size, and one telegram always fits.
bool TAklanConnection::Write(const QByteArray &Frame)
{
    QTcpSocket *Socket = FSocket;
    // Only bytes already unsent count, so one frame of any size is accepted on top of up to
    // WriteBufferLimit: with 15 MiB unsent a 60 MiB frame is written, and the next Write drops the
    // partner.
    if (Socket->bytesToWrite() > WriteBufferLimit) {
        DropPartner(QStringLiteral("partner does not read, %1 bytes unsent").arg(Socket->bytesToWrite()));
        return false;
    }
    Socket->write(Frame);
    Socket->flush();
    return true;
}

void TAklanConnection::FlushSpool()
{
    // Stops when Write drops the partner (FSocket is then null); the entry that failed and those
    // after it stay for the next connection.
    while (!FSpool.isEmpty() && FSocket && Write(FSpool.first()))
        FSpool.removeFirst();
}

void TAklanConnection::NewConnection()
{
    // Marks a notification in progress, so a Release from a handler defers deletion.
    TDispatch Guard(this);
    while (QTcpSocket *Incoming = FListener->nextPendingConnection()) {
        // Every pending socket is taken, refused ones included, so none waits in the queue.
        if (IsConnectedState(FState)) {
            const QString Peer = Incoming->peerAddress().toString();
            DiscardSocket(Incoming);
            ReportExtStatus(QStringLiteral("partner %1 refused: already connected").arg(Peer));
            continue;
        }
        // A partner that has not said Hello yet gives way to the newer one.
        DiscardSocket(FSocket);
        // The new partner's stream must not start with bytes of the one replaced.
        FReader.Clear();
        FSocket = NewSocket(Incoming);
        SetSocketOptions(Incoming);
        // Each new partner gets the full handshake time; the state stays listening until its
        // Hello.
        FHandshakeTimer.start(FSettings.HandshakeTimeoutMS);
    }
}

void TAklanConnection::SocketConnected()
{
    TDispatch Guard(this);
    // The client speaks first; the server answers with its Hello only after receiving one, in
    // Dispatch.
    SetSocketOptions(FSocket);
    Write(TAklanTelegram::Hello().Encode());
}

void TAklanConnection::SocketRead(QTcpSocket *Socket)
{
    TDispatch Guard(this);
    TAklanTelegram Telegram;
    QString Error;
    // A handler may close or release the connection: stop once the socket is no longer ours.
    // A handler that runs the event loop gets no second notification for what arrives
    // meanwhile: that is read here before returning.
    while (Socket == FSocket && !FPaused) {
        FReader.Append(Socket->readAll());
        TAklanTelegramReader::TResult Result;
        // A handler may close or release the connection, changing FSocket; the check stops before
        // the reader is used for a socket no longer ours.
        while (Socket == FSocket && (Result = FReader.Next(Telegram, Error)) != TAklanTelegramReader::trNone)
            if (Result == TAklanTelegramReader::trError || !Dispatch(Telegram, Error)) {
                DropPartner(QStringLiteral("protocol error: ") + Error);
                return;
            }
        // Repeats only when bytes arrived while handlers ran.
        if (Socket != FSocket || Socket->bytesAvailable() == 0)
            return;
    }
}

void TAklanConnection::SocketLost(QTcpSocket *Socket, const QString &Reason)
{
    TDispatch Guard(this);
    // A late notification from a socket already replaced or discarded changes nothing.
    if (Socket != FSocket)
        return;
    DropPartner(Reason);
}

void TAklanConnection::HandshakeTimedOut()
{
    TDispatch Guard(this);
    // Nothing happens when the connection closed or completed the Hello before the timer fired.
    if (FSocket && !IsConnectedState(FState))
        DropPartner(QStringLiteral("no Hello within %1 ms").arg(FSettings.HandshakeTimeoutMS));
}

bool TAklanConnection::Dispatch(const TAklanTelegram &Telegram, QString &Error)
{
    // The first telegram must be a valid Hello; anything else breaks the protocol.
    if (!IsConnectedState(FState)) {
        if (!Telegram.IsValidHello()) {
            Error = QStringLiteral("no valid Hello from the partner");
            return false;
        }
        // The client sent its own Hello on connect, so only the server answers here.
        if (FSettings.Server)
            Write(TAklanTelegram::Hello().Encode());
        Connected();
        return true;
    }
    switch (Telegram.Kind) {
    case TAklanTelegram::tkDataRequest:
        // The sender's number is passed as both MyId and ReplyId, so a reply with ReplyId carries
        // it back.
        emit OnDataRequestReceived(Telegram.Channel, Telegram.VCode, Telegram.Data, Telegram.Id, Telegram.Id);
        return true;
    case TAklanTelegram::tkMessage:
        emit OnMessageReceived(Telegram.Channel, Telegram.VCode, Telegram.Data, Telegram.Id, Telegram.Id);
        return true;
    case TAklanTelegram::tkDataReply:
        emit OnDataReplyReceived(Telegram.Channel, Telegram.VCode, Telegram.Data, Telegram.Id);
        return true;
    case TAklanTelegram::tkMessageReply:
        emit OnMessageReplyReceived(Telegram.Channel, Telegram.VCode, Telegram.Data, Telegram.Id);
        return true;
    case TAklanTelegram::tkHello:
        break;
    }
    // Reached only for a Hello after the handshake.
    Error = QStringLiteral("Hello while connected");
    return false;
}

void TAklanConnection::Connected()
{
    FHandshakeTimer.stop();
    // Writing the server's Hello in Dispatch may already have dropped the partner.
    if (!FSocket)
        return;
    FState = FSettings.Server ? csAccepted : csConnected;
    // Set before the flush, so a DropPartner during it reports the actual peer.
    FPartner = FSocket->peerAddress().toString() + QLatin1Char(':') + QString::number(FSocket->peerPort());
    FlushSpool();
    // FlushSpool may drop the partner, which already reported the loss.
    if (!FSocket)
        return;
    ReportStatus(QStringLiteral("connected with ") + FPartner);
}

void TAklanConnection::DropPartner(const QString &Reason)
{
    const bool WasConnected = IsConnectedState(FState);
    // FPartner is set only once connected; before that the configured host and port name the
    // partner.
    const QString Partner = WasConnected ? FPartner : PartnerText();
    FHandshakeTimer.stop();
    DiscardSocket(FSocket);
    FSocket = nullptr;
    FReader.Clear();
    if (FSettings.Server) {
        // Only the loss of a connected partner matters; the listener stays open.
        if (!WasConnected)
            return;
        // The listener was never closed, so the server is ready for the next partner at once.
        FState = csListening;
        ReportStatus(QStringLiteral("partner %1 lost (%2), listening").arg(Partner, Reason));
        return;
    }
    // A client does not reconnect itself; the next Open tries again.
    FState = csDisconnected;
    ReportStatus((WasConnected ? QStringLiteral("connection with %1 lost (%2)") : QStringLiteral("connection to %1 failed (%2)"))
                     .arg(Partner, Reason));
}

QTcpSocket *TAklanConnection::NewSocket(QTcpSocket *Socket)
{
    // Accepted sockets come as children of the listener; both kinds end up children of this
    // object.
    Socket->setParent(this);
    // Bounds what is taken from the system at once; while paused the full buffer makes TCP hold
    // the partner back.
    Socket->setReadBufferSize(ReadBufferSize);
    // The captured socket lets each handler tell a stale socket from FSocket.
    connect(Socket, &QTcpSocket::readyRead, this, [this, Socket] { SocketRead(Socket); });
    connect(Socket, &QTcpSocket::disconnected, this,
            [this, Socket] { SocketLost(Socket, QStringLiteral("closed by the partner")); });
    connect(Socket, &QTcpSocket::errorOccurred, this,
            [this, Socket](QAbstractSocket::SocketError) { SocketLost(Socket, Socket->errorString()); });
    return Socket;
}

// Options take effect only on a socket that is connected.
void TAklanConnection::SetSocketOptions(QTcpSocket *Socket)
{
    // Disables send coalescing for small telegrams and enables TCP keep-alive.
    Socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
}

// Sockets go with deleteLater: one may be the sender of the notification being handled.
// What was written last (a reply just before a Close) still goes out: a socket that could hand
// everything to the system closes as TCP closes, after it; only bytes the system did not take
// are dropped with the socket.
void TAklanConnection::DiscardSocket(QTcpSocket *Socket)
{
    if (!Socket)
        return;
    // Detached first, so the disconnectFromHost or abort below does not re-enter SocketLost.
    Socket->disconnect();
    Socket->flush();
    // After flushing, a graceful close only when the system took everything; otherwise the
    // connection is reset.
    if (Socket->bytesToWrite() == 0)
        Socket->disconnectFromHost();
    else
        Socket->abort();
    Socket->deleteLater();
}

void TAklanConnection::ReportStatus(const QString &Text)
{
    // State and spool count are taken now, so a posted event reports the moment of the change, not
    // of its delivery.
    const qint32 State = FState;
    const qint32 Spool = spoolCount();
    // A queued functor bound to this is not run if the object is deleted first.
    if (FInCall > 0)
        QMetaObject::invokeMethod(this, [this, State, Spool, Text] { emit OnStatus(State, Spool, Text); },
                                  Qt::QueuedConnection);
    else
        emit OnStatus(State, Spool, Text);
}

void TAklanConnection::ReportExtStatus(const QString &Text)
{
    const qint32 State = FState;
    const qint32 Spool = spoolCount();
    if (FInCall > 0)
        QMetaObject::invokeMethod(this, [this, State, Spool, Text] { emit OnExtStatus(State, Spool, Text); },
                                  Qt::QueuedConnection);
    else
        emit OnExtStatus(State, Spool, Text);
}

QString TAklanConnection::PartnerText() const
{
    // For a server with an empty Host this gives ":port".
    return FSettings.Host + QLatin1Char(':') + QString::number(FSettings.Port);
}
