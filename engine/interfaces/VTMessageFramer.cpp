#include "engine/interfaces/VTMessageFramer.h"

#include <QIODevice>

#include <algorithm>

namespace {

// The largest emptied buffer of the thread, kept for the next one that needs room.
thread_local QByteArray Spare;
constexpr qsizetype SpareCapacity = 256 * 1024;

} // namespace

void TMessageFramer::SetTerminator(const QByteArray &Value)
{
    if (Value == FTerminator)
        return;
    FTerminator = Value;
    FScanned = FStart;
}

void TMessageFramer::Compact()
{
    // Before growing, so a long stream of messages does not keep what was taken.
    if (FStart > 0) {
        FBuffer.remove(0, FStart);
        FScanned -= FStart;
        FStart = 0;
    }
}

// Exactly what is needed at first, doubling after that: a message growing over many reads
// costs no more than twice its size in copies.
void TMessageFramer::Reserve(qsizetype ASize)
{
    if (ASize <= FBuffer.capacity())
        return;
    // Only a read too large to keep takes the spare: a small one would hold it idle.
    if (ASize > KeptCapacity && FBuffer.isEmpty() && Spare.capacity() >= ASize) {
        FBuffer.swap(Spare);
        FBuffer.resize(0);
        return;
    }
    FBuffer.reserve(FBuffer.isEmpty() ? ASize : std::max(ASize, 2 * FBuffer.capacity()));
}

void TMessageFramer::Append(const QByteArray &Bytes)
{
    Append(Bytes.constData(), Bytes.size());
}

void TMessageFramer::Append(const char *AData, qsizetype ASize)
{
    Compact();
    Reserve(FBuffer.size() + ASize);
    FBuffer.append(AData, ASize);
}

void TMessageFramer::ReadFrom(QIODevice &Device, qint64 AMaxSize)
{
    const qint64 Available = std::min(Device.bytesAvailable(), AMaxSize);
    if (Available <= 0)
        return;
    Compact();
    const qsizetype Held = FBuffer.size();
    Reserve(Held + Available);
    FBuffer.resize(Held + Available);
    const qint64 Read = Device.read(FBuffer.data() + Held, Available);
    FBuffer.resize(Held + std::max<qint64>(Read, 0));
}

bool TMessageFramer::Next(QByteArray &Message)
{
    if (FTerminator.isEmpty())
        return false;
    const qsizetype Found = FBuffer.indexOf(FTerminator, std::max(FStart, FScanned));
    if (Found < 0) {
        // A terminator split across reads may begin in the last bytes held.
        FScanned = std::max(FStart, FBuffer.size() - FTerminator.size() + 1);
        return false;
    }
    Message = FBuffer.mid(FStart, Found - FStart);
    FStart = Found + FTerminator.size();
    FScanned = FStart;
    if (FStart == FBuffer.size())
        Clear();
    return true;
}

qsizetype TMessageFramer::TailStart() const
{
    qsizetype End = FStart;
    if (!FTerminator.isEmpty())
        for (qsizetype Found; (Found = FBuffer.indexOf(FTerminator, End)) >= 0;)
            End = Found + FTerminator.size();
    return End;
}

int TMessageFramer::Count() const
{
    int Messages = 0;
    if (!FTerminator.isEmpty())
        for (qsizetype At = FStart, Found; (Found = FBuffer.indexOf(FTerminator, At)) >= 0; ++Messages)
            At = Found + FTerminator.size();
    return Messages;
}

int TMessageFramer::Skip()
{
    const int Messages = Count();
    FStart = TailStart();
    FScanned = std::max(FScanned, FStart);
    if (FStart == FBuffer.size())
        Clear();
    return Messages;
}

qsizetype TMessageFramer::CutTail()
{
    const qsizetype Tail = FBuffer.size() - TailStart();
    FBuffer.chop(Tail);
    Compact();
    FBuffer.squeeze();
    FScanned = std::min(FScanned, FBuffer.size());
    if (FBuffer.isEmpty())
        Clear();
    return Tail;
}

void TMessageFramer::Clear()
{
    FBuffer.resize(0);
    if (FBuffer.capacity() > KeptCapacity) {
        if (FBuffer.capacity() <= SpareCapacity && FBuffer.capacity() > Spare.capacity())
            Spare.swap(FBuffer);
        FBuffer = QByteArray();
    }
    FStart = 0;
    FScanned = 0;
}
