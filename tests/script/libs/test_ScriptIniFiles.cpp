/*
 * Writes an INI file with TIniFile from a script, then reads and edits it through TMemIniFile.
 * Each step is a separate script over the same file, so each later step sees only what earlier
 * steps left on disk. The last steps show an UpdateFile that succeeds, one that fails on a missing
 * folder, and that no script object is left alive.
 */
#include "ScriptFixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using IniFilesScripts = ScriptFixture;

TEST_F(IniFilesScripts, IniFileWritesThroughMemIniFileOnUpdate)
{
  QTemporaryDir Tmp;
  ASSERT_TRUE(Tmp.isValid());
  const QString Ini = Tmp.path() + "/t.ini";
  const QString Vars = "I: TIniFile; M: TMemIniFile; L: TStringList;";
  // Reading 'MAIN'/'name' finds what was written as 'Main'/'Name', so lookups ignore letter case.
  // A missing key yields its default 'def'.
  EXPECT_EQ(text(QStringLiteral(
                     "I := TIniFile.Create('%1');\n"
                     "try\n"
                     "  I.WriteString('Main', 'Name', 'x'); I.WriteInteger('Main', 'Count', 7);\n"
                     "  I.WriteBool('Main', 'On', True); I.WriteFloat('Other', 'F', 1.5);\n"
                     "  Result := I.ReadString('MAIN', 'name', '?') + IntToStr(I.ReadInteger('Main', 'Count', 0)) +\n"
                     "    BoolToStr(I.ReadBool('Main', 'On', False), True) + FloatToStr(I.ReadFloat('Other', 'F', 0)) +\n"
                     "    I.ReadString('Main', 'Missing', 'def') + ExtractFileName(I.FileName);\n"
                     "finally\n  I.Free;\nend;")
                     .arg(Ini),
                 Vars),
            "x7True1.5deft.ini");
  EXPECT_TRUE(QFile::exists(Ini));
  // ReadSections and ReadSection clear L before filling it, so 'stale' is gone. ReadSectionValues
  // gives name=value pairs. ValueExists checks key names, so the value 'x' is not found. The
  // deletions and the new section are dropped when M is freed without UpdateFile.
  EXPECT_EQ(text(QStringLiteral(
                     "M := TMemIniFile.Create('%1'); L := TStringList.Create;\n"
                     "try\n"
                     "  L.Add('stale');\n"
                     "  M.ReadSections(L); Result := L.CommaText + '|';\n"
                     "  M.ReadSection('Main', L); Result := Result + L.CommaText + '|';\n"
                     "  M.ReadSectionValues('Other', L); Result := Result + L.CommaText + '|';\n"
                     "  Result := Result + BoolToStr(M.SectionExists('other'), True) + BoolToStr(M.ValueExists('Main', 'x'), True);\n"
                     "  M.DeleteKey('Main', 'Name'); M.EraseSection('Other'); M.WriteString('New', 'K', 'V');\n"
                     "finally\n  M.Free; L.Free;\nend;")
                     .arg(Ini),
                 Vars),
            "Main,Other|Name,Count,On|F=1.5|TrueFalse");
  // TMemIniFile changes reach the file only through UpdateFile.
  EXPECT_EQ(text(QStringLiteral("I := TIniFile.Create('%1'); Result := I.ReadString('Main', 'Name', '?') + "
                                "BoolToStr(I.SectionExists('New'), True); I.Free;")
                     .arg(Ini),
                 Vars),
            "xFalse");
  // Both %1 take the same path, since arg fills every %1. After UpdateFile a fresh TIniFile reads
  // 'V'.
  EXPECT_EQ(text(QStringLiteral("M := TMemIniFile.Create('%1'); M.WriteString('New', 'K', 'V'); M.UpdateFile; M.Free;\n"
                                "I := TIniFile.Create('%1'); Result := I.ReadString('New', 'K', '?'); I.Free;")
                     .arg(Ini),
                 Vars),
            "V");
  // The message joins the path with the system's reason for the failed write, and the error
  // escapes the script after finally frees M.
  EXPECT_EQ(runtimeError("M := TMemIniFile.Create('/nonexistent-dir/x.ini'); try M.WriteString('a', 'b', 'c'); "
                         "M.UpdateFile; finally M.Free; end;",
                         Vars),
            "Unable to write to /nonexistent-dir/x.ini. No such file or directory");
  // Every object the scripts created is gone, including M freed in a finally block while the
  // UpdateFile error was raised.
  EXPECT_EQ(S.liveScriptObjects(), 0);
}

} // namespace
