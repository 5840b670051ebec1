#include "AnsiCodec.h"

#include <array>

namespace {

// 0x80..0x9F; the undefined bytes keep their own value.
constexpr std::array<char16_t, 32> HighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes and characters outside 0x80..0x9F (and up to 0xFF) mean the same in Windows-1252 and
// Latin-1. The fast paths check a whole text in one pass without an early exit, a loop the compiler
// vectorises: messages are mostly plain text.
bool allLatin1Bytes(const char *Data, qsizetype Size)
{
    unsigned Special = 0;
    for (qsizetype I = 0; I < Size; ++I)
        Special |= unsigned((static_cast<unsigned char>(Data[I]) & 0xE0) == 0x80);
    return Special == 0;
}

// Narrows Text into Out (room for Size bytes); false when a character is no Latin-1 byte of
// the same meaning, and Out then holds no usable bytes.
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
    if (narrowLatin1(Text.utf16(), Text.size(), Data))
        return;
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
