/*
 * Checks the date and time routines on day-count values: encoding and decoding, weekdays, leap
 * years, text output, parsing, increments and spans. Day 0 is 1899-12-30, and the fraction is the
 * time of day. The tests cover moments before day zero, rounding that carries into the next day,
 * and values outside years 1 to 9999. Every rejected argument must raise EConvertError with the
 * exact message shown.
 */
#include "script/libs/SysUtilsDateTime.h"

#include "RtlTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace rtl;

namespace {

TEST(DateTime, EncodeAndDecode)
{
  // Each day adds one: 0001-01-01 is -693593 and 9999-12-31 is 2958465, the limits of the range.
  const struct {
    int Y, M, D;
    double Value;
  } Dates[] = {{1899, 12, 30, 0}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {2024, 3, 5, 45356}, {2000, 2, 29, 36585}};
  for (const auto &C : Dates) {
    EXPECT_DOUBLE_EQ(EncodeDate(C.Y, C.M, C.D), C.Value);
    int Y = 0, M = 0, D = 0;
    DecodeDate(C.Value, Y, M, D);
    // Packing the three fields into one number (2024-03-05 becomes 20240305) compares them in one
    // check.
    EXPECT_EQ(Y * 10000 + M * 100 + D, C.Y * 10000 + C.M * 100 + C.D);
  }
  // 7:08:09.045 is 25689045 ms of 86400000, or about 0.2973269097 added to day 45356.
  EXPECT_NEAR(EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 45), 45356.2973269097, 1e-10);
  const struct {
    int Y, M, D;
  } BadDates[] = {{2023, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}};
  for (const auto &C : BadDates)
    expectScriptError([&] { EncodeDate(C.Y, C.M, C.D); }, "EConvertError", "Invalid argument to date encode");
  for (const auto &T : {std::array{24, 0, 0, 0}, std::array{0, 60, 0, 0}, std::array{0, 0, 60, 0}, std::array{0, 0, 0, 1000},
                        std::array{-1, 0, 0, 0}})
    expectScriptError([&] { EncodeTime(T[0], T[1], T[2], T[3]); }, "EConvertError", "Invalid argument to time encode");

  int H = 0, N = 0, S = 0, Ms = 0;
  DecodeTime(EncodeTime(23, 59, 59, 999), H, N, S, Ms);
  EXPECT_EQ(QString("%1:%2:%3.%4").arg(H).arg(N).arg(S).arg(Ms), "23:59:59.999");
  // Before 1899-12-30 the fraction still counts forward from midnight.
  DecodeTime(-1.25, H, N, S, Ms);
  // The date part is truncated toward zero: -1.25 is day -1, 1899-12-29, at fraction 0.25, which
  // is 06:00.
  EXPECT_EQ(H, 6);
  int Y = 0, M = 0, D = 0;
  DecodeDate(-1.25, Y, M, D);
  EXPECT_EQ(Y * 10000 + M * 100 + D, 18991229);
  // Rounding to the next millisecond carries into the next day.
  DecodeDate(EncodeDate(2024, 3, 5) + 0.9999999999, Y, M, D);
  // 0.9999999999 day is 86399999.991 ms, which rounds to 86400000, so the time reads 00:00:00.000
  // on March 6.
  DecodeTime(EncodeDate(2024, 3, 5) + 0.9999999999, H, N, S, Ms);
  EXPECT_EQ(Y * 10000 + M * 100 + D, 20240306);
  EXPECT_EQ(H + N + S + Ms, 0);
  expectScriptError([] { int A, B, C; DecodeDate(1e300, A, B, C); }, "EConvertError", "Invalid argument to date encode");
}

TEST(DateTime, DayOfWeekAndCalendar)
{
  // Sunday is 1: 2024-03-05 is a Tuesday (3), day 0 a Saturday (7), and -1.5 lies on day -1, a
  // Friday (6).
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);
  EXPECT_EQ(DayOfWeek(0), 7);
  EXPECT_EQ(DayOfWeek(-1.5), 6);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);
}

// Years as a Word holds them, 0 and the years past 9999 too; a month outside 1 to 12 is an error.
TEST(DateTime, LeapYearsAndMonthLengths)
{
  const struct {
    int Year;
    bool Leap;
  } Years[] = {{2000, true}, {1900, false}, {2024, true}, {2023, false}, {0, true}, {4, true},
               {100, false}, {400, true}, {10000, true}, {65535, false}};
  // 0, 400 and 10000 are divisible by 400 and so are leap years. 100 and 1900 are not, and 65535
  // is not divisible by 4.
  for (const auto &C : Years)
    EXPECT_EQ(IsLeapYear(C.Year), C.Leap) << C.Year;
  const struct {
    int Year, Month, Days;
  } Months[] = {{2024, 2, 29}, {2023, 2, 28}, {0, 2, 29}, {1900, 2, 28}, {2023, 1, 31}, {2023, 4, 30},
                {2023, 12, 31}, {10000, 2, 29}};
  for (const auto &C : Months)
    EXPECT_EQ(DaysInAMonth(C.Year, C.Month), C.Days) << C.Year << "-" << C.Month;
  for (const int Month : {0, 13, 65535})
    expectScriptError([&] { DaysInAMonth(2000, Month); }, "EConvertError", "Invalid argument to date encode");
}

TEST(DateTime, TextForms)
{
  const TDateTime D = EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 45);
  // DateTimeToStr leaves out a midnight time, as the fourth check shows. zzz pads milliseconds to
  // three digits (045).
  EXPECT_EQ(DateTimeToStr(D), "2024-03-05 07:08:09");
  EXPECT_EQ(DateToStr(D), "2024-03-05");
  EXPECT_EQ(TimeToStr(D), "07:08:09");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "2024-03-05");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", D), "2024-03-05 07:08:09.045");
}

TEST(DateTime, Parsing)
{
  // Dates are year-month-day with '-' only. One-digit fields and surrounding blanks pass, and 24
  // becomes 2024. A fourth field or an impossible day fails.
  const struct {
    const char *Text;
    bool Ok;
    double Value;
  } Dates[] = {
      {"2024-03-05", true, 45356}, {"2024-3-5", true, 45356}, {" 2024-03-05 ", true, 45356},
      {"2024-02-30", false, 0}, {"2024/03/05", false, 0}, {"x", false, 0}, {"2024-03-05-01", false, 0},
      {"24-03-05", true, 45356}, {"", false, 0},
  };
  for (const auto &C : Dates) {
    TDateTime V = -1;
    EXPECT_EQ(TryStrToDate(QString::fromLatin1(C.Text), V), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_DOUBLE_EQ(V, C.Value) << C.Text;
    }
  }
  // MSecs is the value times 86400000, rounded: 7:08 PM is 19:08, 68880000 ms. 12 AM is midnight
  // and 12 PM noon. "7 PM" passes, but a bare "7", 13 PM and a fourth millisecond digit fail.
  const struct {
    const char *Text;
    bool Ok;
    int MSecs;
  } Times[] = {
      {"7:08", true, 25680000}, {"07:08:09", true, 25689000}, {"07:08:09.045", true, 25689045},
      {"7:08 PM", true, 68880000}, {"12:00 AM", true, 0}, {"12:30 pm", true, 45000000}, {"13:00 PM", false, 0},
      {"25:00", false, 0}, {"7", false, 0}, {"7 PM", true, 68400000}, {"x", false, 0}, {"7:08:09.1234", false, 0},
  };
  for (const auto &C : Times) {
    TDateTime V = -1;
    EXPECT_EQ(TryStrToTime(QString::fromLatin1(C.Text), V), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(qRound64(V * 86400000), C.MSecs) << C.Text;
    }
  }
  EXPECT_DOUBLE_EQ(StrToDateTime("2024-03-05 07:08:09"), EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime("2024-03-05"), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(StrToDateTime("07:08"), EncodeTime(7, 8, 0, 0));
  expectScriptError([] { StrToDate("x"); }, "EConvertError", "'x' is not a valid date");
  expectScriptError([] { StrToTime("x"); }, "EConvertError", "'x' is not a valid time");
  expectScriptError([] { StrToDateTime("2024-03-05 x"); }, "EConvertError", "'2024-03-05 x' is not a valid date and time");

  // The day-month-year order comes from ShortDateFormat and the separator from DateSeparator, so
  // 5.3.2024 is March 5.
  TFormatSettings F = TFormatSettings::Invariant();
  F.ShortDateFormat = "d/m/yyyy";
  F.DateSeparator = '.';
  EXPECT_DOUBLE_EQ(StrToDate("5.3.2024", F), 45356);
}

TEST(DateTime, IncrementsAndSpans)
{
  const TDateTime Jan1 = EncodeDate(2024, 1, 1);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", IncSecond(Jan1, -1)), "2023-12-31 23:59:59");
  // Before day zero an increment moves the clock reading forward. -1.75 is 18:00 on 1899-12-29, so
  // adding 13 hours gives 07:00 the next day.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", IncMilliSecond(-1.25, 1)), "1899-12-29 06:00:00.001");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", IncHour(-1.75, 13)), "1899-12-30 07:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", IncMinute(Jan1, 90)), "2024-01-01 01:30");
  EXPECT_DOUBLE_EQ(IncDay(Jan1, -1), EncodeDate(2023, 12, 31));
  const TDateTime Later = Jan1 + EncodeTime(0, 0, 1, 500);
  // Spans ignore argument order and truncate: 1.5 s counts as one second, 59 minutes as zero
  // hours.
  EXPECT_EQ(SecondsBetween(Jan1, Later), 1);
  EXPECT_EQ(SecondsBetween(Later, Jan1), 1);
  EXPECT_EQ(MilliSecondsBetween(Jan1, Later), 1500);
  EXPECT_EQ(MinutesBetween(Jan1, IncMinute(Jan1, 61)), 61);
  EXPECT_EQ(HoursBetween(Jan1, IncMinute(Jan1, 59)), 0);
  EXPECT_EQ(DaysBetween(EncodeDate(2024, 3, 1), EncodeDate(2024, 2, 1)), 29);
  // Both moments are 06:00, on 1899-12-29 and 1899-12-30, so the span is one day, not the 1.5
  // between the raw numbers.
  EXPECT_EQ(MilliSecondsBetween(-1.25, 0.25), 86400000);
}

// Moments outside the years 1 to 9999, and counts so large that the arithmetic would
// overflow, fail as DecodeDate fails; they once gave dates such as 25.02.-93272762.
TEST(DateTime, OutOfRangeMomentsFailAsDecodeDate)
{
  const TDateTime Jan1 = EncodeDate(2024, 1, 1);
  const qint64 Big = std::numeric_limits<qint64>::max();
  // IncHour by 70128000 is 2922000 days, past 9999-12-31. IncDay(-693593, -1) steps before
  // 0001-01-01. 2958466 fails even with a zero step, and NaN fails too.
  const std::function<void()> Cases[] = {
      [&] { IncMilliSecond(Jan1, Big); }, [&] { IncMilliSecond(Jan1, -Big - 1); }, [&] { IncSecond(Jan1, Big); },
      [&] { IncMinute(Jan1, Big / 1000); }, [&] { IncHour(Jan1, -Big / 7); }, [&] { IncHour(Jan1, 70128000); },
      [&] { IncDay(Jan1, 2147483647); }, [&] { IncDay(Jan1, -740000); }, [&] { IncDay(-693593, -1); },
      [&] { IncMilliSecond(2958466, 0); }, [] { DateTimeToStr(-693594); }, [] { DateToStr(2958466); },
      [] { TimeToStr(std::nan("")); }, [] { FormatValidDateTime("yyyy", -693593.5 - 1, DefaultFormatSettings()); },
      [] { int A, B, C; DecodeDate(-693594, A, B, C); },
  };
  for (const auto &Call : Cases)
    expectScriptError(Call, "EConvertError", "Invalid argument to date encode");
  EXPECT_EQ(DateToStr(-693593), "0001-01-01");
  EXPECT_EQ(DateTimeToStr(2958465.5), "9999-12-31 12:00:00");
  EXPECT_EQ(DateToStr(IncDay(2958465, 0)), "9999-12-31");
  // Out of range, FormatDateTime gives an empty text, while FormatValidDateTime above raises.
  EXPECT_EQ(FormatDateTime("yyyy", -693594), "");
}

TEST(DateTime, Clock)
{
  const TDateTime N = Now();
  // Date has no fraction and Time lies in [0, 1). Date may be one day off Now when midnight passes
  // between the calls.
  EXPECT_DOUBLE_EQ(Date(), std::trunc(Date()));
  EXPECT_GE(Time(), 0.0);
  EXPECT_LT(Time(), 1.0);
  EXPECT_LE(std::fabs(Date() - std::trunc(N)), 1.0);
}

} // namespace
