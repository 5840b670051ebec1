#pragma once

#include <QByteArray>

class QIODevice;

// The receive buffer of one TCP connection: cuts the byte stream into messages at a
// terminator. Every terminator ends one message ("A<T>B<T>" gives A and B); bytes after the
// last terminator wait for the next read. A buffer whose unframed rest grows beyond MaxSize
// is Overflowed; the owner drops it. An empty terminator frames nothing.
//
// A read takes at most ReadSize bytes. A buffer emptied keeps at most KeptCapacity of its
// memory; a larger one is handed to the next buffer of the thread that needs more than that,
// so a busy connection does not allocate anew for every read while idle ones hold little.
class TMessageFramer
{
public:
    static constexpr qsizetype DefaultMaxSize = 16 * 1024 * 1024;
    static constexpr qint64 ReadSize = 64 * 1024;
    static constexpr qsizetype KeptCapacity = 16 * 1024;

    // A changed terminator restarts the search of the bytes held.
    void SetTerminator(const QByteArray &Value);
    qsizetype MaxSize() const { return FMaxSize; }
    void SetMaxSize(qsizetype Value) { FMaxSize = Value; }

    void Append(const QByteArray &Bytes);
    void Append(const char *AData, qsizetype ASize);
    // Appends what Device has to read, at most AMaxSize bytes, read straight into the buffer.
    void ReadFrom(QIODevice &Device, qint64 AMaxSize = ReadSize);
    // Takes the oldest complete message, without its terminator; false when there is none.
    bool Next(QByteArray &Message);
    // True when the bytes that have formed no message yet exceed MaxSize.
    bool Overflowed() const { return Size() > FMaxSize; }
    // Bytes held that have not been taken as messages yet.
    qsizetype Size() const { return FBuffer.size() - FStart; }
    // The memory those bytes hold: none once all are taken.
    qsizetype Cost() const { return Size() > 0 ? FBuffer.capacity() : 0; }
    // The complete messages held, not taken.
    int Count() const;
    // Drops the complete messages held; returns how many.
    int Skip();
    // Drops the bytes after the last complete message and whatever memory the rest does not
    // need; returns how many bytes were dropped.
    qsizetype CutTail();
    void Clear();

private:
    // Drops the bytes already taken as messages, before the buffer grows.
    void Compact();
    // Room for ASize bytes in all.
    void Reserve(qsizetype ASize);
    // Where the bytes after the last complete message begin.
    qsizetype TailStart() const;

    QByteArray FBuffer;
    QByteArray FTerminator;
    qsizetype FMaxSize = DefaultMaxSize;
    qsizetype FStart = 0;    // bytes before it were taken as messages
    qsizetype FScanned = 0;  // no terminator starts between FStart and this offset
};
