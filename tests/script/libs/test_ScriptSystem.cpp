/*
 * Runs the System library's text, number and Variant routines from scripts, plus the routines the
 * compiler provides. Table-driven cases are compared as text, and a loop checks the ranges of
 * Random. Several cases show out-of-range indexes doing no harm and Int64 or Integer results
 * wrapping as the operators do.
 */
#include "ScriptFixture.h"

namespace {

using SystemScripts = ScriptFixture;

TEST_F(SystemScripts, TextRoutines)
{
  // Worked examples: Pos of an empty needle is 0. Copy from index 0 starts at 1, giving 'ab', and
  // past the end gives ''. Delete(S, 2, 2) on 'abcdef' leaves 'adef', and Insert at 1 gives
  // 'XYadef'. Delete from 0 does nothing and Insert at 99 appends. Val stops at 'x' and sets Code
  // to its position 3. Insert at Low(Int64) prepends and at High(Int64) appends, while Delete from
  // Low(Int64) removes nothing.
  const struct {
    const char *Body;
    const char *Vars;
    const char *Text;
  } Cases[] = {
      {"Result := IntToStr(Pos('lo', 'hello')) + IntToStr(Pos('', 'x')) + IntToStr(Length('abc'));", "", "403"},
      {"Result := Copy('abcdef', 2, 3) + Copy('abc', 0, 2) + Copy('abc', 5, 1) + '|';", "", "bcdab|"},
      {"S := 'abcdef'; Delete(S, 2, 2); Insert('XY', S, 1); Result := S;", "S: string;", "XYadef"},
      {"S := 'abc'; Delete(S, 0, 5); Insert('!', S, 99); Result := S;", "S: string;", "abc!"},
      {"Result := Concat('a', 'b', 'c') + StringOfChar('-', 3) + UpCase('q');", "", "abc---Q"},
      {"Val('123', V, Code); Result := IntToStr(V + 1) + '/' + IntToStr(Code);", "V, Code: Integer;", "124/0"},
      {"Val('12x', V, Code); Result := Code;", "V: Double; Code: Integer;", "3"},
      {"A := 'caf'; A := A + #$E9; Result := IntToStr(Length(A)) + IntToStr(Pos('f', A)) + A;", "A: AnsiString;",
       "43caf\u00e9"},
      {"A := 'abcd'; Delete(A, 1, 1); Result := A;", "A: AnsiString;", "bcd"},
      {"S := 'ab'; Insert('<', S, Low(Int64)); Insert('>', S, High(Int64)); Delete(S, Low(Int64), High(Int64)); Result := S;",
       "S: string;", "<ab>"},
  };
  // Body and Text are read as UTF-8 so the é of the AnsiString case compares correctly.
  for (const auto &C : Cases)
    EXPECT_EQ(text(QString::fromUtf8(C.Body), QString::fromLatin1(C.Vars)), QString::fromUtf8(C.Text)) << C.Body;
}

TEST_F(SystemScripts, Numbers)
{
  // Worked examples: Round takes halves to the even neighbour (2.5→2, 3.5→4, -2.5→-2), while Trunc
  // cuts toward zero. Sqr(65536) is 2^32, which wraps to 0 as an Integer. Sqr(-46341) is
  // 2147488281, which wraps to -2147479015. Abs(Low(Integer)) div 2 staying negative shows the
  // result is still an Integer.
  const struct {
    const char *Expr;
    const char *Text;
  } Cases[] = {
      {"IntToStr(Round(2.5)) + IntToStr(Round(3.5)) + IntToStr(Round(-2.5)) + IntToStr(Trunc(-2.7))", "24-2-2"},
      {"FloatToStr(Int(-2.5)) + ' ' + FloatToStr(Frac(2.25)) + ' ' + FloatToStr(Sqrt(16))", "-2 0.25 4"},
      {"IntToStr(Abs(-5)) + ' ' + FloatToStr(Abs(-1.5)) + ' ' + IntToStr(Sqr(7)) + ' ' + FloatToStr(Sqr(1.5))", "5 1.5 49 2.25"},
      {"BoolToStr(Odd(3), True) + BoolToStr(Odd(-2), True)", "TrueFalse"},
      {"IntToStr(Min(3, -1)) + IntToStr(Max(3, -1)) + FloatToStr(Max(1.5, 2))", "-132"},
      {"FloatToStr(Power(2, 10)) + ' ' + FloatToStr(Exp(0)) + ' ' + FloatToStr(Ln(1)) + ' ' + IntToStr(Ceil(1.2)) + IntToStr(Floor(-1.2))",
       "1024 1 0 2-2"},
      {"FormatFloat('0.0000', Pi) + ' ' + FloatToStr(Sin(0)) + FloatToStr(Cos(0))", "3.1416 01"},
      {"IntToStr(MaxInt)", "2147483647"},
      {"IntToStr(Ord('A')) + Chr(66)", "65B"},
      // The Int64 limits wrap as + and - do on Int64.
      {"IntToStr(Abs(Low(Int64))) + ' ' + IntToStr(Abs(-High(Int64)))", "-9223372036854775808 9223372036854775807"},
      {"IntToStr(Succ(High(Int64))) + ' ' + IntToStr(Pred(Low(Int64)))", "-9223372036854775808 9223372036854775807"},
      // Of an Integer they give an Integer, wrapping as the operators do.
      {"IntToStr(Abs(Low(Integer))) + ' ' + IntToStr(Abs(Low(Integer)) div 2) + ' ' + IntToStr(Succ(High(Integer))) + ' ' +"
       " IntToStr(Pred(Low(Integer))) + ' ' + IntToStr(Sqr(65536)) + ' ' + IntToStr(Sqr(-46341))",
       "-2147483648 -1073741824 -2147483648 2147483647 0 -2147479015"},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(text(QStringLiteral("Result := %1;").arg(QString::fromLatin1(C.Expr))), QString::fromLatin1(C.Text))
        << C.Expr;
  // A negative square root passed to Trunc and the Ln of a negative number both end in the same
  // runtime error.
  EXPECT_EQ(runtimeError("Result := Trunc(Sqrt(-1));"), "Invalid floating point operation");
  EXPECT_EQ(runtimeError("Result := Ln(-1);"), "Invalid floating point operation");
  // Twenty draws check that Random(10) stays within 0..9 and Random within [0, 1).
  for (int I = 0; I < 20; ++I) {
    const qint64 R = eval("Result := Random(10);").toInt64();
    EXPECT_TRUE(R >= 0 && R < 10);
    const double D = eval("Randomize; Result := Random;").toDouble();
    EXPECT_TRUE(D >= 0 && D < 1);
  }
}

TEST_F(SystemScripts, CompilerRoutinesSitBesideTheLibrary)
{
  EXPECT_EQ(text("I := 5; Inc(I); Inc(I, 2); Dec(I); SetLength(A, 3); A[High(A)] := 9; S := 'ab'; SetLength(S, 1);\n"
                 "Result := IntToStr(I) + IntToStr(Low(A)) + IntToStr(High(A)) + IntToStr(A[2]) + S +\n"
                 "  IntToStr(Succ(1)) + IntToStr(Pred(1)) + Succ('a') + BoolToStr(Succ(False), True) + BoolToStr(Assigned(nil), True);",
                 "I: Integer; A: array of Integer; S: string;"),
            "7029a20bTrueFalse");
}

TEST_F(SystemScripts, Variants)
{
  // Null differs from an unassigned Variant: VarToStr(Null) is '' and VarType gives 1, while the
  // unassigned one gives 0.
  EXPECT_EQ(text("V := Null; Result := BoolToStr(VarIsNull(V), True) + VarToStr(V) + '|' + IntToStr(VarType(V));",
                 "V: Variant;"),
            "True|1");
  EXPECT_EQ(text("Result := BoolToStr(VarIsEmpty(V), True) + IntToStr(VarType(V));", "V: Variant;"), "True0");
  const struct {
    const char *Assign;
    int Type;
  } Types[] = {{"5", 3}, {"1.5", 5}, {"'s'", 258}, {"True", 11}, {"Int64(1) shl 40", 20}};
  // Each assigned value's VarType is compared with its listed code.
  for (const auto &T : Types)
    EXPECT_EQ(eval(QStringLiteral("V := %1; Result := VarType(V);").arg(QString::fromLatin1(T.Assign)), "V: Variant;").toInt(),
              T.Type)
        << T.Assign;
  // VarToStrDef uses the default only for Null; 7 becomes '7'.
  EXPECT_EQ(text("Result := VarToStrDef(Null, 'none') + VarToStrDef(7, 'none');"), "none7");
}

} // namespace
