// The engine's host API: compiling, compile errors, hooks with by-reference cells,
// run-time errors, host classes and object ownership, libraries.

#include "ScriptTestHost.h"
#include "script/Library.h"
#include "script/Vm.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

using scr::Arg;
using scr::Value;

namespace {

// A script template with CRLF line endings: the specifier list sits in a brace comment, and each
// of the three hook procedures is wrapped in its own braces, so the text holds no live routine.
const char *baseTemplate =
    "{ Available specifiers:\r\n\r\n  TVTMessage = record\r\n    ID: SmallInt;\r\n    LastIn: TDateTime;\r\n"
    "    Text: string;\r\n  end;\r\n\r\n  Task: TCustomTask;\r\n}\r\n\r\n{procedure InitScript;\r\nbegin\r\n\r\nend;}\r\n\r\n"
    "{procedure OnStart;\r\nbegin\r\n\r\nend;}\r\n\r\n"
    "{procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\nbegin\r\n\r\nend;}\r\n\r\n";

// The hook skeletons of the templates (commented as in the templates).
const char *skeletons[] = {
    "{procedure BeforeSendMessage(var SendMsgId: Integer; var SendMsg: string; var SkipSending: Boolean);\r\nbegin\r\n\r\nend;}\r\n\r\n",
    "{procedure AfterReceiveMessage(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\nbegin\r\n\r\nend;}\r\n\r\n",
    "{procedure AfterMessageReplyReceived(Msg: string);\r\nbegin\r\n\r\nend;}\r\n\r\n",
    "{procedure AfterDataRequestReceived(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\nbegin\r\n\r\nend;}\r\n\r\n",
    "{procedure AfterOpenFile(FileName: string; var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\nbegin\r\n\r\nend;}\r\n\r\n",
    "{procedure BeforeSaveFile(MsgId: Integer; Msg: string; var FileName: string);\r\nbegin\r\n\r\nend;}\r\n\r\n",
    "//procedure EditMessageID(var MsgId: Integer);\r\n//begin\r\n\r\n//end;\r\n\r\n"
    "//procedure ValidateMessage(Msg: string; var Valid: Boolean);\r\n//begin\r\n\r\n//end;\r\n\r\n"
    "//procedure EditMessage(var Msg: string);\r\n//begin\r\n\r\n//end;\r\n",
};

// Turns template text into live code by stripping the comment wrappers. The brace after a
// routine's end goes, "{procedure" loses its brace, and every "//" is dropped wherever it occurs.
// A brace comment that does not open with "procedure", such as the specifier list, is left alone.
QString uncomment(QString t)
{
  // Each brace-wrapped skeleton opens with exactly "{procedure", so removing the brace leaves the
  // declaration intact.
  t.replace("{procedure", "procedure");
  t.replace("end;}", "end;");
  // Only the last skeleton is line-commented; removing "//" turns its three routines into code.
  t.replace("//", "");
  return t;
}

// Empty text, a bare brace comment, the base template alone, and the base template with each
// skeleton appended must all compile to zero routines, because every routine in them is still
// commented out.
TEST(ScripterTemplates, EveryTemplateCompilesWithoutRoutines)
{
  // QString() and "{ }" are the empty and comment-only edge cases.
  QStringList texts = {QString(), "{ }", baseTemplate};
  for (const char *s : skeletons)
    texts.append(QString(baseTemplate) + s);
  for (const QString &t : texts) {
    scr::Scripter s;
    s.setSourceText(t);
    // Streaming the text into the assertion shows which template broke.
    ASSERT_NO_THROW(s.compile()) << t.toStdString();
    EXPECT_TRUE(s.compiled());
    EXPECT_EQ(s.routineCount(), 0);
  }
}

// All skeletons uncommented into one source must compile together, and routineNames must list them
// in declaration order. That order is the base template's three routines first, then the skeletons
// in array order.
TEST(ScripterTemplates, EverySkeletonCompilesUncommented)
{
  // The specifier list is rewrapped in (* *) so that it stays a comment after the base template's
  // brace-wrapped routines are opened.
  QString all = uncomment(baseTemplate);
  // the record and object list of the base template stay a comment
  all.replace("{ Available specifiers:", "(* Available specifiers:").replace("  Task: TCustomTask;\r\n}", "  Task: TCustomTask;\r\n*)");
  for (const char *sk : skeletons)
    all += uncomment(sk);
  scr::Scripter s;
  s.setSourceText(all);
  ASSERT_NO_THROW(s.compile());
  // Twelve names: the last skeleton contributes three routines (EditMessageID, ValidateMessage,
  // EditMessage), each of the others one.
  EXPECT_EQ(s.routineNames(),
            QStringList({"InitScript", "OnStart", "AfterMessageIn", "BeforeSendMessage", "AfterReceiveMessage",
                         "AfterMessageReplyReceived", "AfterDataRequestReceived", "AfterOpenFile", "BeforeSaveFile",
                         "EditMessageID", "ValidateMessage", "EditMessage"}));
}

// Every hook signature: the host passes cells, the script changes them, the host reads back.
struct HookCase {
  // Script text; it may also declare helper routines the hook calls, such as UpperCaseX.
  const char *source;
  // The routine to call. It is looked up both as written and lowercased.
  const char *name;
  // Example: 7 (binary 111) passes all three arguments by reference; 14 (binary 1110) passes
  // FileName, argument 0, by value and the other three by reference.
  int refs;      // bit i: argument i by reference
  const char *expected;  // the arguments after the call, joined by '|'
};

// Each case starts from fixed cells. For AfterMessageIn, 7|hi|True becomes 8|hi!|False.
// ValidateMessage (refs 2) assigns its by-value Msg, yet the cell stays "hi". In the AnsiString
// case, 'hi' + #233 has length 3. AfterMessageReplyReceived (refs 0) changes nothing. The function
// form of AfterMessageIn still writes its by-reference cells.
const HookCase hooks[] = {
    {"procedure InitScript; begin end;", "InitScript", 0, ""},
    {"procedure OnStart; begin end;", "OnStart", 0, ""},
    {"procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
     "begin MsgId := MsgId + 1; Msg := Msg + '!'; Valid := False; end;",
     "AfterMessageIn", 7, "8|hi!|False"},
    {"procedure ValidateMessage(Msg: string; var Valid: Boolean); begin Valid := Msg = 'ok'; Msg := 'changed'; end;",
     "ValidateMessage", 2, "hi|False"},
    {"procedure EditMessageID(var MsgId: Integer); begin MsgId := 42; end;", "EditMessageID", 1, "42"},
    {"procedure EditMessage(var Msg: string); begin Msg := UpperCaseX(Msg); end;\n"
     "function UpperCaseX(s: string): string; var i: Integer; begin Result := s; for i := 1 to Length(s) do if s[i] in ['a'..'z'] then Result[i] := Chr(Ord(s[i]) - 32); end;",
     "EditMessage", 1, "HI"},
    {"procedure BeforeSendMessage(var SendMsgId: Integer; var SendMsg: string; var SkipSending: Boolean);\n"
     "begin SkipSending := SendMsgId = 7; SendMsg := ''; end;",
     "BeforeSendMessage", 7, "7||True"},
    {"procedure AfterReceiveMessage(var MsgId: Integer; var Msg: string; var Valid: Boolean); begin Msg := IntToStr(MsgId); end;",
     "AfterReceiveMessage", 7, "7|7|True"},
    {"procedure AfterReceiveAnsiMessage(var MsgId: Integer; var Msg: AnsiString; var Valid: Boolean);\n"
     "begin Msg := Msg + #233; MsgId := Length(Msg); end;",
     "AfterReceiveAnsiMessage", 7, "3|hi\u00e9|True"},
    {"procedure BeforeSendAnsiMessage(var MsgId: Integer; var Msg: AnsiString; var Skip: Boolean); begin Skip := not Skip; end;",
     "BeforeSendAnsiMessage", 7, "7|hi|False"},
    {"procedure AfterMessageReplyReceived(Msg: string); begin Msg := 'x'; end;", "AfterMessageReplyReceived", 0, "hi"},
    {"procedure AfterDataRequestReceived(var MsgId: Integer; var Msg: string; var Valid: Boolean); begin Valid := Msg <> 'hi'; end;",
     "AfterDataRequestReceived", 7, "7|hi|False"},
    {"procedure AfterOpenFile(FileName: string; var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
     "begin Msg := FileName + ':' + Msg; MsgId := 0; end;",
     "AfterOpenFile", 14, "f.txt|0|f.txt:hi|True"},
    {"procedure BeforeSaveFile(MsgId: Integer; Msg: string; var FileName: string); begin FileName := Msg + IntToStr(MsgId) + '.txt'; end;",
     "BeforeSaveFile", 4, "7|hi|hi7.txt"},
    {"function AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean): Boolean; begin MsgId := 1; Result := True; end;",
     "AfterMessageIn", 7, "1|hi|True"},
};

// Parameterized fixture: one test instance per HookCase.
class HookTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookTest, ByReferenceCellsRoundTrip)
{
  const HookCase &c = GetParam();
  ScriptTestHost h;
  h.s.setSourceText(c.source);
  // Passing the lowercased name asserts that routine lookup ignores case.
  ASSERT_TRUE(h.s.hasRoutine(QString(c.name).toLower()));
  scr::Routine r = h.s.findRoutine(c.name);
  std::vector<Value> cells;
  // Starting cells are chosen by hook name because the signatures differ. Any remaining
  // three-parameter hook gets (7, 'hi', True). InitScript and OnStart get no cells.
  QString name = c.name;
  if (name == "AfterOpenFile")
    cells = {Value("f.txt"), Value(7), Value("hi"), Value(true)};
  else if (name == "BeforeSaveFile")
    cells = {Value(7), Value("hi"), Value("")};
  else if (name == "ValidateMessage")
    cells = {Value("hi"), Value(true)};
  else if (name == "EditMessageID")
    cells = {Value(7)};
  else if (name == "EditMessage" || name == "AfterMessageReplyReceived")
    cells = {Value("hi")};
  else if (r.paramCount() == 3)
    cells = {Value(7), Value("hi"), Value(true)};
  // Bit i of refs decides whether cells[i] is passed by reference, which lets the script write
  // into it, or as a plain value.
  std::vector<Arg> args;
  for (size_t i = 0; i < cells.size(); ++i)
    args.push_back(((c.refs >> i) & 1) ? Arg::byRef(cells[i]) : Arg(cells[i]));
  ASSERT_NO_THROW(h.s.call(r, args));
  QStringList got;
  // Cells are read back after the call. Joining them with '|' makes an emptied string show, as in
  // "7||True".
  for (const Value &v : cells)
    got.append(v.toString());
  EXPECT_EQ(got.join('|').toStdString(), std::string(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Hooks, HookTest, ::testing::ValuesIn(hooks));

// A by-reference cell is converted to the parameter's type. The string "41" arrives as Integer 41
// and comes back as Integer 42. The string "café" comes back as an AnsiString holding é as the
// single byte 0xE9.
TEST(ScripterHooks, CellTakesTheParameterType)
{
  ScriptTestHost h;
  h.s.setSourceText("procedure H(var MsgId: Integer; var Msg: AnsiString); begin MsgId := MsgId + 1; end;");
  Value id("41"), msg("caf\u00e9");
  h.s.executeMethod("H", {Arg::byRef(id), Arg::byRef(msg)});
  EXPECT_EQ(id.kind(), scr::Kind::Integer);
  EXPECT_EQ(id.toInt(), 42);
  EXPECT_EQ(msg.kind(), scr::Kind::AnsiString);
  EXPECT_EQ(msg.toAnsi(), QByteArray("caf\xe9"));
}

// A by-value argument is a copy: the script's S := S + '!' reaches the result "x!2" but leaves the
// host's s as "x". The lowercase "f" still finds F.
TEST(ScripterHooks, ValueArgumentsAreCopiesAndFunctionsReturn)
{
  ScriptTestHost h;
  h.s.setSourceText("function F(S: string; N: Integer): string; begin S := S + '!'; Result := S + IntToStr(N); end;");
  Value s("x");
  Value r = h.s.executeMethod("f", {Arg(s), Arg(2)});
  EXPECT_EQ(r.toString(), "x!2");
  EXPECT_EQ(s.toString(), "x");
}

// Calling a one-parameter routine with no arguments must raise a RuntimeError whose message names
// the routine.
TEST(ScripterHooks, ArgumentCountMismatchNamesTheRoutine)
{
  ScriptTestHost h;
  h.s.setSourceText("procedure EditMessage(var Msg: string); begin end;");
  try {
    h.s.executeMethod("EditMessage", {});
    // Reached only if executeMethod did not throw.
    FAIL();
  } catch (const scr::RuntimeError &e) {
    EXPECT_TRUE(e.message.contains("EditMessage")) << e.what();
  }
}

// Count, two levels down, increments EditMessage's local n, and the recursive Depth reads it.
// Trace: n = 0; Add('a') gives Msg 'xa' and n = 1; Add('b') gives 'xab' and n = 2; Depth(3)
// recurses to k = 0 and returns 2, so Msg ends as "xab2".
TEST(ScripterHooks, NestedRoutinesReachTheEnclosingLocals)
{
  ScriptTestHost h;
  h.s.setSourceText("procedure EditMessage(var Msg: string);\n"
                    "var n: Integer;\n"
                    "  procedure Add(const s: string);\n"
                    "    procedure Count; begin n := n + 1; end;\n"
                    "  begin Msg := Msg + s; Count; end;\n"
                    "  function Depth(k: Integer): Integer; begin if k = 0 then Result := n else Result := Depth(k - 1); end;\n"
                    "begin n := 0; Add('a'); Add('b'); Msg := Msg + IntToStr(Depth(3)); end;");
  Value msg("x");
  h.s.executeMethod("EditMessage", {Arg::byRef(msg)});
  EXPECT_EQ(msg.toString(), "xab2");
}

TEST(ScripterHooks, DeeplyNestedRoutinesReachEveryEnclosingLevel)
{
  // L1 .. L6 nest inside each other; the innermost reads a local of every level and
  // writes the outermost one; siblings at each level call the chain through their links
  const int depth = 6;
  // Level 0 is EditMessage with local a0.
  QString src = QStringLiteral("procedure EditMessage(var Msg: string);\nvar a0: Integer;\n");
  // Headers of L1 to L5, each with local a<k>. Each header is followed directly by the next
  // level's declaration, so L<k+1> nests inside L<k>.
  for (int k = 1; k < depth; ++k)
    src += QStringLiteral("procedure L%1; var a%1: Integer;\n").arg(k);
  // Builds "a0 + a1 + a2 + a3 + a4 + a5" for the innermost level to evaluate.
  QString sum = QStringLiteral("a0");
  for (int k = 1; k < depth; ++k)
    sum += QStringLiteral(" + a%1").arg(k);
  // L6, the innermost, appends the sum of every level's local and then raises the outermost a0 by
  // 100.
  src += QStringLiteral("procedure L%1; begin Msg := Msg + IntToStr(%2) + ';'; a0 := a0 + 100; end;\n")
             .arg(depth)
             .arg(sum);
  // Closes the levels from the innermost outward. Inside L<k>, sibling S<k> multiplies a<k> by 10
  // and calls L<k+1> through the enclosing links. L<k>'s own body then sets a<k> := k, calls
  // L<k+1>, and calls S<k>.
  for (int k = depth - 1; k >= 1; --k)
    src += QStringLiteral("procedure S%1; begin a%1 := a%1 * 10; L%2; end;\n"
                          "begin a%1 := %1; L%2; S%1; end;\n")
               .arg(k)
               .arg(k + 1);
  // EditMessage's body starts the chain and finally appends a0.
  src += QStringLiteral("begin a0 := 0; L1; Msg := Msg + IntToStr(a0); end;");
  ScriptTestHost h;
  h.s.setSourceText(src);
  Value msg("x");
  h.s.executeMethod("EditMessage", {Arg::byRef(msg)});
  // each S multiplies its level's local before calling the chain again: 2^5 runs of L6
  QString expected = QStringLiteral("x");
  // A reference model of the generated script that computes the expected text.
  int a0 = 0;
  // run(k) mirrors L<k>: set a[k] = k, run the deeper level, multiply a[k] by 10, and run it
  // again.
  std::function<void(int, QList<int> &)> run = [&](int k, QList<int> &a) {
    // Level depth is L6. The first visit sees a0 = 0 and a1 to a5 = 1 to 5, which appends "15;",
    // then adds 100 to a0.
    if (k == depth) {
      int s = a0;
      for (int i = 1; i < depth; ++i)
        s += a[i];
      expected += QString::number(s) + ';';
      a0 += 100;
      return;
    }
    a[k] = k;
    run(k + 1, a);
    a[k] *= 10;
    run(k + 1, a);
  };
  // Index 0 is unused; a0 is kept apart because L6 writes it.
  QList<int> a(depth, 0);
  run(1, a);
  // L6 runs 2^5 = 32 times, so the final a0 is 3200.
  expected += QString::number(a0);
  EXPECT_EQ(msg.toString(), expected);
}

// A routine nested in EditMessage is never listed as a hook, even one named InitScript, yet the
// enclosing body can still call it and gets "inner".
TEST(ScripterHooks, NestedRoutinesAreNoHooks)
{
  ScriptTestHost h;
  h.s.setSourceText("procedure EditMessage(var Msg: string);\n  function InitScript: string; begin Result := 'inner'; end;\nbegin Msg := InitScript; end;");
  EXPECT_FALSE(h.s.hasRoutine("InitScript"));
  EXPECT_EQ(h.s.routineNames(), QStringList{"EditMessage"});
  Value msg("x");
  h.s.executeMethod("EditMessage", {Arg::byRef(msg)});
  EXPECT_EQ(msg.toString(), "inner");
}

// With no source, hasRoutine is false and calling a missing routine returns an empty Value instead
// of throwing. compiled() then stays false. Once source is set, executeMethod compiles it even
// when the requested routine is absent.
TEST(ScripterHooks, EmptySourceRunsNothing)
{
  scr::Scripter s;
  EXPECT_FALSE(s.hasRoutine("InitScript"));
  EXPECT_TRUE(s.executeMethod("InitScript").isEmpty());
  EXPECT_FALSE(s.compiled());
  s.setSourceText("procedure A; begin end;");
  EXPECT_TRUE(s.executeMethod("Missing").isEmpty());
  EXPECT_TRUE(s.compiled());
}

// --- compile errors ------------------------------------------------------------------

struct ErrorCase {
  // Script text to compile.
  const char *source;
  // Expected message; an empty message means the source must compile.
  const char *message;
  int row, col;
};

// Columns point at the token at fault. In "  Print('abc);" column 9 is the opening quote. In "
// Print(1, 2);" column 12 is the extra argument 2. In "  P(5);" column 5 is the literal passed to
// a var parameter.
const ErrorCase errors[] = {
    {"procedure P;\nbegin\n  X := 1;\nend;", "Undeclared identifier: 'X'", 3, 3},
    {"procedure P;\nvar i: Integer;\nbegin\n  i := 1\n  i := 2;\nend;", "';' expected but identifier 'i' found", 5, 3},
    {"procedure P;\nbegin\n  Print('abc);\nend;", "Unterminated string", 3, 9},
    {"procedure P;\nvar s: TStringListX;\nbegin end;", "Undeclared identifier: 'TStringListX'", 2, 8},
    {"procedure P;\nbegin\n  VTConfigName := 'x';\nend;", "Cannot assign to a read-only property", 3, 3},
    {"procedure P;\nbegin\n  Pad();\nend;", "Not enough actual parameters", 3, 3},
    {"procedure P;\nbegin\n  Print(1, 2);\nend;", "Too many actual parameters", 3, 12},
    {"procedure P(var x: Integer); begin end;\nprocedure Q;\nbegin\n  P(5);\nend;", "Variable required", 4, 5},
    {"procedure P; begin end;\nprocedure P; begin end;", "Identifier redeclared: 'P'", 2, 11},
    {"uses Nowhere;", "Unit 'Nowhere' not found", 1, 6},
    {"procedure P;\nbegin\n  Break;\nend;", "BREAK or CONTINUE outside of loop", 3, 3},
    {"procedure P;\nvar e: Exception;\nbegin\n  e.Nothing;\nend;", "Undeclared identifier: 'Nothing'", 4, 5},
    // Only the host's records take a Free that does nothing; a script's own record has none.
    {"type R = record A: Integer; end;\nprocedure P;\nvar r: R;\nbegin\n  r.Free;\nend;", "Undeclared identifier: 'Free'", 5, 5},
    {"procedure P;\nbegin\n  if 1 = 'a' then ;\nend;", "", 0, 0},
    {"procedure P;\nbegin\n", "'END' expected but end of file found", 3, 1},
    {"type TC = class end;", "Class declarations are not supported in scripts", 1, 11},
    {"procedure P;\nbegin\n  goto x;\nend;", "'goto' is not supported", 3, 3},
    {"unit U;\ninterface\nprocedure Later;\nimplementation\nend.", "Unsatisfied forward or external declaration: 'Later'", 3, 11},
    {"procedure A; forward;\nprocedure B; begin A; end;", "Unsatisfied forward or external declaration: 'A'", 1, 11},
};

// Fixture shared by the errors, constantsThatDoNotFit and leavingFinally tables.
class CompileErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CompileErrorTest, MessageRowAndColumn)
{
  const ErrorCase &c = GetParam();
  ScriptTestHost h;
  // A getter-only global property, so the read-only assignment case has something to fail on.
  h.s.defineProperty("VTConfigName", "string", [](scr::CallContext &ctx) { ctx.setResult(QString("cfg")); });
  h.s.setSourceText(c.source);
  QString msg;
  int row = -1, col = -1;
  // The handler records message, row and column. Setting show to false makes compile throw
  // SilentAbort instead of CompileError.
  h.s.onCompileError = [&](QString &m, int r, int cl, bool &show) {
    msg = m;
    row = r;
    col = cl;
    show = false;
  };
  // The empty-message case must compile and has nothing further to check.
  if (!*c.message) {
    // a comparison a variant engine converts at run time compiles
    EXPECT_NO_THROW(h.s.compile());
    return;
  }
  // A failed compile must leave compiled() false.
  EXPECT_THROW(h.s.compile(), scr::SilentAbort);
  EXPECT_FALSE(h.s.compiled());
  EXPECT_EQ(msg.toStdString(), std::string(c.message));
  EXPECT_EQ(row, c.row);
  EXPECT_EQ(col, c.col);
}

INSTANTIATE_TEST_SUITE_P(Errors, CompileErrorTest, ::testing::ValuesIn(errors));

// A constant that does not fit where it is used is an error at that constant, never an
// engine exception out of compile().
const ErrorCase constantsThatDoNotFit[] = {
    {"type T = 1..1E19;", "Invalid floating point operation", 1, 13},
    {"type T = -1E19..0;", "Invalid floating point operation", 1, 10},
    {"var a: array[0..1E19] of Integer;", "Invalid floating point operation", 1, 17},
    {"var a: array[1E19..2] of Integer;", "Invalid floating point operation", 1, 14},
    {"const Big = 1E19;\ntype T = 0..Big;", "Invalid floating point operation", 2, 13},
    {"procedure P;\ntype T = 1..1E300;\nbegin end;", "Invalid floating point operation", 2, 13},
    {"type T = 0..'abc';", "Could not convert variant of type (String) into type (Integer)", 1, 13},
    {"var a: array[Low(Int64)..High(Int64)] of Byte;", "Invalid array bounds", 1, 14},
    {"var x: Integer = 1E19;", "Invalid floating point operation", 1, 18},
    {"procedure P(x: Integer = 1E19); begin end;", "Invalid floating point operation", 1, 26},
    {"const C = 'a'#99999999999999999999;", "Invalid character constant", 1, 11},
    {"const C = #$FFFFFFFFFFFFFFFFFFFF;", "Invalid character constant", 1, 11},
};

// The same fixture runs this second table.
INSTANTIATE_TEST_SUITE_P(ConstantsThatDoNotFit, CompileErrorTest, ::testing::ValuesIn(constantsThatDoNotFit));

// Leaving a finally block would drop the exception it runs for: refused where it is written.
const ErrorCase leavingFinally[] = {
    {"procedure P;\nbegin\n  try\n  finally\n    Exit;\n  end;\nend;", "Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause", 5, 5},
    {"function F: Integer;\nbegin\n  try\n  finally\n    if True then Exit(1);\n  end;\nend;",
     "Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause", 5, 18},
    {"procedure P;\nvar i: Integer;\nbegin\n  for i := 1 to 2 do\n    try\n    finally\n      Break;\n    end;\nend;",
     "Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause", 7, 7},
    {"procedure P;\nbegin\n  while True do try finally\n    begin if False then ; Continue; end;\n  end;\nend;",
     "Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause", 4, 27},
    {"procedure P;\nbegin\n  try\n  finally\n    try Print(1); except Exit; end;\n  end;\nend;",
     "Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause", 5, 26},
    {"procedure P;\nbegin\n  repeat\n    try\n    finally\n      while True do try finally Break; end;\n    end;\n  until True;\nend;",
     "Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause", 6, 33},
};

INSTANTIATE_TEST_SUITE_P(LeavingFinally, CompileErrorTest, ::testing::ValuesIn(leavingFinally));

// Loops and routines inside a finally block are left as usual.
TEST(ScripterCompile, JumpsWithinAFinallyBlockCompile)
{
  // Jumps whose target lies inside the finally block are allowed: a loop wholly inside it, and P's
  // Exit, which leaves only P. Trace: i = 1 prints 1 and continues into the finally, which prints
  // 10 (j = 2 continues, j = 3 breaks) and then p. i = 2 prints 2 and breaks through the same
  // finally, and 'end' follows.
  ScriptTestHost h;
  EXPECT_EQ(h.run("procedure P; begin Print('p'); Exit; end;\n"
                  "var i, j: Integer;\n"
                  "begin for i := 1 to 2 do try Print(i); if i = 1 then Continue; Break; finally\n"
                  " for j := 1 to 5 do begin if j = 2 then Continue; if j = 3 then Break; Print(j * 10); end; P; end;"
                  " Print('end'); end."),
            "1\n10\np\n2\n10\np\nend\n");
}

// With show left true, compile throws CompileError. Its message gets ".\r\nSource position:
// row,col" appended, and row and col are filled in.
TEST(ScripterCompile, ShownErrorThrowsWithSourcePosition)
{
  scr::Scripter s;
  s.setSourceText("procedure P;\nbegin\n  Y := 2;\nend;");
  bool called = false;
  s.onCompileError = [&](QString &, int, int, bool &show) { called = show; };
  try {
    s.compile();
    FAIL();
  } catch (const scr::CompileError &e) {
    EXPECT_TRUE(called);
    EXPECT_EQ(e.message, "Undeclared identifier: 'Y'.\r\nSource position: 3,3");
    EXPECT_EQ(e.row, 3);
    EXPECT_EQ(e.col, 3);
  }
  EXPECT_FALSE(s.compiled());
}

// Expression, statement and unary nesting tens of thousands deep (100000 parentheses, 5000 nested
// ifs, 100000 nots) must each end as a CompileError.
TEST(ScripterCompile, AbsurdNestingIsACompileError)
{
  scr::Scripter s;
  s.setSourceText("var x: Integer; begin x := " + QString(100000, '(') + "1" + QString(100000, ')') + "; end.");
  EXPECT_THROW(s.compile(), scr::CompileError);
  s.setSourceText("procedure P; begin " + QString("if True then ").repeated(5000) + "; end;");
  EXPECT_THROW(s.compile(), scr::CompileError);
  s.setSourceText("procedure P; begin " + QString("not ").repeated(100000) + "; end;");
  EXPECT_THROW(s.compile(), scr::CompileError);
}

// Whatever the handler writes into the message arrives in the exception's text field.
TEST(ScripterCompile, HandlerMayRewriteTheMessage)
{
  scr::Scripter s;
  s.setSourceText("begin x end.");
  s.onCompileError = [](QString &m, int, int, bool &) { m = "custom"; };
  try {
    s.compile();
    FAIL();
  } catch (const scr::CompileError &e) {
    EXPECT_EQ(e.text, "custom");
  }
}

// --- run-time errors -------------------------------------------------------------------

struct RuntimeCase {
  // Source must declare a procedure Run, which the test calls with no arguments.
  const char *source;
  const char *message;
  int row, col;
};

// Positions point at the failing expression. "  Print(a[2]);" gives column 9 for a, and "  i := 10
// div i;" gives column 11 for div. Recursion without end reports Stack overflow at the recursive
// call. Passing a literal where a host routine needs a variable is refused at the call.
const RuntimeCase runtimeErrors[] = {
    {"procedure Run;\nvar s: string;\nbegin\n  s := 'ab';\n  s[3] := 'x';\nend;", "String index out of range (3)", 5, 3},
    {"procedure Run;\nvar a: array of Integer;\nbegin\n  SetLength(a, 2);\n  Print(a[2]);\nend;", "Array index out of bounds (2)", 5, 9},
    {"procedure Run;\nvar e: Exception;\nbegin\n  Print(e.Message);\nend;", "Access violation: 'Message' called on a nil object", 4, 11},
    {"procedure Run;\nvar i: Integer;\nbegin\n  i := 0;\n  i := 10 div i;\nend;", "Division by zero", 5, 11},
    {"procedure Run;\nbegin\n  raise Exception.Create('own');\nend;", "own", 3, 3},
    {"procedure Run;\nbegin\n  Fail('host');\nend;", "host", 3, 3},
    {"procedure Run;\nvar i: Integer;\nbegin\n  i := 'abc';\nend;", "Could not convert variant of type (String) into type (Integer)", 4, 3},
    {"procedure Deep(n: Integer);\nbegin\n  Deep(n + 1);\nend;\nprocedure Run;\nbegin\n  Deep(0);\nend;", "Stack overflow", 3, 3},
    {"procedure Run;\nvar e: Exception;\nbegin\n  e := Exception.Create('x');\n  e.Free;\n  Print(e.Message);\nend;",
     "Access violation: 'Message' called on a freed object", 6, 11},
    {"procedure Run;\nvar s: string;\nbegin\n  s := 'a';\n  GetNext('literal', ',');\nend;", "Method expects argument 0 as variable reference", 5, 3},
};

class RuntimeErrorTest : public ::testing::TestWithParam<RuntimeCase> {};

TEST_P(RuntimeErrorTest, MessageRowAndColumn)
{
  const RuntimeCase &c = GetParam();
  ScriptTestHost h;
  h.s.setSourceText(c.source);
  try {
    // Expected to throw; falling through fails the test.
    h.s.executeMethod("Run");
    FAIL() << "no error";
  } catch (const scr::RuntimeError &e) {
    EXPECT_EQ(e.message.toStdString(), std::string(c.message));
    EXPECT_EQ(e.row, c.row);
    EXPECT_EQ(e.col, c.col);
  }
  // the scripter stays usable
  h.s.setSourceText("procedure Ok; begin Print('ok'); end;");
  h.s.executeMethod("Ok");
  EXPECT_TRUE(h.out.endsWith("ok\n"));
}

INSTANTIATE_TEST_SUITE_P(Runtime, RuntimeErrorTest, ::testing::ValuesIn(runtimeErrors));

// An error raised in a unit is prefixed "File library <unit>: " and carries the unit name. Its row
// counts from the unit's first line, so the raise is on row 7.
TEST(ScripterRuntime, UnitNamePrefixesErrors)
{
  ScriptTestHost h;
  h.s.setSourceText("unit MyLib;\ninterface\nprocedure Run;\nimplementation\nprocedure Run;\nbegin\n  raise Exception.Create('bad');\nend;\nend.");
  try {
    h.s.executeMethod("Run");
    FAIL();
  } catch (const scr::RuntimeError &e) {
    EXPECT_EQ(e.message, "File library MyLib: bad");
    EXPECT_EQ(e.unit, "MyLib");
    EXPECT_EQ(e.row, 7);
  }
}

// An exception of class EAbort that nothing catches ends the call as SilentAbort, not
// RuntimeError.
TEST(ScripterRuntime, UncaughtAbortIsSilent)
{
  ScriptTestHost h;
  h.s.defineRoutine("Abort", 0, 0, "", [](scr::CallContext &) { throw scr::ScriptException("Operation aborted", "EAbort"); });
  h.s.setSourceText("procedure Run; begin Abort; end;");
  EXPECT_THROW(h.s.executeMethod("Run"), scr::SilentAbort);
}

// A host routine may call back into the same scripter while a run is in progress. The outer locals
// survive, giving 'a' + 'in+' + 'a' = "ain+a".
TEST(ScripterRuntime, ReentrantCallFromHostRoutine)
{
  ScriptTestHost h;
  h.s.defineRoutine("Nested", 0, 0, "string", [&h](scr::CallContext &c) {
    Value msg("in");
    h.s.executeMethod("Edit", {Arg::byRef(msg)});
    c.setResult(msg);
  });
  h.s.setSourceText("procedure Edit(var Msg: string); begin Msg := Msg + '+'; end;\n"
                    "function Outer: string; var s: string; begin s := 'a'; Result := s + Nested + s; end;");
  EXPECT_EQ(h.s.executeMethod("Outer").toString(), "ain+a");
}

// Recompiling from a host routine does not disturb the routine already running: its local s still
// reads 'before'. The new program holds Other afterwards.
TEST(ScripterRuntime, RecompileDuringCallKeepsTheRunningProgram)
{
  ScriptTestHost h;
  h.s.defineRoutine("Recompile", 0, 0, "", [&h](scr::CallContext &) {
    h.s.setSourceText("procedure Other; begin end;");
    h.s.compile();
  });
  h.s.setSourceText("procedure Run; var s: string; begin s := 'before'; Recompile; Print(s + ' after'); end;");
  h.s.executeMethod("Run");
  EXPECT_EQ(h.out, "before after\n");
  EXPECT_TRUE(h.s.hasRoutine("Other"));
}

// isRunning is true only while a call from the host is in progress.
TEST(ScripterRuntime, IsRunningWhileARoutineRuns)
{
  ScriptTestHost h;
  bool seen = false;
  h.s.defineRoutine("Probe", 0, 0, "", [&](scr::CallContext &) { seen = h.s.isRunning(); });
  h.s.setSourceText("procedure Run; begin Probe; end;");
  EXPECT_FALSE(h.s.isRunning());
  h.s.executeMethod("Run");
  EXPECT_TRUE(seen);
  EXPECT_FALSE(h.s.isRunning());
}

// The callout comes after every CalloutSteps steps (loop iterations and calls, the routine's
// own call among them) of one call from the host, counted from 0 again by the next call; the
// step limit still ends a run at its exact step, with or without a callout.
TEST(ScripterRuntime, CalloutAfterEveryChunkOfStepsAndStepLimit)
{
  constexpr qint64 C = scr::Vm::CalloutSteps;
  // Iterations, step limit and expected callouts for one case; a step limit of -1 means none.
  const struct {
    const char *name;
    bool callout;
    qint64 iterations;   // steps: one more
    qint64 stepLimit;
    QList<qint64> callouts;   // of two calls
    bool limitExceeded;
  } cases[] = {
      {"short", true, C - 2, -1, {}, false},
      {"exactly one chunk", true, C - 1, -1, {0, 0}, false},
      {"three chunks", true, 3 * C + 100, -1, {0, 1, 2, 0, 1, 2}, false},
      {"limit reached", true, C + 9, C + 10, {0, 0}, false},
      {"limit passed", true, C + 10, C + 10, {0, 0}, true},
      {"limit passed in the first chunk", true, 30, 20, {}, true},
      {"limit without callout", false, 20, 20, {}, true},
      {"no limit without callout", false, 3 * C, -1, {}, false},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    ScriptTestHost h;
    QList<qint64> seen;
    if (tc.callout)
      h.s.setCallout([&seen](qint64 count) { seen.append(count); });
    h.s.setStepLimit(tc.stepLimit);
    h.s.setSourceText(QStringLiteral("procedure Run(N: Integer); var I, X: Integer;"
                                     "begin X := 0; for I := 1 to N do X := X + 1; end;"));
    // Each case calls twice, so counts that failed to restart at 0 would show in the second half
    // of the expected list.
    for (int call = 0; call < 2; ++call) {
      if (tc.limitExceeded)
        EXPECT_THROW(h.s.executeMethod("Run", {Arg(qint64(tc.iterations))}), scr::RuntimeError);
      else
        EXPECT_NO_THROW(h.s.executeMethod("Run", {Arg(qint64(tc.iterations))}));
    }
    EXPECT_EQ(seen, tc.callouts);
  }
}

// A handled exception is freed however control leaves its handler, except by "raise;" (and
// "raise E" of the same object), which hands it on; so is the exception a finally block runs
// for when another one leaves the block. A hook that handles exceptions on every call keeps
// no object alive, however often it is called.
TEST(ScripterRuntime, HandledExceptionsAreFreedOnEveryWayOut)
{
  // Every body is run 200 times as function Hook(N), and afterwards no script object may remain
  // live, so an exception object kept per call would show.
  const struct {
    const char *name;
    const char *body;   // of function Hook(N: Integer): Integer
    const char *result; // of each call, or the error it ends with
  } cases[] = {
      {"exit from an on handler", "Result := 0; try FailConvert('x'); except on E: EConvertError do Exit(-1); end; Result := 1;", "-1"},
      {"exit from a bare handler", "Result := 2; try raise Exception.Create('x'); except Exit; end; Result := 1;", "2"},
      {"exit from an else part", "Result := 3; try raise Exception.Create('x'); except on E: EConvertError do ; else Exit; end; Result := 1;", "3"},
      {"break and continue", "Result := 0; while True do begin Inc(Result); try raise Exception.Create('x');"
                             " except on E: Exception do if Result < 3 then Continue else Break; end; end;", "3"},
      {"another exception leaves the handler",
       "try FailConvert('bad'); except on E: Exception do raise Exception.Create('context: ' + E.Message); end;",
       "error: context: bad"},
      {"another exception caught further out", "try try FailConvert('bad'); except on E: Exception do Result := 10 div (N - N); end;"
                                             " except on E: EDivByZero do Result := 4; end;", "4"},
      {"re-raise hands the object on", "try try FailConvert('bad'); except on E: Exception do raise; end;"
                                      " except on E: EConvertError do Result := Length(E.Message); end;", "3"},
      {"raising the handled object hands it on", "try try FailConvert('bad'); except on E: Exception do raise E; end;"
                                                " except on E: EConvertError do Result := 5; end;", "5"},
      {"re-raise out of the hook", "try FailConvert('bad'); except raise; end;", "error: bad"},
      {"exit through a finally inside the handler",
       "Result := 6; try raise Exception.Create('x'); except try Exit; finally Result := 7; end; end;", "7"},
      {"handler of a handler", "try raise Exception.Create('a'); except on E: Exception do try raise Exception.Create('b');"
                               " except on F: Exception do Exit(Length(E.Message + F.Message)); end; end;", "2"},
      {"an exception leaving a finally block replaces the one in flight",
       "try try raise Exception.Create('first'); finally raise EConvertError.Create('second'); end;"
       " except on E: EConvertError do Result := 8; end;", "8"},
      {"a finally block hands its exception on", "try try FailConvert('x'); finally Result := 1; end;"
                                                " except on E: EConvertError do Result := Result + 8; end;", "9"},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    ScriptTestHost h;
    h.s.setSourceText(QStringLiteral("function Hook(N: Integer): Integer; begin %1 end;").arg(tc.body));
    // ASSERT stops at the first mismatching call, so one failure is not repeated 200 times.
    for (int i = 0; i < 200; ++i) {
      std::string got;
      try {
        got = h.s.executeMethod("Hook", {Arg(i)}).toString().toStdString();
      } catch (const scr::RuntimeError &e) {
        got = "error: " + e.message.toStdString();
      }
      ASSERT_EQ(got, tc.result);
    }
    // Checked after all 200 calls of the case.
    EXPECT_EQ(h.s.liveScriptObjects(), 0);
  }
}

// A step limit that fired ends the run: no except block started before takes it, finally
// blocks on the way out get CleanupSteps more steps, and what they raise does not hide it.
// G counts what ran after the limit fired (read by a second routine).
TEST(ScripterRuntime, AFiredStepLimitEndsTheRun)
{
  // The step limit set on each case's scripter.
  constexpr qint64 Limit = 5000;
  // gAtMost and gAtLeast bound G, the count of what ran after the limit fired.
  const struct {
    const char *name;
    const char *body;   // of procedure Run
    qint64 gAtMost, gAtLeast;
  } cases[] = {
      {"except takes nothing", "try while True do ; except G := 1; end; G := 2;", 0, 0},
      {"on Exception takes nothing", "try while True do ; except on E: Exception do for I := 1 to 1000000 do Inc(G); end;", 0, 0},
      {"a handler further out takes nothing",
       "try try while True do ; finally Inc(G); end; except on E: Exception do G := 1000000; end;", 1, 1},
      {"finally runs on an allowance", "try while True do ; finally for I := 1 to 1000000 do Inc(G); end;",
       scr::Vm::CleanupSteps + 1, 1},
      {"the allowance is shared by every finally block",
       "try try while True do ; finally for I := 1 to 1000000 do Inc(G); end; finally for I := 1 to 1000000 do Inc(G); end;",
       scr::Vm::CleanupSteps + 1, 1},
      {"cleanup may handle its own errors",
       "try while True do ; finally try raise Exception.Create('own'); except G := 1; end; G := G + 1; end;", 2, 2},
      {"what cleanup raises does not hide the limit",
       "try try while True do ; finally raise Exception.Create('other'); end; except G := 1000000; end;", 0, 0},
      {"a limit fired inside a handler", "try raise Exception.Create('x'); except on E: Exception do while True do ; end;", 0, 0},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    ScriptTestHost h;
    h.s.setStepLimit(Limit);
    // G is global so its count outlives Run. Count reads G and resets it to 0. Loop returns N
    // after N iterations, which is used to probe the limit.
    h.s.setSourceText(QStringLiteral("var G: Integer;\nprocedure Run; var I: Integer; begin %1 end;\n"
                                     "function Count: Integer; begin Result := G; G := 0; end;\n"
                                     "function Loop(N: Integer): Integer; var I: Integer; begin for I := 1 to N do Inc(Result); end;")
                          .arg(tc.body));
    // Three calls per case: a fired limit must not carry into later calls.
    for (int call = 0; call < 3; ++call) {
      try {
        h.s.executeMethod("Run");
        ADD_FAILURE() << "the run was not ended";
      } catch (const scr::RuntimeError &e) {
        EXPECT_EQ(e.message.toStdString(), "Script step limit exceeded");
      }
      const qint64 g = h.s.executeMethod("Count").toInt64();
      EXPECT_LE(g, tc.gAtMost);
      EXPECT_GE(g, tc.gAtLeast);
      // the next call has the whole limit again, and the limit still holds
      EXPECT_EQ(h.s.executeMethod("Loop", {Arg(int(Limit) - 10)}).toInt64(), Limit - 10);
      EXPECT_THROW(h.s.executeMethod("Loop", {Arg(int(Limit) + 10)}), scr::RuntimeError);
    }
    EXPECT_EQ(h.s.liveScriptObjects(), 0);
  }
}

// --- memory bounds ---------------------------------------------------------------------

// A frame is charged with what its static arrays and records hold, as a stack would hold
// them: deep recursion with a large local array, or one call with a huge one, ends in a
// catchable EStackOverflow with the frames' values within the budget. The cases run on one
// scripter, so a budget not given back would fail the last case.
TEST(ScripterMemory, FramesBeyondTheStackBudgetOverflow)
{
  // held is the number of values one frame holds: 20000 for the large array, 100 * 100 * 1000 =
  // 10,000,000 for the huge one, and two arrays of 10000 strings for the record.
  const struct {
    const char *name;
    const char *locals;
    const char *write;
    int depth;
    qint64 held;   // values a frame holds at least
    bool overflows;
  } cases[] = {
      {"deep recursion with a large local array", "A: array[0..19999] of Integer;", "A[N] := N;", 900, 20000, true},
      {"one call with a huge local array", "A: array[0..99, 0..99, 0..999] of Integer;", "A[0, 0, N] := N;", 1,
       100 * 100 * 1000, true},
      {"deep recursion with a record holding arrays", "R: record X, Y: array[0..9999] of string; end;", "R.X[N] := 'x';",
       900, 20000, true},
      {"moderate locals run", "A: array[0..999] of Integer; S: string;", "A[N] := N; S := 'x';", 300, 1000, false},
  };
  // One scripter for every case, so a stack budget not given back would break the later cases.
  ScriptTestHost h;
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    // Deep records each depth it enters in Reached and recurses up to the case's depth. Run
    // catches EStackOverflow and returns the exception's ClassName, or 'done' otherwise.
    h.s.setSourceText(QStringLiteral("var Reached: Integer;\n"
                                     "procedure Deep(N: Integer); var %1 begin Reached := N; %2 if N < %3 then Deep(N + 1); end;\n"
                                     "function Run: string; begin Result := 'done'; try Deep(1); except on E: EStackOverflow do"
                                     " Result := E.ClassName; end; end;\n"
                                     "function Depth: Integer; begin Result := Reached; end;")
                          .arg(tc.locals, tc.write)
                          .arg(tc.depth));
    EXPECT_EQ(h.s.executeMethod("Run").toString().toStdString(), tc.overflows ? "EStackOverflow" : "done");
    const qint64 reached = h.s.executeMethod("Depth").toInt64();
    // When the run overflows, the frames entered times the values each holds must stay within
    // MaxFrameValues. The moderate case must reach its full depth of 300.
    if (tc.overflows)
      EXPECT_LE(reached * tc.held, scr::Vm::MaxFrameValues);
    else
      EXPECT_EQ(reached, tc.depth);
  }
}

// Arrays of the whole process count against one budget: copies beyond it raise a catchable
// EOutOfMemory, and every element is given back when the arrays go.
TEST(ScripterMemory, ArraysBeyondTheBudgetRaiseACatchableError)
{
  ScriptTestHost h;
  h.s.setSourceText("function Fill(N: Integer): string;\n"
                    "var D: array of array[0..99999] of Integer; I: Integer;\n"
                    "begin SetLength(D, N); Result := 'done';\n"
                    "  try for I := 0 to N - 1 do D[I][0] := I; except on E: EOutOfMemory do Result := E.ClassName + ' at ' + IntToStr(I); end;\n"
                    "end;");
  h.s.compile();
  // Elements already charged before the test, the baseline for the later checks.
  const qint64 before = scr::liveArrayElements();
  // 20 arrays of 100000 fit the full budget, and all of them are given back on return.
  EXPECT_EQ(h.s.executeMethod("Fill", {Arg(20)}).toString().toStdString(), "done");
  EXPECT_EQ(scr::liveArrayElements(), before);
  {
    // the rest of the process holds all but a million elements
    scr::ArrayData others;
    // Leaves exactly 1,000,000 elements free for the script. The test expects the failure at I =
    // 9, after nine of the 100000-element arrays.
    others.charge(scr::MaxLiveArrayElements - before - 1000000);
    EXPECT_EQ(h.s.executeMethod("Fill", {Arg(20)}).toString().toStdString(), "EOutOfMemory at 9");
    // The failed call returned every element it held, so one million more fits exactly and the
    // budget is then full.
    others.charge(1000000);   // the script's copies are given back: the budget fits exactly
    EXPECT_THROW(others.charge(1), scr::ScriptException);
  }
  // Leaving the block releases others' charge and restores the baseline.
  EXPECT_EQ(scr::liveArrayElements(), before);
}

// Globals keep their values between calls, so the second Next returns 2. An explicit compile()
// resets them, so Next starts again at 1.
TEST(ScripterRuntime, GlobalsPersistUntilRecompile)
{
  ScriptTestHost h;
  h.s.setSourceText("var N: Integer;\nfunction Next: Integer; begin N := N + 1; Result := N; end;");
  h.s.executeMethod("Next");
  EXPECT_EQ(h.s.executeMethod("Next").toInt(), 2);
  h.s.compile();
  EXPECT_EQ(h.s.executeMethod("Next").toInt(), 1);
}

// --- host classes and ownership ------------------------------------------------------

struct Names {
  // The list a script-created TNames object wraps.
  QStringList items;
};

// Defines TNames on TObject over a heap-allocated Names. Create makes a script-owned object, and
// the destructor deletes the Names when it is freed. Items is the default indexed property, with a
// bounds-checked read. Values looks up "key=value" lines.
scr::ClassType &defineNames(scr::Scripter &s)
{
  scr::ClassType &cls = s.defineClass("TNames", s.findClass("TObject"));
  cls.destructor([](void *p) { delete static_cast<Names *>(p); });
  // newObject attaches the new Names to cls, so liveScriptObjects counts it and Free runs the
  // destructor above.
  cls.constructor("Create", 0, [&cls](scr::CallContext &c) { c.setResult(c.newObject(&cls, new Names)); });
  cls.property("Count", "Integer", [](scr::CallContext &c) { c.setResult(int(c.selfAs<Names>()->items.size())); });
  cls.indexedProperty(
      "Items", "string", 1,
      [](scr::CallContext &c) {
        auto *n = c.selfAs<Names>();
        int i = c.integer(0);
        // Reads outside 0..size-1 raise a script exception with the index, like the script's own
        // list errors.
        if (i < 0 || i >= n->items.size())
          throw scr::ScriptException(QString("List index out of bounds (%1)").arg(i));
        c.setResult(n->items[i]);
      },
      [](scr::CallContext &c) { c.selfAs<Names>()->items[c.integer(0)] = c.string(1); }, true);
  // Every line starting with "key=" sets the result, so the last match wins. With no match the
  // result is never set.
  cls.indexedProperty("Values", "string", 1, [](scr::CallContext &c) {
    for (const QString &l : c.selfAs<Names>()->items)
      if (l.startsWith(c.string(0) + "="))
        c.setResult(l.mid(c.string(0).size() + 1));
  });
  cls.method("Add", 1, "Integer", [](scr::CallContext &c) {
    c.selfAs<Names>()->items.append(c.string(0));
    // Returns the index of the appended item, that is size - 1.
    c.setResult(int(c.selfAs<Names>()->items.size()) - 1);
  });
  // Wraps the same pointer in a fresh Value without newObject. The test after it still counts zero
  // live objects once L is freed.
  cls.method("Self", 0, "TNames", [&cls](scr::CallContext &c) { c.setResult(Value::object(&cls, c.self())); });
  return cls;
}

TEST(ScripterClasses, PropertiesMethodsAndDefaultProperty)
{
  ScriptTestHost h;
  defineNames(h.s);
  // Trace: Add 'a=1' (index 0), Add 'b' (1), L[1] := 'c'. Then Count is 2, L[0] + L.Items[1] is
  // 'a=1c', Values['a'] is '1', and L.Self.Count is 2.
  QString out = h.run("var L: TNames; begin L := TNames.Create; try L.Add('a=1'); L.Add('b'); L[1] := 'c';\n"
                      "Print(L.Count); Print(L[0] + L.Items[1]); Print(L.Values['a']); Print(L.Self.Count); finally L.Free; end; end.");
  EXPECT_EQ(out, "2\na=1c\n1\n2\n");
  EXPECT_EQ(h.s.liveScriptObjects(), 0);
}

TEST(ScripterClasses, ForInOverCountAndDefaultProperty)
{
  ScriptTestHost h;
  defineNames(h.s);
  // for-in walks the object through Count and the default property.
  EXPECT_EQ(h.run("var L: TNames; s: string; begin L := TNames.Create; L.Add('x'); L.Add('y'); for s in L do Print(s); L.Free; end."),
            "x\ny\n");
}

TEST(ScripterClasses, WithObject)
{
  ScriptTestHost h;
  defineNames(h.s);
  EXPECT_EQ(h.run("var L: TNames; begin L := TNames.Create; with L do begin Add('x'); Print(Count); end; L.Free; end."), "1\n");
}

TEST(ScripterClasses, ForgottenObjectsAreFreedAtRecompileAndDestruction)
{
  // Allocated on the heap so the test decides when the host, and with it the scripter, is
  // destroyed.
  auto *h = new ScriptTestHost;
  defineNames(h->s);
  // The first object loses its only reference when L is reassigned, yet both stay live until the
  // scripter frees them.
  h->run("var L: TNames; begin L := TNames.Create; L := TNames.Create; end.");
  EXPECT_EQ(h->s.liveScriptObjects(), 2);
  // Recompiling frees every object the previous program created.
  h->s.compile();
  EXPECT_EQ(h->s.liveScriptObjects(), 0);
  h->run("var L: TNames; begin L := TNames.Create; end.");
  EXPECT_EQ(h->s.liveScriptObjects(), 1);
  delete h;   // frees the object (the sanitizer build checks for leaks)
}

TEST(ScripterClasses, HostOwnedObjectCannotBeFreed)
{
  ScriptTestHost h;
  scr::ClassType &cls = defineNames(h.s);
  Names hostList;
  // An object registered by the host stays owned by the host. The script may call its methods, but
  // its Free fails at run time. The Add before the Free still took effect.
  h.s.addObject("Shared", cls, &hostList);
  h.s.setSourceText("procedure Run; begin Shared.Add('x'); Shared.Free; end;");
  EXPECT_THROW(h.s.executeMethod("Run"), scr::RuntimeError);
  EXPECT_EQ(hostList.items, QStringList{"x"});
}

// A QObject registered with addObject reads as freed once it is deleted, so the next access raises
// a RuntimeError.
TEST(ScripterClasses, DestroyedQObjectReadsAsFreed)
{
  ScriptTestHost h;
  scr::ClassType &cls = h.s.defineClass("TThing");
  cls.property("Name", "string", [](scr::CallContext &c) { c.setResult(c.selfAs<QObject>()->objectName()); });
  auto *obj = new QObject;
  obj->setObjectName("thing");
  h.s.addObject("Thing", cls, obj);
  h.s.setSourceText("function Get: string; begin Result := Thing.Name; end;");
  EXPECT_EQ(h.s.executeMethod("Get").toString(), "thing");
  delete obj;
  EXPECT_THROW(h.s.executeMethod("Get"), scr::RuntimeError);
}

TEST(ScripterClasses, WrongClassIsRefused)
{
  ScriptTestHost h;
  defineNames(h.s);
  // Casting an Exception to TNames fails at run time with "Invalid class typecast".
  h.s.setSourceText("procedure Run; var o: TObject; begin o := Exception.Create('x'); Print(TNames(o).Count); end;");
  try {
    h.s.executeMethod("Run");
    FAIL();
  } catch (const scr::RuntimeError &e) {
    EXPECT_TRUE(e.message.contains("Invalid class typecast")) << e.what();
  }
}

// Host records are copied on assignment: changing b.Major leaves a.Major at 1. An unset string
// field reads as ''.
TEST(ScripterClasses, HostRecordsAreValues)
{
  ScriptTestHost h;
  scr::RecordType &rt = h.s.defineRecord("TVer");
  rt.field("Major", "Cardinal").field("Name", "string");
  // Builds a fresh record per call, with Major taken from the only argument.
  h.s.defineRoutine("MakeVer", 1, 0, "TVer", [&rt](scr::CallContext &c) {
    Value v = Value::record(&rt);
    v.setField("Major", c.arg(0));
    c.setResult(v);
  });
  EXPECT_EQ(h.run("var a, b: TVer; begin a := MakeVer(1); b := MakeVer(1); b.Major := 5; Print(a.Major); Print(b.Major); Print(a.Name = ''); end."),
            "1\n5\nTrue\n");
}

// classNames lists both host classes and built-ins such as Exception. Enum ordinals start at 0, so
// tsBusy prints 1.
TEST(ScripterClasses, ClassNamesAndConstants)
{
  ScriptTestHost h;
  defineNames(h.s);
  h.s.addConstant("clOK", Value(61440));
  h.s.defineEnum("TState", {"tsIdle", "tsBusy"});
  EXPECT_TRUE(h.s.classNames().contains("TNames"));
  EXPECT_TRUE(h.s.classNames().contains("Exception"));
  EXPECT_EQ(h.run("var st: TState; begin st := tsBusy; Print(clOK); Print(Ord(st)); end."), "61440\n1\n");
}

TEST(ScripterClasses, HostEnumBounds)
{
  ScriptTestHost h;
  h.s.defineEnum("TState", {"tsIdle", "tsBusy", "tsDone"});
  // Low and High of a host enum span all three names, giving 0, 2, and 3 loop iterations.
  EXPECT_EQ(h.run("var st: TState; n: Integer; begin Print(Ord(Low(TState))); Print(Ord(High(TState)));"
                  " for st := Low(TState) to High(TState) do Inc(n); Print(n); end."),
            "0\n2\n3\n");
}

TEST(ScripterClasses, ReadOnlyGlobalProperty)
{
  ScriptTestHost h;
  QString cfg = "Flow1";
  // The getter captures cfg by reference and reads it on each access.
  h.s.defineProperty("VTConfigName", "string", [&cfg](scr::CallContext &c) { c.setResult(cfg); });
  EXPECT_EQ(h.run("begin Print(VTConfigName); end."), "Flow1\n");
}

TEST(ScripterClasses, HeaderUsageExample)
{
  scr::Scripter s;
  // GetNext returns the text before the separator and writes the rest back into argument 0. The
  // {0} list and "var S" mark that argument as by reference. With "a,b" and ",", the result is "a"
  // and S becomes "b". Without a separator, the whole text is returned and S is emptied.
  s.defineRoutine("GetNext", 2, 0, "string", [](scr::CallContext &c) {
      QString rest = c.string(0);
      int p = int(rest.indexOf(c.string(1)));
      c.setResult(p < 0 ? rest : rest.left(p));
      c.setArg(0, p < 0 ? QString() : rest.mid(p + 1));
  }, "var S: string; Sep: string", {0});
  scr::ClassType &cls = s.defineClass("TNames", s.findClass("TObject"));
  cls.destructor([](void *p) { delete static_cast<QStringList *>(p); });
  cls.constructor("Create", 0, [&cls](scr::CallContext &c) { c.setResult(c.newObject(&cls, new QStringList)); });
  cls.property("Count", "Integer", [](scr::CallContext &c) { c.setResult(int(c.selfAs<QStringList>()->size())); });
  cls.indexedProperty("Items", "string", 1,
      [](scr::CallContext &c) { c.setResult(c.selfAs<QStringList>()->value(c.integer(0))); },
      [](scr::CallContext &c) { (*c.selfAs<QStringList>())[c.integer(0)] = c.string(1); },
      /*isDefault*/ true);
  // Source given as a list of lines.
  s.setSource({"procedure Run(var Msg: string);", "var L: TNames;",
               "begin L := TNames.Create; try Msg := L.Count; finally L.Free; end; end;"});
  // A String cell that the script assigns an Integer (L.Count) keeps kind String and reads "0".
  scr::Value cell(QString("x"));
  s.executeMethod("Run", {scr::Arg::byRef(cell)});
  EXPECT_EQ(cell.toString(), "0");
  EXPECT_EQ(cell.kind(), scr::Kind::String);
}

// --- libraries -------------------------------------------------------------------------

struct TestLib : scr::Library {
  // Counts init calls across all instances; the test resets it before loading.
  static inline int inits = 0;
  void init(scr::Scripter &s) override
  {
    ++inits;
    // Routines defined here can be called unqualified or through the library's name.
    s.defineRoutine("Twice", 1, 0, "Integer", [](scr::CallContext &c) { c.setResult(c.integer(0) * 2); });
  }
  QString libraryName() const override { return "TestLib"; }
};

TEST(ScripterLibraries, LoadByNameOnceAndUseWithoutQualifier)
{
  // Registers a factory under the library's name, and loadLibrary finds it there.
  scr::registerLibrary("TestLib", [] { return std::make_unique<TestLib>(); });
  ScriptTestHost h;
  TestLib::inits = 0;
  // The name is matched without regard to case. The second load must not init again, so inits
  // stays 1.
  h.s.loadLibrary("testlib");
  h.s.loadLibrary("TESTLIB");
  EXPECT_EQ(TestLib::inits, 1);
  // Twice(21) unqualified and TestLib.Twice(1) qualified give 42 and 2.
  EXPECT_EQ(h.run("begin Print(Twice(21)); Print(TestLib.Twice(1)); end."), "42\n2\n");
}

TEST(ScripterLibraries, UnknownLibrary)
{
  scr::Scripter s;
  try {
    // An unregistered name throws ScriptException with the name quoted.
    s.loadLibrary("NoSuchLib");
    FAIL();
  } catch (const scr::ScriptException &e) {
    EXPECT_EQ(e.message, "Library 'NoSuchLib' not found");
  }
}

TEST(ScripterLibraries, ScriptRoutinesShadowHostRoutines)
{
  ScriptTestHost h;
  // A routine the script declares wins over a host routine of the same name, so IntToStr returns
  // 'mine'.
  EXPECT_EQ(h.run("function IntToStr(i: Integer): string; begin Result := 'mine'; end;\nbegin Print(IntToStr(1)); end."), "mine\n");
}

} // namespace
