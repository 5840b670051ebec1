// Differential test of the script engine against Free Pascal: each snippet runs in our engine
// (Print writes one line) and, when fpc is on the PATH, as part of one Free Pascal program
// compiled in {$mode delphiunicode}; the printed lines must be the same. A snippet whose
// semantics differ on purpose carries the reason and is checked against its static
// expectation instead.

#include "script/Scripter.h"
#include "script/libs/RtlLibraries.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

namespace {

// fpc and its program take seconds on an idle machine; the limit only keeps a hung child
// from stopping the run, so it is generous enough for a heavily loaded one
constexpr int childLimitMs = 300000;

// Each snippet is one program run in both engines. Its source is a complete program whose main
// block is the last top-level begin ... end., and every line it writes through Print is its
// output. The name appears in failure traces. A snippet with differs unset is compiled into the
// Free Pascal run, so it must use only what Free Pascal also accepts.
struct Snippet {
  const char *name;
  const char *source;
  // Set for a snippet that is not compared with Free Pascal: why, and the static
  // expectation. With engineBug the expectation is Free Pascal's output for a fault our
  // engine once had; those run in FormerEngineBugs, which needs no fpc.
  const char *differs = nullptr;
  // This is the whole expected output, with each line including the last ended by a newline,
  // because the tests compare it with the engine's lines joined by newlines plus one more.
  const char *expected = nullptr;
  // Only meaningful together with differs: a snippet with engineBug set runs in FormerEngineBugs
  // and is skipped by DeliberateDifferences.
  bool engineBug = false;
};

// A snippet's index in this table names its unit snipN, tags its marker line in the Free Pascal
// output and keys FpcResult's maps. Entries give name and source. A deliberate difference adds the
// reason and the expected output, and a former engine fault also adds true.
const Snippet snippets[] = {
    // ---- language --------------------------------------------------------------------
    {"comments and directives", "{$R+} // line\n(* block *) { brace }\nbegin Print('a'); {$region x} Print('b') end."},
    {"case-insensitive names", "VAR Abc: integer; BEGIN abc := 3; PRINT(ABC); end."},
    {"integers hex and reals", "begin Print($FF); Print(1.5e3); Print(2.25); Print(-7); end."},
    {"string literals", "begin Print('it''s'); Print('a'#65#$42'b'); Print(Length(#13#10)); end."},
    {"integer arithmetic",
     "begin Print(7 div 2); Print(-7 div 2); Print(-7 mod 3); Print(7 mod -3); Print(2 + 3 * 4); Print((2 + 3) * 4); end."},
    {"div mod signs on variables",
     "var a, b: Integer; x: Int64; begin a := -17; b := 5; Print(a div b); Print(a mod b); b := -5; Print(a div b); Print(a mod b);"
     " a := 17; Print(a div b); Print(a mod b); x := -9000000001; Print(x div 4); Print(x mod 4); end."},
    {"bit operators", "begin Print(6 and 3); Print(6 or 3); Print(6 xor 3); Print(1 shl 4); Print(256 shr 4); Print(not 0); end."},
    {"shifts and not on 32-bit types",
     "var i: Integer; c: Cardinal; b: Byte; x: Int64; begin i := -1; Print(i shr 1); Print(i shl 31); i := 1; Print(i shl 33);"
     " c := 0; Print(not c); b := 0; Print(not b); x := -1; Print(x shr 1); i := -8; Print(i shr 2); end."},
    {"shifts stored back",
     "var i: Integer; c: Cardinal; x: Int64; begin i := 1; i := i shl 31; Print(i); i := -1; i := i shr 4; Print(i);"
     " c := $80000000; c := c shr 31; Print(c); x := 1; x := x shl 40; Print(x); x := x shr 38; Print(x); end."},
    {"real division", "var d: Double; begin d := 7 / 2; Print(d); Print(1 / 4 + 1); end."},
    {"integer overflow wraps",
     "var i: Integer; b: Byte; begin i := 2147483647; i := i + 1; Print(i); b := 255; b := b + 1; Print(b); end."},
    {"overflow in multiplication wraps",
     "var i: Integer; x: Int64; begin i := 65536; i := i * 65536; Print(i); i := 100000; i := i * 100000; Print(i);"
     " x := 9223372036854775807; x := x + 1; Print(x); end."},
    {"int64", "var x: Int64; begin x := 3000000000; x := x * 3; Print(x); end."},
    {"cardinal", "var c: Cardinal; begin c := 4294967295; Print(c); c := c + 1; Print(c); end."},
    {"word smallint shortint",
     "var w: Word; s: SmallInt; t: ShortInt; begin w := 65535; w := w + 1; s := 32767; s := s + 1; t := -128; t := t - 1;"
     " Print(w); Print(s); Print(t); end."},
    {"booleans and short-circuit",
     "function T(x: Boolean): Boolean; begin Print('T'); Result := x; end;\n"
     "begin if False and T(True) then Print('no'); if True or T(True) then Print('yes'); Print(not True); Print(True xor True); end."},
    {"comparisons", "begin Print(1 < 2); Print('abc' < 'abd'); Print('b' > 'abc'); Print(2.5 >= 2); Print(3 <> 3); end."},
    {"string concat with chars", "var s: string; c: Char; begin c := 'x'; s := 'a' + c + 'b'; s := s + c; Print(s); end."},
    {"string index read write", "var s: string; begin s := 'hello'; Print(s[1]); s[1] := 'J'; Print(s); Print(Ord(s[2])); end."},
    {"string copy on write", "var a, b: string; begin a := 'abc'; b := a; b[1] := 'X'; Print(a); Print(b); end."},
    {"copy", "begin Print(Copy('abcdef', 2, 3)); Print(Copy('abc', 0, 2)); Print(Copy('abc', 3, 10)); Print(Copy('abc', 5, 1));"
             " Print(Copy('abcdef', 3)); end."},
    {"copy edges",
     "var s: string; begin s := 'abcdef'; Print(Copy(s, -3, 5)); Print(Copy(s, 2, -1)); Print(Copy(s, 7, 1)); Print(Copy(s, 6, 1));"
     " Print(Copy(s, 1, 0)); Print(Copy('', 1, 3)); Print(Length(Copy(s, 2, 1000))); end."},
    {"pos",
     "begin Print(Pos('c', 'abcabc')); Print(Pos('x', 'abc')); Print(Pos('', 'abc')); Print(Pos('abc', 'ab')); Print(Pos('bc', 'abcbc'));"
     " Print(Pos('a', '')); end."},
    {"delete edges",
     "var s: string; begin s := 'abcdef'; Delete(s, 2, 2); Print(s); s := 'abcdef'; Delete(s, 5, 100); Print(s); s := 'abcdef';"
     " Delete(s, 0, 2); Print(s); s := 'abcdef'; Delete(s, 7, 1); Print(s); s := 'abcdef'; Delete(s, 3, 0); Print(s);"
     " s := 'abcdef'; Delete(s, 3, -1); Print(s); s := 'abcdef'; Delete(s, 1, 6); Print('[' + s + ']'); end."},
    {"insert edges",
     "var s: string; begin s := 'abc'; Insert('XY', s, 2); Print(s); s := 'abc'; Insert('XY', s, 1); Print(s); s := 'abc';"
     " Insert('XY', s, 4); Print(s); s := 'abc'; Insert('XY', s, 10); Print(s); s := 'abc'; Insert('XY', s, 0); Print(s);"
     " s := 'abc'; Insert('XY', s, -5); Print(s); s := ''; Insert('Z', s, 1); Print(s); end."},
    {"ord chr", "begin Print(Ord('A')); Print(Chr(66)); Print(Ord(True)); end."},
    {"inc dec",
     "var i: Integer; c: Char; begin i := 5; Inc(i); Inc(i, 10); Dec(i, 2); Print(i); c := 'a'; Inc(c); Print(c); end."},
    {"if else",
     "var i: Integer; begin i := 3; if i > 5 then Print('big') else if i > 2 then Print('mid') else Print('small'); end."},
    {"case ordinals ranges chars",
     "var i: Integer; c: Char;\nbegin for i := 1 to 6 do case i of 1: Print('one'); 2, 3: Print('two-three'); 4..5: Print('four-five');"
     " else Print('other'); end;\n"
     "c := 'q'; case c of 'a'..'m': Print('low'); 'n'..'z': Print('high'); end; end."},
    {"case strings", "var s: string; begin s := 'b'; case s of 'a': Print(1); 'b': Print(2); end; end.",
     "case over strings is accepted as Delphi scripts use it; Free Pascal 3.2 rejects case over a UnicodeString", "2\n"},
    {"case negative and no match",
     "var i: Integer; begin for i := -2 to 2 do case i of -2, -1: Print('neg'); 0: Print('zero'); end; Print('done'); end."},
    {"for to downto",
     "var i: Integer; s: string; begin for i := 1 to 3 do s := s + IntToStr(i); for i := 3 downto 1 do s := s + IntToStr(i); Print(s);"
     " for i := 5 to 1 do Print('never'); end."},
    {"for char loop", "var c: Char; s: string; begin for c := 'a' to 'e' do s := s + c; Print(s); end."},
    {"for bounds evaluated once", "var i, n: Integer; begin n := 3; for i := 1 to n do n := 10; Print(n); end."},
    {"for in",
     "var c: Char; s: string; a: array of Integer; n, x: Integer; begin for c in 'abc' do s := c + s; Print(s); SetLength(a, 3);"
     " a[0] := 1; a[2] := 5; for x in a do n := n + x; Print(n); for c in '' do Print('never'); end."},
    {"while repeat break continue",
     "var i: Integer; begin i := 0; while True do begin Inc(i); if i = 2 then Continue; if i > 4 then Break; Print(i); end;\n"
     "repeat Dec(i) until i < 3; Print(i); end."},
    {"nested loops break inner",
     "var i, j: Integer; begin for i := 1 to 2 do for j := 1 to 5 do begin if j = 3 then Break; Print(i * 10 + j); end; end."},
    {"procedures functions result",
     "function Sq(x: Integer): Integer; begin Result := x * x; end;\n"
     "function Cube(x: Integer): Integer; begin Cube := x * Sq(x); end;\n"
     "procedure Show(s: string); begin Print('<' + s + '>'); end;\n"
     "begin Show(IntToStr(Cube(3))); end."},
    {"function result reassigned",
     "function F(n: Integer): string; var i: Integer; begin Result := ''; for i := 1 to n do Result := Result + Chr(64 + i);"
     " if n > 2 then Result := Result + '!'; end;\n"
     "function G: Integer; begin Result := 1; Result := Result * 7; end;\nbegin Print(F(3)); Print(F(1)); Print(G); end."},
    {"var out const params",
     "procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end;\n"
     "procedure Get(out x: string); begin x := 'out'; end;\n"
     "function Twice(const s: string): string; begin Result := s + s; end;\n"
     "var x, y: Integer; s: string; begin x := 1; y := 2; Swap(x, y); Print(x); Print(y); Get(s); Print(Twice(s)); end."},
    {"var parameters of records and arrays",
     "type TP = record X: Integer; S: string; end;\n"
     "procedure Bump(var p: TP); begin p.X := p.X + 1; p.S := p.S + '+'; end;\n"
     "procedure Fill(var a: array of Integer); var i: Integer; begin for i := 0 to High(a) do a[i] := i * 3; end;\n"
     "procedure NoChange(p: TP); begin p.X := 100; end;\n"
     "var p: TP; a: array[0..2] of Integer; begin Bump(p); Bump(p); NoChange(p); Print(p.X); Print(p.S); Fill(a); Print(a[2]); end."},
    {"recursion",
     "function Fact(n: Integer): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;\nbegin Print(Fact(20)); end."},
    {"exit",
     "function F(x: Integer): string; begin Result := 'small'; if x < 10 then Exit; Result := 'big'; end;\n"
     "function G(x: Integer): Integer; begin Exit(x * 2); Result := 0; end;\n"
     "begin Print(F(1)); Print(F(20)); Print(G(4)); end."},
    {"default parameters",
     "function Add(a: Integer; b: Integer = 10): Integer; begin Result := a + b; end;\nbegin Print(Add(1)); Print(Add(1, 2)); end."},
    {"forward",
     "procedure B; forward;\nprocedure A; begin Print('A'); B; end;\nprocedure B; begin Print('B'); end;\nbegin A; end."},
    {"nested routines",
     "function Outer(n: Integer): string;\n  function Twice(x: Integer): Integer; begin Result := x * 2; end;\n"
     "  procedure Add(var s: string; x: Integer);\n    function Tag: string; begin Tag := '#'; end;\n"
     "  begin s := s + Tag + IntToStr(Twice(x)); end;\n"
     "  function Fact(k: Integer): Integer; begin if k <= 1 then Result := 1 else Result := k * Fact(k - 1); end;\n"
     "var i: Integer;\nbegin Result := ''; for i := 1 to n do Add(Result, i); Result := Result + '!' + IntToStr(Fact(n)); end;\n"
     "begin Print(Outer(3)); end."},
    {"calls without parentheses", "function Five: Integer; begin Result := 5; end;\nbegin Print(Five + 1); end."},
    {"globals persist", "var G: Integer;\nprocedure Bump; begin G := G + 1; end;\nbegin Bump; Bump; Print(G); end."},
    {"constants",
     "const A = 10; B = A * 2 + 1; S = 'x' + 'y'; CRLF = #13#10; F = 1.5;\nbegin Print(B); Print(S); Print(Length(CRLF)); Print(F * 2); end."},
    {"typed constants and initialised vars", "const T: Integer = 5; var V: string = 'init';\nbegin Print(T); Print(V); end."},
    {"static arrays",
     "var a: array[1..3] of Integer; i, s: Integer; begin for i := 1 to 3 do a[i] := i * i; for i := Low(a) to High(a) do s := s + a[i];"
     " Print(s); Print(Length(a)); end."},
    {"static array value semantics",
     "var a, b: array[0..1] of Integer; begin a[0] := 1; b := a; b[0] := 2; Print(a[0]); Print(b[0]); end."},
    {"array constant", "const Names: array[0..2] of string = ('a', 'b', 'c');\nbegin Print(Names[1] + Names[2]); end."},
    {"dynamic arrays",
     "var a: array of string; i: Integer; begin SetLength(a, 3); for i := 0 to High(a) do a[i] := IntToStr(i); Print(Length(a));"
     " Print(a[2]); SetLength(a, 1); Print(Length(a)); end."},
    {"dynamic arrays share", "var a, b: array of Integer; begin SetLength(a, 2); b := a; b[0] := 7; Print(a[0]); end."},
    {"dynamic array copy and grow",
     "var a, b: array of Integer; begin SetLength(a, 2); a[1] := 4; b := Copy(a, 0, Length(a)); b[1] := 9; Print(a[1]); SetLength(a, 4);"
     " Print(a[1]); Print(a[3]); Print(High(a)); Print(Low(a)); end."},
    {"multi-dimensional arrays",
     "var m: array[1..2, 1..2] of Integer; begin m[1, 2] := 5; m[2][1] := 6; Print(m[1][2] + m[2, 1]); end."},
    {"records",
     "type TP = record X, Y: Integer; Name: string; end;\nvar p, q: TP; begin p.X := 1; p.Name := 'n'; q := p; q.X := 2; Print(p.X);"
     " Print(q.X); Print(q.Name); end."},
    {"record in array",
     "type TP = record X: Integer; end;\nvar a: array[0..1] of TP; begin a[1].X := 9; Print(a[1].X); Print(a[0].X); end."},
    {"nested records",
     "type TIn = record A: Integer; end; TOut = record I: TIn; S: string; end;\n"
     "var o, p: TOut; begin o.I.A := 3; o.S := 'x'; p := o; p.I.A := 4; Print(o.I.A); Print(p.I.A); Print(p.S); end."},
    {"with record",
     "type TP = record X, Y: Integer; end;\nvar p: TP; begin with p do begin X := 3; Y := 4; end; Print(p.X * p.Y); end."},
    {"sets",
     "type TS = set of 0..31;\nvar s: TS; begin s := [1, 3]; s := s + [5]; Print(3 in s); Print(4 in s); Print(5 in s); s := s - [3];"
     " Print(3 in s); end."},
    {"set operations",
     "type TS = set of 0..15;\nvar a, b: TS; i: Integer; begin a := [1..4]; b := [3..6]; for i := 0 to 7 do if i in a * b then Print(i);"
     " Print(a <= [0..9]); Print(b <= a); Print(a = [1, 2, 3, 4]); Print(a <> b); a := a + [9] - [1]; Print(9 in a); Print(1 in a); end."},
    {"enum sets",
     "type TColor = (Red, Green, Blue); TColors = set of TColor;\nvar s: TColors; c: TColor; begin s := [Red, Blue];"
     " for c := Red to Blue do Print(c in s); Print(Ord(Blue)); Print(Ord(Succ(Red))); Print(Ord(Pred(Blue))); end."},
    {"in constructor",
     "var c: Char; begin c := '5'; Print(c in ['0'..'9']); Print(c in ['a', 'b']); Print(3 in [1..5]); end."},
    {"enums",
     "type TColor = (Red, Green, Blue);\nvar c: TColor; begin c := Blue; Print(Ord(c)); if c = Blue then Print('blue'); end."},
    {"char and string conversions",
     "var c: Char; s: string; begin s := 'xyz'; c := s[2]; s := c; Print(s); Print(Length(s)); end."},
    {"typecasts", "var i: Integer; begin i := Integer('A'); Print(i); Print(Char(67)); Print(Boolean(1)); i := 300; Print(Byte(i)); end."},
    {"try finally", "begin try Print('body'); finally Print('finally'); end; end."},
    {"try except on",
     "begin try raise Exception.Create('boom'); except on E: Exception do Print('caught ' + E.Message); end; end."},
    {"except class filter",
     "begin try raise EConvertError.Create('c'); except on E: ERangeError do Print('range'); on E: EConvertError do"
     " Print('convert ' + E.ClassName); end; end."},
    {"except else and bare",
     "begin try raise Exception.Create('x'); except on E: EConvertError do Print('no'); else Print('else'); end;"
     " try raise Exception.Create('y'); except Print('bare'); end; end."},
    {"reraise",
     "begin try try raise Exception.Create('inner'); except Print('handler'); raise; end; except on E: Exception do"
     " Print('outer ' + E.Message); end; end."},
    {"finally runs on exception",
     "begin try try raise Exception.Create('e'); finally Print('fin'); end; except Print('exc'); end; end."},
    {"exit through finally",
     "procedure P; begin try Print('a'); Exit; Print('no'); finally Print('f'); end; end;\nbegin P; Print('after'); end."},
    {"break through nested finally",
     "var i: Integer; begin for i := 1 to 3 do try try if i = 2 then Break; Print(i); finally Print('in'); end; finally Print('out'); end;"
     " Print('done'); end."},
    {"exception from routine",
     "procedure Check(n: Integer); begin if n > 2 then raise EConvertError.CreateFmt('bad %d', [n]); Print(n); end;\n"
     "var i: Integer; begin try for i := 1 to 5 do Check(i); except on E: Exception do Print(E.ClassName + ': ' + E.Message); end; end."},
    {"division by zero catchable",
     "var a, b: Integer; begin b := 0; try a := 1 div b; except on E: EDivByZero do Print(E.Message); end; end."},
    {"conversion error catchable",
     "begin try Print(StrToInt('12x')); except on E: EConvertError do Print(E.ClassName); end; end."},
    {"is", "var e: Exception; begin e := EConvertError.Create('x'); Print(e is EConvertError); Print(e is ERangeError); e.Free; end."},
    {"as",
     "var o: TObject; e: Exception; begin o := EConvertError.Create('m'); e := o as Exception; Print(e.Message);"
     " try e := TObject(nil) as Exception; Print(Assigned(e)); finally o.Free; end; end."},
    {"script open array parameters",
     "function Sum(const A: array of Integer): Integer; var i: Integer; begin Result := 0; for i := Low(A) to High(A) do"
     " Result := Result + A[i]; end;\n"
     "function Count(const A: array of const): Integer; begin Result := Length(A); end;\n"
     "begin Print(Sum([1, 2, 3])); Print(Count([1, 'x', True])); end."},
    {"assigned nil",
     "var e: Exception; begin Print(Assigned(e)); e := Exception.Create(''); Print(Assigned(e)); e.Free; e := nil; Print(e = nil); end."},
    {"string comparisons ordinal", "begin Print('a' < 'B'); Print('Z' < 'a'); Print('' < 'a'); end."},
    {"real formatting", "begin Print(0.1 + 0.2); Print(1e20); Print(100.0); Print(1/3); end."},
    {"length of strings and chars",
     "var s: string; begin s := 'abc'; Print(Length(s)); Print(Length('')); Print(Length(s + 'de')); end."},
    {"currency and datetime",
     "var c: Currency; d: TDateTime; begin c := 1.23456; Print(c); d := 1.5; Print(d > 1); end."},
    {"nested function calls in expressions",
     "function Add(a, b: Integer): Integer; begin Result := a + b; end;\nbegin Print(Add(Add(1, 2), Add(3, Add(4, 5)))); end."},
    {"appending in place",
     "var s, t: string; i: Integer; begin s := 'x'; for i := 1 to 3 do s := s + IntToStr(i) + ';'; Print(s); t := s; s := s + 'y';"
     " Print(t); Print(s); s := 'ab'; s := s + 'c' + s; Print(s); end."},
    {"concatenation chains",
     "var a, b, s: string; begin a := 'a'; b := 'b'; s := a + b + a + b; Print(s); s := (a + b) + (b + a); Print(s); Print(a + b); end."},
    {"immediate operands",
     "var i, n: Integer; x: Int64; begin n := 0; for i := 1 to 10 do if i mod 3 = 0 then n := n + i else n := n - 1; Print(n);"
     " x := 5; x := x * 3 - 2; Print(x); i := -7; Print(i div 2); Print(i mod 2); Print(i and 3); Print(i * 3);"
     " Print(i + 2147483647 + 1); end."},
    {"fused comparisons",
     "var i, c: Integer; begin for i := 1 to 20 do begin if i < 5 then Inc(c); if i >= 18 then Inc(c, 10); if i <> 10 then"
     " Inc(c, 100); end; Print(c); end."},
    {"self-referencing assignment",
     "var s: string; i: Integer; begin s := 'b'; s := 'a' + s; s := s + s; Print(s); i := 2; i := i * i + i; Print(i); end."},

    // ---- run-time library ------------------------------------------------------------
    {"Format integers",
     "begin Print(Format('[%d] [%5d] [%-5d] [%.3d] [%5.3d] [%d]', [42, 42, 42, 7, -7, -12])); Print(Format('[%x] [%4x] [%.4X] [%u]',"
     " [255, 255, 255, 42])); Print(Format('[%*d] [%-*d]', [6, 12, 4, 3])); end."},
    {"Format floats",
     "begin Print(Format('[%f] [%.2f] [%8.3f] [%-8.1f] [%.0f]', [3.14159, 2.5, -1.0005, 2.25, 2.5])); Print(Format('[%.3e] [%.2e]',"
     " [0.00123, -5e10])); Print(Format('[%g] [%g] [%.3g]', [0.5, 1234567.0, 3.14159])); Print(Format('[%n] [%.1n]',"
     " [1234567.891, 999.95])); end."},
    {"Format strings and indexes",
     "begin Print(Format('[%s] [%6s] [%-6s] [%.2s]', ['abc', 'abc', 'abc', 'abc'])); Print(Format('%1:s %0:s %s', ['a', 'b']));"
     " Print(Format('100%% %s', ['sure'])); Print(Format('%s=%d', ['n', 5])); end."},
    {"FormatDateTime",
     "var d: TDateTime; begin d := EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);"
     " Print(FormatDateTime('yyyy\"-\"mm\"-\"dd hh\".\"nn\".\"ss\".\"zzz', d)); Print(FormatDateTime('d m yy h n s', d));"
     " Print(FormatDateTime('ddd dddd mmm mmmm', d)); Print(FormatDateTime('h am/pm hh:nn AMPM', d)); Print(FormatDateTime('yyyy/mm/dd', d));"
     " Print(FormatDateTime('\"day\" d', d + 1)); Print(FormatDateTime('hh:nn:ss', EncodeTime(0, 0, 5, 0))); end."},
    {"EncodeDate arithmetic",
     "var d: TDateTime; y, m, dd: Word; begin d := EncodeDate(2000, 1, 1); Print(Trunc(d)); d := d + 60; DecodeDate(d, y, m, dd);"
     " Print(y); Print(m); Print(dd); Print(DayOfWeek(d)); Print(IsLeapYear(2100)); end."},
    {"FloatToStr",
     "begin Print(FloatToStr(0.1)); Print(FloatToStr(1/3)); Print(FloatToStr(-2.5)); Print(FloatToStr(1e15)); Print(FloatToStr(1e16));"
     " Print(FloatToStr(123456789012.5)); Print(FloatToStr(0.0001)); Print(FloatToStr(0.00012)); Print(FloatToStr(0)); Print(FloatToStr(2.5e300)); end."},
    {"FloatToStr below 1E-4",
     "begin Print(FloatToStr(0.00001)); Print(FloatToStr(1.5e-5)); Print(FloatToStr(-3e-7)); end.",
     "FloatToStr switches to exponent notation below 1E-4 as Delphi does", "1E-5\n1.5E-5\n-3E-7\n"},
    {"IntToHex",
     "var i: Integer; begin Print(IntToHex(255, 4)); Print(IntToHex(0, 1)); Print(IntToHex(48879, 2)); i := -1; Print(IntToHex(i, 8));"
     " Print(IntToHex(Int64(1) shl 40, 4)); end."},
    {"StrToIntDef",
     "begin Print(StrToIntDef('12', 0)); Print(StrToIntDef('x', -1)); Print(StrToIntDef('$1F', 0)); Print(StrToIntDef('-0', 5));"
     " Print(StrToIntDef('', 3)); Print(StrToIntDef(' 7', 1)); Print(StrToInt64Def('99999999999', 4)); end."},
    {"StrToIntDef beyond Integer", "begin Print(StrToIntDef('99999999999', 4)); Print(StrToIntDef('2147483648', 5)); end.",
     "a value beyond Integer's range gives the default as in Delphi; Free Pascal 3.2 gives it cut to 32 bits (1215752191, -2147483648)",
     "4\n5\n"},
    {"Format %e default precision", "begin Print(Format('[%e] [%e]', [12345.678, -0.5])); Print(Format('[%.1e]', [-5e10])); end.",
     "%e without a precision gives 15 significant digits as Delphi does (Free Pascal gives 17); with precision 1 the"
     " mantissa has no fraction (Free Pascal writes -5.0E+010)",
     "[1.23456780000000E+004] [-5.00000000000000E-001]\n[-5E+010]\n"},
    {"Trim UpperCase",
     "begin Print('[' + Trim('  a b  ') + ']'); Print('[' + TrimLeft('  a ') + ']'); Print('[' + TrimRight('  a ') + ']');"
     " Print('[' + Trim(#9'x'#13#10) + ']'); Print(UpperCase('abc Xyz 1')); Print(LowerCase('ABC xYZ')); Print(SameText('aBc', 'AbC'));"
     " Print(CompareStr('a', 'b') < 0); end."},
    {"string routines",
     "begin Print(StringOfChar('*', 3)); Print(StringReplace('a.b.c', '.', '-', [rfReplaceAll])); Print(StringReplace('a.b.c', '.', '-', []));"
     " Print(IntToStr(-42)); Print(StrToFloat('2.5') * 2); Print(QuotedStr('it''s')); end."},
    {"TStringList Values",
     "var L: TStringList; begin L := TStringList.Create; try L.Add('a=1'); L.Add('b=2'); L.Values['c'] := '3'; L.Values['a'] := 'x';"
     " Print(L.Count); Print(L.Values['a']); Print(L.Values['c']); Print(L.Names[1]); Print(L.IndexOfName('c'));"
     " Print('[' + L.Values['missing'] + ']'); Print(L.ValueFromIndex[0]); finally L.Free; end; end."},
    {"TStringList Values empty",
     "var L: TStringList; begin L := TStringList.Create; try L.Add('a=1'); L.Add('b=2'); L.Values['b'] := ''; Print(L.Count);"
     " Print(L.IndexOfName('b')); Print(L.Text = 'a=1'#13#10); finally L.Free; end; end.",
     "assigning an empty value deletes the entry as Delphi does; Free Pascal 3.2 keeps it as 'b='", "1\n-1\nTrue\n"},
    {"TStringList CommaText",
     "var L: TStringList; i: Integer; begin L := TStringList.Create; try L.CommaText := 'a,\"b c\",d e,,\"f\"\"g\"'; Print(L.Count);"
     " for i := 0 to L.Count - 1 do Print('<' + L[i] + '>'); L.Clear; L.Add('x y'); L.Add('z'); L.Add(''); Print(L.CommaText);"
     " finally L.Free; end; end."},
    {"TStringList Text in",
     "var L: TStringList; begin L := TStringList.Create; try L.Text := 'x=1'#13#10'y=2'#10'z'#13#10; Print(L.Count); Print(L[2]);"
     " Print(L.Values['y']); L.Sort; Print(L[0]); Print(L.IndexOf('z')); finally L.Free; end; end."},
    {"TStringList Text out",
     "var L: TStringList; begin L := TStringList.Create; try L.Add('a'); L.Add('b'); Print(Length(L.Text)); Print(L.Text = 'a'#13#10'b'#13#10);"
     " finally L.Free; end; end.",
     "TStringList.Text ends each line with CR LF as on Windows; Free Pascal on Unix uses LF", "6\nTrue\n"},

    // ---- former faults of our engine (expected output from Free Pascal) --------------
    {"open array from a static array based at 1",
     "procedure Show(const a: array of Integer); begin Print(Length(a)); Print(High(a)); Print(a[0]); end;\n"
     "var a: array[1..3] of Integer; begin a[1] := 7; Show(a); end.",
     "former engine bug: the open array kept the bounds 1..3 instead of 0..2 (High gave 3, a[0] raised 'Array index out of bounds')",
     "3\n2\n7\n", true},
    {"Low and High of an enumerated type",
     "type TColor = (Red, Green, Blue);\n"
     "var c: TColor; i: Integer; begin Print(Ord(Low(TColor))); Print(Ord(High(TColor))); for c := Low(TColor) to High(TColor) do"
     " begin Inc(i); if i > 5 then Break; end; Print(i); end.",
     "former engine bug: Low/High of an enumerated type name gave Integer's bounds, so a for loop over them did not end",
     "0\n2\n3\n", true},
    {"Copy of a whole dynamic array",
     "var a, b: array of Integer; begin SetLength(a, 2); a[1] := 4; b := Copy(a); b[1] := 9; Print(a[1]); Print(b[1]); end.",
     "former engine gap: Copy(A) without index and count was rejected for a dynamic array (compile error)", "4\n9\n", true},
    {"Include Exclude",
     "type TS = set of 0..15;\nvar a: TS; begin a := [1..4]; Include(a, 9); Exclude(a, 1); Print(9 in a); Print(1 in a); Print(2 in a); end.",
     "former engine gap: Include and Exclude were not declared", "True\nFalse\nTrue\n", true},
};

// ---- our engine ---------------------------------------------------------------------

QStringList runOurs(const QString &source)
{
  QString out;
  // A new Scripter is used for each snippet, so globals and routines defined by one program cannot
  // reach the next.
  scr::Scripter s;
  // Libraries are loaded by name; the fixture registers the runtime libraries before the tests
  // run.
  for (const char *lib : {"System", "Classes", "SysUtils"})
    s.loadLibrary(QString::fromLatin1(lib));
  int printed = 0;
  // Print takes one argument and appends its string form plus a newline to out, counting the lines
  // in printed.
  s.defineRoutine("Print", 1, 0, "", [&out, &printed](scr::CallContext &c) {
    // A cap of 1000 printed lines ends a snippet whose printing loop never stops.
    if (++printed > 1000) // a runaway loop
      throw std::runtime_error("more than 1000 lines printed");
    out += c.arg(0).toString() + "\n";
  });
  try {
    s.setSourceText(source);
    s.compile();
    s.runMain();
  } catch (const scr::CompileError &e) {
    out += QStringLiteral("<compile error: %1>\n").arg(QString::fromUtf8(e.what()));
  } catch (const scr::RuntimeError &e) {
    out += QStringLiteral("<run-time error: %1>\n").arg(QString::fromUtf8(e.what()));
  }
  QStringList lines = out.split('\n');
  // Every line ends with a newline, so split leaves one empty string after the last; dropping it
  // gives exactly the printed lines. An empty output gives an empty list.
  lines.removeLast(); // after the last newline
  return lines;
}

// ---- Free Pascal --------------------------------------------------------------------

// Splits a script program into its declarations and its main block ("begin ... end." ->
// "begin ... end;"): the main block is the last "begin" at nesting depth 0.
bool splitProgram(const QString &src, QString &decls, QString &mainBlock)
{
  // depth counts begin, case, try and record blocks still waiting for their end. mainBegin keeps
  // the start of the latest begin seen at depth 0, and lastEnd keeps the start of the latest end.
  int depth = 0, mainBegin = -1, lastEnd = -1;
  const int n = int(src.size());
  for (int i = 0; i < n;) {
    const QChar c = src[i];
    // A string literal is skipped to its closing quote, so words inside it such as 'begin end.'
    // are not counted. A doubled quote just ends one literal and starts the next, which skips the
    // same text.
    if (c == '\'') {
      for (++i; i < n && src[i] != '\''; ++i) {
      }
      ++i;
    } else if (c == '{') {
      while (i < n && src[i] != '}')
        ++i;
      ++i;
    } else if (c == '(' && i + 1 < n && src[i + 1] == '*') {
      i = int(src.indexOf("*)", i + 2));
      if (i < 0)
        return false;
      i += 2;
    } else if (c == '/' && i + 1 < n && src[i + 1] == '/') {
      while (i < n && src[i] != '\n')
        ++i;
    } else if (c.isLetter() || c == '_') {
      const int start = i;
      while (i < n && (src[i].isLetterOrNumber() || src[i] == '_'))
        ++i;
      const QString word = src.mid(start, i - start).toLower();
      // These four keywords each open a block closed by end. A begin found at depth 0 is a routine
      // body or the main block; since each later one overwrites mainBegin, the last such begin is
      // taken as the main block.
      if (word == "begin" || word == "case" || word == "try" || word == "record") {
        if (depth == 0 && word == "begin")
          mainBegin = start;
        ++depth;
      } else if (word == "end") {
        --depth;
        lastEnd = start;
      }
    } else {
      ++i;
    }
  }
  // The split fails when there is no top-level begin, when no end follows it, or when block
  // openers and ends do not balance.
  if (mainBegin < 0 || lastEnd < mainBegin || depth != 0)
    return false;
  decls = src.left(mainBegin);
  // The body runs from the main begin up to but not including its final end, which is rewritten as
  // end; because the block becomes the body of SnippetMain in a unit. The trailing dot is dropped
  // with it.
  mainBlock = src.mid(mainBegin, lastEnd - mainBegin) + "end;";
  return true;
}

// This is the Free Pascal side of Print. Overloads for string, Int64, Double and Boolean each
// write one line, with booleans spelled True and False and reals through FloatToStr, so both
// engines' printed lines can be compared text for text.
const char *printUnit = R"(unit DiffPrint;
{$mode delphiunicode}{$H+}
interface
procedure Print(const S: string); overload;
procedure Print(I: Int64); overload;
procedure Print(D: Double); overload;
procedure Print(B: Boolean); overload;
implementation
uses SysUtils;
procedure Print(const S: string); begin WriteLn(S); end;
procedure Print(I: Int64); begin WriteLn(IntToStr(I)); end;
procedure Print(D: Double); begin WriteLn(FloatToStr(D)); end;
procedure Print(B: Boolean); begin if B then WriteLn('True') else WriteLn('False'); end;
end.
)";

// This marker prefix is written before each snippet's output, followed by its index, and once more
// followed by end after the last snippet. Any output line starting with it is read as a marker.
const QString separator = QStringLiteral("@@@@ snippet ");

// Replaces the file's contents with the text as UTF-8; it reports only a failure to open.
bool writeFile(const QString &path, const QString &text)
{
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  f.write(text.toUtf8());
  return true;
}

struct FpcResult {
  // An entry is created at each snippet's marker, so a snippet that printed nothing still has an
  // empty list here.
  std::map<int, QStringList> outputs; // snippet index -> printed lines
  // Holds every fpc error line naming the snippet's unit, accumulated across compile attempts, or
  // a note that its main block could not be found.
  std::map<int, QString> rejected;    // snippet index -> fpc's messages
  // Non-empty when the run as a whole failed; outputs may then be partial.
  QString failure;                    // set when nothing could be run
};

// Writes each compared snippet as a unit, one program that runs them all in turn, compiles
// it with fpc (dropping snippets fpc rejects and trying again) and runs it.
FpcResult runFpc(const QString &fpc, const QList<int> &indexes)
{
  FpcResult r;
  // Holds the generated sources, units and program. QTemporaryDir removes its directory when it
  // goes out of scope, so each call starts empty.
  QTemporaryDir dir;
  if (!dir.isValid()) {
    r.failure = "no temporary directory";
    return r;
  }
  const QString d = dir.path();
  writeFile(d + "/DiffPrint.pas", QString::fromLatin1(printUnit));
  QList<int> active;
  // Each snippet becomes unit snipN: its declarations go into the implementation part and its main
  // block becomes SnippetMain. That way snippets with the same global names do not clash, and
  // fpc's messages name the unit, and thus the index, of a faulty one.
  for (int i : indexes) {
    QString decls, body;
    if (!splitProgram(QString::fromUtf8(snippets[i].source), decls, body)) {
      r.rejected[i] = "could not find the main block";
      continue;
    }
    // The uses clause gives every snippet the same Free Pascal units, plus DiffPrint for Print.
    const QString unit = QStringLiteral("unit snip%1;\n{$mode delphiunicode}{$H+}\ninterface\nprocedure SnippetMain;\n"
                                        "implementation\nuses SysUtils, Classes, StrUtils, DateUtils, DiffPrint;\n%2\n"
                                        "procedure SnippetMain;\n%3\nend.\n")
                             .arg(i)
                             .arg(decls, body);
    writeFile(d + QStringLiteral("/snip%1.pas").arg(i), unit);
    active << i;
  }

  // Matches fpc messages such as snip12.pas(3,5) Error: and captures the snippet index. Warnings
  // do not match, so only errors and fatal messages reject a snippet.
  static const QRegularExpression errorLine(QStringLiteral(R"(snip(\d+)\.pas\(\d+,\d+\) (Error|Fatal): )"));
  const QString exe = d + "/diffprog";
  // Compile, and when fpc fails, drop every snippet its errors name and rebuild the program
  // without them. Five attempts bound the retries, and the loop also ends when no snippets remain.
  for (int attempt = 0; attempt < 5 && !active.isEmpty(); ++attempt) {
    // On Unix the program also uses cwstring, Free Pascal's wide-string manager built on the C
    // library.
    QString prog = "program diffprog;\n{$mode delphiunicode}{$H+}\nuses {$ifdef unix}cwstring,{$endif} SysUtils";
    for (int i : active)
      prog += QStringLiteral(", snip%1").arg(i);
    prog += ";\nbegin\n";
    // Each snippet's output follows its marker line. A try/except turns an exception the snippet
    // does not handle into one <uncaught ...> line, so the later snippets still run.
    for (int i : active)
      prog += QStringLiteral("  WriteLn('%1%2');\n  try snip%2.SnippetMain; except on E: Exception do "
                             "WriteLn('<uncaught ', E.ClassName, ': ', E.Message, '>'); end;\n")
                  .arg(separator)
                  .arg(i);
    // The closing marker shows the program ran to the end; without it the output is treated as cut
    // short.
    prog += QStringLiteral("  WriteLn('%1end');\nend.\n").arg(separator);
    writeFile(d + "/diffprog.pas", prog);

    QProcess p;
    p.setWorkingDirectory(d);
    // Merging stdout and stderr puts every fpc message into the one log searched below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // -Mdelphiunicode repeats the mode of the sources and -vew limits messages to errors and
    // warnings. -FE and -Fu keep output and unit search in the temporary directory, and -o names
    // the program.
    p.start(fpc, {"-Mdelphiunicode", "-O1", "-vew", "-FE" + d, "-Fu" + d, "-o" + exe, d + "/diffprog.pas"});
    // A compiler that does not finish is killed and waited for, so no child is left running, and
    // the whole run is given up.
    if (!p.waitForFinished(childLimitMs)) {
      p.kill();
      p.waitForFinished();
      r.failure = "fpc did not finish in time";
      return r;
    }
    const QString log = QString::fromLocal8Bit(p.readAll());
    // Success needs a normal exit with code 0 and the program file present; anything else is read
    // as a compile failure.
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && QFile::exists(exe))
      break;
    // Collects the snippets named in error lines, keeping each line under its snippet for the
    // report.
    QSet<int> bad;
    for (const QString &line : log.split('\n')) {
      const auto m = errorLine.match(line);
      if (m.hasMatch()) {
        const int i = m.captured(1).toInt();
        bad.insert(i);
        r.rejected[i] += line.trimmed() + "\n";
      }
    }
    // If fpc failed without naming any snippet, dropping snippets cannot help, so the whole log is
    // reported as the failure.
    if (bad.isEmpty()) {
      r.failure = "fpc failed:\n" + log;
      return r;
    }
    for (int i : bad)
      active.removeAll(i);
  }
  // Also reached when every attempt failed or every snippet was dropped; without a program there
  // is nothing to run.
  if (!QFile::exists(exe)) {
    r.failure = "fpc produced no program";
    return r;
  }

  QProcess p;
  // The program runs under a C.UTF-8 locale, matching the UTF-8 decoding of its output below.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LANG", "C.UTF-8");
  env.insert("LC_ALL", "C.UTF-8");
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(d);
  p.start(exe, {});
  if (!p.waitForFinished(childLimitMs)) {
    p.kill();
    p.waitForFinished();
    r.failure = "the compiled program did not finish in time";
    return r;
  }
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
  int current = -1;
  bool ended = false;
  // Walks the output as marker-separated sections: with the lines "@@@@ snippet 3", "1", "2",
  // "@@@@ snippet end", snippet 3 gets {"1", "2"}. Lines before the first marker or after the end
  // marker belong to no snippet and are dropped; this includes the empty string split leaves after
  // the final newline. A trailing CR is removed first.
  for (QString line : lines) {
    if (line.endsWith('\r'))
      line.chop(1);
    if (line.startsWith(separator)) {
      const QString tag = line.mid(separator.size());
      if (tag == "end") {
        ended = true;
        current = -1;
      } else {
        current = tag.toInt();
        r.outputs[current];
      }
    } else if (current >= 0) {
      r.outputs[current] << line;
    }
  }
  // A missing end marker means the program crashed or exited before the last snippet finished. The
  // outputs gathered so far are kept, but the failure fails the test.
  if (!ended)
    r.failure = "the compiled program stopped early (exit code " + QString::number(p.exitCode()) + ")";
  return r;
}

// SetUpTestSuite registers the runtime libraries once, before the first test of the suite, so
// runOurs can load System, Classes and SysUtils by name.
class FpcDifferential : public ::testing::Test {
protected:
  static void SetUpTestSuite() { rtl::registerRuntimeLibraries(); }
};

// Compared snippets print the same lines in our engine and in Free Pascal.
TEST_F(FpcDifferential, SameOutputAsFreePascal)
{
  // findExecutable searches PATH; without fpc this comparison is skipped, while the tests below
  // still run.
  const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
  if (fpc.isEmpty())
    GTEST_SKIP() << "Free Pascal (fpc) is not installed";

  // Only snippets without differs go to Free Pascal; engineBug snippets also set differs, so they
  // are left out here too.
  QList<int> compared;
  for (int i = 0; i < int(std::size(snippets)); ++i)
    if (!snippets[i].differs)
      compared << i;
  const FpcResult r = runFpc(fpc, compared);
  // A failure of the whole run stops the test before any per-snippet comparison.
  ASSERT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();

  for (int i : compared) {
    const Snippet &sn = snippets[i];
    SCOPED_TRACE(sn.name);
    const auto rej = r.rejected.find(i);
    // A snippet fpc rejected fails on its own, reporting fpc's messages and the source, and the
    // remaining snippets are still compared.
    if (rej != r.rejected.end()) {
      ADD_FAILURE() << "fpc rejects snippet \"" << sn.name << "\":\n" << rej->second.toStdString() << sn.source;
      continue;
    }
    const auto it = r.outputs.find(i);
    // ASSERT ends the whole test if a snippet that compiled has no output section.
    ASSERT_TRUE(it != r.outputs.end()) << "no output from fpc for " << sn.name;
    const QStringList theirs = it->second;
    QStringList ours = runOurs(QString::fromUtf8(sn.source));
    // Our output is cut to 20 lines plus "..." to keep a runaway snippet's report short. fpc's
    // output is not cut, so a snippet printing more than 20 lines can never match.
    if (ours.size() > 20)
      ours = ours.mid(0, 20) << "...";
    // Comparing joined std::strings makes gtest print both outputs whole, ours first, when they
    // differ.
    EXPECT_EQ(ours.join('\n').toStdString(), theirs.join('\n').toStdString())
        << "snippet \"" << sn.name << "\" (ours, fpc)\n" << sn.source;
  }
}

// Snippets that differ from Free Pascal on purpose print their static expectation.
TEST_F(FpcDifferential, DeliberateDifferences)
{
  // Runs without fpc: a snippet with differs and without engineBug must print exactly its expected
  // text. For example, "case strings" prints 2, which joins to "2" and gains the final newline to
  // match "2\n".
  for (const Snippet &sn : snippets) {
    if (!sn.differs || sn.engineBug)
      continue;
    SCOPED_TRACE(sn.name);
    const QStringList ours = runOurs(QString::fromUtf8(sn.source));
    EXPECT_EQ((ours.join('\n') + '\n').toStdString(), std::string(sn.expected)) << sn.differs << "\n" << sn.source;
  }
}

// Faults our engine once had print Free Pascal's output.
TEST_F(FpcDifferential, FormerEngineBugs)
{
  // Same check as above, for engineBug snippets only. Their expected text is what Free Pascal
  // printed, so these guard against the old faults returning without needing fpc.
  for (const Snippet &sn : snippets) {
    if (!sn.engineBug)
      continue;
    SCOPED_TRACE(sn.name);
    const QStringList ours = runOurs(QString::fromUtf8(sn.source));
    EXPECT_EQ((ours.join('\n') + '\n').toStdString(), std::string(sn.expected)) << sn.differs << "\n" << sn.source;
  }
}

// The splitting of a program into declarations and main block.
TEST_F(FpcDifferential, SplitsMainBlock)
{
  // The program holds begin and end. inside a string, an end inside a brace comment, a case ...
  // end inside the function and a try ... finally end in the main block. Only the last begin at
  // depth 0 may start the body, and its final end. must become end;.
  QString decls, body;
  ASSERT_TRUE(splitProgram("function F: Integer; begin case 1 of 1: ; end; Result := 1; end;\n"
                           "var s: string; begin s := 'begin end.'; { end } try F; finally end; end.",
                           decls, body));
  EXPECT_EQ(decls.toStdString(), "function F: Integer; begin case 1 of 1: ; end; Result := 1; end;\nvar s: string; ");
  EXPECT_EQ(body.toStdString(), "begin s := 'begin end.'; { end } try F; finally end; end;");
}

} // namespace
