/*
 * Checks the runtime library registry. Each library name loads into a scr::Scripter in any letter
 * case, an unknown name raises, and registering twice is harmless. Scripts see the libraries'
 * classes and routines, and a uses clause naming them compiles.
 */
#include "ScriptFixture.h"

#include "script/Library.h"

namespace {

// The seven library names these tests expect registerRuntimeLibraries to register.
const char *const Libraries[] = {"System", "Classes", "AnsiStrings", "Forms", "FileCtrl", "IniFiles", "SysUtils"};

TEST(RuntimeLibraries, LoadByNameInAnyLetterCase)
{
  rtl::registerRuntimeLibraries();
  for (const char *Name : Libraries) {
    const QString N = QString::fromLatin1(Name);
    // The given, upper-case and lower-case spellings all load the library under its given name. A
    // repeated load leaves it loaded.
    for (const QString &Spelling : {N, N.toUpper(), N.toLower()}) {
      scr::Scripter S;
      S.loadLibrary(Spelling);
      EXPECT_TRUE(S.isLibraryLoaded(N)) << Spelling.toStdString();
      S.loadLibrary(Spelling);   // a second load does nothing
    }
  }
}

// Loading an unregistered name throws scr::ScriptException with the name in its message. Reaching
// FAIL means nothing was thrown.
TEST(RuntimeLibraries, UnknownLibraryIsAnError)
{
  rtl::registerRuntimeLibraries();
  scr::Scripter S;
  try {
    S.loadLibrary("NoSuchLib");
    FAIL();
  } catch (const scr::ScriptException &E) {
    EXPECT_EQ(E.message, "Library 'NoSuchLib' not found");
  }
}

TEST(RuntimeLibraries, RegisteringAgainDoesNoHarm)
{
  rtl::registerRuntimeLibraries();
  rtl::registerRuntimeLibraries();
  for (const char *Name : Libraries)
    EXPECT_TRUE(scr::isLibraryRegistered(QString::fromLatin1(Name)));
}

using LibraryScripts = ScriptFixture;

TEST_F(LibraryScripts, ClassNamesListsEveryClass)
{
  const QStringList Names = S.classNames();
  // Names are compared ignoring case, so only the presence of each class is checked, not its
  // spelling.
  for (const char *Name : {"TObject", "Exception", "EConvertError", "EAbort", "TPersistent", "TStrings", "TStringList",
                           "TStream", "TMemoryStream", "TStringStream", "TFileStream", "TCustomIniFile", "TIniFile",
                           "TMemIniFile", "TApplication", "EStringListError", "EFOpenError", "EFCreateError",
                           "EIniFileException", "EStreamError"})
    EXPECT_TRUE(Names.contains(QString::fromLatin1(Name), Qt::CaseInsensitive)) << Name;
}

TEST_F(LibraryScripts, UsesAcceptsTheLibrariesAndCommonUnits)
{
  // The uses clause lists the libraries, other common unit names, and repeats in other letter
  // case. Compiling must accept all of them before the script function F can run.
  S.setSourceText("uses System, Classes, AnsiStrings, Forms, FileCtrl, IniFiles, SysUtils, Dialogs, StrUtils, Math,\n"
                  "  Variants, DateUtils, sysutils, CLASSES;\n"
                  "function F: string; begin Result := UpperCase('ok'); end;");
  S.compile();
  EXPECT_EQ(S.executeMethod("F").toString(), "OK");
}

TEST_F(LibraryScripts, RoutinesAreUsableWithoutQualifierInEveryLibrary)
{
  EXPECT_EQ(text("Result := IntToStr(Pos('b', 'abc')) + AnsiReverseString('ab') + BoolToStr(DirectoryExists('/'), True)"),
            "2baTrue");
}

} // namespace
