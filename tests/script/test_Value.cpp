// The script value's conversions (Delphi Variant rules) that host routines rely on.

#include "script/Errors.h"
#include "script/Value.h"

#include <gtest/gtest.h>

using scr::Kind;
using scr::Value;

namespace {

// Checks the script Value's Delphi-Variant-style conversions that host routines rely on: integer
// conversion with round-half-to-even and text parsing, failed casts raising ScriptException with a
// Delphi class name, text, character, ANSI and date output, booleans read from text, arrays, bytes
// and sets, whether array copies share storage, and comparison rules. Each test builds values
// through constructors or static factories and asserts only on the converted result or the thrown
// exception.
TEST(Value, ToIntRoundsHalfToEvenAndReadsIntegerText)
{
  struct Case {
    Value v;
    qint64 expected;
  } cases[] = {
      {Value(), 0},           {Value(2.5), 2},        {Value(3.5), 4},         {Value(-2.5), -2},
      {Value(2.4999), 2},     {Value(true), -1},      {Value(false), 0},       {Value("42"), 42},
      {Value(" -7 "), -7},    {Value("$1F"), 31},     {Value("0x10"), 16},     {Value("2.5"), 2},
      {Value(QChar('7')), 7}, {Value::currency(1.5), 2}, {Value::ansi("12"), 12},
  };
  // The message prints type and text so a failing row can be identified; rows such as 2.5→2 and
  // 3.5→4 show ties go to the even neighbour, and true converts to -1.
  for (const Case &c : cases)
    EXPECT_EQ(c.v.toInt64(), c.expected) << c.v.typeName().toStdString() << " " << c.v.toString().toStdString();
}

TEST(Value, FailedConversionsThrowScriptExceptions)
{
  // Empty text and null fail rather than giving 0, unlike the default Value(), which converts to
  // 0.
  for (const Value &v : {Value("abc"), Value(""), Value::null()}) {
    try {
      v.toInt64();
      // Reached only when no exception was thrown.
      ADD_FAILURE() << v.typeName().toStdString();
    } catch (const scr::ScriptException &e) {
      EXPECT_EQ(e.className, "EVariantTypeCastError");
    }
  }
  // NaN must throw too, but its exception class is not checked.
  EXPECT_THROW(Value(std::nan("")).toInt64(), scr::ScriptException);
}

TEST(Value, TextAndCharacters)
{
  // Expects '4', the first character of the text "44", not the character with code 44.
  EXPECT_EQ(Value(44).toChar(), QChar('4'));
  EXPECT_EQ(Value("").toChar(), QChar(0));
  EXPECT_EQ(Value(1.5).toString(), "1.5");
  EXPECT_EQ(Value(true).toString(), "True");
  // Byte 0xE9 and é convert into each other in both directions.
  EXPECT_EQ(Value::ansi("caf\xe9").toString(), QString("caf\u00e9"));
  EXPECT_EQ(Value(QString("caf\u00e9")).toAnsi(), QByteArray("caf\xe9"));
  EXPECT_EQ(Value('x').kind(), Kind::Char);
  // Day zero prints as 30.12.1899, in day.month.year order.
  EXPECT_EQ(Value::dateTime(0).toString(), "30.12.1899");
}

TEST(Value, BooleansFromText)
{
  EXPECT_TRUE(Value("True").toBool());
  EXPECT_FALSE(Value("false").toBool());
  EXPECT_TRUE(Value("1").toBool());
  EXPECT_FALSE(Value("0").toBool());
  EXPECT_THROW(Value("maybe").toBool(), scr::ScriptException);
}

TEST(Value, ArraysBytesAndSetMasks)
{
  Value a = Value::fromStringArray({"a", "b"});
  EXPECT_EQ(a.toStringArray(), QStringList({"a", "b"}));
  Value b = Value::fromBytes(QByteArray("\x01\xff", 2));
  EXPECT_EQ(b.toBytes(), QByteArray("\x01\xff", 2));
  // Members 0 and 3 set bits 1 and 8, giving 9.
  Value set = Value::array({Value(0), Value(3)});
  EXPECT_EQ(set.toInt64(), 9);
  EXPECT_TRUE(Value().toArray().isEmpty());
}

TEST(Value, SetsHoldEveryMemberUpTo255)
{
  // true counts as member 1 and '!' as member 33.
  const Value chars = Value::array({Value(QChar('!')), Value(QChar(200)), Value(true)});
  const scr::SetBits b = chars.toSet();
  for (int e : {1, 33, 200})
    EXPECT_TRUE(b.has(e)) << e;
  EXPECT_FALSE(b.has(0));
  EXPECT_FALSE(b.has(256));
  EXPECT_TRUE(Value::equals(Value::set(b), chars));
  EXPECT_FALSE(Value::equals(Value::set(b), Value::array({Value(33)})));
  // as a bit mask: only members below 64 fit, others raise rather than vanish
  EXPECT_EQ(Value::array({Value(QChar('!'))}).toInt64(), qint64(1) << 33);
  // Member 200 does not fit a 64-bit mask, so this throws.
  EXPECT_THROW(chars.toInt64(), scr::ScriptException);
  EXPECT_THROW(Value::array({Value(256)}).toSet(), scr::ScriptException);
  EXPECT_THROW(Value::array({Value(-1)}).toSet(), scr::ScriptException);
}

TEST(Value, DynamicArraysShareStaticArraysCopy)
{
  Value dyn = Value::array({Value(1)});
  Value dyn2 = dyn;
  // Copies of a dynamic array share items; the static array below, made with true, is copied
  // instead.
  dyn2.mutableArray()->items[0] = Value(2);
  EXPECT_EQ(dyn.toArray()[0].toInt(), 2);
  Value st = Value::array({Value(1)}, true);
  Value st2 = st;
  st2.mutableArray()->items[0] = Value(2);
  EXPECT_EQ(st.toArray()[0].toInt(), 1);
}

TEST(Value, ComparisonFollowsVariantRules)
{
  EXPECT_TRUE(Value::equals(Value(2), Value(2.0)));
  EXPECT_TRUE(Value::equals(Value("a"), Value(QChar('a'))));
  // "B" sorts before "a" because the comparison is by character code (66 < 97).
  EXPECT_LT(Value::compare(Value("B"), Value("a")), 0);
  EXPECT_TRUE(Value::equals(Value(), Value()));
  EXPECT_TRUE(Value::equals(Value::nil(), Value::nil()));
}

} // namespace
