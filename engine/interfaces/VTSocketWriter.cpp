#include "engine/interfaces/VTSocketWriter.h"

#include "engine/VTBufferFlush.h"

#include <QAbstractEventDispatcher>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An empty buffer keeps this much of its memory for the next pass.
constexpr qsizetype KeptCapacity = TSocketWriter::FlushSize;
// The system's TCP states of a connection that was reset or closed on both sides, and of
// one whose peer has closed its end.
constexpr int TcpStateClose = 7;
constexpr int TcpStateCloseWait = 8;
constexpr int TcpStateLastAck = 9;
constexpr int TcpStateClosing = 11;
constexpr int AckPollMs = 10;

// What the peer's system has acknowledged of the connection, whether it was reset, and
// whether the peer has closed its end.
struct TPeerState
{
    bool Known = false;
    qint64 Acked = 0;
    bool Reset = false;
    bool Closed = false;
};

TPeerState PeerState(int AFd)
{
    tcp_info Info = {};
    socklen_t Length = sizeof Info;
    if (AFd < 0 || ::getsockopt(AFd, IPPROTO_TCP, TCP_INFO, &Info, &Length) != 0)
        return {};
    const int State = Info.tcpi_state;
    return {true, qint64(Info.tcpi_bytes_acked), State == TcpStateClose,
            State == TcpStateCloseWait || State == TcpStateLastAck || State == TcpStateClosing};
}

} // namespace

TSocketWriter::TSocketWriter(QTcpSocket *ASocket, const QObject *AOwner)
    : TVTDrainable(AOwner)
    , FSocket(ASocket)
{
    connect(&TVTBufferFlush::Instance(), &TVTBufferFlush::Flush, this, &TSocketWriter::Flush);
    FAckPoll.setSingleShot(true);
    FAckPoll.setInterval(AckPollMs);
    connect(&FAckPoll, &QTimer::timeout, this, &TSocketWriter::Acknowledged);
    // The descriptor goes with the connection: no notifier may watch it after that.
    connect(ASocket, &QIODevice::aboutToClose, this, [this] { WatchWritable(false); });
    connect(ASocket, &QAbstractSocket::stateChanged, this, [this] {
        if (FSocket && FSocket->state() != QAbstractSocket::ConnectedState)
            Release();
    });
}

TSocketWriter::~TSocketWriter()
{
    Release();
}

bool TSocketWriter::Connected() const
{
    return FSocket && FSocket->state() == QAbstractSocket::ConnectedState && FSocket->socketDescriptor() >= 0;
}

int TSocketWriter::Descriptor()
{
    if (!FTrack)
        return int(FSocket->socketDescriptor());
    if (FFd < 0 && Connected()) {
        FFd = ::fcntl(int(FSocket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        FAckBase = PeerState(FFd).Acked - FAckedTotal;
    }
    return FFd;
}

// The end of an event-loop pass: whatever the pass queued goes out in one write. Only a writer
// that holds something (or tracks acknowledgements) is called then: an idle connection costs a
// pass nothing, however many there are.
void TSocketWriter::UpdatePassEnd()
{
    const bool On = Connected() && !FFailed && (FTrack || Waiting() > 0);
    if (On == bool(FPassEnd))
        return;
    if (!On) {
        disconnect(FPassEnd);
        FPassEnd = {};
    } else if (QAbstractEventDispatcher *Dispatcher = QAbstractEventDispatcher::instance(thread())) {
        FPassEnd = connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TSocketWriter::Flush);
    }
}

void TSocketWriter::Release()
{
    UpdatePassEnd();
    WatchWritable(false);
    if (FFd < 0)
        return;
    Acknowledged();
    ::close(FFd);
    FFd = -1;
}

void TSocketWriter::Acknowledged()
{
    if (FTrack && FFd >= 0) {
        if (const TPeerState Peer = PeerState(FFd); Peer.Known) {
            FAckedTotal = std::max(FAckedTotal, Peer.Acked - FAckBase);
            FReset = FReset || Peer.Reset;
            FPeerClosed = FPeerClosed || Peer.Closed;
            while (!FQueue.empty() && FQueue.front().End <= FAckedTotal)
                FQueue.pop_front();
        }
    }
    UpdateSaturation();
}

bool TSocketWriter::Write(qint32 AMsgId, const std::function<void(QByteArray &)> &AFill)
{
    if (!Connected())
        return false;
    if (FFailed) {
        // Nothing goes any more; the number waits to be named with the others.
        FQueue.push_back({AMsgId, FQueuedTotal + 1});
        return true;
    }
    // What was sent goes before the buffer grows.
    if (FSentOffset > 0 && FSentOffset >= FBuffer.size() / 2) {
        FBuffer.remove(0, FSentOffset);
        FSentOffset = 0;
    }
    const qsizetype Before = FBuffer.size();
    AFill(FBuffer);
    const qint64 Size = FBuffer.size() - Before;
    FQueuedTotal += Size;
    FQueue.push_back({AMsgId, FQueuedTotal});
    UpdateSaturation();
    // Also sent when the event loop runs on without waiting.
    WatchWritable(true);
    // Past a full chunk a write costs no more than the copy; a congested connection is not
    // tried again for every message.
    if (Waiting() >= FlushSize && Waiting() - Size < FlushSize)
        Flush();
    UpdatePassEnd();
    return true;
}

void TSocketWriter::Flush()
{
    const auto PassEnd = qScopeGuard([this] { UpdatePassEnd(); });
    if (!Connected() || FFailed)
        return;
    if (Waiting() == 0) {
        Acknowledged();
        return;
    }
    Send();
    if (!FFailed && Waiting() > 0)
        FWaiting = true;
}

void TSocketWriter::Send()
{
    const int Fd = Descriptor();
    while (Waiting() > 0) {
        const ssize_t Sent =
            ::send(Fd, FBuffer.constData() + FSentOffset, size_t(Waiting()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (Sent > 0) {
            FSentOffset += Sent;
            FSentTotal += Sent;
        } else if (Sent < 0 && errno == EINTR) {
            continue;
        } else {
            if (Sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                Fail();
            break;
        }
    }
    if (!FTrack)
        while (!FQueue.empty() && FQueue.front().End <= FSentTotal)
            FQueue.pop_front();
    if (Waiting() == 0) {
        WatchWritable(false);
        FSentOffset = 0;
        if (FBuffer.capacity() > KeptCapacity)
            FBuffer = QByteArray();
        else
            FBuffer.resize(0);
    }
    Acknowledged();
}

// The connection is lost; the socket reports it once it reads, from the event loop.
void TSocketWriter::Fail()
{
    Acknowledged();
    FFailed = true;
    FReset = true;
    FWaiting = false;
    FBuffer = QByteArray();
    FSentOffset = 0;
    WatchWritable(false);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FFailed && OnSaturated)
                OnSaturated();
        },
        Qt::QueuedConnection);
}

void TSocketWriter::Discard()
{
    if (!Connected())
        return;
    const linger Reset = {1, 0};
    ::setsockopt(Descriptor(), SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
    Acknowledged();
    FReset = true;
}

void TSocketWriter::UpdateSaturation()
{
    const qint64 Queued = Waiting() + qint64(FQueue.size()) * MessageCost;
    if (!FSaturated) {
        FSaturated = !FFailed && Queued > SaturationSize;
        if (FSaturated && OnSaturated)
            OnSaturated();
    } else if (FFailed || Queued <= SaturationSize / 2) {
        EndSaturation();
    }
    if (FSaturated && FTrack && FFd >= 0 && Waiting() == 0 && !FAckPoll.isActive())
        FAckPoll.start();
}

void TSocketWriter::EndSaturation()
{
    FSaturated = false;
    // In a pass of its own: reading resumes from the event loop, never inside a flush.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (OnDrained)
                OnDrained();
        },
        Qt::QueuedConnection);
}

void TSocketWriter::WatchWritable(bool AOn)
{
    if (!AOn) {
        if (FWritable && FWritable->isEnabled())
            FWritable->setEnabled(false);
        return;
    }
    if (FWritable && FWritable->isEnabled())
        return;
    const int Fd = Descriptor();
    if (!FWritable || FWritable->socket() != Fd) {
        FWritable = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Write);
        connect(FWritable.get(), &QSocketNotifier::activated, this, &TSocketWriter::Writable);
    }
    FWritable->setEnabled(true);
}

void TSocketWriter::Writable()
{
    if (!Connected() || FFailed) {
        WatchWritable(false);
        return;
    }
    Send();
    if (FFailed || Waiting() > 0)
        return;
    if (std::exchange(FWaiting, false) && OnSent)
        OnSent();
}

bool TSocketWriter::Drain(QDeadlineTimer ADeadline)
{
    return TVTStopDrain::Drain({this}, ADeadline);
}

bool TSocketWriter::DrainPending() const
{
    if (!Connected() || FFailed)
        return false;
    return Waiting() > 0 || (FTrack && !FQueue.empty());
}

void TSocketWriter::DrainStep()
{
    if (Waiting() > 0)
        Send();
    else
        Acknowledged();
}

// Acknowledgements raise no event of their own: looked for again every millisecond.
TVTDrainWait TSocketWriter::DrainWait() const
{
    if (Waiting() == 0)
        return {-1, 0, 1};
    return {FTrack ? FFd : int(FSocket->socketDescriptor()), POLLOUT, -1};
}

qint64 TSocketWriter::Cost() const
{
    return FBuffer.capacity() + qint64(FQueue.size()) * MessageCost;
}

QList<qint32> TSocketWriter::Unsent() const
{
    // Without a reset, what the system took still reaches the peer.
    const qint64 Sent = FTrack && FReset ? FAckedTotal : FSentTotal;
    QList<qint32> Ids;
    for (const TQueued &Queued : FQueue)
        if (Queued.End > Sent)
            Ids.append(Queued.MsgId);
    return Ids;
}

QList<qint32> TSocketWriter::Unconfirmed() const
{
    QList<qint32> Ids;
    // The queue holds only what was not acknowledged.
    if (FTrack && FPeerClosed && !FReset)
        for (const TQueued &Queued : FQueue)
            if (Queued.End <= FSentTotal)
                Ids.append(Queued.MsgId);
    return Ids;
}

void TSocketWriter::Clear()
{
    Release();
    FQueue.clear();
    FBuffer = QByteArray();
    FSentOffset = 0;
    FSentTotal = 0;
    FQueuedTotal = 0;
    FAckedTotal = 0;
    FWaiting = false;
    FSaturated = false;
    FFailed = false;
    FReset = false;
    FPeerClosed = false;
    FAckPoll.stop();
}
