/*
 * Defines the wire format: each frame is a 4-byte big-endian payload length and the payload, one
 * kind byte, a 16-bit big-endian number and three length-prefixed UTF-8 texts, channel, VCode and
 * data. Encode builds a frame; the reader collects bytes, cuts frames by their length after
 * checking it against the maximum, and Decode checks each payload completely. Hello is an ordinary
 * telegram of kind tkHello with the protocol version as number and a fixed channel text.
 */
#include "aklan/AklanTelegram.h"

#include <QStringDecoder>
#include <QtEndian>

namespace {

const QString HelloMagic = QStringLiteral("AKLAN");
constexpr int HeaderSize = 3; // kind and number

void appendU32(QByteArray &Out, quint32 Value)
{
    char Bytes[4];
    qToBigEndian(Value, Bytes);
    Out.append(Bytes, 4);
}

void appendText(QByteArray &Out, const QString &Text)
{
    const QByteArray Utf8 = Text.toUtf8();
    appendU32(Out, quint32(Utf8.size()));
    Out += Utf8;
}

bool readText(const QByteArray &Payload, qsizetype &Pos, QString &Text)
{
    if (Payload.size() - Pos < 4)
        return false;
    const quint32 Size = qFromBigEndian<quint32>(Payload.constData() + Pos);
    Pos += 4;
    // Compared as 64-bit, so a size near 4 GiB does not wrap; with 10 bytes left a size of 11
    // fails.
    if (Size > quint64(Payload.size() - Pos))
        return false;
    // A fresh stateless decoder per text; hasError turns invalid UTF-8 into a malformed telegram.
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Text = Decoder.decode(QByteArrayView(Payload.constData() + Pos, qsizetype(Size)));
    Pos += qsizetype(Size);
    return !Decoder.hasError();
}

} // namespace

TAklanTelegram TAklanTelegram::Hello()
{
    TAklanTelegram Telegram;
    Telegram.Kind = tkHello;
    Telegram.Id = ProtocolVersion;
    Telegram.Channel = HelloMagic;
    return Telegram;
}

bool TAklanTelegram::IsValidHello() const
{
    return Kind == tkHello && Id == ProtocolVersion && Channel == HelloMagic;
}

QByteArray TAklanTelegram::Encode() const
{
    QByteArray Payload;
    Payload.append(char(Kind));
    char IdBytes[2];
    qToBigEndian(Id, IdBytes);
    Payload.append(IdBytes, 2);
    appendText(Payload, Channel);
    appendText(Payload, VCode);
    appendText(Payload, Data);
    QByteArray Frame;
    Frame.reserve(Payload.size() + 4);
    appendU32(Frame, quint32(Payload.size()));
    return Frame + Payload;
}

bool TAklanTelegram::Decode(const QByteArray &Payload, TAklanTelegram &Telegram, QString &Error)
{
    if (Payload.size() < HeaderSize) {
        Error = QStringLiteral("telegram too short");
        return false;
    }
    const quint8 Kind = quint8(Payload.at(0));
    // Any kind above tkMessageReply is rejected before the cast to TKind.
    if (Kind > tkMessageReply) {
        Error = QStringLiteral("unknown telegram kind %1").arg(Kind);
        return false;
    }
    Telegram.Kind = TKind(Kind);
    Telegram.Id = qFromBigEndian<qint16>(Payload.constData() + 1);
    qsizetype Pos = HeaderSize;
    if (!readText(Payload, Pos, Telegram.Channel) || !readText(Payload, Pos, Telegram.VCode)
        || !readText(Payload, Pos, Telegram.Data)) {
        Error = QStringLiteral("malformed telegram text");
        return false;
    }
    // Every byte must belong to the three texts; one byte more is an error.
    if (Pos != Payload.size()) {
        Error = QStringLiteral("trailing bytes after the telegram");
        return false;
    }
    return true;
}

TAklanTelegramReader::TResult TAklanTelegramReader::Next(TAklanTelegram &Telegram, QString &Error)
{
    if (FBuffer.size() < 4)
        return trNone;
    const quint32 Size = qFromBigEndian<quint32>(FBuffer.constData());
    // Checked from the 4 length bytes alone, so an oversized telegram is refused without waiting
    // for and buffering its body.
    if (Size > quint32(FMaxSize)) {
        Error = QStringLiteral("telegram of %1 bytes exceeds the limit of %2 bytes").arg(Size).arg(FMaxSize);
        return trError;
    }
    // An incomplete frame stays in the buffer until more bytes arrive.
    if (FBuffer.size() - 4 < qsizetype(Size))
        return trNone;
    const QByteArray Payload = FBuffer.mid(4, qsizetype(Size));
    // The frame leaves the buffer before decoding, so the next call starts at the following frame.
    FBuffer.remove(0, 4 + qsizetype(Size));
    return TAklanTelegram::Decode(Payload, Telegram, Error) ? trTelegram : trError;
}
