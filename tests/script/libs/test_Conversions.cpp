/*
 * Checks the integer and boolean text conversions: IntToStr, IntToHex, StrToInt, the 64-bit
 * parsers and the BoolWords word lists used by StrToBool and BoolToStr. Each table pairs an input
 * with its expected text, value or success flag. Failing texts must raise a script EConvertError
 * whose message quotes the text. The boolean tests change static word lists, so their fixture
 * restores the defaults after each test.
 */
#include "script/libs/SysUtilsConvert.h"

#include "RtlTestUtil.h"

#include "base/BoolWords.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {

TEST(Conversions, IntToStrAndHex)
{
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(9223372036854775807LL), "9223372036854775807");
  // Digits is only a minimum width, so 0x123456789 with 2 still prints nine digits. Negatives show
  // as 32-bit two's complement when they fit (-1 gives FFFFFFFF) and as 64-bit otherwise
  // (-4294967296).
  const struct {
    qint64 Value;
    int Digits;
    const char *Text;
  } Cases[] = {{255, 4, "00FF"}, {-1, 4, "FFFFFFFF"}, {0, 0, "0"}, {0x123456789LL, 2, "123456789"}, {-4294967296LL, 1, "FFFFFFFF00000000"}};
  for (const auto &C : Cases)
    EXPECT_EQ(IntToHex(C.Value, C.Digits), QString::fromLatin1(C.Text)) << C.Value;
}

TEST(Conversions, StrToIntUsesTheSystemsIntegerText)
{
  // Leading blanks, a sign and the $, 0x or X hex prefixes are accepted. Hex is read as a 32-bit
  // pattern, so $FFFFFFFF is -1, while decimal 2147483648 overflows and fails.
  const struct {
    const char *Text;
    qint32 Value;
  } Good[] = {{"42", 42}, {"  -7", -7}, {"$1F", 31}, {"0x1f", 31}, {"X10", 16}, {"$FFFFFFFF", -1}, {"+5", 5}};
  for (const auto &C : Good)
    EXPECT_EQ(StrToInt(QString::fromLatin1(C.Text)), C.Value) << C.Text;
  for (const char *Bad : {"abc", "", "1 ", "2147483648", "1.5", "$"})
    expectScriptError([&] { StrToInt(QString::fromLatin1(Bad)); }, "EConvertError",
                      QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(Bad)));
}

TEST(Conversions, StrToInt64)
{
  // Sixteen hex F digits wrap to -1, but seventeen overflow. A leading blank passes, a trailing
  // one fails, and the sign may stand before the $ prefix.
  const struct {
    const char *Text;
    bool Ok;
    qint64 Value;
  } Cases[] = {
      {"2147483648", true, 2147483648LL}, {"-9223372036854775808", true, LLONG_MIN},
      {"9223372036854775807", true, LLONG_MAX}, {"9223372036854775808", false, 0},
      {"$FFFFFFFFFFFFFFFF", true, -1}, {"0x100000000", true, 0x100000000LL}, {"$1FFFFFFFFFFFFFFFF", false, 0},
      {" 12", true, 12}, {"12 ", false, 0}, {"-$10", true, -16}, {"abc", false, 0},
  };
  for (const auto &C : Cases) {
    qint64 V = 99;
    EXPECT_EQ(TryStrToInt64(QString::fromLatin1(C.Text), V), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(V, C.Value) << C.Text;
    }
  }
  EXPECT_EQ(StrToInt64Def("x", 5), 5);
  expectScriptError([] { StrToInt64("x"); }, "EConvertError", "'x' is not a valid integer value");
}

class BoolConversions : public ::testing::Test
{
protected:
  // The Set…BoolStrs calls change static lists that outlive a test; Reset brings back the defaults
  // so later tests see True and False again.
  void TearDown() override { BoolWords::Reset(); }
};

TEST_F(BoolConversions, DefaultWords)
{
  // With the default words, case is ignored and a leading blank fails. Numbers parse: zero (0,
  // 0.0) is false, any other value (1.5, -1) true.
  const struct {
    const char *Text;
    bool Ok;
    bool Value;
  } Cases[] = {{"true", true, true},  {"False", true, false}, {" TRUE", false, false}, {"1.5", true, true},
               {"0", true, false},    {"-1", true, true},     {"0.0", true, false},    {"yes", false, false}};
  for (const auto &C : Cases) {
    bool V = !C.Value;
    EXPECT_EQ(BoolWords::TryStrToBool(QString::fromLatin1(C.Text), V), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(StrToBool(QString::fromLatin1(C.Text)), C.Value) << C.Text;
    }
  }
  EXPECT_TRUE(StrToBoolDef("maybe", true));
  expectScriptError([] { StrToBool("maybe"); }, "EConvertError", "'maybe' is not a valid boolean value");
  expectScriptError([] { StrToBool(""); }, "EConvertError", "'' is not a valid boolean value");
  EXPECT_EQ(BoolWords::BoolToStr(true), "-1");
  EXPECT_EQ(BoolWords::BoolToStr(false), "0");
  EXPECT_EQ(BoolWords::BoolToStr(true, true), "True");
  EXPECT_EQ(BoolWords::BoolToStr(false, true), "False");
}

TEST_F(BoolConversions, WordListsSetByTheFlowChart)
{
  BoolWords::SetTrueBoolStrs({"Yes", "1", "True"});
  // The false list holds an empty entry, so the empty text gives false here, while with the
  // defaults it raises.
  BoolWords::SetFalseBoolStrs({"No", "0", "", "False"});
  EXPECT_TRUE(StrToBool("yes"));
  EXPECT_TRUE(StrToBool("TRUE"));
  EXPECT_FALSE(StrToBool("no"));
  EXPECT_FALSE(StrToBool(""));
  // A number in neither list still parses, so 2 is true.
  EXPECT_TRUE(StrToBool("2"));
  expectScriptError([] { StrToBool("maybe"); }, "EConvertError", "'maybe' is not a valid boolean value");
  EXPECT_EQ(BoolWords::BoolToStr(true, true), "Yes");
  EXPECT_EQ(BoolWords::BoolToStr(false, true), "No");
  EXPECT_EQ(BoolWords::BoolToStr(true), "-1");
  // An empty true list is not kept; it falls back to the single word True.
  BoolWords::SetTrueBoolStrs({});
  EXPECT_EQ(BoolWords::TrueBoolStrs(), QStringList{"True"});
}

} // namespace
