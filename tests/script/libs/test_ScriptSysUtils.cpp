/*
 * Runs the bound string, number, date and file routines in scripts and compares what they give
 * with fixed text. It covers conversions and formatting, var parameters written back, errors
 * raised as catchable script exception classes, and arguments out of range. It also covers the
 * TFormatSettings record in both directions, boolean words set from C++, date parts, and FindFirst
 * over a temporary folder.
 */
#include "ScriptFixture.h"

#include "base/BoolWords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using SysUtilsScripts = ScriptFixture;

TEST_F(SysUtilsScripts, ResultsOfTheBoundRoutines)
{
  // Worked examples: in the second case %5.1f pads 3.14159 to '  3.1', %-3s pads 'a' on the right,
  // %x gives 'FF', and %0:s takes argument 0 again as text. StrToInt(' $1F') accepts the space and
  // hex prefix, giving 31. Without rfIgnoreCase, StringReplace changes only the first 'a', giving
  // 'xAaA'. PosEx starts at 3 and finds the second 'b' at 4. BoolToStr with one argument gives
  // '-1'. CurrToStr keeps four decimals, so 1.23456 becomes 1.2346.
  const struct {
    const char *Expr;
    const char *Text;
  } Cases[] = {
      {"IntToStr(42) + '|' + Format('%d-%s', [7, 'x'])", "42|7-x"},
      {"Format('%5.1f|%-3s|%x|%0:s', [3.14159, 'a', 255])", "  3.1|a  |FF|3.14159"},
      {"FloatToStr(1.5E-5) + ' ' + FloatToStr(1E15) + ' ' + FloatToStr(0.1)", "1.5E-5 1E15 0.1"},
      {"FormatFloat('#,##0.00', 1234567.891)", "1,234,567.89"},
      {"FloatToStrF(1234.5, ffNumber, 15, 1)", "1,234.5"},
      {"IntToHex(255, 4) + IntToStr(StrToInt(' $1F')) + IntToStr(StrToIntDef('x', -3))", "00FF31-3"},
      {"IntToStr(StrToInt64('9223372036854775807'))", "9223372036854775807"},
      {"FloatToStr(StrToFloat('2.5') * 2) + FloatToStr(StrToFloatDef('x', 1))", "51"},
      {"Trim('  a ') + TrimLeft(' b') + TrimRight('c ') + UpperCase('d') + LowerCase('E') + AnsiUpperCase('f')", "abcDeF"},
      {"IntToStr(CompareText('a', 'A')) + BoolToStr(SameText('x', 'X'), True)", "0True"},
      {"QuotedStr('it''s') + AnsiDequotedStr('\"a\"\"b\"', '\"')", "'it''s'a\"b"},
      {"StringReplace('aAaA', 'a', 'x', [rfReplaceAll, rfIgnoreCase]) + StringReplace('aAaA', 'a', 'x', [])", "xxxxxAaA"},
      {"IntToStr(PosEx('b', 'abcb', 3)) + LeftStr('abc', 2) + RightStr('abc', 1) + MidStr('abcdef', 2, 2)", "4abcbc"},
      {"IfThen(True, 'y', 'n') + IfThen(False, 'y') + DupeString('-', 3) + ReverseString('ab')", "y---ba"},
      {"BoolToStr(StartsText('AB', 'abc'), True) + BoolToStr(ContainsStr('abc', 'B'), True)", "TrueFalse"},
      {"ExtractFileName('c:\\dir\\f.txt') + ExtractFileExt('/a/b.cfg') + ChangeFileExt('x.txt', '.bak')", "f.txt.cfgx.bak"},
      {"IncludeTrailingPathDelimiter('/data') + ExcludeTrailingBackslash('a\\')", "/data/a"},
      {"FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 45))",
       "2024-03-05 07:08:09.045"},
      {"DateTimeToStr(StrToDateTime('2024-03-05 07:08:09'))", "2024-03-05 07:08:09"},
      {"IntToStr(DayOfWeek(EncodeDate(2024, 3, 5))) + IntToStr(SecondsBetween(IncSecond(EncodeDate(2024, 3, 5), 90), "
       "EncodeDate(2024, 3, 5)))",
       "390"},
      {"FormatDateTime('hh:nn', IncMinute(EncodeDate(2024, 1, 1), -1))", "23:59"},
      {"BoolToStr(True) + BoolToStr(StrToBool('false'), True) + BoolToStr(StrToBoolDef('?', True), True)", "-1FalseTrue"},
      {"FormatSettings.DecimalSeparator + FormatSettings.ShortDateFormat", ".yyyy/mm/dd"},
      {"CurrToStr(922337203685477) + ' ' + CurrToStr(-92233720368547.5) + ' ' + CurrToStr(1.23456)",
       "922337203685477 -92233720368547.5 1.2346"},
      {"BoolToStr(IsLeapYear(0), True) + BoolToStr(IsLeapYear(1900), True) + IntToStr(DaysInAMonth(0, 2))",
       "TrueFalse29"},
  };
  // More examples: IncMinute by -1 from midnight lands on 23:59 of the day before. 922337203685477
  // is still a Currency, while the next integer up is refused in OutOfRangeArgumentsRaise.
  // IsLeapYear(0) is True and February of year 0 has 29 days. Each expression becomes the Result
  // of its own script and is named when it fails.
  for (const auto &C : Cases)
    EXPECT_EQ(text(QStringLiteral("Result := %1;").arg(QString::fromLatin1(C.Expr))), QString::fromLatin1(C.Text))
        << C.Expr;
}

TEST_F(SysUtilsScripts, VarParametersAreWrittenBack)
{
  // On success TryStrToInt writes 12 into I, giving 13.
  EXPECT_EQ(text("if TryStrToInt('12', I) then Result := I + 1;", "I: Integer;"), "13");
  EXPECT_EQ(text("I := 5; if not TryStrToInt('x', I) then Result := I;", "I: Integer;"), "5");
  // DecodeDate fills Y, M and D, and 2024*10000 + 3*100 + 5 gives 20240305.
  EXPECT_EQ(text("DecodeDate(EncodeDate(2024, 3, 5), Y, M, D); Result := Y * 10000 + M * 100 + D;", "Y, M, D: Word;"),
            "20240305");
  // %d prints the 45 milliseconds without padding, so the text ends '.45', not '.045'.
  EXPECT_EQ(text("DecodeTime(EncodeTime(7, 8, 9, 45), H, N, S, Z); Result := Format('%d:%d:%d.%d', [H, N, S, Z]);",
                 "H, N, S, Z: Word;"),
            "7:8:9.45");
  EXPECT_EQ(text("if TryStrToFloat('1.25', X) then Result := X * 4;", "X: Double;"), "5");
  // The year-first text parses as a date and formats back as 05.03.24.
  EXPECT_EQ(text("if TryStrToDate('2024-03-05', D) then Result := FormatDateTime('dd.mm.yy', D);", "D: TDateTime;"),
            "05.03.24");
}

TEST_F(SysUtilsScripts, ErrorsAreExceptionsOfDelphisClasses)
{
  EXPECT_EQ(text("try StrToInt('abc'); except on E: EConvertError do Result := E.ClassName + ': ' + E.Message; end;"),
            "EConvertError: 'abc' is not a valid integer value");
  // 2023 has no February 29, so EncodeDate raises.
  EXPECT_EQ(text("try EncodeDate(2023, 2, 29); except on E: Exception do Result := E.Message; end;"),
            "Invalid argument to date encode");
  EXPECT_EQ(text("try Format('%d', ['x']); except on E: EConvertError do Result := E.Message; end;"),
            "Format '%d' invalid or incompatible with argument");
  // Under the default settings ',' is not a decimal separator, and the uncaught error reaches
  // runtimeError.
  EXPECT_EQ(runtimeError("Result := StrToFloat('1,5');"), "'1,5' is not a valid floating point value");
  EXPECT_EQ(text("try raise EConvertError.CreateFmt('bad %s at %d', ['x', 3]); except on E: EConvertError do "
                 "Result := E.Message; end;"),
            "bad x at 3");
  EXPECT_EQ(text("try raise Exception.Create('plain'); except Result := 'caught'; end;"), "caught");
  // An Abort the script does not catch reaches C++ as scr::SilentAbort. Caught inside the script,
  // it is an EAbort with the message below.
  EXPECT_THROW(eval("Abort;"), scr::SilentAbort);
  EXPECT_EQ(text("try Abort; except on E: EAbort do Result := E.Message; end;"), "Operation aborted");
}

// Arguments that once gave wrong dates, were cut to fit or asked for gigabytes: each call now
// raises an error a script can catch, named here by class and message.
TEST_F(SysUtilsScripts, OutOfRangeArgumentsRaise)
{
  // Each call either raises, giving 'ClassName: Message', or returns a value shown as is. IncDay
  // by 2147483647 still fits an Integer and fails as a date, while 2147483648 fails the Integer
  // range check first. FloatToStrF returns with four exponent digits despite MaxInt. CurrToStr
  // refuses ±922337203685478, one past what ResultsOfTheBoundRoutines shows it accepting.
  const struct {
    const char *Call;
    const char *Error;
  } Cases[] = {
      {"DateTimeToStr(-693594)", "EConvertError: Invalid argument to date encode"},
      {"DateTimeToStr(IncMilliSecond(Now, 9223372036854775807))", "EConvertError: Invalid argument to date encode"},
      {"DateTimeToStr(IncSecond(Now, 9223372036854775807))", "EConvertError: Invalid argument to date encode"},
      {"DateTimeToStr(IncMinute(Now, 153722867280912930))", "EConvertError: Invalid argument to date encode"},
      {"DateTimeToStr(IncHour(Now, 2562047788015215))", "EConvertError: Invalid argument to date encode"},
      {"DateTimeToStr(IncHour(Now, 100000000))", "EConvertError: Invalid argument to date encode"},
      {"DateTimeToStr(IncDay(Now, 2147483647))", "EConvertError: Invalid argument to date encode"},
      {"FormatDateTime('yyyy', 2958466)", "EConvertError: Invalid argument to date encode"},
      {"DateTimeToStr(IncDay(Now, 2147483648))", "ERangeError: Range check error: 2147483648 is no Integer"},
      {"LeftStr('abc', -4294967295)", "ERangeError: Range check error: -4294967295 is no Integer"},
      // texts one argument would make gigabytes long (they once took minutes and the memory)
      {"StringOfChar('x', MaxInt)", "EOutOfMemory: Out of memory"},
      {"DupeString('ab', MaxInt)", "EOutOfMemory: Out of memory"},
      {"StringReplace(DupeString('x', 100000), 'x', DupeString('y', 10000), [rfReplaceAll])", "EOutOfMemory: Out of memory"},
      {"FloatToStrF(1.5, ffExponent, 3, MaxInt)", "1.50E+0000"},
      // values no Currency holds, as the conversion to Currency refuses them
      {"CurrToStr(1E300)", "EInvalidOp: Invalid floating point operation"},
      {"CurrToStr(922337203685478)", "EInvalidOp: Invalid floating point operation"},
      {"CurrToStr(-922337203685478)", "EInvalidOp: Invalid floating point operation"},
      {"DaysInAMonth(2000, 13)", "EConvertError: Invalid argument to date encode"},
      {"DaysInAMonth(2000, 0)", "EConvertError: Invalid argument to date encode"},
  };
  // Wrapping each call in try/except turns a raise into Result text of the same form as the table,
  // so both outcomes compare alike.
  for (const auto &C : Cases)
    EXPECT_EQ(text(QStringLiteral("try Result := %1; except on E: Exception do Result := E.ClassName + ': ' + "
                                  "E.Message; end;")
                       .arg(QString::fromLatin1(C.Call))),
              QString::fromLatin1(C.Error))
        << C.Call;
}

TEST_F(SysUtilsScripts, FormatSettingsRecord)
{
  // The copy FS carries ',' and '.' only into calls given FS. The last FloatToStr(1.5) uses the
  // global settings and still prints '1.5'. StrToFloat('2,5', FS) yields 2.5, printed with '.'.
  EXPECT_EQ(text("FS := FormatSettings; FS.DecimalSeparator := ','; FS.ThousandSeparator := '.';\n"
                 "Result := FloatToStr(1.5, FS) + ' ' + FormatFloat('#,##0.00', 1234.5, FS) + ' ' +\n"
                 "  FloatToStr(StrToFloat('2,5', FS)) + ' ' + FloatToStr(1.5);",
                 "FS: TFormatSettings;"),
            "1,5 1.234,50 2.5 1.5");
  TFormatSettings F;
  // formatSettingsFromValue fills F from a script record and returns true. The changed
  // TimeSeparator comes through, while the fields left alone keep their values.
  EXPECT_TRUE(rtl::formatSettingsFromValue(eval("FS := FormatSettings; FS.TimeSeparator := '.'; Result := FS;",
                                                "FS: TFormatSettings;"),
                                           F));
  EXPECT_EQ(F.TimeSeparator, QChar('.'));
  EXPECT_EQ(F.DecimalSeparator, QChar('.'));
  EXPECT_EQ(F.LongTimeFormat, "hh:nn:ss");
  // A value that is not a TFormatSettings record makes it return false.
  EXPECT_FALSE(rtl::formatSettingsFromValue(scr::Value(5), F));
  // The opposite direction builds a script record from C++ settings.
  const scr::Value V = rtl::formatSettingsToValue(S, TFormatSettings::Invariant());
  EXPECT_EQ(V.field("ShortDateFormat").toString(), "yyyy/mm/dd");
}

TEST_F(SysUtilsScripts, BooleanWordsAreShared)
{
  // The script's StrToBool and BoolToStr read these C++ lists. 'yes' matches 'Yes' ignoring case,
  // '' is in the false list, and BoolToStr(..., True) prints the first word of each list.
  BoolWords::SetTrueBoolStrs({"Yes", "1", "True"});
  BoolWords::SetFalseBoolStrs({"No", "0", "", "False"});
  EXPECT_EQ(text("Result := BoolToStr(StrToBool('yes'), True) + BoolToStr(StrToBool(''), True);"), "YesNo");
  // Restores the default words, which the next line checks, so other tests see 'True' again.
  BoolWords::Reset();
  EXPECT_EQ(text("Result := BoolToStr(True, True);"), "True");
}

} // namespace

namespace {

TEST_F(SysUtilsScripts, DateParts)
{
  // Each part routine reads its field from one TDateTime that adds a time to a date.
  EXPECT_EQ(text("D := EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 45);\n"
                 "Result := Format('%d %d %d %d %d %d %d', [YearOf(D), MonthOf(D), DayOf(D), HourOf(D), MinuteOf(D),\n"
                 "  SecondOf(D), MilliSecondOf(D)]);",
                 "D: TDateTime;"),
            "2024 3 5 7 8 9 45");
}

TEST_F(SysUtilsScripts, FindFirstWalksAFolder)
{
  QTemporaryDir Tmp;
  ASSERT_TRUE(Tmp.isValid());
  // Three 5-byte files, plus a folder named sub.txt that also matches *.txt.
  for (const char *Name : {"b.txt", "A.TXT", "c.log"}) {
    QFile F(Tmp.path() + "/" + Name);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("12345");
  }
  ASSERT_TRUE(QDir(Tmp.path()).mkdir("sub.txt"));
  const QString Vars = "F: TSearchRec; D: TDateTime;";
  // A backslash separator is accepted and *.txt matches A.TXT despite its case. Leaving out
  // faDirectory drops sub.txt. The expected text fixes the order: A.TXT, then b.txt.
  EXPECT_EQ(text(QStringLiteral("Result := '';\nif FindFirst('%1\\*.txt', faAnyFile - faDirectory, F) = 0 then\n"
                                "  repeat Result := Result + F.Name + IntToStr(F.Size) + ';' until FindNext(F) <> 0;\n"
                                "FindClose(F);")
                     .arg(Tmp.path()),
                 Vars),
            "A.TXT5;b.txt5;");
  // faDirectory admits folders beside files, so the loop tests Attr to keep only sub.txt.
  EXPECT_EQ(text(QStringLiteral("Result := '';\nif FindFirst('%1/*.txt', faDirectory, F) = 0 then\n"
                                "  repeat if (F.Attr and faDirectory) <> 0 then Result := Result + F.Name; until FindNext(F) <> 0;\n"
                                "FindClose(F);")
                     .arg(Tmp.path()),
                 Vars),
            "sub.txt");
  // With no match, FindFirst returns a nonzero code, 2, instead of 0.
  EXPECT_EQ(eval(QStringLiteral("Result := FindFirst('%1/*.none', faAnyFile, F);").arg(Tmp.path()), Vars).toInt(), 2);
  // FileAge writes the file's time into D and returns True for an existing file, False for a
  // missing one.
  EXPECT_EQ(text(QStringLiteral("Result := BoolToStr(FileAge('%1/c.log', D), True) + BoolToStr(D > 0, True) +\n"
                                "  BoolToStr(FileAge('%1/none', D), True);")
                     .arg(Tmp.path()),
                 Vars),
            "TrueTrueFalse");
}

} // namespace
