/*
 * Registers the "IniFiles" library: TCustomIniFile with its read, write and section methods, plus
 * the TIniFile and TMemIniFile classes that create objects. Each script object holds a TMemIniFile
 * pointer, which methods fetch through self before calling the matching method. Writes and list
 * fills run under guarded, so the program's exceptions reach scripts under their own class names.
 * Classes is loaded first when TStrings is missing, because the section readers fill a TStrings
 * argument.
 */
#include "script/libs/LibrarySupport.h"

#include "script/Library.h"

#include "base/IniFile.h"
#include "base/StringList.h"

namespace rtl {

namespace {

using scr::CallContext;

// The script object's native pointer, as stored by either constructor below.
TMemIniFile *self(CallContext &C)
{
  return C.selfAs<TMemIniFile>();
}

class TIniFilesLibrary : public scr::Library
{
public:
  QString libraryName() const override { return QStringLiteral("IniFiles"); }
  void init(scr::Scripter &S) override;
};

void TIniFilesLibrary::init(scr::Scripter &S)
{
  // ReadSection and friends fill a TStrings.
  if (!S.findClass(QStringLiteral("TStrings")))
    S.loadLibrary(QStringLiteral("Classes"));
  // Captured by the section readers so their list argument is checked against TStrings.
  const scr::ClassType *Strings = S.findClass(QStringLiteral("TStrings"));
  // Defined only when absent, because UpdateFile raises it by name.
  if (!S.findClass(QStringLiteral("EIniFileException")))
    S.defineExceptionClass(QStringLiteral("EIniFileException"));

  scr::ClassType &T = S.defineClass(QStringLiteral("TCustomIniFile"), QStringLiteral("TObject"));
  // Both constructors store a TMemIniFile pointer, so a single destructor serves both derived
  // classes.
  T.destructor([](void *P) { delete static_cast<TMemIniFile *>(P); });
  T.property("FileName", "string", [](CallContext &C) { C.setResult(self(C)->FileName()); });
  T.method("ReadString", 3, "string", [](CallContext &C) {
    C.setResult(self(C)->ReadString(C.string(0), C.string(1), C.string(2)));
  }, 0, {}, "const Section, Ident, Default: string");
  T.method("ReadInteger", 3, "Integer", [](CallContext &C) {
    C.setResult(self(C)->ReadInteger(C.string(0), C.string(1), C.integer(2)));
  }, 0, {}, "const Section, Ident: string; Default: Integer");
  T.method("ReadBool", 3, "Boolean", [](CallContext &C) {
    C.setResult(self(C)->ReadBool(C.string(0), C.string(1), C.boolean(2)));
  }, 0, {}, "const Section, Ident: string; Default: Boolean");
  T.method("ReadFloat", 3, "Double", [](CallContext &C) {
    C.setResult(self(C)->ReadFloat(C.string(0), C.string(1), C.number(2)));
  }, 0, {}, "const Section, Ident: string; Default: Double");
  T.method("WriteString", 3, "", guarded([](CallContext &C) {
    self(C)->WriteString(C.string(0), C.string(1), C.string(2));
  }), 0, {}, "const Section, Ident, Value: string");
  T.method("WriteInteger", 3, "", guarded([](CallContext &C) {
    self(C)->WriteInteger(C.string(0), C.string(1), C.integer(2));
  }), 0, {}, "const Section, Ident: string; Value: Integer");
  T.method("WriteBool", 3, "", guarded([](CallContext &C) {
    self(C)->WriteBool(C.string(0), C.string(1), C.boolean(2));
  }), 0, {}, "const Section, Ident: string; Value: Boolean");
  T.method("WriteFloat", 3, "", guarded([](CallContext &C) {
    self(C)->WriteFloat(C.string(0), C.string(1), C.number(2));
  }), 0, {}, "const Section, Ident: string; Value: Double");
  T.method("SectionExists", 1, "Boolean", [](CallContext &C) { C.setResult(self(C)->SectionExists(C.string(0))); }, 0,
           {}, "const Section: string");
  T.method("ValueExists", 2, "Boolean", [](CallContext &C) {
    C.setResult(self(C)->ValueExists(C.string(0), C.string(1)));
  }, 0, {}, "const Section, Ident: string");
  // The lists are cleared first, as Delphi's do.
  T.method("ReadSection", 2, "", guarded([Strings](CallContext &C) {
    // Clears the list before adding, so the caller's list ends up holding only this section's
    // names.
    TStringList *L = C.object<TStringList>(1, Strings);
    L->Clear();
    L->AddStrings(self(C)->ReadSection(C.string(0)));
  }), 0, {}, "const Section: string; Strings: TStrings");
  T.method("ReadSections", 1, "", guarded([Strings](CallContext &C) {
    TStringList *L = C.object<TStringList>(0, Strings);
    L->Clear();
    L->AddStrings(self(C)->ReadSections());
  }), 0, {}, "Strings: TStrings");
  T.method("ReadSectionValues", 2, "", guarded([Strings](CallContext &C) {
    TStringList *L = C.object<TStringList>(1, Strings);
    L->Clear();
    L->AddStrings(self(C)->ReadSectionValues(C.string(0)));
  }), 0, {}, "const Section: string; Strings: TStrings");
  T.method("DeleteKey", 2, "", guarded([](CallContext &C) { self(C)->DeleteKey(C.string(0), C.string(1)); }), 0, {},
           "const Section, Ident: string");
  T.method("EraseSection", 1, "", guarded([](CallContext &C) { self(C)->EraseSection(C.string(0)); }), 0, {},
           "const Section: string");
  T.method("UpdateFile", 0, "", [](CallContext &C) {
    // UpdateFile reports failure through its return value. The stored error text then becomes an
    // EIniFileException.
    if (!self(C)->UpdateFile())
      throw scr::ScriptException(self(C)->UpdateError(), QStringLiteral("EIniFileException"));
  });

  // Derives from T, so it inherits every TCustomIniFile method defined above.
  scr::ClassType &Ini = S.defineClass(QStringLiteral("TIniFile"), &T);
  const scr::ClassType *IniClass = &Ini;
  Ini.constructor("Create", 1, guarded([IniClass](CallContext &C) {
    // The object is stored as a TMemIniFile pointer so that self and the destructor see one type
    // for both classes. ScriptTextLimit bounds what the file may build.
    C.setResult(C.newObject(IniClass, static_cast<TMemIniFile *>(new TIniFile(fileArg(C, 0), ScriptTextLimit))));
  }), 0, "const FileName: string");
  scr::ClassType &Mem = S.defineClass(QStringLiteral("TMemIniFile"), &T);
  const scr::ClassType *MemClass = &Mem;
  Mem.constructor("Create", 1, guarded([MemClass](CallContext &C) {
    C.setResult(C.newObject(MemClass, new TMemIniFile(fileArg(C, 0), ScriptTextLimit)));
  }), 0, "const FileName: string");
}

} // namespace

// Factory registered under "IniFiles".
std::unique_ptr<scr::Library> createIniFilesLibrary()
{
  return std::make_unique<TIniFilesLibrary>();
}

} // namespace rtl
