#include "AnsiCodec.h"

#include <QStringEncoder>

#include <algorithm>
#include <array>

namespace {

// 0x80..0x9F; the undefined bytes keep their own value.
constexpr std::array<char16_t, 32> HighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80..0x9F mean the same in Windows-1252 and Latin-1.
bool isLatin1Byte(char Byte)
{
    const auto B = static_cast<unsigned char>(Byte);
    return B < 0x80 || B > 0x9F;
}

bool isLatin1Char(QChar Ch)
{
    const char16_t U = Ch.unicode();
    return U < 0x80 || (U >= 0xA0 && U <= 0xFF);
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
    if (std::all_of(Data, Data + Size, isLatin1Byte))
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
    if (std::all_of(Text.begin(), Text.end(), isLatin1Char)) {
        QStringEncoder Latin1(QStringConverter::Latin1);
        Latin1.appendToBuffer(Data, Text);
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
