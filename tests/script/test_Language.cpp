// The script language: each snippet runs and prints; the expected output was checked
// against Free Pascal in Delphi mode where the language is the same.

#include "ScriptTestHost.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: a display name, a whole script program and the exact text its Print calls
// must produce.
struct Case {
  // Turned into the test's parameter name by caseName, so it must stay distinct from every other
  // row's name after non-alphanumeric characters become underscores.
  const char *name;
  // A complete program in the script language, from a bare "begin end." to a unit or a program
  // with a uses clause. It is given to the host as UTF-8. Characters outside ASCII are mostly
  // written as #nnn escapes inside the script, so the C++ literal stays plain ASCII.
  const char *source;
  // Every Print call adds its text followed by "\n", so a program printing 3 then 5 expects
  // "3\n5\n". A program that prints nothing, such as "empty main" or "unit layout", expects the
  // empty string. Script exceptions that the snippet catches itself only show up here through what
  // its handlers print.
  const char *expected;
};

// The table of snippets; each row becomes one instance of RunsAndPrints through ValuesIn below, so
// adding a case is adding a row, and rows run independently of their order. Expected strings
// encode exact arithmetic the engine must match. In "fused comparisons", i < 5 holds 4 times (4),
// i >= 18 holds 3 times (30) and i <> 10 holds 19 times (1900), giving 1934. In "immediate
// operands", the multiples of 3 add 3 + 6 + 9 = 18 and the seven other values subtract 1 each,
// giving 11.
const Case cases[] = {
    {"empty main", "begin end.", ""},
    {"comments and directives",
     "{$R+} // line\n(* block *) { brace }\nbegin Print('a'); {$region x} Print('b') end.", "a\nb\n"},
    {"case-insensitive names", "VAR Abc: integer; BEGIN abc := 3; PRINT(ABC); end.", "3\n"},
    {"integers hex and reals", "begin Print($FF); Print(1.5e3); Print(2.25); Print(-7); end.", "255\n1500\n2.25\n-7\n"},
    {"string literals", "begin Print('it''s'); Print('a'#65#$42'b'); Print(Length(#13#10)); end.", "it's\naABb\n2\n"},
    {"integer arithmetic",
     "begin Print(7 div 2); Print(-7 div 2); Print(-7 mod 3); Print(7 mod -3); Print(2 + 3 * 4); Print((2 + 3) * 4); end.",
     "3\n-3\n-1\n1\n14\n20\n"},
    {"bit operators",
     "begin Print(6 and 3); Print(6 or 3); Print(6 xor 3); Print(1 shl 4); Print(256 shr 4); Print(not 0); end.",
     "2\n7\n5\n16\n16\n-1\n"},
    {"shifts and not on 32-bit types", "var i: Integer; c: Cardinal; b: Byte; x: Int64; begin i := -1; Print(i shr 1); Print(i shl 31); i := 1; Print(i shl 33); c := 0; Print(not c); b := 0; Print(not b); x := -1; Print(x shr 1); i := -8; Print(i shr 2); end.",
     "2147483647\n-2147483648\n2\n4294967295\n255\n9223372036854775807\n1073741822\n"},
    {"real division", "var d: Double; begin d := 7 / 2; Print(d); Print(1 / 4 + 1); end.", "3.5\n1.25\n"},
    {"integer overflow wraps", "var i: Integer; b: Byte; begin i := 2147483647; i := i + 1; Print(i); b := 255; b := b + 1; Print(b); end.",
     "-2147483648\n0\n"},
    {"int64", "var x: Int64; begin x := 3000000000; x := x * 3; Print(x); end.", "9000000000\n"},
    {"int64 overflow wraps", "var x: Int64; begin x := 9223372036854775807; x := x + 1; Print(x); x := 7 - x; Print(x); end.",
     "-9223372036854775808\n-9223372036854775801\n"},
    {"cardinal", "var c: Cardinal; begin c := 4294967295; Print(c); c := c + 1; Print(c); end.", "4294967295\n0\n"},
    {"word smallint shortint",
     "var w: Word; s: SmallInt; t: ShortInt; begin w := 65535; w := w + 1; s := 32767; s := s + 1; t := -128; t := t - 1; Print(w); Print(s); Print(t); end.",
     "0\n-32768\n127\n"},
    {"booleans and short-circuit",
     "function T(x: Boolean): Boolean; begin Print('T'); Result := x; end;\n"
     "begin if False and T(True) then Print('no'); if True or T(True) then Print('yes'); Print(not True); Print(True xor True); end.",
     "yes\nFalse\nFalse\n"},
    {"comparisons", "begin Print(1 < 2); Print('abc' < 'abd'); Print('b' > 'abc'); Print(2.5 >= 2); Print(3 <> 3); end.",
     "True\nTrue\nTrue\nTrue\nFalse\n"},
    {"string concat with chars", "var s: string; c: Char; begin c := 'x'; s := 'a' + c + 'b'; s := s + c; Print(s); end.", "axbx\n"},
    {"string index read write",
     "var s: string; begin s := 'hello'; Print(s[1]); s[1] := 'J'; Print(s); Print(Ord(s[2])); end.", "h\nJello\n101\n"},
    {"string copy on write", "var a, b: string; begin a := 'abc'; b := a; b[1] := 'X'; Print(a); Print(b); end.", "abc\nXbc\n"},
    {"copy", "begin Print(Copy('abcdef', 2, 3)); Print(Copy('abc', 0, 2)); Print(Copy('abc', 3, 10)); Print(Copy('abc', 5, 1)); Print(Copy('abcdef', 3)); end.",
     "bcd\nab\nc\n\ncdef\n"},
    {"ord chr", "begin Print(Ord('A')); Print(Chr(66)); Print(Ord(True)); end.", "65\nB\n1\n"},
    {"inc dec", "var i: Integer; c: Char; begin i := 5; Inc(i); Inc(i, 10); Dec(i, 2); Print(i); c := 'a'; Inc(c); Print(c); end.", "14\nb\n"},
    {"if else", "var i: Integer; begin i := 3; if i > 5 then Print('big') else if i > 2 then Print('mid') else Print('small'); end.",
     "mid\n"},
    {"case ordinals ranges chars",
     "var i: Integer; c: Char;\nbegin for i := 1 to 6 do case i of 1: Print('one'); 2, 3: Print('two-three'); 4..5: Print('four-five'); else Print('other'); end;\n"
     "c := 'q'; case c of 'a'..'m': Print('low'); 'n'..'z': Print('high'); end; end.",
     "one\ntwo-three\ntwo-three\nfour-five\nfour-five\nother\nhigh\n"},
    {"case strings", "var s: string; begin s := 'b'; case s of 'a': Print(1); 'b': Print(2); end; end.", "2\n"},
    {"for to downto", "var i: Integer; s: string; begin for i := 1 to 3 do s := s + IntToStr(i); for i := 3 downto 1 do s := s + IntToStr(i); Print(s); for i := 5 to 1 do Print('never'); end.",
     "123321\n"},
    {"for char loop", "var c: Char; s: string; begin for c := 'a' to 'e' do s := s + c; Print(s); end.", "abcde\n"},
    {"for bounds evaluated once", "var i, n: Integer; begin n := 3; for i := 1 to n do n := 10; Print(n); end.", "10\n"},
    {"for in", "var c: Char; s: string; a: array of Integer; n, x: Integer; begin for c in 'abc' do s := c + s; Print(s); SetLength(a, 3); a[0] := 1; a[2] := 5; for x in a do n := n + x; Print(n); for c in '' do Print('never'); end.",
     "cba\n6\n"},
    {"while repeat break continue",
     "var i: Integer; begin i := 0; while True do begin Inc(i); if i = 2 then Continue; if i > 4 then Break; Print(i); end;\n"
     "repeat Dec(i) until i < 3; Print(i); end.",
     "1\n3\n4\n2\n"},
    {"nested loops break inner", "var i, j: Integer; begin for i := 1 to 2 do for j := 1 to 5 do begin if j = 3 then Break; Print(i * 10 + j); end; end.",
     "11\n12\n21\n22\n"},
    {"procedures functions result",
     "function Sq(x: Integer): Integer; begin Result := x * x; end;\n"
     "function Cube(x: Integer): Integer; begin Cube := x * Sq(x); end;\n"
     "procedure Show(s: string); begin Print('<' + s + '>'); end;\n"
     "begin Show(IntToStr(Cube(3))); end.",
     "<27>\n"},
    {"var out const params",
     "procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end;\n"
     "procedure Get(out x: string); begin x := 'out'; end;\n"
     "function Twice(const s: string): string; begin Result := s + s; end;\n"
     "var x, y: Integer; s: string; begin x := 1; y := 2; Swap(x, y); Print(x); Print(y); Get(s); Print(Twice(s)); end.",
     "2\n1\noutout\n"},
    {"recursion", "function Fact(n: Integer): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;\nbegin Print(Fact(20)); end.",
     "2432902008176640000\n"},
    {"exit", "function F(x: Integer): string; begin Result := 'small'; if x < 10 then Exit; Result := 'big'; end;\n"
             "function G(x: Integer): Integer; begin Exit(x * 2); Result := 0; end;\n"
             "begin Print(F(1)); Print(F(20)); Print(G(4)); end.",
     "small\nbig\n8\n"},
    {"default parameters", "function Add(a: Integer; b: Integer = 10): Integer; begin Result := a + b; end;\nbegin Print(Add(1)); Print(Add(1, 2)); end.",
     "11\n3\n"},
    {"forward and any order",
     "procedure B; forward;\nprocedure A; begin Print('A'); B; end;\nprocedure B; begin Print('B'); end;\n"
     "procedure C; begin D(2); end;\nprocedure D(n: Integer); begin Print(n); end;\nbegin A; C; end.",
     "A\nB\n2\n"},
    {"nested routines",
     "function Outer(n: Integer): string;\n  function Twice(x: Integer): Integer; begin Result := x * 2; end;\n"
     "  procedure Add(var s: string; x: Integer);\n    function Tag: string; begin Tag := '#'; end;\n  begin s := s + Tag + IntToStr(Twice(x)); end;\n"
     "  function Fact(k: Integer): Integer; begin if k <= 1 then Result := 1 else Result := k * Fact(k - 1); end;\n"
     "var i: Integer;\nbegin Result := ''; for i := 1 to n do Add(Result, i); Result := Result + '!' + IntToStr(Fact(n)); end;\n"
     "begin Print(Outer(3)); end.",
     "#2#4#6!6\n"},
    {"calls without parentheses", "function Five: Integer; begin Result := 5; end;\nbegin Print(Five + 1); end.", "6\n"},
    {"globals persist", "var G: Integer;\nprocedure Bump; begin G := G + 1; end;\nbegin Bump; Bump; Print(G); end.", "2\n"},
    {"constants", "const A = 10; B = A * 2 + 1; S = 'x' + 'y'; CRLF = #13#10; F = 1.5;\nbegin Print(B); Print(S); Print(Length(CRLF)); Print(F * 2); end.",
     "21\nxy\n2\n3\n"},
    {"typed constants and initialised vars", "const T: Integer = 5; var V: string = 'init';\nbegin Print(T); Print(V); end.", "5\ninit\n"},
    {"static arrays", "var a: array[1..3] of Integer; i, s: Integer; begin for i := 1 to 3 do a[i] := i * i; for i := Low(a) to High(a) do s := s + a[i]; Print(s); Print(Length(a)); end.",
     "14\n3\n"},
    {"static array value semantics", "var a, b: array[0..1] of Integer; begin a[0] := 1; b := a; b[0] := 2; Print(a[0]); Print(b[0]); end.",
     "1\n2\n"},
    {"array constant", "const Names: array[0..2] of string = ('a', 'b', 'c');\nbegin Print(Names[1] + Names[2]); end.", "bc\n"},
    {"dynamic arrays", "var a: array of string; i: Integer; begin SetLength(a, 3); for i := 0 to High(a) do a[i] := IntToStr(i); Print(Length(a)); Print(a[2]); SetLength(a, 1); Print(Length(a)); end.",
     "3\n2\n1\n"},
    {"dynamic arrays share", "var a, b: array of Integer; begin SetLength(a, 2); b := a; b[0] := 7; Print(a[0]); end.", "7\n"},
    {"TStringDynArray TBytes", "var a: TStringDynArray; b: TBytes; begin SetLength(a, 1); a[0] := 'z'; SetLength(b, 2); b[1] := 255; Print(a[0]); Print(b[1]); Print(High(b)); end.",
     "z\n255\n1\n"},
    {"multi-dimensional arrays", "var m: array[1..2, 1..2] of Integer; begin m[1, 2] := 5; m[2][1] := 6; Print(m[1][2] + m[2, 1]); end.", "11\n"},
    {"records", "type TP = record X, Y: Integer; Name: string; end;\nvar p, q: TP; begin p.X := 1; p.Name := 'n'; q := p; q.X := 2; Print(p.X); Print(q.X); Print(q.Name); end.",
     "1\n2\nn\n"},
    {"record in array", "type TP = record X: Integer; end;\nvar a: array[0..1] of TP; begin a[1].X := 9; Print(a[1].X); Print(a[0].X); end.", "9\n0\n"},
    {"with record", "type TP = record X, Y: Integer; end;\nvar p: TP; begin with p do begin X := 3; Y := 4; end; Print(p.X * p.Y); end.", "12\n"},
    {"sets", "type TS = set of 0..31;\nvar s: TS; begin s := [1, 3]; s := s + [5]; Print(3 in s); Print(4 in s); Print(5 in s); s := s - [3]; Print(3 in s); end.",
     "True\nFalse\nTrue\nFalse\n"},
    {"in constructor", "var c: Char; begin c := '5'; Print(c in ['0'..'9']); Print(c in ['a', 'b']); Print(3 in [1..5]); end.",
     "True\nFalse\nTrue\n"},
    {"char set constants", "const Letters = ['a'..'z', 'A'..'Z', '_']; Digits = ['0'..'9'];\nvar c: Char; n: Integer; begin for c := 'X' to 'b' do if c in Letters then Inc(n); Print(n); Print('5' in Digits); Print('x' in Digits); end.",
     "6\nTrue\nFalse\n"},
    {"late-bound members", "var v: Variant; e: Exception; begin e := Exception.Create('m'); v := e; Print(v.Message); v.Message := 'n'; Print(e.Message); Print(v.ClassName); Print(v.ClassName()); e.Free; end.",
     "m\nn\nException\nException\n"},
    {"enums", "type TColor = (Red, Green, Blue);\nvar c: TColor; begin c := Blue; Print(Ord(c)); if c = Blue then Print('blue'); end.", "2\nblue\n"},
    {"variant conversions",
     "var v: Variant; s: string; i: Integer; begin v := 5; s := v; Print(s + '!'); v := '7'; i := v; Print(i + 1); v := 2.5; i := v; Print(i); v := 3.5; i := v; Print(i); end.",
     "5!\n8\n2\n4\n"},
    {"variant arithmetic", "var a, b: Variant; begin a := 2; b := 3; Print(a + b); a := 'x'; b := 'y'; Print(a + b); Print(a = 'x'); end.", "5\nxy\nTrue\n"},
    {"variant-engine assignments", "var s: string; i: Integer; b: Boolean; begin s := 5; i := '42'; b := 'true'; Print(s); Print(i); Print(b); end.",
     "5\n42\nTrue\n"},
    {"text plus number adds as Variants", "var s: string; v: Variant; begin s := '2' + 3; Print(s); s := '1'; s := s + 2; Print(s); s := 'x' + '1'; Print(s); try s := 'a' + 1; except on E: Exception do Print(E.ClassName); end; end.",
     "5\n3\nx1\nEVariantTypeCastError\n"},
    {"char and string conversions", "var c: Char; s: string; begin s := 'xyz'; c := s[2]; s := c; Print(s); Print(Length(s)); end.", "y\n1\n"},
    {"typecasts", "var i: Integer; begin i := Integer('A'); Print(i); Print(Char(67)); Print(Byte(300)); Print(Boolean(1)); Print(string(5)); end.",
     "65\nC\n44\nTrue\n5\n"},
    {"try finally", "begin try Print('body'); finally Print('finally'); end; end.", "body\nfinally\n"},
    {"try except on", "begin try raise Exception.Create('boom'); except on E: Exception do Print('caught ' + E.Message); end; end.",
     "caught boom\n"},
    {"except class filter", "begin try raise EConvertError.Create('c'); except on E: ERangeError do Print('range'); on E: EConvertError do Print('convert ' + E.ClassName); end; end.",
     "convert EConvertError\n"},
    {"except else and bare", "begin try raise Exception.Create('x'); except on E: EConvertError do Print('no'); else Print('else'); end; try raise Exception.Create('y'); except Print('bare'); end; end.",
     "else\nbare\n"},
    {"reraise", "begin try try raise Exception.Create('inner'); except Print('handler'); raise; end; except on E: Exception do Print('outer ' + E.Message); end; end.",
     "handler\nouter inner\n"},
    {"finally runs on exception", "begin try try raise Exception.Create('e'); finally Print('fin'); end; except Print('exc'); end; end.",
     "fin\nexc\n"},
    {"exit through finally", "procedure P; begin try Print('a'); Exit; Print('no'); finally Print('f'); end; end;\nbegin P; Print('after'); end.",
     "a\nf\nafter\n"},
    {"break through nested finally", "var i: Integer; begin for i := 1 to 3 do try try if i = 2 then Break; Print(i); finally Print('in'); end; finally Print('out'); end; Print('done'); end.",
     "1\nin\nout\nin\nout\ndone\n"},
    {"host exception catchable", "begin try Fail('host says no'); except on E: Exception do Print(E.Message); end; end.", "host says no\n"},
    {"host exception class", "begin try FailConvert('bad'); except on E: EConvertError do Print('conv ' + E.Message); end; end.", "conv bad\n"},
    {"engine error catchable", "var s: string; begin s := 'ab'; try Print(s[5]); except on E: ERangeError do Print('range'); end; end.",
     "range\n"},
    {"division by zero catchable", "var a, b: Integer; begin b := 0; try a := 1 div b; except on E: EDivByZero do Print(E.Message); end; end.",
     "Division by zero\n"},
    {"is", "var e: Exception; begin e := EConvertError.Create('x'); Print(e is EConvertError); Print(e is ERangeError); e.Free; end.",
     "True\nFalse\n"},
    {"as", "var o: TObject; e: Exception; begin o := EConvertError.Create('m'); e := o as Exception; Print(e.Message); try e := TObject(nil) as Exception; Print(Assigned(e)); finally o.Free; end; end.",
     "m\nFalse\n"},
    {"script open array parameters", "function Sum(const A: array of Integer): Integer; var i: Integer; begin Result := 0; for i := Low(A) to High(A) do Result := Result + A[i]; end;\n"
     "function Count(const A: array of const): Integer; begin Result := Length(A); end;\nbegin Print(Sum([1, 2, 3])); Print(Count([1, 'x', True])); end.",
     "6\n3\n"},
    {"open array argument", "begin Print(Join([1, 'a', True, 2.5])); end.", "1,a,True,2.5\n"},
    {"set constructor as mask", "begin Print(Mask([0, 1])); Print(Mask([])); end.", "3\n0\n"},
    {"host var argument", "var s, t: string; begin s := 'a,b,c'; t := GetNext(s, ','); Print(t); Print(s); end.", "a\nb,c\n"},
    {"host optional argument", "begin Print(Pad('x')); Print(Pad('x', '*')); end.", "x   \nx***\n"},
    {"assigned nil", "var e: Exception; begin Print(Assigned(e)); e := Exception.Create(''); Print(Assigned(e)); e.Free; e := nil; Print(e = nil); end.",
     "False\nTrue\nTrue\n"},
    {"string comparisons ordinal", "begin Print('a' < 'B'); Print('Z' < 'a'); Print('' < 'a'); end.", "False\nTrue\nTrue\n"},
    {"unit layout", "unit U;\ninterface\nprocedure P;\nimplementation\nprocedure P; begin Print('unit'); end;\nend.", ""},
    {"uses clause", "program X;\nuses SysUtils, Classes, Dialogs;\nbegin Print('ok'); end.", "ok\n"},
    {"real formatting", "begin Print(0.1 + 0.2); Print(1e20); Print(100.0); Print(1/3); end.",
     "0.3\n1E20\n100\n0.333333333333333\n"},
    {"length of strings and chars", "var s: string; begin s := 'abc'; Print(Length(s)); Print(Length('')); Print(Length(s + 'de')); end.",
     "3\n0\n5\n"},
    {"ansistring", "var a: AnsiString; s: string; begin a := 'caf'#233; Print(Length(a)); s := a; Print(s = 'caf'#233); a := a + '!'; Print(a[5]); end.",
     "4\nTrue\n!\n"},
    {"currency and datetime", "var c: Currency; d: TDateTime; begin c := 1.23456; Print(c); d := 1.5; Print(d > 1); end.", "1.2346\nTrue\n"},
    {"nested function calls in expressions", "function Add(a, b: Integer): Integer; begin Result := a + b; end;\nbegin Print(Add(Add(1, 2), Add(3, Add(4, 5)))); end.",
     "15\n"},
    {"appending in place", "var s, t: string; i: Integer; begin s := 'x'; for i := 1 to 3 do s := s + IntToStr(i) + ';'; Print(s); t := s; s := s + 'y'; Print(t); Print(s); s := 'ab'; s := s + 'c' + s; Print(s); end.",
     "x1;2;3;\nx1;2;3;\nx1;2;3;y\nabcab\n"},
    {"concatenation chains", "var a, b, s: string; begin a := 'a'; b := 'b'; s := a + b + a + b; Print(s); s := (a + b) + (b + a); Print(s); Print(a + b); end.",
     "abab\nabba\nab\n"},
    {"immediate operands", "var i, n: Integer; x: Int64; begin n := 0; for i := 1 to 10 do if i mod 3 = 0 then n := n + i else n := n - 1; Print(n); x := 5; x := x * 3 - 2; Print(x); i := -7; Print(i div 2); Print(i mod 2); Print(i and 3); Print(i * 3); Print(i + 2147483647 + 1); end.",
     "11\n13\n-3\n-1\n1\n-21\n2147483641\n"},
    {"fused comparisons", "var i, c: Integer; begin for i := 1 to 20 do begin if i < 5 then Inc(c); if i >= 18 then Inc(c, 10); if i <> 10 then Inc(c, 100); end; Print(c); end.",
     "1934\n"},
    {"low high of ordinal type names",
     "type TColor = (Red, Green, Blue); TDigit = 0..9; TLetter = 'a'..'f'; TWarm = Green..Blue;\n"
     "var c: TColor; d: TDigit; n: Integer; begin Print(Ord(Low(TColor))); Print(Ord(High(TColor))); for c := Low(TColor) to High(TColor) do Inc(n); Print(n);"
     " Print(Low(Byte)); Print(High(Byte)); Print(Ord(High(Char))); Print(Low(Boolean)); Print(High(Boolean)); Print(Low(TDigit)); Print(High(TDigit));"
     " Print(Low(TLetter) + High(TLetter)); Print(Ord(Low(TWarm))); Print(Ord(High(c))); Print(High(d)); Print(Low(ShortInt)); end.",
     "0\n2\n3\n0\n255\n65535\nFalse\nTrue\n0\n9\naf\n1\n2\n9\n-128\n"},
    {"include exclude",
     "type TColor = (Red, Green, Blue); TColors = set of TColor;\nprocedure AddBlue(var s: TColors); begin Include(s, Blue); end;\n"
     "var s: TColors; n: set of 0..15; i: Integer; begin s := []; Include(s, Green); Include(s, Green); Print(Green in s); Print(Red in s);"
     " AddBlue(s); Print(Blue in s); Exclude(s, Green); Exclude(s, Red); Print(Green in s); Print(Blue in s); Print(s = [Blue]);"
     " i := 12; Include(n, i); Include(n, i - 10); Exclude(n, 2); Print(12 in n); Print(2 in n); end.",
     "True\nFalse\nTrue\nFalse\nTrue\nTrue\nTrue\nFalse\n"},
    {"sets of Byte hold members 0 to 255",
     "var B: set of Byte; I, N: Integer;\n"
     "begin B := [1, 63, 64, 100, 200, 255]; for I := 0 to 255 do if I in B then Inc(N); Print(N); Print(200 in B); Print(199 in B);"
     " Include(B, 128); Exclude(B, 1); Print(128 in B); Print(1 in B); Print(B = [63, 64, 100, 128, 200, 255]); Print(B <> [63]);"
     " B := B + [7] - [255]; Print((7 in B) and not (255 in B)); B := B * [7, 64, 99, 200]; Print(B = [7, 64, 200]);"
     " B := [0..255]; N := 0; for I := 0 to 255 do if I in B then Inc(N); Print(N); Print(256 in B); Print(-1 in B); end.",
     "6\nTrue\nFalse\nTrue\nFalse\nTrue\nTrue\nTrue\nTrue\n256\nFalse\nFalse\n"},
    {"sets of Char as character classes",
     "var C, D: set of Char; S: string; I, N: Integer;\n"
     "begin C := ['!', '#']; Print('#' in C); Print('\"' in C); C := C + ['a'..'z', #200]; Include(C, 'A'); Exclude(C, 'q');"
     " S := 'Quick!#'#200'q'; for I := 1 to Length(S) do if S[I] in C then Inc(N); Print(N);"
     " D := C; Exclude(D, '!'); Print(D <> C); Print(D <= C); Print(C <= D); Print(C >= ['a', #200]); Print(D = C - ['!']);"
     " Print(C * ['A'..'Z'] = ['A']); Print(#256 in C); end.",
     "True\nFalse\n7\nTrue\nTrue\nFalse\nTrue\nTrue\nTrue\nFalse\n"},
    {"subsets, and sets of different sizes together",
     "type TSmall = set of 0..31; TColor = (Red, Green, Blue);\n"
     "var S: TSmall; B: set of Byte; E: set of TColor;\n"
     "begin S := [1, 5]; Print([1] <= S); Print(S <= [1]); Print(S >= [5, 1]); Print([] <= S); B := S; Print(5 in B);"
     " B := B + [200]; Print(B >= S); S := B - [200]; Print(S = [1, 5]); E := [Green]; Print(E <= [Green, Blue]); Print([Red] <= E); end.",
     "True\nFalse\nTrue\nTrue\nTrue\nTrue\nTrue\nTrue\nFalse\n"},
    {"a set element beyond the set's range raises",
     "var B: set of Byte; C: set of Char; S: set of 0..31; I: Integer;\n"
     "begin I := 256; try Include(B, I); except on E: ERangeError do Print(E.Message); end; try C := ['a', #257]; except on E: ERangeError do Print(E.Message); end;"
     " I := -1; try B := [I]; except on E: ERangeError do Print(E.Message); end; I := 64; try Include(S, I); except on E: ERangeError do Print(E.Message); end;"
     " Print(B = []); Print(C = []); Print(S = []); end.",
     "Set element out of range (256)\nSet element out of range (257)\nSet element out of range (-1)\nSet element out of range (64)\nTrue\nTrue\nTrue\n"},
    {"copy of dynamic arrays",
     "var a, b, e: array of Integer; t: array of string; begin SetLength(a, 4); a[0] := 1; a[3] := 4; b := Copy(a); b[0] := 9; Print(a[0]); Print(b[0]);"
     " Print(Length(b)); b := Copy(a, 1); Print(Length(b)); Print(b[2]); Print(Length(Copy(a, 2, 1))); Print(Length(Copy(a, 9))); Print(Length(Copy(e)));"
     " SetLength(t, 2); t[1] := 'x'; Print(Copy(t)[1]); Print(Copy('abcdef', 3)); end.",
     "1\n9\n4\n3\n4\n1\n0\n0\nx\ncdef\n"},
    {"open arrays from static arrays based at 1",
     "procedure Show(const a: array of Integer); begin Print(Length(a)); Print(Low(a)); Print(High(a)); Print(a[0]); Print(a[High(a)]); end;\n"
     "procedure Bump(var a: array of Integer); begin a[0] := a[0] + 100; end;\n"
     "function Sum(a: array of Integer): Integer; var x: Integer; begin a[0] := 0; Result := 0; for x in a do Result := Result + x; end;\n"
     "var s: array[1..3] of Integer; z: array[0..1] of Integer; begin s[1] := 7; s[3] := 9; Show(s); Bump(s); Print(s[1]); Print(Low(s));"
     " Print(Sum(s)); Print(s[1]); z[0] := 5; Show(z); end.",
     "3\n0\n2\n7\n9\n107\n1\n9\n107\n2\n0\n1\n5\n0\n"},
    {"self-referencing assignment", "var s: string; i: Integer; begin s := 'b'; s := 'a' + s; s := s + s; Print(s); i := 2; i := i * i + i; Print(i); end.",
     "abab\n6\n"},
    {"if on a bare Boolean as a routine's first statement",
     "var I: Integer;\n"
     "procedure A(V: Boolean); begin if V then I := I + 1; end;\n"
     "procedure B(const V: Boolean); begin if (V) then I := I + 10 else I := I - 10; end;\n"
     "procedure C; var L: Boolean; begin if L then I := 0; L := True; if L then I := I + 100; end;\n"
     "function D(V: Boolean): Boolean; begin if Result then I := 0; Result := not V; end;\n"
     "procedure E(V: Boolean); begin begin if V then I := I + 1000; end; end;\n"
     "begin A(True); B(True); C; Print(D(False)); E(True); Print(I); end.",
     "True\n1111\n"},
    {"while on a bare Boolean as a routine's first statement",
     "procedure W(V: Boolean); var N: Integer; begin while V do begin Inc(N); V := N < 3; end; Print(N); end;\n"
     "procedure R(V: Boolean); begin repeat if V then Print('rep'); V := not V; until V; end;\n"
     "begin W(True); W(False); R(True); end.",
     "3\n0\nrep\n"},
    {"integer negation and division keep 32 bits",
     "var I, J: Integer; X: Int64; C: Cardinal;\n"
     "begin I := Low(Integer); I := -I; Print(I); Print(I div 2); Print(-I); J := -1; Print(Low(Integer) div J); Print(I mod J);"
     " X := Low(Int64); Print(-X); Print(X div -1); C := 4000000000; Print(-C + 1); Print(Ord(C) + 1); end.",
     "-2147483648\n-1073741824\n-2147483648\n-2147483648\n0\n-9223372036854775808\n-9223372036854775808\n-3999999999\n4000000001\n"},
    {"variant integer arithmetic wraps",
     "var V, W: Variant; begin V := Low(Int64); W := -1; Print(V div W); Print(V mod W); Print(-V); V := High(Int64); Print(V + 1); Print(V * 2); end.",
     "-9223372036854775808\n0\n-9223372036854775808\n-9223372036854775808\n-2\n"},
    {"an assignment whose right side raises leaves its target unchanged",
     "procedure P; var S, T: string; I: Integer;\n"
     "  function Nested: string; begin S := 'changed'; Result := '!'; end;\n"
     "begin S := 'x'; I := 0; try S := S + 'a' + IntToStr(10 div I); except Print('raised'); end; Print(S);"
     " try S := S + 'q' + 5; except Print('raised'); end; Print(S); S := S + 'b' + Nested; Print(S);"
     " T := 'y'; S := S + T + 'z'; Print(S); end;\n"
     "begin P; end.",
     "raised\nx\nraised\nx\nxb!\nxb!yz\n"},
    {"for bounds take the control variable's type",
     "var B: Byte; N: Integer; X: Int64; begin for B := 250 to 300 do Inc(N); Print(N); X := 4294967298; for N := 1 to X do Print(N); end.",
     "0\n1\n2\n"},
    {"index and range extremes raise",
     "var A: array[1..2] of Integer; D: array of Integer; S: set of 0..31;\n"
     "begin try A[Low(Int64)] := 1; except on E: ERangeError do Print('static'); end; SetLength(D, 1);"
     " try Print(D[High(Int64)]); except on E: ERangeError do Print('dynamic'); end;"
     " try S := [Low(Int64)..High(Int64)]; except on E: ERangeError do Print('set range'); end; end.",
     "static\ndynamic\nset range\n"},
    {"a re-raise caught inside its own handler is freed once",
     "begin try raise Exception.Create('x'); except on E: Exception do try raise; except Print('inner'); end; end;\n"
     "try raise Exception.Create('y'); except try raise; except on E: Exception do Print(E.Message); end; Print('after'); end;\n"
     "try raise EConvertError.Create('z'); except on E: EInvalidOp do Print('no'); else try raise; except end; end; Print('done'); end.",
     "inner\ny\nafter\ndone\n"},
};

// The fixture holds no state of its own; each test reads its row through GetParam.
class LanguageTest : public ::testing::TestWithParam<Case> {};

// Runs one row's program and compares its whole printed output with the row's expected text. A
// compile error or an uncaught run-time error ends the test as a failure naming which of the two
// it was. Any other exception type is not caught here and escapes the test body.
TEST_P(LanguageTest, RunsAndPrints)
{
  // A reference to the parameter for the current instance; it stays valid for the whole test body.
  const Case &c = GetParam();
  // Each case constructs its own host, so variables, routines and printed lines from one snippet
  // are not carried into the next through this object.
  ScriptTestHost h;
  // Filled only when run returns normally; on either caught error the FAIL below leaves the test
  // before out is compared.
  QString out;
  try {
    // The host's run returns everything the program printed as one string, in the order the Print
    // calls happened.
    out = h.run(QString::fromUtf8(c.source));
  } catch (const scr::CompileError &e) {
    // FAIL is a fatal assertion that returns from the test function, so the comparison below is
    // skipped rather than run against an empty output.
    FAIL() << "compile error: " << e.what();
  } catch (const scr::RuntimeError &e) {
    // The row and column locate the uncaught error in the snippet's source. An error the snippet
    // catches with try/except, as in "engine error catchable", never reaches this handler.
    FAIL() << "run-time error: " << e.what() << " at " << e.row << "," << e.col;
  }
  // An exact comparison, including the final newline and any empty lines: "copy" expects "\n" for
  // Copy('abc', 5, 1), which prints an empty string. The source is streamed after the comparison
  // so a failing row shows its whole program.
  EXPECT_EQ(out.toStdString(), std::string(c.expected)) << c.source;
}

// Builds the gtest parameter name from the row's name, because such names may contain only
// letters, digits and underscores. Each other character becomes one underscore, so
// "case-insensitive names" becomes "case_insensitive_names" and "subsets, and sets of different
// sizes together" becomes "subsets__and_sets_of_different_sizes_together". Two rows whose names
// differ only in punctuation would map to the same name and collide.
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
  // Grows by exactly one character per input character, so the result has the same length as the
  // row's name.
  std::string n;
  // Walks the C string up to its terminating NUL. The cast to uchar keeps std::isalnum away from
  // negative char values, for which its behaviour is undefined.
  for (const char *p = info.param.name; *p; ++p)
    n += std::isalnum(uchar(*p)) ? *p : '_';
  // Returned by value; gtest appends it after the instantiation prefix, test suite and test name.
  return n;
}

// Registers one test per row under the prefix "Snippets", giving names of the form
// Snippets/LanguageTest.RunsAndPrints/integer_arithmetic. These names can be used with
// --gtest_filter to run a single snippet.
INSTANTIATE_TEST_SUITE_P(Snippets, LanguageTest, ::testing::ValuesIn(cases), caseName);

} // namespace
