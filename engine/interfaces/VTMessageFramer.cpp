#include "engine/interfaces/VTMessageFramer.h"

#include <QIODevice>

#include <algorithm>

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

void TMessageFramer::Append(const QByteArray &Bytes)
{
    Compact();
    FBuffer.append(Bytes);
}

void TMessageFramer::ReadFrom(QIODevice &Device)
{
    const qint64 Available = Device.bytesAvailable();
    if (Available <= 0)
        return;
    Compact();
    const qsizetype Held = FBuffer.size();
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

void TMessageFramer::Clear()
{
    FBuffer.clear();
    FStart = 0;
    FScanned = 0;
}
