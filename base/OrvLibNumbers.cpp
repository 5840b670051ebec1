/*
 * Parses and formats integers and floats, trims and changes the case of ASCII text, maps booleans
 * to and from "YES"/"NO", and packs integers into bytes and variants. Float input goes through
 * parseFloat, which rewrites the text for std::from_chars; the StrToDouble overloads add the
 * separator choice and optional rounding through Rnd. Float output turns the value into decimal
 * digits with floatToDecimal. DoubleToStr rounds those digits with roundToDecimals for fixed-point
 * text, and formatGeneral lays them out in fixed or exponent form. Failure is reported as false,
 * as a default value, or as a quiet NaN, never as a partial value.
 */
#include "OrvLib.h"

#include "AnsiCodec.h"
#include "Exceptions.h"

#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

bool isTrimmed(QChar Ch)
{
    // Every control character counts as a blank, as well as the space.
    return Ch.unicode() <= 0x20;
}

int hexDigit(QChar Ch)
{
    const char16_t U = Ch.unicode();
    if (U >= '0' && U <= '9')
        return U - '0';
    if (U >= 'a' && U <= 'f')
        return U - 'a' + 10;
    if (U >= 'A' && U <= 'F')
        return U - 'A' + 10;
    // -1 marks a character that is not a hex digit.
    return -1;
}

double quietNaN()
{
    return std::numeric_limits<double>::quiet_NaN();
}

// Float text with the given decimal separator (NUL: none allowed): optional blanks, sign,
// digits with at most one separator, optional exponent, optional blanks.
bool parseFloat(const QString &S, QChar Separator, double &Value)
{
    qsizetype I = 0;
    qsizetype N = S.size();
    // Only spaces are skipped here, not tabs or other control characters.
    while (I < N && S.at(I) == QLatin1Char(' '))
        ++I;
    while (N > I && S.at(N - 1) == QLatin1Char(' '))
        --N;
    std::string Plain;
    // A '+' sign is dropped because std::from_chars accepts no leading plus.
    if (I < N && (S.at(I) == QLatin1Char('+') || S.at(I) == QLatin1Char('-'))) {
        if (S.at(I) == QLatin1Char('-'))
            Plain += '-';
        ++I;
    }
    int Digits = 0;
    bool SeenSeparator = false;
    for (; I < N; ++I) {
        const QChar Ch = S.at(I);
        if (Ch >= QLatin1Char('0') && Ch <= QLatin1Char('9')) {
            Plain += char(Ch.unicode());
            ++Digits;
        } else if (!SeenSeparator && Separator.unicode() != 0 && Ch == Separator) {
            // The separator is rewritten to '.', since std::from_chars reads the point no matter
            // what the locale is.
            Plain += '.';
            SeenSeparator = true;
        } else {
            break;
        }
    }
    // Only mantissa digits count, so "-" or a lone separator is rejected, while ",5" is accepted
    // when ',' is the separator.
    if (Digits == 0)
        return false;
    if (I < N && (S.at(I) == QLatin1Char('e') || S.at(I) == QLatin1Char('E'))) {
        Plain += 'e';
        ++I;
        if (I < N && (S.at(I) == QLatin1Char('+') || S.at(I) == QLatin1Char('-')))
            Plain += char(S.at(I++).unicode());
        int ExpDigits = 0;
        for (; I < N && S.at(I) >= QLatin1Char('0') && S.at(I) <= QLatin1Char('9'); ++I, ++ExpDigits)
            Plain += char(S.at(I).unicode());
        // "1e" is rejected rather than read as 1.
        if (ExpDigits == 0)
            return false;
    }
    if (I != N)
        return false;
    double Result = 0;
    const auto [End, Err] = std::from_chars(Plain.data(), Plain.data() + Plain.size(), Result);
    // Out-of-range text such as "1e400" sets Err and is rejected.
    if (Err != std::errc() || End != Plain.data() + Plain.size())
        return false;
    Value = Result;
    return true;
}

// The decimal digits of a value rounded to Precision significant digits:
// value = 0.Digits x 10^Exponent.
struct TFloatRec
{
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
};

// Example with Precision 15: 123.456 prints as "1.23456000000000e+02", giving Digits "123456" and
// Exponent 3. Zero gives empty Digits and clears the sign, so -0 formats as 0.
TFloatRec floatToDecimal(long double Value, int Precision)
{
    TFloatRec Rec;
    Rec.Negative = std::signbit(Value);
    if (Value == 0) {
        Rec.Negative = false;
        return Rec;
    }
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%.*Le", Precision - 1, std::fabs(Value));
    const std::string Text(Buf);
    const std::size_t EPos = Text.find('e');
    for (std::size_t I = 0; I < EPos; ++I)
        if (Text[I] != '.')
            Rec.Digits += Text[I];
    // The printed exponent is one less than the 0.Digits form needs.
    Rec.Exponent = std::stoi(Text.substr(EPos + 1)) + 1;
    while (!Rec.Digits.empty() && Rec.Digits.back() == '0')
        Rec.Digits.pop_back();
    return Rec;
}

// Rounds Rec, half away from zero, to Count digits after its decimal point.
void roundToDecimals(TFloatRec &Rec, int Count)
{
    // Keep is the number of digits that remain. For "123456" with Exponent 3 and Count 2, Keep is
    // 5; the digit '6' rounds up and gives "12346", that is 123.46.
    const int Keep = Rec.Exponent + Count;
    if (Keep >= int(Rec.Digits.size()))
        return;
    // Keep < 0 means the value is below half a unit of the last kept place (0.0006 at two
    // decimals), so it becomes zero. Keep == 0 can still round up: 0.006 becomes "1" with Exponent
    // -1, that is 0.01.
    if (Keep < 0) {
        Rec.Digits.clear();
        return;
    }
    const bool Up = Rec.Digits[std::size_t(Keep)] >= '5';
    Rec.Digits.resize(std::size_t(Keep));
    if (Up) {
        int I = Keep - 1;
        while (I >= 0 && Rec.Digits[std::size_t(I)] == '9')
            Rec.Digits[std::size_t(I--)] = '0';
        // A carry through all nines adds a leading '1': 9.99 at one decimal goes "99" to "00" to
        // "100" with Exponent 2, and after stripping zeros this is 10.
        if (I < 0) {
            Rec.Digits.insert(Rec.Digits.begin(), '1');
            ++Rec.Exponent;
        } else {
            ++Rec.Digits[std::size_t(I)];
        }
    }
    while (!Rec.Digits.empty() && Rec.Digits.back() == '0')
        Rec.Digits.pop_back();
}

QString formatGeneral(long double Value, QChar Separator)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const TFloatRec Rec = floatToDecimal(Value, 15);
    if (Rec.Digits.empty())
        return QStringLiteral("0");
    QString Result = Rec.Negative ? QStringLiteral("-") : QString();
    const QString Digits = QString::fromLatin1(Rec.Digits.data(), qsizetype(Rec.Digits.size()));
    // Exponent form is used from 1e15 upward (Exponent 16) and below 1e-4 (0.00001 gives Exponent
    // -4, written "1E-5"); 0.0001 stays fixed.
    if (Rec.Exponent > 15 || Rec.Exponent < -3) {
        Result += Digits.at(0);
        if (Digits.size() > 1)
            Result += Separator + Digits.mid(1);
        Result += QLatin1Char('E') + QString::number(Rec.Exponent - 1);
    } else if (Rec.Exponent <= 0) {
        // 0.05 (Digits "5", Exponent -1) becomes "0." + "0" + "5".
        Result += QLatin1Char('0') + QString(Separator) + QString(-Rec.Exponent, QLatin1Char('0')) + Digits;
    } else if (Digits.size() <= Rec.Exponent) {
        // 1200 (Digits "12", Exponent 4) is padded to "1200".
        Result += Digits + QString(Rec.Exponent - Digits.size(), QLatin1Char('0'));
    } else {
        Result += Digits.left(Rec.Exponent) + Separator + Digits.mid(Rec.Exponent);
    }
    return Result;
}

} // namespace

// Leading spaces are skipped but trailing ones fail the parse. The sign comes before any hex
// prefix, and the prefix may be "$", "x", "X" or "0x". Hex accepts the full 32-bit pattern, so
// "$FFFFFFFF" gives -1, and "-$1" also gives -1.
bool TryStrToInt(const QString &S, qint32 &Value)
{
    const qsizetype N = S.size();
    qsizetype I = 0;
    while (I < N && S.at(I) == QLatin1Char(' '))
        ++I;
    bool Negative = false;
    if (I < N && (S.at(I) == QLatin1Char('+') || S.at(I) == QLatin1Char('-'))) {
        Negative = S.at(I) == QLatin1Char('-');
        ++I;
    }
    bool Hex = false;
    if (I < N
        && (S.at(I) == QLatin1Char('$') || S.at(I) == QLatin1Char('x') || S.at(I) == QLatin1Char('X'))) {
        Hex = true;
        ++I;
    } else if (I + 1 < N && S.at(I) == QLatin1Char('0')
               && (S.at(I + 1) == QLatin1Char('x') || S.at(I + 1) == QLatin1Char('X'))) {
        Hex = true;
        I += 2;
    }
    if (I >= N)
        return false;
    // The check after every digit keeps Acc below Limit*16+15, so the 64-bit accumulator cannot
    // overflow.
    const quint64 Limit = Hex ? 0xFFFFFFFFull : (Negative ? 2147483648ull : 2147483647ull);
    quint64 Acc = 0;
    for (; I < N; ++I) {
        const int D = hexDigit(S.at(I));
        if (D < 0 || (!Hex && D > 9))
            return false;
        Acc = Acc * (Hex ? 16 : 10) + quint64(D);
        if (Acc > Limit)
            return false;
    }
    const quint32 Pattern = quint32(Acc);
    // Negation is done in unsigned arithmetic, so -2147483648 needs no signed overflow.
    Value = qint32(Negative ? 0u - Pattern : Pattern);
    return true;
}

qint32 StrToIntDef(const QString &S, qint32 Default)
{
    qint32 Value = Default;
    // Value is only written on success, so the Default is returned on failure.
    return TryStrToInt(S, Value) ? Value : Default;
}

QString TrimLeft(const QString &S)
{
    qsizetype I = 0;
    while (I < S.size() && isTrimmed(S.at(I)))
        ++I;
    return S.mid(I);
}

QString TrimRight(const QString &S)
{
    qsizetype N = S.size();
    while (N > 0 && isTrimmed(S.at(N - 1)))
        --N;
    return S.left(N);
}

QString Trim(const QString &S)
{
    return TrimLeft(TrimRight(S));
}

QString UpperCase(const QString &S)
{
    QString Result = S;
    // Only ASCII letters change case; accented and other non-ASCII letters are left as they are.
    for (QChar &Ch : Result)
        if (Ch >= QLatin1Char('a') && Ch <= QLatin1Char('z'))
            Ch = QChar(Ch.unicode() - 32);
    return Result;
}

QString LowerCase(const QString &S)
{
    QString Result = S;
    for (QChar &Ch : Result)
        if (Ch >= QLatin1Char('A') && Ch <= QLatin1Char('Z'))
            Ch = QChar(Ch.unicode() + 32);
    return Result;
}

qint32 BoolToInt(bool Value)
{
    return Value ? 1 : 0;
}

QString BoolToParamStr(bool Value)
{
    return Value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// "YES" and "NO" match in any case and with blanks around them; any other text is true only when
// it parses as a non-zero integer, so unparsable text gives false.
bool ParamStrToBool(const QString &Value)
{
    const QString S = Trim(UpperCase(Value));
    if (S == QLatin1String("YES"))
        return true;
    if (S == QLatin1String("NO"))
        return false;
    qint32 N = 0;
    return TryStrToInt(S, N) && N != 0;
}

QString IntToSignedStr(qint32 Value)
{
    // Only positive values get a '+', so 0 stays "0".
    return Value > 0 ? QLatin1Char('+') + QString::number(Value) : QString::number(Value);
}

bool IsInteger(const QString &Value)
{
    qint32 N = 0;
    return TryStrToInt(Value, N);
}

bool IsNumeric(const QString &Value)
{
    // Parses with the separator from FormatSettings, with no auto-detection; a failed parse is NaN
    // and so counts as not numeric.
    return std::isfinite(StrToDouble(Value, false));
}

bool IsDoubleOK(double X)
{
    return std::isfinite(X);
}

double Rnd(double Value, qint32 Decimals)
{
    if (!std::isfinite(Value))
        return quietNaN();
    // Scale by an exact power of ten (10^-2 has no exact binary form, 10^2 has), so that exact
    // halves such as 0.125 at two decimals round away from zero as they should.
    const qint32 D = qBound(-4000, Decimals, 4000);
    const long double Scale = std::pow(10.0L, static_cast<long double>(std::abs(D)));
    const long double V = Value;
    const long double Scaled = D >= 0 ? V * Scale : V / Scale;
    const long double Whole = std::trunc(Scaled + (V >= 0 ? 0.5L : -0.5L));
    // A negative Decimals value rounds to tens, hundreds and so on: Rnd(1250, -2) gives 12.5 +
    // 0.5, truncated to 13, that is 1300.
    return static_cast<double>(D >= 0 ? Whole / Scale : Whole * Scale);
}

QString DoubleToStr(double X, qint32 Decimals, QChar Separator)
{
    // Infinite and NaN values give an empty string.
    if (!std::isfinite(X))
        return QString();
    const QChar Sep = Separator.unicode() != 0 ? Separator : FormatSettings().DecimalSeparator;
    const int Count = qBound(0, Decimals, 18);
    TFloatRec Rec = floatToDecimal(X, 15);
    // At 1e15 and above the general format is used, and Decimals is ignored.
    if (Rec.Exponent > 15)
        return formatGeneral(X, Sep);
    roundToDecimals(Rec, Count);
    QString Result;
    // The sign is dropped when rounding leaves no digits, so -0.004 at two decimals prints "0.00"
    // and not "-0.00".
    if (Rec.Negative && !Rec.Digits.empty())
        Result += QLatin1Char('-');
    // Digit k of 0.Digits x 10^Exponent; zeros outside the digits held.
    auto digitAt = [&Rec](int K) {
        return K >= 0 && K < int(Rec.Digits.size()) ? QLatin1Char(Rec.Digits[std::size_t(K)])
                                                    : QLatin1Char('0');
    };
    if (Rec.Exponent <= 0 || Rec.Digits.empty())
        Result += QLatin1Char('0');
    for (int K = 0; K < Rec.Exponent && !Rec.Digits.empty(); ++K)
        Result += digitAt(K);
    if (Count > 0) {
        Result += Sep;
        for (int K = 0; K < Count; ++K)
            Result += digitAt(Rec.Exponent + K);
    }
    return Result;
}

double StrToDouble(const QString &S, const TFormatSettings &Settings)
{
    // Blank input is NaN without trying a parse; parseFloat itself only trims spaces, so text with
    // tabs around a number fails.
    if (Trim(S).isEmpty())
        return quietNaN();
    double Value = 0;
    return parseFloat(S, Settings.DecimalSeparator, Value) ? Value : quietNaN();
}

double StrToDouble(const QString &S, bool AutoDetectSeparator)
{
    TFormatSettings Settings = FormatSettings();
    if (AutoDetectSeparator) {
        // A '.' anywhere wins over ',', so "1,5" reads as 1.5 while "1,000.5" becomes NaN because
        // the comma stops the digits.
        if (S.contains(QLatin1Char('.')))
            Settings.DecimalSeparator = QLatin1Char('.');
        else if (S.contains(QLatin1Char(',')))
            Settings.DecimalSeparator = QLatin1Char(',');
    }
    return StrToDouble(S, Settings);
}

double StrToDouble(const QString &S, qint32 Decimals, bool AutoDetectSeparator)
{
    // NaN from a failed parse passes through Rnd unchanged.
    return Rnd(StrToDouble(S, AutoDetectSeparator), Decimals);
}

double StrToDouble(const QString &S, qint32 Decimals, const TFormatSettings &Settings)
{
    return Rnd(StrToDouble(S, Settings), Decimals);
}

double StrToSysFloat(const QString &Value, double Default)
{
    double Result = 0;
    // The separator is always '.' whatever FormatSettings says, and empty or invalid text returns
    // Default.
    return parseFloat(Value, QLatin1Char('.'), Result) ? Result : Default;
}

QString SysFloatToStr(long double Value)
{
    return formatGeneral(Value, QLatin1Char('.'));
}

namespace {

bool isIntegerVariant(const QVariant &Value)
{
    switch (Value.typeId()) {
    // Bool and the character types count as integers here.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace

qint32 VarToInt(const QVariant &Value)
{
    // Doubles, strings and every other non-integer type give 0 without conversion.
    if (!isIntegerVariant(Value))
        return 0;
    const bool Unsigned = Value.typeId() == QMetaType::UInt || Value.typeId() == QMetaType::ULong
                          || Value.typeId() == QMetaType::ULongLong;
    const qint64 Signed = Value.toLongLong();
    // Unsigned types are compared through toULongLong, so a large ULongLong is not misread as
    // negative.
    if (Unsigned ? Value.toULongLong() > quint64(std::numeric_limits<qint32>::max()) : Signed != qint32(Signed)) {
        // UInt is named "LongWord", ULong and ULongLong are both named "UInt64", and the signed
        // types "Int64".
        const QString Type = Value.typeId() == QMetaType::UInt ? QStringLiteral("LongWord")
                             : Unsigned                        ? QStringLiteral("UInt64")
                                                               : QStringLiteral("Int64");
        throw EVariantOverflowError(
            QStringLiteral("Overflow while converting variant of type (%1) into type (Integer)").arg(Type));
    }
    return qint32(Signed);
}

double VarToDouble(const QVariant &Value)
{
    // Types other than integers and floats give NaN.
    if (isIntegerVariant(Value) || Value.typeId() == QMetaType::Double || Value.typeId() == QMetaType::Float)
        return Value.toDouble();
    return quietNaN();
}

QString DateTimeToCaption(TDateTime DateTime)
{
    return DateTimeToCaption(DateTime, FormatSettings());
}

QString DateTimeToCaption(TDateTime DateTime, const TFormatSettings &Settings)
{
    // Zero and negative date-times give an empty caption.
    if (DateTime <= 0)
        return QString();
    return FormatDateTime(QStringLiteral("c"), DateTime, Settings);
}

qint32 ByteStrToInt(const QByteArray &S, qint32 Len)
{
    // Reads big-endian: "\x01\x02" with Len 2 gives 258. With Len above 4, earlier bytes are
    // shifted out and the last four remain.
    if (Len < 1 || S.size() < Len)
        return 0;
    quint32 Result = 0;
    for (qint32 I = 0; I < Len; ++I)
        Result = (Result << 8) | static_cast<unsigned char>(S.at(I));
    return qint32(Result);
}

QByteArray IntToByteStr(qint32 Value)
{
    const quint32 V = quint32(Value);
    // Big-endian, the inverse of ByteStrToInt with Len 4.
    const char Bytes[4] = {char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
    return QByteArray(Bytes, 4);
}

QByteArray SmallIntToByteStr(qint16 Value)
{
    // The bit pattern is kept, so -1 gives the bytes FF FF.
    return WordToByteStr(quint16(Value));
}

QByteArray WordToByteStr(quint16 Value)
{
    const char Bytes[2] = {char(Value >> 8), char(Value)};
    return QByteArray(Bytes, 2);
}

char ByteToAnsiChar(quint8 Value)
{
    return char(Value);
}

void IntToBytes(qint32 Value, QByteArray &B)
{
    const quint32 V = quint32(Value);
    // Little-endian, the opposite order to IntToByteStr; B is never resized, so only the bytes it
    // already holds are written, at most four.
    for (qsizetype I = 0; I < 4 && I < B.size(); ++I)
        B[I] = char(V >> (8 * I));
}

void IntToSet(qint32 Value, void *ASet, qint32 Size)
{
    auto *Out = static_cast<unsigned char *>(ASet);
    const quint32 V = quint32(Value);
    // Little-endian and at most four bytes; any bytes past the fourth are left untouched, and
    // SetToInt reads them back the same way.
    for (qint32 I = 0; I < Size && I < 4; ++I)
        Out[I] = static_cast<unsigned char>(V >> (8 * I));
}

qint32 SetToInt(const void *ASet, qint32 Size)
{
    const auto *In = static_cast<const unsigned char *>(ASet);
    quint32 Result = 0;
    for (qint32 I = 0; I < Size && I < 4; ++I)
        Result |= quint32(In[I]) << (8 * I);
    return qint32(Result);
}

bool OptionEnabled(quint32 Option, quint32 Options)
{
    // True only when every bit of Option is set, so Option 0 is always enabled.
    return (Option & Options) == Option;
}

QString StreamToStr(QIODevice *Stream)
{
    if (!Stream)
        return QString();
    // A sequential device yields only what is buffered now; otherwise size() bytes are asked for
    // from the current position.
    const qint64 Size = Stream->isSequential() ? Stream->bytesAvailable() : Stream->size();
    return AnsiCodec::decode(Stream->read(Size));
}
