/*
 * Checks float text output and parsing: FloatToStr and FloatToStrF, the FormatFloat patterns,
 * StrToFloat, and the printf-like Format with typed arguments. Expected texts keep 15 significant
 * digits and round halves away from zero. The decimal separator comes from a TFormatSettings
 * passed in. Format errors must raise EConvertError with one of two messages.
 */
#include "script/libs/FloatFormat.h"
#include "script/libs/SysUtilsFormat.h"

#include "RtlTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rtl;

namespace {

struct FloatCase {
  double Value;
  const char *Text;
};

// Outputs of Delphi-style code for the same calls, with the Delphi rule for small values
// (exponent notation below 1E-4).
TEST(FloatToStr, DelphiForms)
{
  // 15 significant digits explain 0.1 + 0.2 giving 0.3 and 1234567890123456 giving
  // 1.23456789012346E15. From 1E15 up the form is exponent: 999999999999999 stays fixed, but
  // 999999999999999.5 rounds to 1E15. Negative zero prints 0.
  const FloatCase Cases[] = {
      {0, "0"}, {1, "1"}, {-1, "-1"}, {0.1, "0.1"}, {1.5, "1.5"}, {1e15, "1E15"},
      {1e14, "100000000000000"}, {123456789012345, "123456789012345"},
      {1234567890123456, "1.23456789012346E15"}, {1.5e-5, "1.5E-5"}, {0.0001, "0.0001"},
      {0.00001, "1E-5"}, {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"},
      {-2.5e-10, "-2.5E-10"}, {1e100, "1E100"}, {1.23456789012345678, "1.23456789012346"},
      {100, "100"}, {12345.678, "12345.678"}, {0.1 + 0.2, "0.3"}, {1e16, "1E16"},
      {9.99999999999999e14, "999999999999999"}, {999999999999999.5, "1E15"},
      {3.14159265358979, "3.14159265358979"}, {123e-7, "1.23E-5"},
      {5e-324, "4.94065645841247E-324"}, {1.7976931348623157e308, "1.79769313486232E308"},
      {45356.2973269097, "45356.2973269097"}, {-0.75, "-0.75"}, {-0.0, "0"},
  };
  for (const FloatCase &C : Cases)
    EXPECT_EQ(FloatToStr(C.Value), QString::fromLatin1(C.Text)) << C.Text;
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(FloatToStr, FloatToStrFForms)
{
  // Precision counts significant digits, and Digits the decimals or exponent digits: ffExponent 4,
  // 2 gives 1.235E+03. ffCurrency puts negatives in parentheses. ffFixed falls back to exponent
  // form when the integer part, as in 1e20, has more digits than the precision.
  EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2), "1.235E+03");
  EXPECT_EQ(FloatToStrF(0.5, ffFixed, 15, 0), "1");
  EXPECT_EQ(FloatToStrF(-1234.5678, ffNumber, 15, 2), "-1,234.57");
  EXPECT_EQ(FloatToStrF(123.456, ffGeneral, 4, 0), "123.5");
  EXPECT_EQ(FloatToStrF(0.000123, ffExponent, 3, 0), "1.23E-4");
  EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2), "$1,234.50");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 0), "($1,235)");
  EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2), "1E20");
}

TEST(FloatToStr, UsesTheDecimalSeparatorGiven)
{
  TFormatSettings F = TFormatSettings::Invariant();
  F.DecimalSeparator = QLatin1Char(',');
  EXPECT_EQ(FloatToStr(1.5, F), "1,5");
  // The separator is used in exponent form too.
  EXPECT_EQ(FloatToStr(1.5e-5, F), "1,5E-5");
}

struct FormatFloatCase {
  const char *Format;
  double Value;
  const char *Text;
};

TEST(FormatFloat, Patterns)
{
  // Halves round away from zero (2.5 to 3, -2.5 to -3), and 1.005 gives 1.01 though its double is
  // just below. # shows nothing for zero, so #.## of 0 is empty. A third section serves zero, and
  // the negative section prints no minus sign. E- omits the plus of a positive exponent, and %
  // multiplies by 100.
  const FormatFloatCase Cases[] = {
      {"0.00", 1234.567, "1234.57"}, {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", -1234567.891, "-1,234,567.89"}, {"0", 2.5, "3"}, {"0", 3.5, "4"}, {"0", -2.5, "-3"},
      {"#.##", 0.5, ".5"}, {"#.##", 0, ""}, {"0.###", 1.5, "1.5"}, {"000.000", 1.5, "001.500"},
      {"0.00E+00", 12345.678, "1.23E+04"}, {"0.00E-00", 12345.678, "1.23E04"},
      {"0.00e+0", 0.00012345, "1.23e-4"}, {"#,##0;(#,##0);zero", -1234, "(1,234)"},
      {"#,##0;(#,##0);zero", 0, "zero"}, {"#,##0;(#,##0)", 0, "0"}, {"\"abc\"0.0", 5, "abc5.0"},
      {"'x'0", 5, "x5"}, {"0%", 0.5, "1%"}, {"", 1.5, "1.5"}, {"#", 0, ""}, {"0.00", 1e20, "1E20"},
      {"#,##0", 1e15, "1,000,000,000,000,000"}, {"0.0", 0.05, "0.1"}, {"0.0", 0.25, "0.3"},
      {"#,##0.00", 999.999, "1,000.00"}, {"0.00", 1.005, "1.01"}, {"00", 7, "07"},
      {"0 \"kg\"", 12.4, "12 kg"}, {"#,##0", 123, "123"}, {"#,##0", -1234567, "-1,234,567"},
      // A value that rounds to zero shows no minus sign.
      {"0.0", -0.04, "0.0"}, {"00", -0.4, "00"},
      // Without integer placeholders the integer digits still show before the point.
      {".00", 123.4, "123.40"}, {".00", 0.5, ".50"}, {"#,##.0", 12.34, "12.3"}, {".#", -7.25, "-7.3"},
  };
  for (const FormatFloatCase &C : Cases)
    EXPECT_EQ(FormatFloat(QString::fromLatin1(C.Format), C.Value), QString::fromLatin1(C.Text))
        << C.Format << " " << C.Value;
}

TEST(StrToFloat, ValidAndInvalidTexts)
{
  const struct {
    const char *Text;
    bool Ok;
    double Value;
  } Cases[] = {
      {" 1.5e3 ", true, 1500}, {"-.5", true, -0.5}, {"+2", true, 2}, {"5.", true, 5}, {"1E-2", true, 0.01},
      {"1,000", false, 0}, {"abc", false, 0}, {"", false, 0}, {".", false, 0}, {"1e", false, 0},
      {"1e999", false, 0}, {"1.5x", false, 0}, {"- 1", false, 0},
  };
  for (const auto &C : Cases) {
    double V = -99;
    EXPECT_EQ(TryStrToFloat(QString::fromLatin1(C.Text), V), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_DOUBLE_EQ(V, C.Value) << C.Text;
    }
  }
  EXPECT_DOUBLE_EQ(StrToFloatDef("x", 7.5), 7.5);
  expectScriptError([] { StrToFloat("abc"); }, "EConvertError", "'abc' is not a valid floating point value");
}

TEST(StrToFloat, DecimalSeparatorOfTheSettings)
{
  TFormatSettings F = TFormatSettings::Invariant();
  F.DecimalSeparator = QLatin1Char(',');
  double V = 0;
  EXPECT_TRUE(TryStrToFloat("1,25", V, F));
  EXPECT_DOUBLE_EQ(V, 1.25);
  // Once the separator is a comma, a point is refused.
  EXPECT_FALSE(TryStrToFloat("1.25", V, F));
}

struct FormatCase {
  const char *Fmt;
  // Each argument is a variant holding qint64, double, QString or bool, converted as its specifier
  // needs.
  QList<TFormatArg> Args;
  const char *Text;
};

TEST(Format, Specifiers)
{
  // %x and %u read negatives as 32-bit (FFFFFFFF, 4294967295), and precision on %d pads zeros
  // after the sign (-007). %f and %n default to two decimals, %e to 15 digits with a three-digit
  // exponent. %0: sets the argument position and a plain % continues after it, so the last %s
  // takes b. * reads width or precision from the next argument.
  const QList<FormatCase> Cases = {
      {"%d|%5d|%-5d|%.3d|%x|%X|%.4x|%u", {qint64(42), qint64(42), qint64(42), qint64(7), qint64(255), qint64(255), qint64(255), qint64(-1)},
       "42|   42|42   |007|FF|FF|00FF|4294967295"},
      {"%s|%10s|%-10s|%.2s|%*d|%-*d", {QString("abc"), QString("abc"), QString("abc"), QString("abc"), qint64(6), qint64(42), qint64(6), qint64(42)},
       "abc|       abc|abc       |ab|    42|42    "},
      {"%f|%.2f|%.0f|%10.3f|%e|%.3e|%g|%.3g|%n|%.1n|%m",
       {3.14159, 3.14159, 2.5, -3.14159, 3.14159, 31415.9, 3.14159, 31415.9, 1234567.891, 1234567.891, 1234.5},
       "3.14|3.14|3|    -3.142|3.14159000000000E+000|3.14E+004|3.14159|3.14E4|1,234,567.89|1,234,567.9|$1,234.50"},
      {"%0:s %1:s %0:s %s", {QString("a"), QString("b")}, "a b a b"},
      {"%d%%", {qint64(5)}, "5%"},
      {"%g|%g|%g|%g", {0.0, 1e15, 123456789.0, 0.0001}, "0|1E15|123456789|0.0001"},
      {"%e|%e", {0.0, -1.0}, "0.00000000000000E+000|-1.00000000000000E+000"},
      {"%f|%.2f|%.2f|%.2f", {0.0, 0.125, 0.135, 1.005}, "0.00|0.13|0.14|1.01"},
      {"%n|%n|%.0n|%n", {-1234567.891, 0.5, 999.5, 100.0}, "-1,234,567.89|0.50|1,000|100.00"},
      {"%m|%m|%.0m", {-1234.5, 0.0, 1234.5}, "($1,234.50)|$0.00|$1,235"},
      {"%d|%d|%d", {qint64(-2147483648LL), qint64(9223372036854775807LL), qint64(-7)}, "-2147483648|9223372036854775807|-7"},
      {"%x|%8.4x|%.3d", {qint64(-1), qint64(255), qint64(-7)}, "FFFFFFFF|    00FF|-007"},
      {"%5.2s|%-5.2s|", {QString("abcdef"), QString("abcdef")}, "   ab|ab   |"},
      {"%.*f|%*.*f", {qint64(2), 3.14159, qint64(8), qint64(2), 3.14159}, "3.14|    3.14"},
      // Variant arguments convert as Variants do.
      {"%s|%s|%s|%d|%f", {qint64(7), 1.5, true, QString("12"), qint64(3)}, "7|1.5|True|12|3.00"},
      {"%.3e|%8.2e|%-12.4e|", {0.000123, -5.5, 100.0}, "1.23E-004|-5.5E+000|1.000E+002  |"},
      {"%.10g|%.1g|%g", {1.0 / 3, 0.05, 1e-10}, "0.3333333333|0.05|1E-10"},
      {"%10.4n|%-10.1f|", {1234.56789, 2.25}, "1,234.5679|2.3       |"},
      {"no args", {}, "no args"},
  };
  for (const FormatCase &C : Cases)
    EXPECT_EQ(Format(QString::fromLatin1(C.Fmt), C.Args), QString::fromLatin1(C.Text)) << C.Fmt;
}

TEST(Format, Errors)
{
  // A missing argument or an index past the list gives the No argument message. A wrong type, an
  // unknown letter, a lone trailing % or a string for * gives the invalid message.
  const QList<FormatCase> Cases = {
      {"%d", {QString("x")}, "Format '%d' invalid or incompatible with argument"},
      {"%d %d", {qint64(1)}, "No argument for format '%d %d'"},
      {"%q", {qint64(1)}, "Format '%q' invalid or incompatible with argument"},
      {"abc %", {}, "Format 'abc %' invalid or incompatible with argument"},
      {"%*d", {QString("x"), qint64(1)}, "Format '%*d' invalid or incompatible with argument"},
      {"%5:d", {qint64(1)}, "No argument for format '%5:d'"},
  };
  for (const FormatCase &C : Cases)
    expectScriptError([&] { Format(QString::fromLatin1(C.Fmt), C.Args); }, "EConvertError", QString::fromLatin1(C.Text));
}

} // namespace
