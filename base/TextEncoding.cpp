/*
 * Turns text into bytes and back for one code page. The five Unicode code pages go through Qt's
 * converters, 1252 through AnsiCodec, and Latin-1 and ASCII map each byte to the code point of the
 * same value. The other single-byte code pages use a 256-character table, built once from iconv.
 * GetEncoding hands out shared objects, and name lookups resolve to a code page before calling it.
 * DecodeText picks the encoding from a byte-order mark via FromPreamble and falls back to
 * AnsiCodec.
 */
#include "TextEncoding.h"

#include "AnsiCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <map>
#include <memory>
#include <optional>

#include <iconv.h>

namespace {

constexpr int CpUtf8 = 65001;
constexpr int CpUtf16LE = 1200;
constexpr int CpUtf16BE = 1201;
constexpr int CpUtf32LE = 12000;
constexpr int CpUtf32BE = 12001;
constexpr int CpAnsi = 1252;
constexpr int CpLatin1 = 28591;
constexpr int CpAscii = 20127;

struct NameEntry
{
    const char *Name;
    int CodePage;
};

// Single-byte code pages taken from the system's converters (iconv): code page, web name,
// the converter's name.
struct SingleByteEntry
{
    int CodePage;
    const char *Name;
    const char *ConverterName;
};

constexpr std::array<SingleByteEntry, 20> SingleByteTable = {{
    {437, "IBM437", "CP437"},
    {850, "ibm850", "CP850"},
    {852, "ibm852", "CP852"},
    {866, "cp866", "CP866"},
    {874, "windows-874", "CP874"},
    {1250, "windows-1250", "CP1250"},
    {1251, "windows-1251", "CP1251"},
    {1253, "windows-1253", "CP1253"},
    {1254, "windows-1254", "CP1254"},
    {1255, "windows-1255", "CP1255"},
    {1256, "windows-1256", "CP1256"},
    {1257, "windows-1257", "CP1257"},
    {1258, "windows-1258", "CP1258"},
    {20866, "koi8-r", "KOI8-R"},
    {21866, "koi8-u", "KOI8-U"},
    {28592, "iso-8859-2", "ISO-8859-2"},
    {28595, "iso-8859-5", "ISO-8859-5"},
    {28597, "iso-8859-7", "ISO-8859-7"},
    {28599, "iso-8859-9", "ISO-8859-9"},
    {28605, "iso-8859-15", "ISO-8859-15"},
}};

// The character of each byte of a single-byte code page; empty when the system has no
// converter for it. A byte the code page leaves undefined stands for itself, as on Windows.
QString singleByteChars(const char *ConverterName)
{
    // Converts into UTF-16LE so that one character comes out as exactly two bytes. An iconv_open
    // failure yields an empty string, and GetEncoding then leaves that code page out.
    const iconv_t Conv = iconv_open("UTF-16LE", ConverterName);
    if (Conv == iconv_t(-1))
        return {};
    QString Chars(256, Qt::Uninitialized);
    for (int B = 0; B < 256; ++B) {
        char In = char(B);
        char Out[8];
        char *InPtr = &In, *OutPtr = Out;
        size_t InLeft = 1, OutLeft = sizeof(Out);
        // Resets the conversion state so that a character held back from the previous byte cannot
        // leak into this one.
        iconv(Conv, nullptr, nullptr, nullptr, nullptr);
        const bool Ok = iconv(Conv, &InPtr, &InLeft, &OutPtr, &OutLeft) != size_t(-1)
                        // some code pages hold a character back for a combining mark that may follow
                        && iconv(Conv, nullptr, nullptr, &OutPtr, &OutLeft) != size_t(-1);
        const size_t Written = sizeof(Out) - OutLeft;
        // Only a result of exactly one UTF-16 unit is taken, assembled low byte first: output
        // 0x10, 0x04 gives U+0410. A failure, no output or a longer output keeps the byte's own
        // value.
        Chars[B] = Ok && Written == 2 ? QChar(char16_t(uchar(Out[0]) | uchar(Out[1]) << 8)) : QChar(char16_t(B));
    }
    iconv_close(Conv);
    return Chars;
}

// Web names and common aliases, as the Windows name table knows them.
constexpr std::array<NameEntry, 16> NameTable = {{
    {"utf-8", CpUtf8},
    {"utf8", CpUtf8},
    {"utf-16", CpUtf16LE},
    {"utf-16le", CpUtf16LE},
    {"unicode", CpUtf16LE},
    {"unicodeFFFE", CpUtf16BE},
    {"utf-16be", CpUtf16BE},
    {"utf-32", CpUtf32LE},
    {"utf-32le", CpUtf32LE},
    {"utf-32BE", CpUtf32BE},
    {"windows-1252", CpAnsi},
    {"cp1252", CpAnsi},
    {"iso-8859-1", CpLatin1},
    {"latin1", CpLatin1},
    {"us-ascii", CpAscii},
    {"ascii", CpAscii},
}};

// nullopt sends GetBytes and GetString to the AnsiCodec or byte-by-byte paths.
std::optional<QStringConverter::Encoding> unicodeConverter(int CodePage)
{
    switch (CodePage) {
    case CpUtf8:
        return QStringConverter::Utf8;
    case CpUtf16LE:
        return QStringConverter::Utf16LE;
    case CpUtf16BE:
        return QStringConverter::Utf16BE;
    case CpUtf32LE:
        return QStringConverter::Utf32LE;
    case CpUtf32BE:
        return QStringConverter::Utf32BE;
    default:
        return std::nullopt;
    }
}

} // namespace

TEncoding::TEncoding(int CodePage, const QString &SingleByteChars)
    : FCodePage(CodePage), FSingleByteChars(SingleByteChars)
{
    // Builds the reverse map. When two bytes give the same character, QHash::insert keeps the
    // later byte. An empty table leaves the map empty.
    for (int B = 0; B < FSingleByteChars.size(); ++B)
        FSingleBytes.insert(FSingleByteChars.at(B).unicode(), char(B));
}

QByteArray TEncoding::GetPreamble() const
{
    switch (FCodePage) {
    case CpUtf8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case CpUtf16LE:
        return QByteArray("\xFF\xFE", 2);
    case CpUtf16BE:
        return QByteArray("\xFE\xFF", 2);
    case CpUtf32LE:
        return QByteArray("\xFF\xFE\x00\x00", 4);
    case CpUtf32BE:
        return QByteArray("\x00\x00\xFE\xFF", 4);
    default:
        return {};
    }
}

QByteArray TEncoding::GetBytes(const QString &Text) const
{
    if (const auto Conv = unicodeConverter(FCodePage)) {
        // Only Stateless is passed, so no byte-order mark is written and each call starts fresh.
        QStringEncoder Encoder(*Conv, QStringConverter::Flag::Stateless);
        return Encoder.encode(Text);
    }
    if (FCodePage == CpAnsi)
        return AnsiCodec::encode(Text);
    // Used only without a table: Latin-1 keeps up to 0xFF, ASCII up to 0x7F. So U+00E9 becomes
    // 0xE9 in Latin-1 and '?' in ASCII.
    const char16_t Limit = FCodePage == CpLatin1 ? 0xFF : 0x7F;
    auto byteOf = [this, Limit](char16_t Ch) {
        if (!FSingleByteChars.isEmpty())
            return FSingleBytes.value(Ch, '?');
        return Ch <= Limit ? char(Ch) : '?';
    };
    QByteArray Result;
    // Each UTF-16 unit yields at most one byte.
    Result.reserve(Text.size());
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar Ch = Text.at(I);
        // A surrogate pair is one character, so it produces one byte, looked up from its high
        // half, rather than two.
        if (Ch.isHighSurrogate() && I + 1 < Text.size() && Text.at(I + 1).isLowSurrogate())
            ++I;
        Result.append(byteOf(Ch.unicode()));
    }
    return Result;
}

QString TEncoding::GetString(const QByteArray &Bytes) const
{
    if (const auto Conv = unicodeConverter(FCodePage)) {
        QStringDecoder Decoder(*Conv, QStringConverter::Flag::Stateless);
        return Decoder.decode(Bytes);
    }
    if (FCodePage == CpAnsi)
        return AnsiCodec::decode(Bytes);
    // One character per byte, so the sizes match exactly.
    QString Result(Bytes.size(), Qt::Uninitialized);
    for (qsizetype I = 0; I < Bytes.size(); ++I) {
        const auto B = static_cast<unsigned char>(Bytes.at(I));
        if (!FSingleByteChars.isEmpty())
            Result[I] = FSingleByteChars.at(B);
        else
            Result[I] = (FCodePage == CpAscii && B > 0x7F) ? QChar(0xFFFD) : QChar(char16_t(B));
    }
    return Result;
}

TEncoding *TEncoding::UTF8()
{
    return GetEncoding(CpUtf8);
}
TEncoding *TEncoding::ANSI()
{
    return GetEncoding(CpAnsi);
}
TEncoding *TEncoding::Unicode()
{
    return GetEncoding(CpUtf16LE);
}
TEncoding *TEncoding::BigEndianUnicode()
{
    return GetEncoding(CpUtf16BE);
}

// The eight fixed encodings are function-local statics, created on the first call and kept until
// the program ends.
TEncoding *TEncoding::GetEncoding(int CodePage)
{
    // Never freed: scripts and callers hold plain pointers to these for the whole run.
    static TEncoding Utf8(CpUtf8);
    static TEncoding Utf16LE(CpUtf16LE);
    static TEncoding Utf16BE(CpUtf16BE);
    static TEncoding Utf32LE(CpUtf32LE);
    static TEncoding Utf32BE(CpUtf32BE);
    static TEncoding Ansi(CpAnsi);
    static TEncoding Latin1(CpLatin1);
    static TEncoding Ascii(CpAscii);
    switch (CodePage) {
    case CpUtf8:
        return &Utf8;
    case CpUtf16LE:
        return &Utf16LE;
    case CpUtf16BE:
        return &Utf16BE;
    case CpUtf32LE:
        return &Utf32LE;
    case CpUtf32BE:
        return &Utf32BE;
    case CpAnsi:
        return &Ansi;
    case CpLatin1:
        return &Latin1;
    case CpAscii:
        return &Ascii;
    default:
        break;
    }
    // Built on the first request for a code page outside the fixed eight, running iconv once for
    // each table entry. Code pages whose converter the system lacks are left out, so they return
    // nullptr.
    static const std::map<int, std::unique_ptr<TEncoding>> SingleByte = [] {
        std::map<int, std::unique_ptr<TEncoding>> Result;
        for (const SingleByteEntry &Entry : SingleByteTable) {
            const QString Chars = singleByteChars(Entry.ConverterName);
            if (!Chars.isEmpty())
                Result.emplace(Entry.CodePage, std::unique_ptr<TEncoding>(new TEncoding(Entry.CodePage, Chars)));
        }
        return Result;
    }();
    const auto It = SingleByte.find(CodePage);
    return It == SingleByte.end() ? nullptr : It->second.get();
}

// NameTable is checked first, then the single-byte web names and converter names, for example
// "CP866" gives 866. A single-byte name can still return nullptr when the system has no converter
// for it.
TEncoding *TEncoding::GetEncoding(const QString &Name)
{
    for (const NameEntry &Entry : NameTable)
        if (Name.compare(QLatin1String(Entry.Name), Qt::CaseInsensitive) == 0)
            return GetEncoding(Entry.CodePage);
    for (const SingleByteEntry &Entry : SingleByteTable)
        if (Name.compare(QLatin1String(Entry.Name), Qt::CaseInsensitive) == 0
            || Name.compare(QLatin1String(Entry.ConverterName), Qt::CaseInsensitive) == 0)
            return GetEncoding(Entry.CodePage);
    return nullptr;
}

// May trigger building the single-byte map.
bool TEncoding::IsValidCodePage(int CodePage)
{
    return GetEncoding(CodePage) != nullptr;
}

TEncoding *TEncoding::FromPreamble(const QByteArray &Bytes, int &PreambleSize)
{
    // None of these three marks is a prefix of another, so the order of the tests does not change
    // the result.
    for (TEncoding *Enc : {UTF8(), Unicode(), BigEndianUnicode()}) {
        const QByteArray Mark = Enc->GetPreamble();
        if (Bytes.startsWith(Mark)) {
            PreambleSize = int(Mark.size());
            return Enc;
        }
    }
    PreambleSize = 0;
    return nullptr;
}

QString TEncoding::DecodeText(const QByteArray &Bytes, TEncoding **Found)
{
    int Size = 0;
    TEncoding *Enc = FromPreamble(Bytes, Size);
    if (Found)
        *Found = Enc;
    // Without a mark, all the bytes are decoded as ANSI and Found receives nullptr.
    if (!Enc)
        return AnsiCodec::decode(Bytes);
    // mid(Size) drops the mark before decoding.
    return Enc->GetString(Bytes.mid(Size));
}
