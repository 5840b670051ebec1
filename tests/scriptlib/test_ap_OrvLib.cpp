/*
 * Runs OrvLib routines inside small scripts and compares what comes back, as show() writes it,
 * with the expected text. Most cases are table rows: runCase turns a lone expression into an
 * assignment to Result, declares CaseVars, and runs the body as the function Test in a fresh
 * ScriptFixture. The fixture sets the global decimal separator to '.' before each test and
 * restores it afterwards, so number texts do not depend on the machine's locale. Further tests use
 * temporary folders for the path routines and the shared-folder case, and check loading,
 * argument-count refusal and the registered signatures in order.
 */
#include "ScriptLibTestUtil.h"
#include "support/PublicDirScene.h"

#include "base/FormatSettings.h"

#include "script/Env.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

using namespace ScriptLibTest;

namespace {

// Variables every table case may use.
const QString CaseVars = QStringLiteral(
    "L: TStringList; M: TStream; S, T: string; AStr: AnsiString; A: TStringDynArray; B: TBytes; "
    "V, W: TProductVersion; X: Integer; FS: TFormatSettings;");

// One table row: a script body and the text it must produce.
struct TCase
{
    const char *Body;     // statements; an expression alone is taken as the result
    const char *Expected; // as show() writes it; "error: ..." for a run-time error
};

// A fresh instance is built for every TEST_F, so each test gets its own scripter and its own saved
// copy of the format settings.
class OrvLibTest : public ::testing::Test
{
protected:
    // The '.' separator is what rows such as "DoubleToStr(3.14159, 2)" giving "s:'3.14'" and
    // "StrToDouble('1.2345', 2)" giving 1.23 rely on.
    void SetUp() override
    {
        // The copy has to be taken before the separator is changed, or TearDown would restore the
        // forced value instead of the machine's own.
        SavedSettings = FormatSettings();
        FormatSettings().DecimalSeparator = QLatin1Char('.');
    }
    // Puts the settings back so that later tests in the same process see the machine's separator
    // again.
    void TearDown() override { FormatSettings() = SavedSettings; }

    // A body counts as an expression only when it has no ';' at all, so "PadLeft('ab', 5)" becomes
    // "Result := PadLeft('ab', 5);". That is why rows made only of statements, such as
    // "IntToSet(1, 5, 1);", end with a semicolon, and why a lone expression cannot contain a ';'
    // even inside a quoted string.
    QString runCase(const QString &Body)
    {
        // The check is plain text, so a ';' inside a string literal also marks the body as
        // statements.
        const bool IsExpression = !Body.contains(QLatin1Char(';'));
        return F.run(IsExpression ? QStringLiteral("Result := ") + Body + QLatin1Char(';') : Body, CaseVars);
    }

    // EXPECT rather than ASSERT lets every row run after a failure, and the streamed body names
    // the row that failed.
    void checkTable(const std::vector<TCase> &Cases)
    {
        for (const TCase &C : Cases)
            EXPECT_EQ(runCase(QString::fromUtf8(C.Body)), QString::fromUtf8(C.Expected)) << C.Body;
    }

    // Every row runs in this one scripter; each run replaces its source text.
    ScriptFixture F;
    TFormatSettings SavedSettings;
};

TEST_F(OrvLibTest, StringRoutines)
{
    // The first row packs three results into one number: i:12 means the first call gave 0, the
    // second gave 1, and the list ended with 2 items, so 'A' was taken as already present next to
    // 'a'. In the first GetNextToken row the token 'a' is cut and S keeps 'b;'; the second call
    // gives 'b' and leaves S empty. PadLeft and PadRight with MaxInt must fail with an
    // out-of-memory error rather than build the text. A refused SeparatorStrToArray leaves A as it
    // was, so A[0] is still 'x'.
    checkTable({
        {"L := TStringList.Create; L.Add('a'); X := AddDistinctStringListItem(L, 'A'); "
         "X := X * 10 + AddDistinctStringListItem(L, 'b'); Result := X * 10 + L.Count; L.Free;",
         "i:12"},
        {"Capitalize('hello-world')", "s:'Hello-World'"},
        {"GetFirstPlaceholder('x}y{z', '{', '}')", "s:'z'"},
        {"GetFirstPlaceholder('x', '{', '}')", "s:''"},
        {"S := 'a,b;'; T := GetNextToken(S, ',', ';'); T := T + '|' + S; T := T + '|' + GetNextToken(S, ',', ';'); "
         "Result := T + '|' + S;",
         "s:'a|b;|b|'"},
        {"S := 'x y'; T := GetNextToken(S, ' '); Result := T + '|' + S;", "s:'x|y'"},
        {"IsEmptyString(#9'  ')", "b:True"},
        {"IsEmptyString(' x')", "b:False"},
        {"PadLeft('ab', 5)", "s:'   ab'"},
        {"PadLeft('ab', 5, '*')", "s:'***ab'"},
        {"PadLeft('ab', 4, 'xy')", "s:'xxab'"},
        {"PadLeft('abc', 2)", "s:'abc'"},
        // a width that would make gigabytes (it once took a minute and the memory)
        {"PadLeft('abc', MaxInt)", "error: Out of memory"},
        {"PadRight('abc', MaxInt, '*')", "error: Out of memory"},
        {"PadRight('ab', 4)", "s:'ab  '"},
        {"PadRight('ab', 4, '-')", "s:'ab--'"},
        {"L := TStringList.Create; L.Text := 'A=yes'#13#10'Port=abc'#13#10'Name='; "
         "Result := BoolToParamStr(ReadCfgBool(L, 'a', False)) + ',' + IntToStr(ReadCfgInteger(L, 'Port', 7)) + ',' + "
         "ReadCfgString(L, 'Name', 'd') + ',' + ReadCfgString(L, 'Other', 'd') + ',' + "
         "BoolToParamStr(ReadCfgBool(L, 'Other', True)); L.Free;",
         "s:'YES,7,,d,YES'"},
        {"L := TStringList.Create; L.Text := 'a'#13#10' '#13#10#13#10'b'; RemoveEmptyStrings(L, False); "
         "X := L.Count; RemoveEmptyStrings(L, True); Result := X * 10 + L.Count; L.Free;",
         "i:32"},
        {"SeparatorStrToArray('a, b ,c ', ',', A); Result := A;", "[s:'a', s:' b ', s:'c']"},
        {"SeparatorStrToArray('', ',', A); Result := A;", "[s:'']"},
        // millions of empty elements from one text (they once took gigabytes): refused, A untouched
        {"SeparatorStrToArray('x', ',', A); S := StringOfChar(',', 5000000);\n"
         "try SeparatorStrToArray(S, ',', A); except on E: EOutOfMemory do Result := E.Message + ' ' + A[0]; end;",
         "s:'Out of memory x'"},
        {"SubString('a,,c', 1, ',')", "s:''"},
        {"SubString('a,,c', 2, ',')", "s:'c'"},
        {"SubString('a,,c', 5, ',')", "s:''"},
        {"SubString('a4b', 1, 44)", "s:'b'"},
        {"TitleCase('war and peace')", "s:'War and Peace'"},
        {"L := TStringList.Create; L.CommaText := 'a=1,b=2,c=3'; WriteCfgBool(L, 'B', True); "
         "WriteCfgBool(L, 'd', False); Result := L.CommaText; L.Free;",
         "s:'a=1,B=YES,c=3,d=NO'"},
        {"L := TStringList.Create; L.CommaText := 'a=1,b=2,c=3'; WriteCfgInteger(L, 'b', 5); "
         "Result := L.CommaText; L.Free;",
         "s:'a=1,b=5,c=3'"},
        {"L := TStringList.Create; L.CommaText := 'a=1,b=2,c=3'; WriteCfgString(L, 'b', ''); "
         "Result := L.CommaText; L.Free;",
         "s:'a=1,c=3,b='"},
        {"L := TStringList.Create; M := TStringStream.Create('x'); WriteCfgString(L, 'k', 'v', M); "
         "Result := L.Objects[0] = M; M.Free; L.Free;",
         "b:True"},
        {"L := TStringList.Create; WriteCfgString(L, 'k', 'v'); Result := L.Objects[0] = nil; L.Free;", "b:True"},
    });
}

// Several rows below are worked byte sums; their layouts are traced at the table.
TEST_F(OrvLibTest, NumberAndByteRoutines)
{
    // ByteStrToInt(#1#2, 2) reads big-endian, 1*256+2 = 258, and gives 0 when Len exceeds the
    // text. IntToBytes writes 258 little-endian as 2,1,0,0 into as many bytes as B holds, up to
    // four: a 2-byte B gets 2,1, and in a 6-byte B the fifth and sixth bytes stay 0 and 9.
    // SetToInt(-1, 3) keeps the low three bytes, 16777215, and a size of 9 reads like 4. IntToSet
    // with size 1 replaces all of X with the low byte ($FF00 becomes 5), and size 0 leaves X
    // alone. VarToInt gives 0 for strings and doubles but raises for an Int64 outside the Integer
    // range.
    checkTable({
        {"AnsiCharToBytes('')", "[]"},
        {"AnsiCharToBytes('AB')", "[i:65]"},
        {"AnsiCharToBytes('é')", "[i:233]"},
        {"AnsiStringToBytes('AB')", "[i:65, i:66]"},
        {"BoolToInt(True)", "i:1"},
        {"BoolToInt(False)", "i:0"},
        {"BoolToParamStr(False)", "s:'NO'"},
        {"ByteStrToInt(#1#2, 2)", "i:258"},
        {"ByteStrToInt(#1#2, 3)", "i:0"},
        {"ByteToAnsiChar(65)", "a:#65"},
        {"ByteToAnsiChar(200)", "a:#200"},
        {"DateTimeToCaption(0)", "s:''"},
        {"DateTimeToCaption(-1.5)", "s:''"},
        {"DoubleToStr(3.14159, 2, ',')", "s:'3,14'"},
        {"DoubleToStr(3.14159, 2)", "s:'3.14'"},
        {"DoubleToStr(1.5, 1, 44)", "s:'145'"},
        {"SetLength(B, 4); IntToBytes(258, B); Result := B;", "[i:2, i:1, i:0, i:0]"},
        {"SetLength(B, 6); B[5] := 9; IntToBytes(-1, B); Result := B;", "[i:255, i:255, i:255, i:255, i:0, i:9]"},
        {"SetLength(B, 2); IntToBytes(258, B); Result := B;", "[i:2, i:1]"},
        {"SetLength(B, 0); IntToBytes(258, B); Result := B;", "[]"},
        {"IntToByteStr(258)", "a:#0#0#1#2"},
        {"X := 0; IntToSet(258, X, 1); Result := X;", "i:2"},
        {"X := $FF00; IntToSet(5, X, 1); Result := X;", "i:5"},
        {"X := 0; IntToSet(258, X, 2); Result := X;", "i:258"},
        {"X := 7; IntToSet(5, X, 0); Result := X;", "i:7"},
        {"X := 0; IntToSet(-1, X, 4); Result := X;", "i:-1"},
        {"IntToSignedStr(5)", "s:'+5'"},
        {"IntToSignedStr(-5)", "s:'-5'"},
        {"IsDoubleOK(1.5)", "b:True"},
        {"IsDoubleOK(StrToDouble('x', False))", "b:False"},
        {"IsInteger('2147483646')", "b:True"},
        {"IsInteger('12 ')", "b:False"},
        {"IsInteger('$1F')", "b:True"},
        {"IsNumeric('1.5')", "b:True"},
        {"IsNumeric('1.5x')", "b:False"},
        {"OptionEnabled(3, 1)", "b:False"},
        {"OptionEnabled(0, 5)", "b:True"},
        {"OptionEnabled($80000000, $80000001)", "b:True"},
        {"ParamStrToBool(' yes ')", "b:True"},
        {"ParamStrToBool('-1')", "b:True"},
        {"ParamStrToBool('TRUE')", "b:False"},
        {"Rnd(2.5, 0)", "d:3"},
        {"Rnd(-2.5, 0)", "d:-3"},
        {"Rnd(1234, -2)", "d:1200"},
        {"SetToInt(258, 1)", "i:2"},
        {"SetToInt(258, 2)", "i:258"},
        {"SetToInt(258, 0)", "i:0"},
        {"SetToInt(-1, 3)", "i:16777215"},
        {"SetToInt(-1, 4)", "i:-1"},
        {"SetToInt(258, 9)", "i:258"},
        {"SmallIntToByteStr(-2)", "a:#255#254"},
        {"WordToByteStr(258)", "a:#1#2"},
        {"M := TStringStream.Create('abc'); Result := StreamToStr(M); M.Free;", "s:'abc'"},
        {"StrToSysFloat('1.5')", "d:1.5"},
        {"StrToSysFloat('x', 2)", "d:2"},
        {"StrToSysFloat('x')", "d:0"},
        {"SysFloatToStr(1.5)", "s:'1.5'"},
        {"VarToInt(7)", "i:7"},
        {"VarToInt('7')", "i:0"},
        {"VarToInt(7.9)", "i:0"},
        {"VarToInt(High(Integer))", "i:2147483647"},
        {"VarToInt(Low(Integer))", "i:-2147483648"},
        // an Int64 beyond the Integer range raises, as the variant conversion does (it once gave -1)
        {"try VarToInt(High(Int64)); except on E: EVariantOverflowError do Result := E.Message; end;",
         "s:'Overflow while converting variant of type (Int64) into type (Integer)'"},
        {"try VarToInt(Int64(Low(Integer)) - 1); except on E: EVariantOverflowError do Result := E.Message; end;",
         "s:'Overflow while converting variant of type (Int64) into type (Integer)'"},
        {"VarToDouble(2)", "d:2"},
        {"VarToDouble(2.5)", "d:2.5"},
        {"VarToDouble('2.5')", "d:NaN"},
    });
}

// The last argument picks the form: a Boolean the auto-detecting one, anything else the one with
// settings (empty ones unless a TFormatSettings record); a number as second argument is Decimals.
TEST_F(OrvLibTest, StrToDoubleForms)
{
    // '1,5' with auto-detection reads as 1.5, but '1,234.5' has both marks and gives NaN. With
    // settings whose fields are all empty, '15' still parses while '1.5' and '1,25' give NaN, so
    // such settings accept no decimal mark at all.
    checkTable({
        {"StrToDouble('1,5', True)", "d:1.5"},
        {"StrToDouble('1,5', False)", "d:NaN"},
        {"StrToDouble('1,234.5', True)", "d:NaN"},
        {"StrToDouble('   ', True)", "d:NaN"},
        {"StrToDouble('1.2345', 2)", "d:1.23"},
        {"StrToDouble('1.2345', 2, False)", "d:1.23"},
        {"StrToDouble('1,2345', 2, True)", "d:1.23"},
        {"FS := FormatSettings; FS.DecimalSeparator := ';'; Result := StrToDouble('1;5', FS);", "d:1.5"},
        {"FS := FormatSettings; FS.DecimalSeparator := ';'; Result := StrToDouble('1;2345', 1, FS);", "d:1.2"},
        // Any other last argument stands for settings with every field empty.
        {"StrToDouble('15', 1, nil)", "d:15"},
        {"StrToDouble('15', 1, 'x')", "d:15"},
        {"StrToDouble('15', 1, 7)", "d:15"},
        {"StrToDouble('1,25', 1, 1)", "d:NaN"},
        {"StrToDouble('1.5', 1, 'x')", "d:NaN"},
        {"StrToDouble('15', nil)", "d:15"},
        {"StrToDouble('15', 'x')", "d:15"},
        {"StrToDouble('1.5', 'x')", "d:NaN"},
    });
}

// The empty a.txt lets PathExists tell a folder (True) from a file (False), and gives GetFiles and
// GetFileDate an existing file to find.
TEST_F(OrvLibTest, PathRoutines)
{
    QTemporaryDir Dir;
    // Without a temporary folder every path below would be meaningless, so the test stops here.
    ASSERT_TRUE(Dir.isValid());
    QFile File(Dir.filePath("a.txt"));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.close();
    const QString D = Dir.path();
    // Wraps a host path in single quotes so it can be pasted into a script as a string literal.
    const auto q = [](const QString &S) { return QLatin1Char('\'') + S + QLatin1Char('\''); };

    // An empty name stays empty instead of becoming a bare separator, and the separator added on
    // this platform is '/'.
    EXPECT_EQ(F.eval("AddBackSlash('')"), "s:''");
    EXPECT_EQ(F.eval("AddBackSlash('a')"), "s:'a/'");
    EXPECT_EQ(F.eval("AddSlash('a/b//')"), "s:'a/b/'");
    EXPECT_EQ(F.eval("ParentDir('/x/abc/def/f.txt')"), "s:'/x/abc'");
    EXPECT_EQ(F.eval("PathIsRelative('a//b')"), "b:False");
    EXPECT_EQ(F.eval("PathIsRelative('x/y')"), "b:True");
    // The C++ escapes leave the script the literal '\\srv\share\f.txt', a UNC-style name.
    EXPECT_EQ(F.eval("IsNetworkFile('\\\\srv\\share\\f.txt')"), "b:True");
    // The root matches '/Root' despite the different case, so only 'sub/f.txt' is left; an empty
    // root leaves the name whole.
    EXPECT_EQ(F.eval("GetRelativeFileName('/root', '/Root/sub/f.txt')"), "s:'sub/f.txt'");
    EXPECT_EQ(F.eval("GetRelativeFileName('', '/Root/f.txt')"), "s:'/Root/f.txt'");
    EXPECT_EQ(F.eval("StrToFileName('a:b*c?.txt')"), "s:'abc.txt'");
    EXPECT_EQ(F.eval("PathExists(" + q(D) + ")"), "b:True");
    EXPECT_EQ(F.eval("PathExists(" + q(D + "/a.txt") + ")"), "b:False");
    // CheckDir makes both nested levels in one call, and the next line confirms this from outside
    // the script.
    EXPECT_EQ(F.eval("CheckDir(" + q(D + "/n1/n2") + ")"), "b:True");
    EXPECT_TRUE(QDir(D + "/n1/n2").exists());
    EXPECT_EQ(F.eval("IsDirectoryWriteable(" + q(D) + ")"), "b:True");
    EXPECT_EQ(F.eval("GetFiles(" + q(D + "/*.txt") + ")"), "s:'a.txt'");
    // A missing file gives a zero date rather than an error.
    EXPECT_EQ(F.eval("GetFileDate(" + q(D + "/missing.txt") + ")"), "dt:0");
    EXPECT_EQ(F.eval("GetFileDate(" + q(D + "/a.txt") + ") > 40000"), "b:True");
    // The script routines must return exactly what the host's own GetUserTempDir and
    // GetDocumentsDir give in this process.
    EXPECT_EQ(F.eval("GetUserTempDir"), "s:'" + GetUserTempDir() + "'");
    EXPECT_EQ(F.eval("GetDocumentsDir"), "s:'" + GetDocumentsDir() + "'");
    EXPECT_EQ(F.eval("GetEncodingByName('65001')"), "o:TEncoding");
    // An unknown name gives the same encoding object as an empty name.
    EXPECT_EQ(F.eval("GetEncodingByName('no such name') = GetEncodingByName('')"), "b:True");
    // Encodings are shared: a script that frees one (as scripts written for owning it do) frees nothing.
    EXPECT_EQ(F.run("E := GetEncodingByName('1250'); E.Free; E.Free; Result := GetEncodingByName('1250') = E;",
                    "E: TEncoding;"),
              "b:True");
    // Only the kind is checked, since whether a connection exists depends on the machine.
    EXPECT_TRUE(F.eval("IsInternetConnected").startsWith("b:"));
    // The base routine's own error reaches the script as an exception of its class.
    EXPECT_TRUE(F.eval("CheckDir('')").startsWith("error: ")) << F.eval("CheckDir('')").toStdString();
    // The base routine's EInOutError can be caught by class inside the script.
    EXPECT_EQ(F.run("try CheckDir(''); except on E: EInOutError do Result := 'caught'; end;"), "s:'caught'");
}

TEST_F(OrvLibTest, GetPublicDirGivesTheBaseRoutinesFolder)
{
    // GetPublicDir must return exactly the scene's Shared path.
    const TPublicDirScene Scene;
    ASSERT_TRUE(Scene.isValid());
    EXPECT_EQ(F.eval("GetPublicDir"), "s:'" + Scene.Shared + "'");
}

// A shared folder that is refused (here a link in its place) gives the account's own folder:
// what a script saves there never lands at the root, whichever writer saves it.
TEST(OrvLibSharedFolder, SavesAimedAtARefusedSharedFolderStayInTheAccountsFolder)
{
    // IniFiles is loaded for the TIniFile writer; OrvWin is left out.
    ScriptFixture F({"System", "Classes", "SysUtils", "IniFiles", "OrvLib"});
    const TPublicDirScene Scene;
    QTemporaryDir Elsewhere;
    ASSERT_TRUE(Scene.isValid());
    ASSERT_TRUE(Elsewhere.isValid());
    const QStringList Extensions = {".sl", ".fs", ".ms", ".ini"};
    // A fresh UUID keeps the names unique, and the guard removes any file that did land at the
    // root, even when an ASSERT ends the test early.
    const QString Base = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto Remove = qScopeGuard([&] {
        for (const QString &Ext : Extensions)
            QFile::remove(QStringLiteral("/") + Base + Ext);
    });
    // Putting a link to Elsewhere where the shared folder should be is what makes that folder
    // refused.
    ASSERT_TRUE(QFile::link(Elsewhere.path(), Scene.Shared));

    // Four different ways a script can create a file, each tried against the same refused folder.
    const struct
    {
        const char *Ext;
        const char *Save; // %1: the file name
    } Writers[] = {
        {".sl", "L := TStringList.Create; L.Add('x'); L.SaveToFile(%1); L.Free;"},
        {".fs", "S := TFileStream.Create(%1, fmCreate); S.Free;"},
        {".ms", "M := TMemoryStream.Create; M.SaveToFile(%1); M.Free;"},
        {".ini", "I := TIniFile.Create(%1); I.WriteString('s', 'k', 'x'); I.Free;"},
    };
    for (const auto &W : Writers) {
        SCOPED_TRACE(W.Ext);
        // Target is script source, not a path: GetPublicDir is called inside the script, so an
        // empty result would produce '/<name>' at the root.
        const QString Target = QStringLiteral("GetPublicDir + '/%1%2'").arg(Base, QLatin1String(W.Ext));
        // Result is set only after the save statements, so "s:'saved'" shows that the save itself
        // raised nothing.
        EXPECT_EQ(F.run(QString::fromLatin1(W.Save).arg(Target) + QStringLiteral(" Result := 'saved';"),
                        QStringLiteral("L: TStringList; S: TFileStream; M: TMemoryStream; I: TIniFile;")),
                  "s:'saved'");
        // Nothing at the root: the redirect did not collapse to an empty folder name.
        EXPECT_FALSE(QFile::exists(QStringLiteral("/") + Base + QLatin1String(W.Ext)));
        // The file is in the account's own folder instead.
        EXPECT_TRUE(QFile::exists(Scene.Own + QLatin1Char('/') + Base + QLatin1String(W.Ext)));
    }
    // Nothing went through the link to the real target.
    EXPECT_TRUE(QDir(Elsewhere.path()).isEmpty());
}

TEST_F(OrvLibTest, VersionAndColourRoutines)
{
    // ProdVersionToStr leaves out the build unless asked, and 4294967295 survives as a Cardinal.
    // In StrToProdVersion a non-number part reads as 0. The text colour switches from white
    // (16777215) to black (0) between $7F7F7F and $808080. ColorToAlphaColor swaps the outer
    // bytes: $030201 becomes $010203 = 66051, and with $FF on top it becomes $FF010203, which is
    // -16711165 as a signed Integer.
    checkTable({
        {"EncodeProdVersion(1, 2, 3, 4)", "{i:1, i:2, i:3, i:4}"},
        {"V := EncodeProdVersion(1, 2, 3, 4); Result := IntToStr(V.Major) + IntToStr(V.Minor) + IntToStr(V.Release) + "
         "IntToStr(V.Build);",
         "s:'1234'"},
        {"ProdVersionToStr(EncodeProdVersion(1, 2, 3, 4))", "s:'1.2.3'"},
        {"ProdVersionToStr(EncodeProdVersion(1, 2, 3, 4), True)", "s:'1.2.3.4'"},
        {"ProdVersionToStr(EncodeProdVersion(4294967295, 0, 0, 7), True)", "s:'4294967295.0.0.7'"},
        {"StrToProdVersion('10.2.x.7')", "{i:10, i:2, i:0, i:7}"},
        {"GetAppVersion('')", "{i:0, i:0, i:0, i:0}"},
        {"GetAppVersion('/no/such/file.exe')", "{i:0, i:0, i:0, i:0}"},
        // A version the script makes itself is read by its fields.
        {"V.Major := 3; V.Build := 9; Result := ProdVersionToStr(V, True);", "s:'3.0.0.9'"},
        // Scripts written for the object wrapper free the version they were handed: nothing to free.
        {"V := EncodeProdVersion(1, 2, 3, 4); V.Free; V.Free(); V.Destroy; Result := ProdVersionToStr(V, True);",
         "s:'1.2.3.4'"},
        {"ProdVersionToStr(5)", "error: Argument 0 must be a TProductVersion, not Integer"},
        {"FS := FormatSettings; Result := ProdVersionToStr(FS);",
         "error: Argument 0 must be a TProductVersion, not TFormatSettings"},
        {"BackgroundToTextColor($7F7F7F)", "i:16777215"},
        {"BackgroundToTextColor($808080)", "i:0"},
        {"ColorToAlphaColor($030201)", "i:66051"},
        {"ColorToAlphaColor($FF030201)", "i:-16711165"},
        {"RGBBrightness(0)", "d:0"},
        {"Round(RGBBrightness($FFFFFF))", "i:255"},
        {"IncreaseBrightness($0000F0, 2)", "i:16777215"},
        {"SetBrightness($0000F0, 1)", "i:16777215"},
        {"SetBrightness($0000F0, 0)", "i:0"},
    });
}

// Every call makes a version of its own: changing one leaves the others as they were.
TEST_F(OrvLibTest, EncodeProdVersionResultsAreIndependent)
{
    // Two calls with the same arguments give separate values, so changing V's Minor leaves W at
    // 1.2.3.
    EXPECT_EQ(runCase("V := EncodeProdVersion(1, 2, 3, 4); W := EncodeProdVersion(1, 2, 3, 4); V.Minor := 9; "
                      "Result := ProdVersionToStr(V) + '/' + ProdVersionToStr(W);"),
              "s:'1.9.3/1.2.3'");
    // Assigning copies the record; changing W afterwards leaves V unchanged.
    EXPECT_EQ(runCase("V := EncodeProdVersion(1, 2, 3, 4); W := V; W.Minor := 7; "
                      "Result := ProdVersionToStr(V) + '/' + ProdVersionToStr(W);"),
              "s:'1.2.3/1.7.3'");
    // Nothing is left for the script to free.
    const int Before = F.S.liveScriptObjects();
    // A hundred conversions in a row must leave the count where it was.
    EXPECT_EQ(runCase("for X := 1 to 100 do V := StrToProdVersion('1.2.3.4'); Result := V.Build;"), "i:4");
    EXPECT_EQ(F.S.liveScriptObjects(), Before);
}

// By-reference arguments are written back after the call into the variable, in its own type.
TEST_F(OrvLibTest, WriteBackKeepsTheVariablesType)
{
    // The 300- and 400-character parts are longer than 255, and byte 200 must come back as byte
    // 200. A pre-sized A with 3 items shrinks to the 2 that were split, and the 2-character AStr
    // receives only the low two bytes of 258, #2#1.
    checkTable({
        // An 8-bit text goes whole both ways.
        {"AStr := StringOfChar('x', 300) + ',' + StringOfChar('y', 400); S := GetNextToken(AStr, ','); "
         "Result := IntToStr(Length(S)) + '/' + IntToStr(Length(AStr));",
         "s:'300/400'"},
        {"AStr := 'a,' + ByteToAnsiChar(200); GetNextToken(AStr, ','); Result := AStr;", "a:#200"},
        {"SetLength(A, 3); SeparatorStrToArray('p;q', ';', A); Result := Length(A);", "i:2"},
        {"AStr := 'ab'; IntToBytes(258, AStr); Result := AStr;", "a:#2#1"},
    });
}

TEST_F(OrvLibTest, LiteralAtAVarPositionIsARunTimeError)
{
    // These fail when the call runs, not at compile time; the reported argument index counts from
    // zero.
    checkTable({
        {"GetNextToken('a,b', ',')", "error: Method expects argument 0 as variable reference"},
        {"SeparatorStrToArray('a', ',', ['x']);", "error: Method expects argument 2 as variable reference"},
        {"IntToBytes(1, [1, 2, 3, 4]);", "error: Method expects argument 1 as variable reference"},
        {"IntToSet(1, 5, 1);", "error: Method expects argument 1 as variable reference"},
    });
}

// Object arguments are checked before the base routine sees them.
TEST_F(OrvLibTest, NilFreedOrForeignObjectsAreRunTimeErrors)
{
    // The message names both the expected type and what was given, including nil and a freed
    // object.
    checkTable({
        {"ReadCfgString(nil, 'a', 'd')", "error: Argument 0 must be a TStringList, not nil"},
        {"L := nil; Result := ReadCfgBool(L, 'a', True);", "error: Argument 0 must be a TStringList, not nil"},
        {"M := TStringStream.Create('x'); try Result := ReadCfgInteger(M, 'a', 1); finally M.Free; end;",
         "error: Argument 0 must be a TStringList, not TStringStream"},
        {"L := TStringList.Create; L.Free; RemoveEmptyStrings(L, True);", "error: Access to a freed object"},
        {"WriteCfgBool(5, 'a', True);", "error: Argument 0 must be a TStringList, not Integer"},
        {"AddDistinctStringListItem(nil, 'a')", "error: Argument 0 must be a TStringList, not nil"},
        {"StreamToStr(nil)", "error: Argument 0 must be a TStream, not nil"},
        {"L := TStringList.Create; try Result := StreamToStr(L); finally L.Free; end;",
         "error: Argument 0 must be a TStream, not TStringList"},
        {"L := TStringList.Create; try WriteCfgString(L, 'a', 'b', 7); finally L.Free; end;",
         "error: Argument 3 must be a TObject, not Integer"},
    });
}

// A script's own TStrings variable holding a list is accepted as well.
TEST_F(OrvLibTest, TStringsObjectsAreAccepted)
{
    // Declared as TStrings rather than TStringList, and the key 'K' still finds 'k'.
    EXPECT_EQ(F.run("L := TStringList.Create; L.Add('k=v'); Result := ReadCfgString(L, 'K', ''); L.Free;",
                    "L: TStrings;"),
              "s:'v'");
}

TEST_F(OrvLibTest, ColourConstants)
{
    // The exact integer each colour constant must have, compared as show() writes an Integer.
    const std::pair<const char *, int> Constants[] = {
        {"clOK", 61440},           {"clCLViolated", 61680},         {"clSLViolated", 240},
        {"clRLViolated", 15728880}, {"clOrvCtrlBackground", 3881787}, {"clOrvSelected", 10321243},
        {"clOrvCorpRed", 1775023},  {"clOrvOrange", 28912},
    };
    for (const auto &[Name, Value] : Constants)
        EXPECT_EQ(F.eval(Name), QStringLiteral("i:%1").arg(Value)) << Name;
}

// One expected registration: ArgCount counts every argument, Optional how many trailing ones may
// be left out, and ByRef the zero-based positions written back after the call.
struct TRegistration
{
    const char *Name;
    int ArgCount;
    int Optional;
    const char *DeclText;
    QList<int> ByRef;
};

// The routines, their order, argument counts, declaration texts and by-reference positions.
TEST(OrvLibRegistration, RoutinesInOrder)
{
    // The order of the rows is part of the check, since each row is compared with the routine at
    // the same position.
    const std::vector<TRegistration> Expected = {
        {"AddDistinctStringListItem", 2, 0, "List: TStringList; Value: string", {}},
        {"Capitalize", 1, 0, "S: string", {}},
        {"GetFirstPlaceholder", 3, 0, "Text: string; StartChar: Char; EndChar: Char", {}},
        {"GetNextToken", 3, 1, "S: string; Separators: string; Stop: string = ''", {0}},
        {"IsEmptyString", 1, 0, "S: string", {}},
        {"PadLeft", 3, 1, "S: string; TotalWidth: Integer; PaddingChar: Char = ' '", {}},
        {"PadRight", 3, 1, "S: string; TotalWidth: Integer; PaddingChar: Char = ' '", {}},
        {"ReadCfgBool", 3, 0, "Strings: TStringList; AName: string; ADefault: Boolean", {}},
        {"ReadCfgInteger", 3, 0, "Strings: TStringList; AName: string; ADefault: Integer", {}},
        {"ReadCfgString", 3, 0, "Strings: TStringList; AName: string; ADefault: string", {}},
        {"RemoveEmptyStrings", 2, 0, "Strings: TStringList; TrimLines: Boolean", {}},
        {"SeparatorStrToArray", 3, 0, "S: string; Separator: Char; Values: TStringDynArray", {2}},
        {"SubString", 3, 0, "S: string; Index: Integer; Separator: Char", {}},
        {"TitleCase", 1, 0, "S: string", {}},
        {"WriteCfgBool", 3, 0, "Strings: TStringList; Name: string; Value: Boolean", {}},
        {"WriteCfgInteger", 3, 0, "Strings: TStringList; Name: string; Value: Integer", {}},
        {"WriteCfgString", 4, 1, "Strings: TStringList; Name: string; Value: string; Obj: TObject = nil", {}},
        {"AnsiCharToBytes", 1, 0, "", {}},
        {"AnsiStringToBytes", 1, 0, "", {}},
        {"BoolToInt", 1, 0, "Value: Boolean", {}},
        {"BoolToParamStr", 1, 0, "Value: Boolean", {}},
        {"ByteStrToInt", 2, 0, "S: AnsiString; Len: Integer", {}},
        {"ByteToAnsiChar", 1, 0, "Value: Byte", {}},
        {"DateTimeToCaption", 1, 0, "DateTime: TDateTime", {}},
        {"DoubleToStr", 3, 1, "X: Double; Decimals: Integer; Separator: Char = #0", {}},
        {"IntToBytes", 2, 0, "Value: Integer; B: array of Byte", {1}},
        {"IntToByteStr", 1, 0, "Value: Integer", {}},
        {"IntToSet", 3, 0, "Value: Integer; ASet; Size: Integer", {1}},
        {"IntToSignedStr", 1, 0, "Value: Integer", {}},
        {"IsDoubleOK", 1, 0, "X: Double", {}},
        {"IsInteger", 1, 0, "Value: string", {}},
        {"IsNumeric", 1, 0, "Value: string", {}},
        {"OptionEnabled", 2, 0, "Option: Cardinal; Options: Cardinal", {}},
        {"ParamStrToBool", 1, 0, "Value: string", {}},
        {"Rnd", 2, 0, "Value: Double; Decimals: Integer", {}},
        {"SetToInt", 2, 0, "ASet; Size: Integer", {}},
        {"SmallIntToByteStr", 1, 0, "Value: SmallInt", {}},
        {"StreamToStr", 1, 0, "Stream: TStream", {}},
        {"StrToDouble", 3, 1, "S: string; Decimals: Integer; AutoDetectSeparator: Boolean = False", {}},
        {"StrToSysFloat", 2, 1, "Value: string; Default: Double = 0", {}},
        {"SysFloatToStr", 1, 0, "Value: Extended", {}},
        {"VarToInt", 1, 0, "Value: Variant", {}},
        {"VarToDouble", 1, 0, "Value: Variant", {}},
        {"AddBackSlash", 1, 0, "AFileName: string", {}},
        {"AddSlash", 1, 0, "AFileName: string", {}},
        {"CheckDir", 1, 0, "ADir: string", {}},
        {"GetDocumentsDir", 0, 0, "", {}},
        {"GetEncodingByName", 1, 0, "AEncodingName: string", {}},
        {"GetFileDate", 1, 0, "AFileName: string", {}},
        {"GetFiles", 1, 0, "AFilter: string", {}},
        {"GetPublicDir", 0, 0, "", {}},
        {"GetRelativeFileName", 2, 0, "RootDir: string; FileName: string", {}},
        {"GetUserTempDir", 0, 0, "", {}},
        {"IsNetworkFile", 1, 0, "AFileName: string", {}},
        {"ParentDir", 1, 0, "AFileName: string", {}},
        {"PathExists", 1, 0, "Name: string", {}},
        {"PathIsRelative", 1, 0, "APath: string", {}},
        {"StrToFileName", 1, 0, "S: string", {}},
        {"IsDirectoryWriteable", 1, 0, "ADir: string", {}},
        {"IsInternetConnected", 0, 0, "", {}},
        {"EncodeProdVersion", 4, 0, "Major: Cardinal; Minor: Cardinal; Release: Cardinal; Build: Cardinal", {}},
        {"GetAppVersion", 1, 0, "ExeName: string", {}},
        {"ProdVersionToStr", 2, 1, "Version: TProductVersion; IncludeBuild: Boolean = False", {}},
        {"StrToProdVersion", 1, 0, "S: string", {}},
        {"BackgroundToTextColor", 1, 0, "BackgroundColor: TColor", {}},
        {"ColorToAlphaColor", 1, 0, "Value: TColor", {}},
        {"RGBBrightness", 1, 0, "AColor: TColor", {}},
        {"IncreaseBrightness", 2, 0, "AColor: TColor; Delta: Single", {}},
        {"SetBrightness", 2, 0, "AColor: TColor; Brightness: Single", {}},
        {"WordToByteStr", 1, 0, "Value: Word", {}},
    };
    // Guards the table itself, so that a row added or dropped by mistake shows up here.
    ASSERT_EQ(Expected.size(), 70u);

    // Only OrvLib is named, so its routines are the last ones registered in the environment.
    ScriptFixture F({"OrvLib"});
    const auto &Routines = F.S.env().routines;
    ASSERT_GE(Routines.size(), Expected.size());
    // The comparison covers only the tail: with 300 routines registered, for example, First is 230
    // and rows 0 to 69 match routines 230 to 299.
    const size_t First = Routines.size() - Expected.size();
    for (size_t I = 0; I < Expected.size(); ++I) {
        const scr::HostMethod &R = *Routines[First + I];
        const TRegistration &E = Expected[I];
        EXPECT_EQ(R.name, QString::fromLatin1(E.Name)) << I;
        EXPECT_EQ(R.argCount, E.ArgCount) << E.Name;
        EXPECT_EQ(R.optionalTrailing, E.Optional) << E.Name;
        EXPECT_EQ(R.declText, QString::fromLatin1(E.DeclText)) << E.Name;
        EXPECT_EQ(R.byRef, E.ByRef) << E.Name;
    }
    // The record scripts see, field by field.
    const scr::RecordType *Version = F.S.findRecord("TProductVersion");
    // The field loop below would crash on a null record, so this stops the test.
    ASSERT_NE(Version, nullptr);
    QStringList Fields;
    for (const auto &Field : Version->fields())
        Fields << Field.name + ':' + Field.typeName;
    EXPECT_EQ(Fields, QStringList({"Major:Cardinal", "Minor:Cardinal", "Release:Cardinal", "Build:Cardinal"}));
}

TEST(OrvLibRegistration, OnlyAScripterThatLoadedItKnowsIt)
{
    // Without OrvLib its routines and constants are unknown names, refused when the script is
    // compiled.
    ScriptFixture Without({"System", "SysUtils"});
    EXPECT_TRUE(Without.eval("PadLeft('a', 2)").startsWith("compile error: "));
    EXPECT_TRUE(Without.eval("clOK").startsWith("compile error: "));

    // The library is named in lower case here and still loads, while isLibraryLoaded below is
    // asked with the usual case.
    ScriptFixture With({"System", "SysUtils", "orvlib"});
    EXPECT_EQ(With.eval("PadLeft('a', 2)"), "s:' a'");
    EXPECT_TRUE(With.S.isLibraryLoaded("OrvLib"));
    // A second load must not register the routines twice or break calls to them.
    With.S.loadLibrary("OrvLib");   // a second load adds nothing
    EXPECT_EQ(With.eval("PadLeft('a', 2)"), "s:' a'");
}

TEST(OrvLibRegistration, ArgumentCountsOutsideTheRangeAreRefused)
{
    ScriptFixture F;
    // PadLeft takes two or three arguments; one or four are refused when the script is compiled.
    EXPECT_TRUE(F.eval("PadLeft('a')").startsWith("compile error: "));
    EXPECT_TRUE(F.eval("PadLeft('a', 2, ' ', 4)").startsWith("compile error: "));
    // A routine with no arguments refuses even a single one.
    EXPECT_TRUE(F.eval("GetDocumentsDir(1)").startsWith("compile error: "));
}

} // namespace
