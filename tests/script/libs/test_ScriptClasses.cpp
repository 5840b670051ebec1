/*
 * Runs scripts against the script-side TStringList, memory, file and string streams, and ini
 * files. Each test compares the text a script leaves in Result, or the message of a script
 * exception. The checks cover list members, stream positions, error classes and non-regular files.
 * Texts beyond the script limit must be refused before memory is taken. Most tests end by
 * requiring zero live script objects, proving that every try/finally freed what it made, and the
 * last test shows that recompiling frees objects a script left alive.
 */
#include "ScriptFixture.h"

#include "base/StringList.h"
#include "support/PeakMemory.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

class ClassesScripts : public ScriptFixture
{
protected:
  // Runs Body with a fresh list L (freed afterwards) and gives Result.
  QString withList(const QString &Body)
  {
    return text("L := TStringList.Create;\ntry\n" + Body + "\nfinally\n  L.Free;\nend;", "L: TStringList; I: Integer;");
  }
};

TEST_F(ClassesScripts, StringListMembers)
{
  // In the first case Add returns the new index, 2 for c, giving 23bc. In the second, lines split
  // on CR LF and a lone LF, giving x, y, z; IndexOfName finds Y at 1 regardless of case, giving
  // 2x131. Sort ignores case (a,B,c). Exchange, Move and Delete on w, x leave w.
  const struct {
    const char *Body;
    const char *Text;
  } Cases[] = {
      {"L.Add('b'); L.Add('a'); I := L.Add('c'); Result := IntToStr(I) + IntToStr(L.Count) + L[0] + L.Strings[2];", "23bc"},
      {"L.Text := 'x=1'#13#10'y=2'#10'z'; Result := L.Values['y'] + L.Names[0] + IntToStr(L.IndexOfName('Y')) + "
       "IntToStr(L.Count) + L.ValueFromIndex[0];",
       "2x131"},
      {"L.Values['k'] := 'v'; L.Values['k'] := 'w'; Result := L.Text;", "k=w\r\n"},
      {"L.CommaText := 'a,\"b c\",d'; Result := IntToStr(L.Count) + L[1] + '|' + L.CommaText;", "3b c|a,\"b c\",d"},
      {"L.Delimiter := ';'; L.StrictDelimiter := True; L.DelimitedText := 'a b;c'; Result := L[0] + '|' + L.DelimitedText;",
       "a b|a b;c"},
      {"L.Add('x'); L.Insert(0, 'w'); L.Exchange(0, 1); L.Move(1, 0); L.Delete(1); Result := L.Text;", "w\r\n"},
      {"L.Add('B'); L.Add('a'); L.Add('c'); L.Sort; Result := L.CommaText + IntToStr(L.IndexOf('C'));", "a,B,c2"},
      {"L.Sorted := True; L.Add('b'); L.Add('a'); if L.Find('b', I) then Result := IntToStr(I) + BoolToStr(L.Sorted, True);",
       "1True"},
      {"L.Sorted := True; L.Duplicates := dupIgnore; L.Add('a'); L.Add('a'); Result := L.Count;", "1"},
      {"L.CaseSensitive := True; L.Add('A'); Result := IntToStr(L.IndexOf('a')) + BoolToStr(L.CaseSensitive, True);",
       "-1True"},
      {"L.NameValueSeparator := ':'; L.Add('k:v'); Result := L.Values['k'] + L.NameValueSeparator;", "v:"},
      {"L.QuoteChar := ''''; L.Add('a b'); Result := L.DelimitedText;", "'a b'"},
      {"L.BeginUpdate; L.Add('a'); L.EndUpdate; L.Clear; Result := L.Count;", "0"},
      {"L.Add('x'); L.Strings[0] := 'y'; L[0] := L[0] + 'z'; Result := L[0];", "yz"},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(withList(QString::fromLatin1(C.Body)), QString::fromLatin1(C.Text)) << C.Body;
  EXPECT_EQ(S.liveScriptObjects(), 0);
}

TEST_F(ClassesScripts, AssignAddStringsAndObjects)
{
  // Assign copies 1, 2 into B and AddStrings appends them again. AddObject makes the fifth line,
  // holding A, so IndexOfObject is 4. Objects[0] := B leaves Objects[1] nil, so the result is 5, 4
  // and three Trues.
  EXPECT_EQ(text("A := TStringList.Create; B := TStringList.Create;\n"
                 "try\n"
                 "  A.Add('1'); A.Add('2'); B.Assign(A); B.AddStrings(A);\n"
                 "  B.AddObject('o', A); B.Objects[0] := B;\n"
                 "  Result := IntToStr(B.Count) + IntToStr(B.IndexOfObject(A)) + BoolToStr(B.Objects[4] = A, True) +\n"
                 "    BoolToStr(B.Objects[1] = nil, True) + BoolToStr(A.Equals(A), True);\n"
                 "finally\n  A.Free; B.Free;\nend;",
                 "A, B: TStringList;"),
            "54TrueTrueTrue");
  EXPECT_EQ(S.liveScriptObjects(), 0);
}

TEST_F(ClassesScripts, ListErrorsAreCatchable)
{
  // Each failure is a script exception that except on E catches. The index message names 3, Insert
  // into a sorted list and a dupError duplicate raise, and a missing file gives EFOpenError.
  EXPECT_EQ(withList("try Result := L[3]; except on E: EStringListError do Result := E.Message; end;"),
            "List index out of bounds (3)");
  EXPECT_EQ(withList("L.Sorted := True; try L.Insert(0, 'x'); except on E: EStringListError do "
                            "Result := E.ClassName; end;"),
            "EStringListError");
  EXPECT_EQ(withList("L.Sorted := True; L.Duplicates := dupError; L.Add('a');\n"
                            "try L.Add('a'); except on E: Exception do Result := E.Message; end;"),
            "String list does not allow duplicates");
  EXPECT_EQ(withList("try L.LoadFromFile('/nonexistent/x.txt'); except on E: EFOpenError do Result := 'open'; end;"),
            "open");
  EXPECT_EQ(S.liveScriptObjects(), 0);
}

TEST_F(ClassesScripts, FilesAndStreams)
{
  QTemporaryDir Tmp;
  ASSERT_TRUE(Tmp.isValid());
  const QString Dir = Tmp.path();
  // ANSI without byte-order mark, CR LF lines.
  EXPECT_EQ(withList(QStringLiteral("L.Add('caf'#$E9); L.SaveToFile('%1\\a.txt'); L.Clear;\n"
                                           "L.LoadFromFile('%1/a.txt'); Result := L[0];").arg(Dir)),
            QString::fromUtf8("caf\u00e9"));
  QFile F(Dir + "/a.txt");
  ASSERT_TRUE(F.open(QIODevice::ReadOnly));
  EXPECT_EQ(F.readAll(), QByteArray("caf\xE9\r\n"));

  // SaveToStream writes a, CR LF, b, CR LF: six bytes, leaving the position at 6. Seek(-3,
  // soFromEnd) then lands at 3.
  EXPECT_EQ(text("M := TMemoryStream.Create; L := TStringList.Create;\n"
                 "try\n"
                 "  L.Text := 'a'#13#10'b'; L.SaveToStream(M); Result := IntToStr(M.Size) + IntToStr(M.Position);\n"
                 "  M.Position := 0; L.Clear; L.LoadFromStream(M); Result := Result + L.CommaText;\n"
                 "  M.Seek(-3, soFromEnd); Result := Result + IntToStr(M.Position);\n"
                 "finally\n  M.Free; L.Free;\nend;",
                 "M: TMemoryStream; L: TStringList;"),
            "66a,b3");
  // CopyFrom with count 0 copies the whole source, so the file holds xyz. From position 1,
  // ReadString(5) yields only yz, and WriteString then appends ! at 3.
  EXPECT_EQ(text(QStringLiteral(
                     "F := TFileStream.Create('%1/s.bin', fmCreate);\n"
                     "try\n"
                     "  T := TStringStream.Create('xyz'); F.CopyFrom(T, 0); T.Free;\n"
                     "finally\n  F.Free;\nend;\n"
                     "T := TStringStream.Create('');\n"
                     "F := TFileStream.Create('%1/s.bin', fmOpenRead or fmShareDenyNone);\n"
                     "try\n"
                     "  T.CopyFrom(F, F.Size); T.Position := 1;\n"
                     "  Result := T.DataString + T.ReadString(5) + IntToStr(F.Size) + ExtractFileName(F.FileName);\n"
                     "  T.WriteString('!'); Result := Result + T.DataString;\n"
                     "finally\n  F.Free; T.Free;\nend;")
                     .arg(Dir),
                 "F: TFileStream; T: TStringStream;"),
            "xyzyz3s.binxyz!");
  // The first 18 characters are the message up to the quote that opens the file name.
  EXPECT_EQ(text(QStringLiteral("try TFileStream.Create('%1/none/x', fmOpenRead); except on E: EFOpenError do "
                                "Result := Copy(E.Message, 1, 18); end;")
                     .arg(Dir)),
            "Cannot open file \"");
  EXPECT_EQ(runtimeError("M := TMemoryStream.Create; try M.Position := -1; finally M.Free; end;", "M: TMemoryStream;"),
            "Stream seek error");
  EXPECT_EQ(S.liveScriptObjects(), 0);
}

// A device never ends and a FIFO blocks until a writer comes: every class that reads or
// writes a named file refuses both.
TEST_F(ClassesScripts, FilesThatAreNoRegularFilesAreRefused)
{
  QTemporaryDir Tmp;
  ASSERT_TRUE(Tmp.isValid());
  const QString Fifo = Tmp.filePath("fifo");
  // mkfifo makes a named pipe, the second kind of file tried besides /dev/zero.
  ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
  const struct {
    const char *Call;
    const char *Error;
  } Cases[] = {
      {"L := TStringList.Create; try L.LoadFromFile('%1'); finally L.Free; end;", "EFOpenError: Cannot open"},
      {"M := TMemoryStream.Create; try M.LoadFromFile('%1'); finally M.Free; end;", "EFOpenError: Cannot open"},
      {"TIniFile.Create('%1').Free;", "EFOpenError: Cannot open"},
      {"TMemIniFile.Create('%1').Free;", "EFOpenError: Cannot open"},
      {"TFileStream.Create('%1', fmOpenRead).Free;", "EFOpenError: Cannot open"},
      {"TFileStream.Create('%1', fmCreate).Free;", "EFCreateError: Cannot create"},
  };
  for (const auto &C : Cases)
    for (const QString &Name : {QStringLiteral("/dev/zero"), Fifo})
      EXPECT_EQ(text("try\n" + QString::fromLatin1(C.Call).arg(Name) +
                         "\nexcept on E: Exception do Result := E.ClassName + ': ' + E.Message; end;",
                     "L: TStringList; M: TMemoryStream;"),
                QStringLiteral("%1 file \"%2\". Not a regular file").arg(QString::fromLatin1(C.Error), Name))
          << C.Call << " " << Name.toStdString();
  EXPECT_EQ(S.liveScriptObjects(), 0);
}

// One argument reserves at most what the stream holds: a far position, a long read or copy
// ask for gigabytes that nothing fills.
TEST_F(ClassesScripts, FarPositionsAndLongReadsReserveNothing)
{
  // A position past the end (MaxInt on 3 bytes) does not grow the stream, ReadString stops at the
  // end (bc), and CopyFrom of MaxInt raises and copies nothing. Writing at 5 grows the stream to 6
  // and zero-fills the gap, so character 4 is #0. Seeking High(Int64) from 1 and writing at MaxInt
  // fail.
  EXPECT_EQ(text("M := TStringStream.Create('abc'); N := TMemoryStream.Create;\n"
                 "try\n"
                 "  M.Position := MaxInt; Result := IntToStr(M.Size) + ' ' + IntToStr(M.Position) + '|';\n"
                 "  M.Position := 1; Result := Result + M.ReadString(MaxInt) + '|';\n"
                 "  M.Position := 0;\n"
                 "  try N.CopyFrom(M, MaxInt); except on E: EStreamError do Result := Result + E.Message; end;\n"
                 "  Result := Result + '|' + IntToStr(N.Size);\n"
                 "  M.Position := 5; M.WriteString('z');\n"
                 "  Result := Result + '|' + IntToStr(M.Size) + ' ' + IntToStr(Ord(M.DataString[4]));\n"
                 "  M.Seek(1, soFromBeginning);\n"
                 "  try M.Seek(High(Int64), soFromCurrent); except on E: EStreamError do Result := Result + '|' + E.Message; end;\n"
                 "  M.Position := MaxInt;\n"
                 "  try M.WriteString('z'); except on E: EStreamError do Result := Result + '|' + E.Message; end;\n"
                 "finally\n  M.Free; N.Free;\nend;",
                 "M: TStringStream; N: TMemoryStream;"),
            "3 2147483647|bc|Stream read error|0|6 0|Stream seek error|Stream write error");
}

// What one call would build from one text beyond what a script may make fails with EOutOfMemory
// before it is built: the list keeps its lines, and the call takes little memory. (Each once took
// a gigabyte or more and half a minute.)
TEST_F(ClassesScripts, TextsAndListsBeyondTheLimitAreRefusedBeforeBuilding)
{
  QTemporaryDir Tmp;
  ASSERT_TRUE(Tmp.isValid());
  const QString Breaks = Tmp.filePath("breaks.txt");
  // Five million line breaks as a file; the script builds its own texts in Prepare.
  TestFiles::writeBytes(Breaks, QByteArray(5000000, '\n'));
  // More bytes than any text a script may make takes, without taking room on the disk.
  const QString Sparse = Tmp.filePath("sparse.txt");
  {
    QFile F(Sparse);
    // resize makes a 400,000,000-byte sparse file without writing its data.
    ASSERT_TRUE(F.open(QIODevice::WriteOnly) && F.resize(400000000));
  }
  const QString Saved = Tmp.filePath("saved.txt");
  // Big holds three lines of 40,000,000 characters, Quotes holds 50,000,000 apostrophes that
  // quoting doubles, and the break and comma texts would make five million lines.
  const char *const Calls[] = {
      "L.Text := Breaks;",
      "L.CommaText := Commas;",
      "L.Delimiter := ','; L.StrictDelimiter := True; L.DelimitedText := Commas;",
      "L.LoadFromFile('%1');",
      "L.LoadFromFile('%2');",
      "M := TFileStream.Create('%1', fmOpenRead); try L.LoadFromStream(M); finally M.Free; end;",
      "TMemIniFile.Create('%1').Free;",
      "TIniFile.Create('%2').Free;",
      "T := Big.Text;",
      "T := Big.CommaText;",
      "T := Big.DelimitedText;",
      "Big.SaveToFile('%3');",
      "M := TMemoryStream.Create; try Big.SaveToStream(M); finally M.Free; end;",
      "T := QuotedStr(Quotes);",
      "T := AnsiQuotedStr(Quotes, '''');",
  };
  QString Dispatch;
  // Each call becomes case branch N. Paths go in through replace, because arg fills the lowest
  // placeholder present and would put Breaks into a call that has only %2.
  for (int N = 0; N < int(std::size(Calls)); ++N)
    Dispatch += QStringLiteral("    %1: begin %2 end;\n")
                    .arg(N)
                    .arg(QString::fromLatin1(Calls[N]).replace("%1", Breaks).replace("%2", Sparse).replace("%3", Saved));
  S.setSourceText(QStringLiteral("var L, Big: TStringList; Breaks, Commas, Quotes: string;\n"
                                 "procedure Prepare;\n"
                                 "var I: Integer;\n"
                                 "begin\n"
                                 "  L := TStringList.Create; L.Add('kept');\n"
                                 "  Big := TStringList.Create; Quotes := StringOfChar('x', 40000000);\n"
                                 "  for I := 1 to 3 do Big.Add(Quotes);\n"
                                 "  Breaks := StringOfChar(#10, 5000000); Commas := StringOfChar(',', 5000000);\n"
                                 "  Quotes := StringOfChar('''', 50000000);\n"
                                 "end;\n"
                                 "function Run(N: Integer): string;\n"
                                 "var M: TStream; T: string;\n"
                                 "begin\n"
                                 "  try\n"
                                 "    case N of\n") +
                  Dispatch +
                  QStringLiteral("    end;\n"
                                 "  except on E: Exception do Result := E.ClassName + ': ' + E.Message; end;\n"
                                 "  Result := Result + '|' + IntToStr(L.Count) + ' ' + L[0];\n"
                                 "end;\n"
                                 "procedure Done; begin L.Free; Big.Free; end;"));
  S.compile();
  // Prepare runs before any measured call, so its large strings are not counted as growth.
  S.executeMethod("Prepare");
  for (int N = 0; N < int(std::size(Calls)); ++N) {
    QString Result;
    const qint64 Growth = PeakMemory::growth([&] { Result = S.executeMethod("Run", {scr::Arg(N)}).toString(); });
    // Run catches the exception and appends L's count and first line, showing that L still holds
    // only its line kept.
    EXPECT_EQ(Result, "EOutOfMemory: Out of memory|1 kept") << Calls[N];
    ASSERT_GE(Growth, 0) << "the peak memory cannot be read here";
    // 32 << 20 is 32 MiB.
    EXPECT_LT(Growth, 32 << 20) << Calls[N];
  }
  S.executeMethod("Done");
  // The refused SaveToFile must not have created its file.
  EXPECT_FALSE(QFile::exists(Saved));
  EXPECT_EQ(S.liveScriptObjects(), 0);
}

TEST_F(ClassesScripts, HostListsReachScriptsAsTStringList)
{
  TStringList Params;
  Params.Add("Port=5000");
  // The host list reaches the script as a TStringList. Script writes land in Params, but the
  // script cannot free it, so Params keeps its two lines.
  S.addObject("Params", *S.findClass("TStringList"), &Params);
  EXPECT_EQ(text("Params.Values['Host'] := 'h'; Result := Params.Values['Port'] + Params[1];"), "5000Host=h");
  EXPECT_EQ(Params.Count(), 2);
  EXPECT_FALSE(runtimeError("Params.Free;").isEmpty());
  EXPECT_EQ(Params.Count(), 2);
}

TEST_F(ClassesScripts, ObjectsLeftAliveAreFreedWithTheScripter)
{
  // L and M are never freed. Recompiling frees both.
  eval("L := TStringList.Create; L.Add('leak'); M := TMemoryStream.Create; Result := 1;",
       "L: TStringList; M: TMemoryStream;");
  EXPECT_EQ(S.liveScriptObjects(), 2);
  S.compile();
  EXPECT_EQ(S.liveScriptObjects(), 0);
}

} // namespace
