#include "engine/interfaces/VTSocketWriter.h"

#include "engine/VTBufferFlush.h"

#include <QAbstractEventDispatcher>
#include <QTcpSocket>

#include <poll.h>

TSocketWriter::TSocketWriter(QTcpSocket *ASocket, const QObject *AOwner)
    : TVTDrainable(AOwner)
    , FSocket(ASocket)
{
    connect(ASocket, &QTcpSocket::bytesWritten, this, &TSocketWriter::Written);
    // The end of an event-loop pass: whatever the pass queued goes out in one write.
    if (QAbstractEventDispatcher *Dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TSocketWriter::Flush);
    connect(&TVTBufferFlush::Instance(), &TVTBufferFlush::Flush, this, &TSocketWriter::Flush);
}

bool TSocketWriter::Write(qint32 AMsgId, const std::function<void(QByteArray &)> &AFill)
{
    FMessage.resize(0);
    AFill(FMessage);
    const qint64 Size = FMessage.size();
    const bool Written = FSocket && FSocket->write(FMessage.constData(), Size) >= 0;
    if (FMessage.capacity() > FlushSize)
        FMessage = QByteArray();
    if (!Written)
        return false;
    FQueuedBytes += Size;
    FQueue.push_back({AMsgId, FQueuedBytes});
    const qint64 Waiting = FSocket->bytesToWrite();
    if (Waiting > SaturationSize)
        FSaturated = true;
    // Past a full chunk a write costs no more than the copy; a congested socket is not
    // retried for every message.
    if (Waiting >= FlushSize && Waiting - Size < FlushSize)
        Flush();
    return true;
}

void TSocketWriter::Flush()
{
    if (!FSocket || FSocket->state() != QAbstractSocket::ConnectedState || FSocket->bytesToWrite() == 0)
        return;
    FSocket->flush();
    Update();
    if (FSocket && FSocket->bytesToWrite() > 0)
        FWaiting = true;
}

bool TSocketWriter::Drain(QDeadlineTimer ADeadline)
{
    return TVTStopDrain::Drain({this}, ADeadline);
}

bool TSocketWriter::DrainPending() const
{
    return FSocket && FSocket->state() == QAbstractSocket::ConnectedState && FSocket->bytesToWrite() > 0;
}

// The socket's own write: its failure is reported by the socket before this returns.
void TSocketWriter::DrainStep()
{
    FSocket->flush();
    Update();
}

TVTDrainWait TSocketWriter::DrainWait() const
{
    return {FSocket ? int(FSocket->socketDescriptor()) : -1, POLLOUT, -1};
}

int TSocketWriter::DrainBoundMs() const
{
    return DrainBound ? DrainBound() : TVTDrainable::DrainBoundMs();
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
    FQueuedBytes = FSocket ? FSocket->bytesToWrite() : 0;
    FWaiting = false;
    FSaturated = false;
}

void TSocketWriter::Written()
{
    Update();
    if (FWaiting && FSocket && FSocket->bytesToWrite() == 0) {
        FWaiting = false;
        if (OnSent)
            OnSent();
    }
}

// Drops the messages whose last byte has left the buffer; the socket's own writes (its write
// notifier) are seen here too, through bytesWritten.
void TSocketWriter::Update()
{
    if (!FSocket)
        return;
    const qint64 Waiting = FSocket->bytesToWrite();
    const qint64 Sent = FQueuedBytes - Waiting;
    while (!FQueue.empty() && FQueue.front().End <= Sent)
        FQueue.pop_front();
    if (FSaturated && Waiting <= SaturationSize / 2)
        EndSaturation();
}

// Outside the socket's own write path, so that reading resumes in a pass of its own.
void TSocketWriter::EndSaturation()
{
    FSaturated = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (OnDrained)
                OnDrained();
        },
        Qt::QueuedConnection);
}
