#include "AnsiCodec.h"

#include <array>
#include <cstring>

namespace {

// 0x80..0x9F; the undefined bytes keep their own value.
constexpr std::array<char16_t, 32> HighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80..0x9F mean the same in Windows-1252 and Latin-1.
bool isLatin1Byte(unsigned char B)
{
    return B < 0x80 || B > 0x9F;
}

bool isLatin1Char(char16_t U)
{
    return U < 0x80 || (U >= 0xA0 && U <= 0xFF);
}

// Whether any lane of V is zero (bytes: Low = 0x01 in every lane, High = 0x80 in every lane).
constexpr bool hasZeroLane(quint64 V, quint64 Low, quint64 High)
{
    return ((V - Low) & ~V & High) != 0;
}

// The fast paths scan eight bytes (four characters) at a time: messages are mostly plain text.
bool allLatin1Bytes(const char *Data, qsizetype Size)
{
    qsizetype I = 0;
    for (; I + 8 <= Size; I += 8) {
        quint64 W;
        std::memcpy(&W, Data + I, 8);
        // A byte in 0x80..0x9F is one whose top three bits are 100.
        if (hasZeroLane((W & 0xE0E0E0E0E0E0E0E0ull) ^ 0x8080808080808080ull, 0x0101010101010101ull,
                        0x8080808080808080ull))
            return false;
    }
    for (; I < Size; ++I)
        if (!isLatin1Byte(static_cast<unsigned char>(Data[I])))
            return false;
    return true;
}

bool allLatin1Chars(const char16_t *Data, qsizetype Size)
{
    qsizetype I = 0;
    for (; I + 4 <= Size; I += 4) {
        quint64 W;
        std::memcpy(&W, Data + I, 8);
        if ((W & 0xFF00FF00FF00FF00ull) != 0
            || hasZeroLane((W & 0xFFE0FFE0FFE0FFE0ull) ^ 0x0080008000800080ull, 0x0001000100010001ull,
                           0x8000800080008000ull))
            return false;
    }
    for (; I < Size; ++I)
        if (!isLatin1Char(Data[I]))
            return false;
    return true;
}

} // namespace

namespace AnsiCodec {

QChar decodeByte(unsigned char Byte)
{
    if (Byte >= 0x80 && Byte <= 0x9F)
        return QChar(HighTable[Byte - 0x80]);
    return QChar(char16_t(Byte));
}

char encodeChar(QChar Ch)
{
    const char16_t U = Ch.unicode();
    if (U < 0x80 || (U >= 0xA0 && U <= 0xFF))
        return char(U);
    for (std::size_t I = 0; I < HighTable.size(); ++I)
        if (HighTable[I] == U)
            return char(0x80 + I);
    return '?';
}

QString decode(const char *Data, qsizetype Size)
{
    if (allLatin1Bytes(Data, Size))
        return QString::fromLatin1(Data, Size);
    QString Result(Size, Qt::Uninitialized);
    QChar *Out = Result.data();
    for (qsizetype I = 0; I < Size; ++I)
        Out[I] = decodeByte(static_cast<unsigned char>(Data[I]));
    return Result;
}

QString decode(const QByteArray &Bytes)
{
    return decode(Bytes.constData(), Bytes.size());
}

QByteArray encode(const QString &Text)
{
    QByteArray Result;
    encodeAppend(Result, Text);
    return Result;
}

void encodeAppend(QByteArray &Out, QStringView Text)
{
    const qsizetype Start = Out.size();
    Out.resize(Start + Text.size());
    char *Data = Out.data() + Start;
    if (allLatin1Chars(Text.utf16(), Text.size())) {
        // Every character is its own byte: a plain narrowing loop the compiler vectorises.
        const char16_t *In = Text.utf16();
        for (qsizetype I = 0; I < Text.size(); ++I)
            Data[I] = char(In[I]);
        return;
    }
    const QChar *In = Text.data();
    qsizetype N = 0;
    for (qsizetype I = 0; I < Text.size(); ++I) {
        // A surrogate pair is one character without a byte: one "?".
        if (In[I].isHighSurrogate() && I + 1 < Text.size() && In[I + 1].isLowSurrogate())
            ++I;
        Data[N++] = encodeChar(In[I]);
    }
    Out.truncate(Start + N);
}

} // namespace AnsiCodec
