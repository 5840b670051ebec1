/*
 * Tests the number and string helpers. Integer text follows one rule shared by TryStrToInt,
 * IsInteger and StrToIntDef. Also covered are yes/no parameter text, trimming and ASCII-only case
 * change, rounding, float text in both directions, variants converted by type, and the byte order
 * of the byte-string helpers. Tests that change the program-wide FormatSettings restore the saved
 * decimal separator afterwards, since every test in the process shares that object.
 */
#include "base/Exceptions.h"
#include "base/OrvLib.h"
#include "support/QtPrinters.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Starting from Invariant means only the separator differs between the settings built here.
TFormatSettings withDecimal(QChar Separator)
{
    TFormatSettings S = TFormatSettings::Invariant();
    S.DecimalSeparator = Separator;
    return S;
}

} // namespace

// The rule allows leading spaces but no tab and no trailing blank, then one optional sign, then
// decimal digits or hex after $, x, X, 0x or 0X. Decimal text must fit qint32. Hex may use all 32
// bits, read as signed, so $FFFFFFFF is -1. A sign before hex negates it, so -$10 is -16.
TEST(IntegerText, TheOneRuleOfTheProgram)
{
    const struct
    {
        const char *Text;
        bool Valid;
        qint32 Value;
    } Cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"   42", true, 42},
        {"+7", true, 7},
        {"-7", true, -7},
        {"  -0012", true, -12},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<qint32>::min()},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999", false, 0},
        {"$1F", true, 31},
        {"$1f", true, 31},
        {"x10", true, 16},
        {"X10", true, 16},
        {"0x10", true, 16},
        {"0X7fffFFFF", true, 2147483647},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, std::numeric_limits<qint32>::min()},
        {"-$10", true, -16},
        {"  +0x1A", true, 26},
        {"$100000000", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"$G", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"12 ", false, 0},
        {"1 2", false, 0},
        {"\t12", false, 0},
        {"- 1", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"0b101", false, 0},
        {"+-1", false, 0},
        {"12abc", false, 0},
    };
    for (const auto &C : Cases) {
        // Value is preset to 12345 to show that a failed parse leaves it untouched.
        qint32 Value = 12345;
        const bool Valid = TryStrToInt(QString::fromLatin1(C.Text), Value);
        EXPECT_EQ(Valid, C.Valid) << '"' << C.Text << '"';
        EXPECT_EQ(Value, C.Valid ? C.Value : 12345) << '"' << C.Text << '"';
        EXPECT_EQ(IsInteger(QString::fromLatin1(C.Text)), C.Valid) << '"' << C.Text << '"';
        // StrToIntDef returns the default exactly when the text is invalid.
        EXPECT_EQ(StrToIntDef(QString::fromLatin1(C.Text), -99), C.Valid ? C.Value : -99);
    }
}

// "yes" in any case, with blanks around it, is true. Other text is true only as a non-zero integer
// by the rule above, such as -1 or $10. The words TRUE and FALSE therefore both give false.
TEST(Numbers, ParamStrToBoolYesNoAndNonZero)
{
    const struct
    {
        const char *Text;
        bool Result;
    } Cases[] = {
        {" yes ", true}, {"Yes", true},   {"-1", true},     {"2", true}, {"$10", true},         {"0", false},
        {"NO", false},   {"TRUE", false}, {"FALSE", false}, {"", false}, {"yes please", false},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(ParamStrToBool(QString::fromLatin1(C.Text)), C.Result) << C.Text;
    EXPECT_EQ(BoolToParamStr(true), QStringLiteral("YES"));
    EXPECT_EQ(BoolToParamStr(false), QStringLiteral("NO"));
    EXPECT_EQ(BoolToInt(true), 1);
    EXPECT_EQ(BoolToInt(false), 0);
}

TEST(Numbers, TrimAndAsciiCase)
{
    // Trim drops control characters (tab, \x01, CR, LF) as well as spaces. UpperCase and LowerCase
    // change ASCII letters only and leave the accented letter as it is.
    const QString S = QStringLiteral("\t\x01 Ab\u00E9 \r\n");
    EXPECT_EQ(Trim(S), QStringLiteral("Ab\u00E9"));
    EXPECT_EQ(TrimLeft(S), QStringLiteral("Ab\u00E9 \r\n"));
    EXPECT_EQ(TrimRight(S), QStringLiteral("\t\x01 Ab\u00E9"));
    EXPECT_EQ(UpperCase(QStringLiteral("ab\u00E9z")), QStringLiteral("AB\u00E9Z"));
    EXPECT_EQ(LowerCase(QStringLiteral("AB\u00C9Z")), QStringLiteral("ab\u00C9z"));
}

TEST(Numbers, IntToSignedStr)
{
    // Zero is written without a sign.
    EXPECT_EQ(IntToSignedStr(5), QStringLiteral("+5"));
    EXPECT_EQ(IntToSignedStr(0), QStringLiteral("0"));
    EXPECT_EQ(IntToSignedStr(-5), QStringLiteral("-5"));
}

// Negative Decimals round to tens, hundreds and so on: 1250 at -2 gives 1300, because halves go
// away from zero. 0.125 at 2 gives 0.13, and -0.125 gives -0.13. NaN and infinity both give NaN.
TEST(Numbers, RndHalvesAwayFromZero)
{
    const struct
    {
        double Value;
        int Decimals;
        double Result;
    } Cases[] = {
        {2.5, 0, 3},     {-2.5, 0, -3},    {1234, -2, 1200},   {1250, -2, 1300},
        {1.005, 1, 1.0}, {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {7, 3, 7},
    };
    for (const auto &C : Cases)
        EXPECT_DOUBLE_EQ(Rnd(C.Value, C.Decimals), C.Result) << C.Value << " " << C.Decimals;
    EXPECT_TRUE(std::isnan(Rnd(NaN, 2)));
    EXPECT_TRUE(std::isnan(Rnd(Inf, 2)));
}

TEST(Numbers, DoubleToStrExactTexts)
{
    const struct
    {
        // Take 2.675, stored just under its text: rounding to 15 significant digits first restores
        // 2.675, which then rounds to 2.68. -0.001 at 2 decimals shows no minus sign. Values with
        // more than 15 integer digits ignore Decimals and use exponent notation.
        double X;
        int Decimals;
        char Separator;
        const char *Text;
    } Cases[] = {
        {3.14159, 2, ',', "3,14"},
        {3.14159, 0, '.', "3"},
        {0.5, 0, '.', "1"},
        {2.675, 2, '.', "2.68"}, // 15 significant digits first, then the decimals
        {-0.001, 2, '.', "0.00"},
        {-1.5, 1, '.', "-1.5"},
        {0.1, 20, '.', "0.100000000000000000"}, // at most 18 decimals
        {1234567.891, 2, '.', "1234567.89"},
        {0.05, 3, '.', "0.050"},
        {999.995, 2, '.', "1000.00"},
        {1e20, 2, '.', "1E20"}, // more than 15 integer digits: exponent notation
        {0, 2, '.', "0.00"},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(DoubleToStr(C.X, C.Decimals, QLatin1Char(C.Separator)), QString::fromLatin1(C.Text)) << C.X;
    // Infinity and NaN give empty text.
    EXPECT_EQ(DoubleToStr(Inf, 2), QString());
    EXPECT_EQ(DoubleToStr(NaN, 2), QString());

    // The overload without a separator uses the program-wide one, so it is set to ',' here and
    // restored afterwards.
    const QChar Saved = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(DoubleToStr(1.25, 2), QStringLiteral("1,25"));
    FormatSettings().DecimalSeparator = Saved;
}

// The general format keeps 15 significant digits, so 1/3 shows fifteen 3s. A 15-digit integer
// stays plain, but 1E15 and above use exponent notation, as does anything below 0.0001. The
// exponent has no plus sign and no leading zeros.
TEST(Numbers, SysFloatToStrGeneralFormat)
{
    const struct
    {
        long double Value;
        const char *Text;
    } Cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {-2, "-2"},
        {1.0L / 3, "0.333333333333333"},
        {1.5e20, "1.5E20"},
        {1e15, "1E15"},
        {123456789012345, "123456789012345"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {0.000015, "1.5E-5"},
        {0.000001, "1E-6"},
        {-2.5e-7, "-2.5E-7"},
        {100, "100"},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(SysFloatToStr(C.Value), QString::fromLatin1(C.Text)) << C.Text;
}

TEST(Numbers, StrToDoubleSeparators)
{
    const TFormatSettings Point = withDecimal(QLatin1Char('.'));
    const TFormatSettings Comma = withDecimal(QLatin1Char(','));
    const struct
    {
        const char *Text;
        const TFormatSettings &Settings;
        // Blanks around the number are allowed, and only the settings' separator counts. Thousands
        // separators, a second separator and an exponent without digits all give NaN.
        double Value; // NaN: not float text
    } Cases[] = {
        {"1.5", Point, 1.5},     {"  -1.5e3  ", Point, -1500}, {"1,5", Comma, 1.5}, {"1.5", Comma, NaN},
        {"1,234.5", Point, NaN}, {".5", Point, 0.5},           {"5.", Point, 5},    {"1e", Point, NaN},
        {"", Point, NaN},        {"   ", Point, NaN},          {"abc", Point, NaN}, {"1.5x", Point, NaN},
        {"+2E-1", Point, 0.2},   {"1.2.3", Point, NaN},
    };
    for (const auto &C : Cases) {
        const double V = StrToDouble(QString::fromLatin1(C.Text), C.Settings);
        if (std::isnan(C.Value))
            EXPECT_TRUE(std::isnan(V)) << C.Text;
        else
            EXPECT_DOUBLE_EQ(V, C.Value) << C.Text;
    }
    // Blank settings: no decimal separator at all.
    EXPECT_DOUBLE_EQ(StrToDouble(QStringLiteral("15"), TFormatSettings()), 15);
    // With no decimal separator at all, whole numbers still parse.
    EXPECT_TRUE(std::isnan(StrToDouble(QStringLiteral("1.5"), TFormatSettings())));
}

TEST(Numbers, StrToDoubleAutoDetectWhateverTheLocale)
{
    const QChar Saved = FormatSettings().DecimalSeparator;
    // With auto-detect on, '.' and ',' are each taken as the decimal point whatever the program's
    // separator is, but text holding both is refused.
    for (const QChar Program : {QLatin1Char('.'), QLatin1Char(',')}) {
        FormatSettings().DecimalSeparator = Program;
        EXPECT_DOUBLE_EQ(StrToDouble(QStringLiteral("1,5"), true), 1.5);
        EXPECT_DOUBLE_EQ(StrToDouble(QStringLiteral("1.5"), true), 1.5);
        EXPECT_TRUE(std::isnan(StrToDouble(QStringLiteral("1,234.5"), true)));
        // The overload with 2 decimals rounds the parsed value: 2.345 gives 2.35.
        EXPECT_DOUBLE_EQ(StrToDouble(QStringLiteral("2.345"), 2, true), 2.35);
        EXPECT_EQ(FormatSettings().DecimalSeparator, Program); // unchanged by the call
    }
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    // With auto-detect off, only the program's separator (',' here) counts, and IsNumeric follows
    // the same setting.
    EXPECT_TRUE(std::isnan(StrToDouble(QStringLiteral("1.5"), false)));
    EXPECT_FALSE(IsNumeric(QStringLiteral("1.5")));
    EXPECT_TRUE(IsNumeric(QStringLiteral("1,5")));
    FormatSettings().DecimalSeparator = Saved;
    // 1,239 at 2 decimals gives 1.24, with the separator taken from explicit settings.
    EXPECT_DOUBLE_EQ(StrToDouble(QStringLiteral("1,239"), 2, withDecimal(QLatin1Char(','))), 1.24);
}

TEST(Numbers, StrToSysFloatAndIsDoubleOK)
{
    EXPECT_DOUBLE_EQ(StrToSysFloat(QStringLiteral("2.5")), 2.5);
    // StrToSysFloat reads '.' only, so "2,5" gives the default, -1. Empty text gives 0 when no
    // default is passed.
    EXPECT_DOUBLE_EQ(StrToSysFloat(QStringLiteral("2,5"), -1), -1);
    EXPECT_DOUBLE_EQ(StrToSysFloat(QString()), 0);
    // IsDoubleOK is false for NaN and for either infinity.
    EXPECT_TRUE(IsDoubleOK(0));
    EXPECT_FALSE(IsDoubleOK(NaN));
    EXPECT_FALSE(IsDoubleOK(Inf));
    EXPECT_FALSE(IsDoubleOK(-Inf));
}

TEST(Numbers, VariantsByKindOnly)
{
    // VarToInt takes only integer and bool variants. A string or a double gives 0 instead of being
    // converted, so 7.9 gives 0, not 7 or 8.
    EXPECT_EQ(VarToInt(QVariant(7)), 7);
    EXPECT_EQ(VarToInt(QVariant(true)), 1);
    EXPECT_EQ(VarToInt(QVariant(qint64(-3))), -3);
    EXPECT_EQ(VarToInt(QVariant(QStringLiteral("7"))), 0);
    EXPECT_EQ(VarToInt(QVariant(7.9)), 0);
    EXPECT_EQ(VarToInt(QVariant()), 0);
    EXPECT_DOUBLE_EQ(VarToDouble(QVariant(2.5)), 2.5);
    EXPECT_DOUBLE_EQ(VarToDouble(QVariant(3)), 3);
    // VarToDouble gives NaN for an empty variant or a string.
    EXPECT_TRUE(std::isnan(VarToDouble(QVariant())));
    EXPECT_TRUE(std::isnan(VarToDouble(QVariant(QStringLiteral("2.5")))));
}

// An integer beyond the 32-bit signed range is an error, never a value cut to fit.
TEST(Numbers, VarToIntRefusesIntegersBeyondItsRange)
{
    // Wider signed and unsigned types are accepted when their value fits qint32.
    const struct
    {
        QVariant Value;
        qint32 Result;
    } InRange[] = {
        {QVariant(qint64(std::numeric_limits<qint32>::max())), std::numeric_limits<qint32>::max()},
        {QVariant(qint64(std::numeric_limits<qint32>::min())), std::numeric_limits<qint32>::min()},
        {QVariant(quint32(std::numeric_limits<qint32>::max())), std::numeric_limits<qint32>::max()},
        {QVariant(quint64(5)), 5},
    };
    for (const auto &C : InRange)
        EXPECT_EQ(VarToInt(C.Value), C.Result) << C.Value.toString().toStdString();
    // The message names the variant's type and the target type, for signed and unsigned sources.
    const struct
    {
        QVariant Value;
        const char *Message;
    } Beyond[] = {
        {QVariant(std::numeric_limits<qint64>::max()), "Overflow while converting variant of type (Int64) into type (Integer)"},
        {QVariant(qint64(std::numeric_limits<qint32>::max()) + 1),
         "Overflow while converting variant of type (Int64) into type (Integer)"},
        {QVariant(qint64(std::numeric_limits<qint32>::min()) - 1),
         "Overflow while converting variant of type (Int64) into type (Integer)"},
        {QVariant(quint32(0x80000000u)), "Overflow while converting variant of type (LongWord) into type (Integer)"},
        {QVariant(std::numeric_limits<quint64>::max()), "Overflow while converting variant of type (UInt64) into type (Integer)"},
    };
    for (const auto &C : Beyond) {
        try {
            const qint32 Cut = VarToInt(C.Value);
            ADD_FAILURE() << C.Value.toString().toStdString() << " gave " << Cut;
        } catch (const EVariantOverflowError &E) {
            EXPECT_EQ(E.Message(), QString::fromLatin1(C.Message));
        }
    }
}

TEST(Numbers, ByteStringsAreBigEndian)
{
    // 258 is 0x0102, so it gives the bytes 00 00 01 02, most significant first.
    EXPECT_EQ(IntToByteStr(258), QByteArray("\0\0\x01\x02", 4));
    EXPECT_EQ(IntToByteStr(-1), QByteArray("\xFF\xFF\xFF\xFF", 4));
    EXPECT_EQ(SmallIntToByteStr(-2), QByteArray("\xFF\xFE", 2));
    EXPECT_EQ(WordToByteStr(0x1234), QByteArray("\x12\x34", 2));
    EXPECT_EQ(ByteToAnsiChar(65), 'A');
    const QByteArray Two("\x01\x02", 2);
    // ByteStrToInt reads the first Len bytes, most significant first. A Len longer than the data,
    // zero or negative gives 0, and bytes after Len are ignored.
    const struct
    {
        QByteArray S;
        int Len;
        qint32 Result;
    } Cases[] = {
        {Two, 2, 258},
        {Two, 1, 1},
        {Two, 3, 0},
        {Two, 0, 0},
        {Two, -1, 0},
        {QByteArray("\xFF\xFF\xFF\xFF", 4), 4, -1},
        {QByteArray("\x80\0\0\0\x09", 5), 4, std::numeric_limits<qint32>::min()},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(ByteStrToInt(C.S, C.Len), C.Result) << C.Len;
    EXPECT_EQ(ByteStrToInt(IntToByteStr(123456789), 4), 123456789);
}

TEST(Numbers, IntToBytesIsLittleEndianAndStaysInsideTheArray)
{
    // IntToBytes writes least significant first (258 gives 02 01 00 00). A shorter array gets only
    // as many low bytes as it holds, and an empty one stays empty.
    QByteArray B(4, '\x7F');
    IntToBytes(258, B);
    EXPECT_EQ(B, QByteArray("\x02\x01\0\0", 4));
    QByteArray Short(2, '\0');
    IntToBytes(0x0A0B0C0D, Short);
    EXPECT_EQ(Short, QByteArray("\x0D\x0C", 2));
    QByteArray Empty;
    IntToBytes(5, Empty);
    EXPECT_TRUE(Empty.isEmpty());
}

TEST(Numbers, SetsAndOptions)
{
    // IntToSet writes the low Size bytes, least significant first. SetToInt with 4 bytes joins the
    // written 02 01 with the untouched AA AA above them, giving 0xAAAA0102. A Size of 0 writes
    // nothing and reads 0.
    unsigned char Set[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    IntToSet(258, Set, 1);
    EXPECT_EQ(Set[0], 2);
    EXPECT_EQ(Set[1], 0xAA);
    IntToSet(258, Set, 2);
    EXPECT_EQ(SetToInt(Set, 2), 258);
    EXPECT_EQ(SetToInt(Set, 1), 2);
    EXPECT_EQ(SetToInt(Set, 4), qint32(0xAAAA0102));
    EXPECT_EQ(SetToInt(Set, 0), 0);
    IntToSet(5, Set, 0);
    EXPECT_EQ(Set[0], 2);

    // An option is enabled when all its bits are set: 0 always is. Option 3 needs bits 1 and 2,
    // which 1 lacks and 7 has.
    EXPECT_TRUE(OptionEnabled(0, 0));
    EXPECT_TRUE(OptionEnabled(0, 12345));
    EXPECT_FALSE(OptionEnabled(3, 1));
    EXPECT_TRUE(OptionEnabled(3, 7));
}

TEST(Numbers, StreamToStrReadsFromThePosition)
{
    QByteArray Data("ab\x80\xE9z");
    QBuffer Buffer(&Data);
    ASSERT_TRUE(Buffer.open(QIODevice::ReadOnly));
    // Reading starts at position 1, so 'a' is skipped and every byte to the end is decoded.
    Buffer.seek(1);
    EXPECT_EQ(StreamToStr(&Buffer), QStringLiteral("b\u20AC\u00E9z"));
    // A null device gives empty text.
    EXPECT_EQ(StreamToStr(nullptr), QString());
}
