#pragma once

// The base library's plain routines: numbers, byte strings and conversions; paths, folders and
// files; strings and name=value settings in string lists; product versions and colours.
// None keeps state. Paths use "/" as delimiter; routines that scripts call accept "\" too.

#include "FormatSettings.h"
#include "OrvDateTime.h"
#include "TextLimit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QIODevice;
class TEncoding;
class TStringList;

// ---- Numbers, byte strings and conversions ----

// The one parser of integer text: optional leading blanks (spaces), an optional sign, then
// decimal digits whose value fits a 32-bit signed integer, or hexadecimal digits after "$",
// "x", "X", "0x" or "0X" whose value fits 32 bits (taken as a 32-bit pattern, so "$FFFFFFFF"
// is -1); nothing may follow. Value is left alone when the text is no integer text.
bool TryStrToInt(const QString &S, qint32 &Value);
qint32 StrToIntDef(const QString &S, qint32 Default);

// Removes every character from U+0000 to U+0020 at both ends / the start / the end.
QString Trim(const QString &S);
QString TrimLeft(const QString &S);
QString TrimRight(const QString &S);
// Changes ASCII letters only.
QString UpperCase(const QString &S);
QString LowerCase(const QString &S);

qint32 BoolToInt(bool Value);
// "YES" or "NO".
QString BoolToParamStr(bool Value);
// "YES" true, "NO" false, other integer text true when not 0 (negative too), else false.
bool ParamStrToBool(const QString &Value);
QString IntToSignedStr(qint32 Value);
// Integer text, "2147483647" included.
bool IsInteger(const QString &Value);
bool IsNumeric(const QString &Value);
bool IsDoubleOK(double X);
// Halves away from zero; NaN for NaN and infinities.
double Rnd(double Value, qint32 Decimals);
// Fixed notation, 15 significant digits; empty for NaN and infinities. A NUL Separator means
// the program-wide decimal separator.
QString DoubleToStr(double X, qint32 Decimals, QChar Separator = QChar(0));
// NaN when S is no float text.
double StrToDouble(const QString &S, bool AutoDetectSeparator);
double StrToDouble(const QString &S, const TFormatSettings &Settings);
double StrToDouble(const QString &S, qint32 Decimals, bool AutoDetectSeparator);
double StrToDouble(const QString &S, qint32 Decimals, const TFormatSettings &Settings);
// "." decimal separator; Default when Value is no float text.
double StrToSysFloat(const QString &Value, double Default = 0);
// General format, 15 significant digits, "." decimal separator ("1.5", "1E20", "1E-6").
QString SysFloatToStr(long double Value);
// 0 unless Value holds an integer of any width or a Boolean; throws EVariantOverflowError
// (base/Exceptions.h) for an integer outside the 32-bit signed range.
qint32 VarToInt(const QVariant &Value);
// NaN unless Value holds an integer, Boolean or floating-point number.
double VarToDouble(const QVariant &Value);
// Short date, a blank and long time (time left out at midnight); empty for 0 or less.
QString DateTimeToCaption(TDateTime DateTime);
QString DateTimeToCaption(TDateTime DateTime, const TFormatSettings &Settings);
// Big-endian: the first Len bytes of S as an unsigned number; 0 when Len < 1 or S is shorter.
qint32 ByteStrToInt(const QByteArray &S, qint32 Len);
QByteArray IntToByteStr(qint32 Value);
QByteArray SmallIntToByteStr(qint16 Value);
QByteArray WordToByteStr(quint16 Value);
char ByteToAnsiChar(quint8 Value);
// Little-endian into the first four elements of B; writes only the elements B has.
void IntToBytes(qint32 Value, QByteArray &B);
// Bit sets of Size bytes (1 to 4; larger sizes copy 4), member i in bit i.
void IntToSet(qint32 Value, void *ASet, qint32 Size);
qint32 SetToInt(const void *ASet, qint32 Size);
bool OptionEnabled(quint32 Option, quint32 Options);
// Reads from the current position to the end, one character per byte (ANSI); empty for nullptr.
QString StreamToStr(QIODevice *Stream);

// ---- Paths, folders and files ----

// A path as scripts and settings may write it, "\" as a delimiter too, in the form the file
// system takes. Every file routine takes its paths through this.
QString NativePath(const QString &APath);

// Appends "/" unless S is empty or ends with "/" or "\".
QString AddBackSlash(const QString &AFileName);
// Empty stays empty; otherwise every trailing "/" is replaced by one.
QString AddSlash(const QString &AFileName);
// As AddBackSlash, but an empty text gives "/".
QString IncludeBackSlash(const QString &Path);
// The folder above the file or last folder named; never above a first-level folder.
QString ParentDir(const QString &AFileName);
// True when ADir exists or all its missing levels could be created.
// Throws EInOutError for an empty ADir.
bool CheckDir(const QString &ADir);
bool PathExists(const QString &Name);
bool PathIsRelative(const QString &APath);
bool IsNetworkFile(const QString &AFileName);
QString GetRelativeFileName(const QString &RootDir, const QString &FileName);
// Drops the nine characters Windows forbids in file names: " * / : < > ? \ |
QString StrToFileName(const QString &S);
// The names (no folder) matching a wildcard path, joined by CR LF; plain folders are left out.
QString GetFiles(const QString &AFilter);
// Last-write time in local time; 0 when there is no such file.
TDateTime GetFileDate(const QString &AFileName);
// Creates and removes a probe file of a unique name in ADir.
bool IsDirectoryWriteable(const QString &ADir);
// With a trailing "/". Throws EOSError when the system reports none.
QString GetUserTempDir();
QString GetDocumentsDir();
// The folder for data shared by all users, created on first use with room for every user's
// files. When it cannot be had (another account's folder, a link), the running account's own
// data folder, never an empty text; the refusal and its reason go to the log (base/BaseLog.h).
QString GetPublicDir();
// Integer text is a code page, other text a name; the shared UTF-8 encoding on any failure.
TEncoding *GetEncodingByName(const QString &AEncodingName);
// True when the system has a default network route.
bool IsInternetConnected();

// ---- Strings and name=value lists ----

// S between two Quote characters, every Quote inside doubled. Limit (TextLimit.h) bounds the
// result's length.
QString AnsiQuotedStr(const QString &S, QChar Quote, const TTextLimit &Limit = TTextLimit());
// S in single quotes, inner single quotes doubled: how log and error texts quote file names.
QString QuotedStr(const QString &S, const TTextLimit &Limit = TTextLimit());
// Appends what AnsiQuotedStr gives, without making that text on its own first.
void AppendQuotedStr(QString &Result, QStringView S, QChar Quote);
QString PadLeft(const QString &S, qint32 TotalWidth, QChar PaddingChar = QLatin1Char(' '));
QString PadRight(const QString &S, qint32 TotalWidth, QChar PaddingChar = QLatin1Char(' '));
QString Capitalize(const QString &S);
QString TitleCase(const QString &S);
QString GetFirstPlaceholder(const QString &Text, QChar StartChar, QChar EndChar);
// Cuts the token before the first character of Separators or Stop off S (that character is
// dropped too); without such a character the token is all of S and S becomes empty.
QString GetNextToken(QString &S, const QString &Separators, const QString &Stop = QString());
// Field Index (from 0) of S split at Separator; empty when absent or Index < 0.
QString SubString(const QString &S, qint32 Index, QChar Separator);
// Limit bounds the elements as the lines of a list; Values is left alone when it fails.
void SeparatorStrToArray(const QString &S, QChar Separator, QStringList &Values,
                         const TTextLimit &Limit = TTextLimit());
void RemoveEmptyStrings(TStringList &Strings, bool TrimLines);
bool IsEmptyString(const QString &S);
qint32 AddDistinctStringListItem(TStringList &List, const QString &Value);
bool ReadCfgBool(const TStringList &Strings, const QString &AName, bool ADefault);
qint32 ReadCfgInteger(const TStringList &Strings, const QString &AName, qint32 ADefault);
QString ReadCfgString(const TStringList &Strings, const QString &AName, const QString &ADefault);
void WriteCfgBool(TStringList &Strings, const QString &Name, bool Value);
void WriteCfgInteger(TStringList &Strings, const QString &Name, qint32 Value);
// Always moves the line to the end, with Obj as its object.
void WriteCfgString(TStringList &Strings, const QString &Name, const QString &Value,
                    const QVariant &Obj = QVariant());

// ---- Product versions and colours ----

struct TProductVersion
{
    quint32 Major = 0;
    quint32 Minor = 0;
    quint32 Release = 0;
    quint32 Build = 0;

    friend bool operator==(const TProductVersion &, const TProductVersion &) = default;
};

// $00BBGGRR; a top byte of $FF marks a system colour whose low byte indexes the colour scheme.
using TColor = quint32;
// $AARRGGBB.
using TAlphaColor = quint32;

constexpr TColor clOK = 0x00F000;
constexpr TColor clCLViolated = 0x00F0F0;
constexpr TColor clSLViolated = 0x0000F0;
constexpr TColor clRLViolated = 0xF000F0;
constexpr TColor clOrvCtrlBackground = 0x3B3B3B;
constexpr TColor clOrvSelected = 0x9D7D5B;
constexpr TColor clOrvCorpRed = 0x1B15AF;
constexpr TColor clOrvOrange = 0x0070F0;

TProductVersion EncodeProdVersion(quint32 Major, quint32 Minor, quint32 Release, quint32 Build);
// The program's own executable gives the version compiled in; any other file (and a missing
// one) gives 0.0.0.0, as there are no version resources here.
TProductVersion GetAppVersion(const QString &ExeName);
QString ProdVersionToStr(const TProductVersion &Version, bool IncludeBuild = false);
// Missing or non-integer pieces are 0.
TProductVersion StrToProdVersion(const QString &S);
float RGBBrightness(TColor AColor);
// White for a dark background (brightness 127 or less), else black.
TColor BackgroundToTextColor(TColor BackgroundColor);
TAlphaColor ColorToAlphaColor(TColor Value);
// Lightness plus Delta, kept within 0..1.
TColor IncreaseBrightness(TColor AColor, float Delta);
// Lightness Brightness, kept within 0..1.
TColor SetBrightness(TColor AColor, float Brightness);

// A system colour's current RGB value; other colours unchanged. The GUI layer may install
// a resolver from its palette; until then the Windows default scheme is used.
TColor ColorToRGB(TColor Color);
using TSysColorResolver = std::function<TColor(int Index)>;
void SetSysColorResolver(const TSysColorResolver &Resolver);
