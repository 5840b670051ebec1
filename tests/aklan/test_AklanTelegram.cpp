/*
 * Checks that telegrams encoded with TAklanTelegram come back whole and in order through
 * TAklanTelegramReader, even when the stream arrives one byte at a time. It also checks that
 * malformed payloads inside a correct frame are reported as errors with a message, and that a
 * length over the reader's limit fails before any payload arrives. Helpers build frames and
 * telegrams by hand so each case controls every byte.
 */
#include "aklan/AklanTelegram.h"

#include <QList>
#include <QPair>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Prefixes the payload with its size as four big-endian bytes, the framing the reader expects; a
// 3-byte payload gets 00 00 00 03 in front.
QByteArray frameOf(const QByteArray &Payload)
{
    char Size[4];
    qToBigEndian(quint32(Payload.size()), Size);
    return QByteArray(Size, 4) + Payload;
}

TAklanTelegram telegram(TAklanTelegram::TKind Kind, qint16 Id, const QString &Channel, const QString &VCode,
                        const QString &Data)
{
    TAklanTelegram T;
    T.Kind = Kind;
    T.Id = Id;
    T.Channel = Channel;
    T.VCode = VCode;
    T.Data = Data;
    return T;
}

} // namespace

TEST(AklanTelegram, EveryKindSurvivesEncodeAndReadBack)
{
    // The cases span both ends of the qint16 id range, empty strings, CRLF, two-, three- and
    // four-byte UTF-8, and a 5000-character text.
    const QList<TAklanTelegram> Cases = {
        TAklanTelegram::Hello(),
        telegram(TAklanTelegram::tkDataRequest, 7, QStringLiteral("CH1"), QStringLiteral("DT"), QStringLiteral("payload")),
        telegram(TAklanTelegram::tkMessage, -25536, QString(), QString(), QString()),
        telegram(TAklanTelegram::tkDataReply, 32767, QStringLiteral("K"), QStringLiteral("??"),
                 QStringLiteral("line1\r\nline2 \u00e4\u20ac\U0001F600")),
        telegram(TAklanTelegram::tkMessageReply, -32768, QStringLiteral("x"), QStringLiteral("y"), QString(5000, QLatin1Char('z'))),
    };
    QByteArray Stream;
    for (const TAklanTelegram &T : Cases)
        Stream += T.Encode();

    // Fed a byte at a time, the reader still yields each telegram whole and in order.
    TAklanTelegramReader Reader;
    QList<TAklanTelegram> Read;
    QString Error;
    for (char Byte : Stream) {
        Reader.Append(QByteArray(1, Byte));
        TAklanTelegram T;
        // Drains every telegram the reader has complete before the next byte is appended, stopping
        // only on trNone.
        while (true) {
            const auto Result = Reader.Next(T, Error);
            ASSERT_NE(Result, TAklanTelegramReader::trError) << Error.toStdString();
            if (Result == TAklanTelegramReader::trNone)
                break;
            Read.append(T);
        }
    }
    ASSERT_EQ(Read.size(), Cases.size());
    for (int I = 0; I < Cases.size(); ++I) {
        EXPECT_EQ(Read[I].Kind, Cases[I].Kind);
        EXPECT_EQ(Read[I].Id, Cases[I].Id);
        EXPECT_EQ(Read[I].Channel, Cases[I].Channel);
        EXPECT_EQ(Read[I].VCode, Cases[I].VCode);
        EXPECT_EQ(Read[I].Data, Cases[I].Data);
    }
    // Only the telegram built by Hello() passes IsValidHello, not an arbitrary data request.
    EXPECT_TRUE(Read[0].IsValidHello());
    EXPECT_FALSE(Read[1].IsValidHello());
}

TEST(AklanTelegram, MalformedPayloadsAreErrors)
{
    // Keeps the payload without its four-byte length, so each case is rewrapped in a correct frame
    // and only the payload is at fault.
    const QByteArray Good = telegram(TAklanTelegram::tkMessage, 1, QStringLiteral("c"), QStringLiteral("v"),
                                     QStringLiteral("d"))
                                .Encode()
                                .mid(4);
    QByteArray BadKind = Good;
    BadKind[0] = char(9);
    QByteArray TextTooLong = Good;
    TextTooLong[6] = char(0x7f); // the channel claims more bytes than follow
    QByteArray BadUtf8 = Good;
    // 0xff never occurs in valid UTF-8.
    BadUtf8[7] = char(0xff);
    const QList<QPair<const char *, QByteArray>> Cases = {
        {"empty", QByteArray()},
        {"header only", Good.left(3)},
        {"unknown kind", BadKind},
        {"truncated text", Good.left(Good.size() - 1)},
        {"text length beyond the payload", TextTooLong},
        {"invalid UTF-8", BadUtf8},
        {"trailing byte", Good + 'x'},
    };
    for (const auto &[Name, Payload] : Cases) {
        SCOPED_TRACE(Name);
        TAklanTelegramReader Reader;
        Reader.Append(frameOf(Payload));
        TAklanTelegram T;
        QString Error;
        EXPECT_EQ(Reader.Next(T, Error), TAklanTelegramReader::trError);
        EXPECT_FALSE(Error.isEmpty());
    }
}

TEST(AklanTelegram, AnOversizedLengthIsAnErrorBeforeItsBytesArrive)
{
    TAklanTelegramReader Reader(100);
    TAklanTelegram T;
    QString Error;
    // 0x65 is 101, one above the limit of 100; no payload follows, so the error rests on the
    // length alone.
    Reader.Append(QByteArray::fromHex("00000065"));
    EXPECT_EQ(Reader.Next(T, Error), TAklanTelegramReader::trError);
    EXPECT_TRUE(Error.contains(QStringLiteral("101 bytes exceeds the limit of 100")));

    TAklanTelegramReader Huge;
    // With the default limit, the largest 32-bit length is rejected too.
    Huge.Append(QByteArray::fromHex("ffffffff"));
    EXPECT_EQ(Huge.Next(T, Error), TAklanTelegramReader::trError);
}
