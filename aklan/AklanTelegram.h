#pragma once

#include <QByteArray>
#include <QString>

// The telegram of the component's own TCP protocol. On the wire each telegram is a frame:
// a 32-bit big-endian payload length, then the payload: the kind (1 byte), the number
// (16-bit signed, big-endian) and three texts (channel, VCode, data), each a 32-bit
// big-endian byte count followed by UTF-8. Both partners first exchange a Hello (number:
// the protocol version, channel: "AKLAN"); the client sends its Hello first.
struct TAklanTelegram
{
    enum TKind : quint8 { tkHello = 0, tkDataRequest = 1, tkMessage = 2, tkDataReply = 3, tkMessageReply = 4 };

    static constexpr qint16 ProtocolVersion = 1;
    static constexpr qint32 DefaultMaxSize = 1024 * 1024;

    TKind Kind = tkHello;
    qint16 Id = 0;
    QString Channel;
    QString VCode;
    QString Data;

    static TAklanTelegram Hello();
    bool IsValidHello() const;

    // The whole frame, length prefix included.
    QByteArray Encode() const;
    // The payload of one frame; false (with Error set) when it is malformed.
    static bool Decode(const QByteArray &Payload, TAklanTelegram &Telegram, QString &Error);
};

// Cuts the byte stream of a connection into telegrams. It never holds more than one frame of
// at most MaxSize payload bytes (plus the length prefix): a longer frame is an error at once.
class TAklanTelegramReader
{
public:
    enum TResult { trNone, trTelegram, trError };

    explicit TAklanTelegramReader(qint32 AMaxSize = TAklanTelegram::DefaultMaxSize) : FMaxSize(AMaxSize) {}

    void SetMaxSize(qint32 Value) { FMaxSize = Value; }
    void Append(const QByteArray &Bytes) { FBuffer += Bytes; }
    void Clear() { FBuffer.clear(); }
    // The next complete telegram; after trError the stream is unusable and Error says why.
    TResult Next(TAklanTelegram &Telegram, QString &Error);

private:
    QByteArray FBuffer;
    qint32 FMaxSize;
};
