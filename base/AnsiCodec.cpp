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

// Bytes and characters outside 0x80..0x9F (and up to 0xFF) mean the same in Windows-1252 and
// Latin-1. Text is converted as Latin-1 in one pass the compiler vectorises, and only the
// special characters are mended afterwards: messages are mostly plain text, and a single "€"
// must not send a whole message down a path of one character at a time.

// The index of the first byte in 0x80..0x9F at or after From, or Size when there is none.
// Eight bytes are looked at a time: bit 7 set, bits 6 and 5 clear.
qsizetype nextSpecialByte(const char *Data, qsizetype From, qsizetype Size)
{
    constexpr quint64 HighBits = 0x8080808080808080ULL;
    qsizetype I = From;
    for (; I + 8 <= Size; I += 8) {
        quint64 Word;
        std::memcpy(&Word, Data + I, sizeof Word);
        if (Word & ~(Word << 1) & ~(Word << 2) & HighBits)
            break;
    }
    for (; I < Size; ++I)
        if ((static_cast<unsigned char>(Data[I]) & 0xE0) == 0x80)
            return I;
    return Size;
}

// Narrows Text into Out (room for Size bytes); false when a character is no Latin-1 byte of
// the same meaning, and Out then holds such characters cut to their low byte.
bool narrowLatin1(const char16_t *Text, qsizetype Size, char *Out)
{
    unsigned Special = 0;
    for (qsizetype I = 0; I < Size; ++I) {
        const char16_t U = Text[I];
        Out[I] = char(U);
        Special |= unsigned(U >> 8) | unsigned((U & 0xE0) == 0x80);
    }
    return Special == 0;
}

bool isLatin1Char(char16_t U)
{
    return U < 0x80 || (U >= 0xA0 && U <= 0xFF);
}

// The index of the first character at or after From that is no Latin-1 byte of the same
// meaning, or Size when there is none. Four characters are looked at a time: a high byte, or a
// low byte in 0x80..0x9F.
qsizetype nextSpecialChar(const char16_t *Text, qsizetype From, qsizetype Size)
{
    constexpr quint64 HighBytes = 0xFF00FF00FF00FF00ULL;
    constexpr quint64 LowBit7 = 0x0080008000800080ULL;
    qsizetype I = From;
    for (; I + 4 <= Size; I += 4) {
        quint64 Word;
        std::memcpy(&Word, Text + I, sizeof Word);
        if ((Word & HighBytes) | (Word & ~(Word << 1) & ~(Word << 2) & LowBit7))
            break;
    }
    for (; I < Size; ++I)
        if (!isLatin1Char(Text[I]))
            return I;
    return Size;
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
    if (isLatin1Char(U))
        return char(U);
    for (std::size_t I = 0; I < HighTable.size(); ++I)
        if (HighTable[I] == U)
            return char(0x80 + I);
    return '?';
}

QString decode(const char *Data, qsizetype Size)
{
    QString Result = QString::fromLatin1(Data, Size);
    qsizetype I = nextSpecialByte(Data, 0, Size);
    if (I == Size)
        return Result;
    QChar *Out = Result.data();
    for (; I < Size; I = nextSpecialByte(Data, I + 1, Size))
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
    const char16_t *In = Text.utf16();
    const qsizetype Size = Text.size();
    if (narrowLatin1(In, Size, Data))
        return;
    // Out holds every character cut to its low byte; only the special ones are mended. Until a
    // surrogate pair (one "?" for two characters) the bytes stand where they belong; after one,
    // each plain run moves down.
    qsizetype I = nextSpecialChar(In, 0, Size);
    qsizetype N = I;
    while (I < Size) {
        if (QChar::isHighSurrogate(In[I]) && I + 1 < Size && QChar::isLowSurrogate(In[I + 1]))
            ++I;
        Data[N++] = encodeChar(QChar(In[I++]));
        const qsizetype Next = nextSpecialChar(In, I, Size);
        if (N != I)
            std::memmove(Data + N, Data + I, std::size_t(Next - I));
        N += Next - I;
        I = Next;
    }
    Out.truncate(Start + N);
}

} // namespace AnsiCodec
