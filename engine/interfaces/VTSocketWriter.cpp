#include "engine/interfaces/VTSocketWriter.h"

#include "engine/VTBufferFlush.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

namespace {

// An empty buffer keeps this much of its memory for the next pass.
constexpr qsizetype KeptCapacity = TSocketWriter::FlushSize;

} // namespace

TSocketWriter::TSocketWriter(QTcpSocket *ASocket, const QObject *AOwner)
    : TVTDrainable(AOwner)
    , FSocket(ASocket)
{
    // The end of an event-loop pass: whatever the pass queued goes out in one write.
    if (QAbstractEventDispatcher *Dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TSocketWriter::Flush);
    connect(&TVTBufferFlush::Instance(), &TVTBufferFlush::Flush, this, &TSocketWriter::Flush);
    // The descriptor goes with the connection: no notifier may watch it after that.
    connect(ASocket, &QIODevice::aboutToClose, this, [this] { WatchWritable(false); });
    connect(ASocket, &QAbstractSocket::stateChanged, this, [this] {
        if (!Connected())
            WatchWritable(false);
    });
}

TSocketWriter::~TSocketWriter() = default;

bool TSocketWriter::Connected() const
{
    return FSocket && FSocket->state() == QAbstractSocket::ConnectedState && FSocket->socketDescriptor() >= 0;
}

bool TSocketWriter::Write(qint32 AMsgId, const std::function<void(QByteArray &)> &AFill)
{
    if (!Connected())
        return false;
    if (FFailed) {
        // Nothing goes any more; the number waits to be named with the others.
        FQueue.push_back({AMsgId, FQueuedTotal});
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
    return true;
}

void TSocketWriter::Flush()
{
    if (!Connected() || FFailed || Waiting() == 0)
        return;
    Send();
    if (!FFailed && Waiting() > 0)
        FWaiting = true;
}

void TSocketWriter::Send()
{
    const int Fd = int(FSocket->socketDescriptor());
    while (Waiting() > 0) {
        const ssize_t Sent = ::send(Fd, FBuffer.constData() + FSentOffset, size_t(Waiting()), MSG_NOSIGNAL | MSG_DONTWAIT);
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
    UpdateSaturation();
}

// The connection is lost; the socket reports it once it reads, from the event loop.
void TSocketWriter::Fail()
{
    FFailed = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FFailed && OnSaturated)
                OnSaturated();
        },
        Qt::QueuedConnection);
    FWaiting = false;
    FBuffer = QByteArray();
    FSentOffset = 0;
    WatchWritable(false);
}

void TSocketWriter::UpdateSaturation()
{
    const qint64 Queued = Waiting() + qint64(FQueue.size()) * MessageCost;
    if (!FSaturated) {
        FSaturated = !FFailed && Queued > SaturationSize;
        if (FSaturated && OnSaturated)
            OnSaturated();
        return;
    }
    if (!FFailed && Queued > SaturationSize / 2)
        return;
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
    const qintptr Fd = FSocket->socketDescriptor();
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
    return Connected() && !FFailed && Waiting() > 0;
}

void TSocketWriter::DrainStep()
{
    Send();
}

TVTDrainWait TSocketWriter::DrainWait() const
{
    return {int(FSocket->socketDescriptor()), POLLOUT, -1};
}

int TSocketWriter::DrainBoundMs() const
{
    return DrainBound ? DrainBound() : TVTDrainable::DrainBoundMs();
}

qint64 TSocketWriter::Cost() const
{
    return FBuffer.capacity() + qint64(FQueue.size()) * MessageCost;
}

QList<qint32> TSocketWriter::Unsent() const
{
    QList<qint32> Ids;
    Ids.reserve(qsizetype(FQueue.size()));
    for (const TQueued &Queued : FQueue)
        Ids.append(Queued.MsgId);
    return Ids;
}

void TSocketWriter::Clear()
{
    FQueue.clear();
    FBuffer = QByteArray();
    FSentOffset = 0;
    FSentTotal = 0;
    FQueuedTotal = 0;
    FWaiting = false;
    FSaturated = false;
    FFailed = false;
    WatchWritable(false);
}
