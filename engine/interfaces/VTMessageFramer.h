#pragma once

#include <QByteArray>

class QIODevice;

// The receive buffer of one TCP connection: cuts the byte stream into messages at a
// terminator. Every terminator ends one message ("A<T>B<T>" gives A and B); bytes after the
// last terminator wait for the next read. A buffer whose unframed rest grows beyond MaxSize
// is Overflowed; the owner drops it. An empty terminator frames nothing.
class TMessageFramer
{
public:
    static constexpr qsizetype DefaultMaxSize = 16 * 1024 * 1024;

    // A changed terminator restarts the search of the bytes held.
    void SetTerminator(const QByteArray &Value);
    qsizetype MaxSize() const { return FMaxSize; }
    void SetMaxSize(qsizetype Value) { FMaxSize = Value; }

    void Append(const QByteArray &Bytes);
    // Appends what Device has to read, read straight into the buffer.
    void ReadFrom(QIODevice &Device);
    // Takes the oldest complete message, without its terminator; false when there is none.
    bool Next(QByteArray &Message);
    // True when the bytes that have formed no message yet exceed MaxSize.
    bool Overflowed() const { return Size() > FMaxSize; }
    // Bytes held that have formed no message yet.
    qsizetype Size() const { return FBuffer.size() - FStart; }
    void Clear();

private:
    // Drops the bytes already taken as messages, before the buffer grows.
    void Compact();

    QByteArray FBuffer;
    QByteArray FTerminator;
    qsizetype FMaxSize = DefaultMaxSize;
    qsizetype FStart = 0;    // bytes before it were taken as messages
    qsizetype FScanned = 0;  // no terminator starts between FStart and this offset
};
