/*
 * Exercises the runtime's Pascal-style string and number routines from C++, mostly at the edges of
 * their ranges. Indexes are 1-based. Out-of-range indexes and counts are clipped rather than
 * rejected, and a failed search gives 0. Table-driven cases run in loops and stream their inputs
 * after each expectation, so a failing row names itself.
 */
#include "script/libs/StrUtils.h"
#include "script/libs/SysUtilsStrings.h"
#include "script/libs/SystemRoutines.h"

#include "RtlTestUtil.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {

TEST(SystemStrings, CopyDeleteInsertPosClipAtTheEdges)
{
  // Each row is checked twice on "abcdef". Copy clips a start below 1 to 1 without shortening the
  // count, so {-5, 3} gives "abc". Delete leaves the text unchanged for such a start or for a
  // non-positive count. A count past the end stops at the end, so {5, 100} copies "ef" and deletes
  // down to "abcd".
  const struct {
    qint64 Index, Count;
    const char *Copy, *Deleted;
  } Cases[] = {
      {0, 2, "ab", "abcdef"}, {-5, 3, "abc", "abcdef"}, {5, 100, "ef", "abcd"}, {7, 1, "", "abcdef"},
      {2, -1, "", "abcdef"}, {2, 2, "bc", "adef"}, {1, 6, "abcdef", ""}, {6, 1, "f", "abcde"},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(Copy("abcdef", C.Index, C.Count), QString::fromLatin1(C.Copy)) << C.Index << "," << C.Count;
    QString S = "abcdef";
    Delete(S, C.Index, C.Count);
    EXPECT_EQ(S, QString::fromLatin1(C.Deleted)) << C.Index << "," << C.Count;
  }
  // An index below 1 inserts at the front and one past the end appends, so 0, 1 and -3 all give
  // "Xabc", while 4 and 10 give "abcX".
  const struct {
    qint64 Index;
    const char *Result;
  } Inserts[] = {{0, "Xabc"}, {1, "Xabc"}, {2, "aXbc"}, {4, "abcX"}, {10, "abcX"}, {-3, "Xabc"}};
  for (const auto &C : Inserts) {
    QString S = "abc";
    Insert("X", S, C.Index);
    EXPECT_EQ(S, QString::fromLatin1(C.Result)) << C.Index;
  }
  // Pos gives the 1-based index of the first match, and 0 both for no match and for an empty
  // pattern.
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("c", "abc"), 3);
  EXPECT_EQ(Pos("x", "abc"), 0);
  // UTF-16 code units: a character outside the BMP counts as two.
  EXPECT_EQ(Pos("b", QString::fromUtf8("\xF0\x9F\x98\x80" "b")), 3);
  EXPECT_EQ(StringOfChar('x', 3), "xxx");
  EXPECT_EQ(StringOfChar('x', -1), "");
  EXPECT_EQ(UpCase('a'), QChar('A'));
  EXPECT_EQ(UpCase(QChar(0xE4)), QChar(0xE4));
}

TEST(SystemStrings, Val)
{
  // Code is 0 on success and otherwise the 1-based position where Val stopped. That position is
  // one past the end when the text ends too soon: "-" gives 2 and "1e" gives 3. An empty text
  // gives 1. A leading '$' reads hex, so "$1F" gives 31, and leading blanks are skipped.
  const struct {
    const char *Text;
    int Code;
    QVariant Value;
  } Cases[] = {
      {"12", 0, 12}, {"  12", 0, 12}, {"$1F", 0, 31}, {"1.5", 0, 1.5}, {"12x", 3, 0}, {"", 1, 0}, {"1.5.", 4, 0},
      {"-", 2, 0}, {"1e", 3, 0},
  };
  for (const auto &C : Cases) {
    // These are sentinels: a row passes only if Val overwrites both outputs, which on failure
    // means storing 0 as the value.
    QVariant V = 99;
    int Code = -1;
    Val(QString::fromLatin1(C.Text), V, Code);
    EXPECT_EQ(Code, C.Code) << C.Text;
    EXPECT_EQ(V.toDouble(), C.Value.toDouble()) << C.Text;
  }
}

TEST(SystemNumbers, TruncFracInt)
{
  EXPECT_EQ(Trunc(2.7), 2);
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_DOUBLE_EQ(Frac(-2.5), -0.5);
  EXPECT_DOUBLE_EQ(Int(-2.5), -2.0);
  // A value far outside the integer range raises EInvalidOp as a script error rather than
  // returning a cut value.
  expectScriptError([] { Trunc(1e300); }, "EInvalidOp", "Invalid floating point operation");
}

TEST(SysUtilsStrings, Comparisons)
{
  EXPECT_LT(CompareStr("abc", "abd"), 0);
  EXPECT_LT(CompareStr("ab", "abc"), 0);
  // CompareStr is ordinal on code units, so lowercase 'a' sorts after uppercase 'B'; CompareText
  // folds case first and reverses that.
  EXPECT_GT(CompareStr("a", "B"), 0);
  EXPECT_EQ(CompareStr("abc", "abc"), 0);
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_EQ(CompareText("ABC", "abc"), 0);
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  // SameText folds ASCII only; the Ansi forms fold every letter.
  EXPECT_FALSE(SameText(QString::fromUtf8("\xC3\xA4"), QString::fromUtf8("\xC3\x84")));
  EXPECT_TRUE(AnsiSameText(QString::fromUtf8("\xC3\xA4"), QString::fromUtf8("\xC3\x84")));
  EXPECT_EQ(AnsiCompareText("abc", "ABC"), 0);
  EXPECT_EQ(AnsiUpperCase(QString::fromUtf8("\xC3\xA4x")), QString::fromUtf8("\xC3\x84X"));
  EXPECT_EQ(AnsiLowerCase("AbC"), "abc");
}

// Each character maps on its own, so no text changes its length.
TEST(SysUtilsStrings, AnsiCaseKeepsTheLength)
{
  const struct {
    const char *Text, *Upper, *Lower;
  } Cases[] = {
      {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", "stra\xC3\x9F" "e"},     // sharp s has no one-letter capital
      {"\xEF\xAC\x81x", "\xEF\xAC\x81X", "\xEF\xAC\x81x"},             // the ligature fi
      {"\xC5\x89", "\xC5\x89", "\xC5\x89"},                           // n preceded by apostrophe
      {"\xF0\x90\x90\xA8x", "\xF0\x90\x90\xA8X", "\xF0\x90\x90\xA8x"}, // a surrogate pair stays as it is
      {"\xC3\xA4\xC3\x84", "\xC3\x84\xC3\x84", "\xC3\xA4\xC3\xA4"},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(AnsiUpperCase(QString::fromUtf8(C.Text)), QString::fromUtf8(C.Upper)) << C.Text;
    EXPECT_EQ(AnsiLowerCase(QString::fromUtf8(C.Text)), QString::fromUtf8(C.Lower)) << C.Text;
  }
}

TEST(SysUtilsStrings, Quoting)
{
  const struct {
    const char *In, *Out;
  } Dequoted[] = {{"\"a\"\"b\"", "a\"b"}, {"\"ab", "\"ab"}, {"xab", "xab"}, {"\"a\"b\"", "a"}, {"", ""}, {"\"\"", ""}};
  for (const auto &C : Dequoted)
    EXPECT_EQ(AnsiDequotedStr(QString::fromLatin1(C.In), '"'), QString::fromLatin1(C.Out)) << C.In;
}

TEST(SysUtilsStrings, ReplaceAndDelimiters)
{
  EXPECT_EQ(StringReplace("aaa", "a", "b", 0), "baa");
  EXPECT_EQ(StringReplace("aAa", "a", "b", rfReplaceAll), "bAb");
  EXPECT_EQ(StringReplace("aAa", "A", "b", rfIgnoreCase), "bAa");
  EXPECT_EQ(StringReplace("aXbxc", "x", "yy", rfReplaceAll | rfIgnoreCase), "ayybyyc");
  EXPECT_EQ(StringReplace("abc", "", "x", rfReplaceAll), "abc");
  // Replaced text is not scanned again, so "aaaa" becomes "aa" rather than "a"; an empty pattern
  // replaces nothing.
  EXPECT_EQ(StringReplace("aaaa", "aa", "a", rfReplaceAll), "aa");
  // The result is the 1-based index of the last character found in the set: in "c:\a.b\c.txt" the
  // final '.' is character 9, and 0 means none.
  EXPECT_EQ(LastDelimiter(".\\", "c:\\a.b\\c.txt"), 9);
  EXPECT_EQ(LastDelimiter(".", "abc"), 0);
  EXPECT_TRUE(IsDelimiter(",;", "a;b", 2));
  EXPECT_FALSE(IsDelimiter(",;", "a;b", 4));
  EXPECT_EQ(AdjustLineBreaks("a\rb\nc\r\nd"), "a\r\nb\r\nc\r\nd");
}

TEST(StrUtils, Routines)
{
  // The offset is 1-based and defaults to 1. An offset of 0 or past the end, or an empty pattern,
  // gives 0.
  EXPECT_EQ(PosEx("b", "abcb", 3), 4);
  EXPECT_EQ(PosEx("b", "abcb", 0), 0);
  EXPECT_EQ(PosEx("b", "abcb", 5), 0);
  EXPECT_EQ(PosEx("", "abcb", 1), 0);
  EXPECT_EQ(PosEx("b", "abcb"), 2);
  EXPECT_EQ(MidStr("abcdef", 0, 3), "abc");
  EXPECT_EQ(MidStr("abcdef", 3, 100), "cdef");
  EXPECT_EQ(LeftStr("abc", 5), "abc");
  EXPECT_EQ(LeftStr("abc", -1), "");
  EXPECT_EQ(RightStr("abc", 2), "bc");
  EXPECT_EQ(RightStr("abc", -1), "");
  EXPECT_TRUE(StartsStr("ab", "abc"));
  EXPECT_FALSE(StartsStr("AB", "abc"));
  EXPECT_TRUE(StartsText("AB", "abc"));
  EXPECT_TRUE(EndsStr("bc", "abc"));
  EXPECT_TRUE(EndsText("BC", "abc"));
  EXPECT_TRUE(ContainsStr("abc", "b"));
  EXPECT_FALSE(ContainsStr("abc", "B"));
  EXPECT_TRUE(ContainsText("abc", "B"));
  EXPECT_EQ(ReplaceStr("aAa", "a", "x"), "xAx");
  EXPECT_EQ(ReplaceText("aAa", "a", "x"), "xxx");
  EXPECT_EQ(DupeString("ab", 3), "ababab");
  EXPECT_EQ(DupeString("ab", 0), "");
  EXPECT_EQ(ReverseString("abc"), "cba");
}

} // namespace
