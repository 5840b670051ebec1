/*
 * Defines the script classes TPersistent, TStrings and TStringList, each derived from the one
 * before, on top of a native TStringList that every method reaches through self(). init first adds
 * four exception classes when they are absent, then the TDuplicates enum and the stream classes.
 * strings() needs the stream class pointer for LoadFromStream and SaveToStream. TStrings carries
 * the list methods, the properties and the destructor; TStringList adds the Create constructor and
 * the sorting members. Objects stored in the list are script values wrapped in QVariant and read
 * back through objectOf.
 */
#include "script/libs/LibrarySupport.h"
#include "script/libs/StreamClasses.h"

#include "script/Library.h"

#include "base/StringList.h"
#include "base/TextEncoding.h"

#include <QIODevice>

namespace rtl {

namespace {

using scr::CallContext;
using scr::Value;

// Casts the receiver's native object to TStringList. Objects of both script classes are made by
// TStringList.Create, which allocates a native TStringList.
TStringList *self(CallContext &C)
{
  return C.selfAs<TStringList>();
}

// Objects[] holds script values; what other owners keep there reads as nil.
Value objectOf(const QVariant &V)
{
  return V.metaType() == QMetaType::fromType<Value>() ? V.value<Value>() : Value::nil();
}

class TClassesLibrary : public scr::Library
{
public:
  QString libraryName() const override { return QStringLiteral("Classes"); }
  void init(scr::Scripter &S) override;

private:
  void strings(scr::ClassType &Strings, const scr::ClassType *Stream);
  void stringList(scr::Scripter &S, scr::ClassType &List);
};

void TClassesLibrary::init(scr::Scripter &S)
{
  // A class that another library already defined under one of these names is kept rather than
  // defined again.
  for (const char *Name : {"EStringListError", "EStreamError", "EFOpenError", "EFCreateError"})
    if (!S.findClass(QString::fromLatin1(Name)))
      S.defineExceptionClass(QString::fromLatin1(Name));
  // TPersistent's parent is looked up by name, while the others are linked through the returned
  // ClassType references.
  scr::ClassType &Persistent = S.defineClass(QStringLiteral("TPersistent"), QStringLiteral("TObject"));
  scr::ClassType &Strings = S.defineClass(QStringLiteral("TStrings"), &Persistent);
  scr::ClassType &List = S.defineClass(QStringLiteral("TStringList"), &Strings);
  S.defineEnum(QStringLiteral("TDuplicates"), {"dupIgnore", "dupAccept", "dupError"});
  // defineStreamClasses must run before strings(), which captures the stream class it returns.
  strings(Strings, defineStreamClasses(S));
  stringList(S, List);
}

void TClassesLibrary::strings(scr::ClassType &T, const scr::ClassType *Stream)
{
  const scr::ClassType *StringsClass = &T;
  // The destructor is set on TStrings and frees the TStringList that Create allocates.
  T.destructor([](void *P) { delete static_cast<TStringList *>(P); });
  T.method("Add", 1, "Integer", guarded([](CallContext &C) { C.setResult(self(C)->Add(C.string(0))); }), 0, {},
           "const S: string");
  // The script value is stored as a QVariant so objectOf can give it back. InsertObject and the
  // Objects setter store it the same way.
  T.method("AddObject", 2, "Integer", guarded([](CallContext &C) {
    C.setResult(self(C)->AddObject(C.string(0), QVariant::fromValue(C.arg(1))));
  }), 0, {}, "const S: string; AObject: TObject");
  T.method("Insert", 2, "", guarded([](CallContext &C) { self(C)->Insert(C.integer(0), C.string(1)); }), 0, {},
           "Index: Integer; const S: string");
  T.method("InsertObject", 3, "", guarded([](CallContext &C) {
    self(C)->InsertObject(C.integer(0), C.string(1), QVariant::fromValue(C.arg(2)));
  }), 0, {}, "Index: Integer; const S: string; AObject: TObject");
  T.method("Delete", 1, "", guarded([](CallContext &C) { self(C)->Delete(C.integer(0)); }), 0, {}, "Index: Integer");
  T.method("Clear", 0, "", guarded([](CallContext &C) { self(C)->Clear(); }));
  T.method("IndexOf", 1, "Integer", guarded([](CallContext &C) { C.setResult(self(C)->IndexOf(C.string(0))); }), 0, {},
           "const S: string");
  T.method("IndexOfName", 1, "Integer", guarded([](CallContext &C) { C.setResult(self(C)->IndexOfName(C.string(0))); }),
           0, {}, "const Name: string");
  T.method("IndexOfObject", 1, "Integer", guarded([](CallContext &C) {
    const TStringList *L = self(C);
    // A linear scan stops at the first entry equal to AObject by Value::equals and gives -1 when
    // there is none. Entries holding non-script objects read as nil, so a nil argument can match
    // them.
    int Found = -1;
    for (int I = 0; I < L->Count() && Found < 0; ++I)
      if (Value::equals(objectOf(L->Objects(I)), C.arg(0)))
        Found = I;
    C.setResult(Found);
  }), 0, {}, "AObject: TObject");
  T.method("Exchange", 2, "", guarded([](CallContext &C) { self(C)->Exchange(C.integer(0), C.integer(1)); }), 0, {},
           "Index1, Index2: Integer");
  T.method("Move", 2, "", guarded([](CallContext &C) { self(C)->Move(C.integer(0), C.integer(1)); }), 0, {},
           "CurIndex, NewIndex: Integer");
  // StringsClass is passed to C.object as the class expected of the argument, so Assign,
  // AddStrings and Equals work on the native list of a TStrings argument.
  T.method("Assign", 1, "", guarded([StringsClass](CallContext &C) {
    self(C)->Assign(*C.object<TStringList>(0, StringsClass));
  }), 0, {}, "Source: TPersistent");
  T.method("AddStrings", 1, "", guarded([StringsClass](CallContext &C) {
    self(C)->AddStrings(*C.object<TStringList>(0, StringsClass));
  }), 0, {}, "Strings: TStrings");
  T.method("Equals", 1, "Boolean", guarded([StringsClass](CallContext &C) {
    C.setResult(self(C)->ToStringList() == C.object<TStringList>(0, StringsClass)->ToStringList());
  }), 0, {}, "Strings: TStrings");
  T.method("BeginUpdate", 0, "", guarded([](CallContext &C) { self(C)->BeginUpdate(); }));
  T.method("EndUpdate", 0, "", guarded([](CallContext &C) { self(C)->EndUpdate(); }));
  T.method("LoadFromFile", 1, "", guarded([](CallContext &C) {
    self(C)->LoadFromFile(fileArg(C, 0), ScriptTextLimit);
  }), 0, {}, "const FileName: string");
  T.method("SaveToFile", 1, "", guarded([](CallContext &C) { self(C)->SaveToFile(fileArg(C, 0), ScriptTextLimit); }),
           0, {}, "const FileName: string");
  T.method("LoadFromStream", 1, "", guarded([Stream](CallContext &C) {
    // The stream argument is the QIODevice behind a TStream object. Its text is read by
    // TStringList::ReadText within ScriptTextLimit and handed to SetText.
    QIODevice *D = C.object<QIODevice>(0, Stream);
    self(C)->SetText(TStringList::ReadText(*D, ScriptTextLimit), ScriptTextLimit);
  }), 0, {}, "Stream: TStream");
  T.method("SaveToStream", 1, "", guarded([Stream](CallContext &C) {
    QIODevice *D = C.object<QIODevice>(0, Stream);
    // A list with no encoding is written as ANSI. The encoding's preamble goes before the text
    // bytes, in one writeStream call.
    const TEncoding *E = self(C)->Encoding() ? self(C)->Encoding() : TEncoding::ANSI();
    writeStream(D, E->GetPreamble() + E->GetBytes(self(C)->Text(ScriptTextLimit)));
  }), 0, {}, "Stream: TStream");

  // Count, the plain getters and the character and delimiter setters are registered without
  // guarded, unlike the list operations.
  T.property("Count", "Integer", [](CallContext &C) { C.setResult(self(C)->Count()); });
  T.indexedProperty("Strings", "string", 1, guarded([](CallContext &C) { C.setResult(self(C)->Strings(C.integer(0))); }),
                    guarded([](CallContext &C) { self(C)->SetStrings(C.integer(0), C.string(1)); }), true);
  T.indexedProperty("Objects", "TObject", 1,
                    guarded([](CallContext &C) { C.setResult(objectOf(self(C)->Objects(C.integer(0)))); }),
                    guarded([](CallContext &C) { self(C)->SetObjects(C.integer(0), QVariant::fromValue(C.arg(1))); }));
  T.indexedProperty("Names", "string", 1, guarded([](CallContext &C) { C.setResult(self(C)->Names(C.integer(0))); }));
  // Values is indexed by a name string rather than a position, unlike Names and ValueFromIndex.
  T.indexedProperty("Values", "string", 1, guarded([](CallContext &C) { C.setResult(self(C)->Values(C.string(0))); }),
                    guarded([](CallContext &C) { self(C)->SetValues(C.string(0), C.string(1)); }));
  T.indexedProperty("ValueFromIndex", "string", 1,
                    guarded([](CallContext &C) { C.setResult(self(C)->ValueFromIndex(C.integer(0))); }),
                    guarded([](CallContext &C) { self(C)->SetValueFromIndex(C.integer(0), C.string(1)); }));
  // Text, CommaText and DelimitedText pass ScriptTextLimit to the native list, in both directions.
  T.property("Text", "string", [](CallContext &C) { C.setResult(self(C)->Text(ScriptTextLimit)); },
             guarded([](CallContext &C) { self(C)->SetText(C.string(0), ScriptTextLimit); }));
  T.property("CommaText", "string", [](CallContext &C) { C.setResult(self(C)->CommaText(ScriptTextLimit)); },
             guarded([](CallContext &C) { self(C)->SetCommaText(C.string(0), ScriptTextLimit); }));
  T.property("DelimitedText", "string", [](CallContext &C) { C.setResult(self(C)->DelimitedText(ScriptTextLimit)); },
             guarded([](CallContext &C) { self(C)->SetDelimitedText(C.string(0), ScriptTextLimit); }));
  T.property("Delimiter", "Char", [](CallContext &C) { C.setResult(self(C)->Delimiter()); },
             [](CallContext &C) { self(C)->SetDelimiter(C.character(0)); });
  T.property("StrictDelimiter", "Boolean", [](CallContext &C) { C.setResult(self(C)->StrictDelimiter()); },
             [](CallContext &C) { self(C)->SetStrictDelimiter(C.boolean(0)); });
  T.property("QuoteChar", "Char", [](CallContext &C) { C.setResult(self(C)->QuoteChar()); },
             [](CallContext &C) { self(C)->SetQuoteChar(C.character(0)); });
  T.property("NameValueSeparator", "Char", [](CallContext &C) { C.setResult(self(C)->NameValueSeparator()); },
             [](CallContext &C) { self(C)->SetNameValueSeparator(C.character(0)); });
}

void TClassesLibrary::stringList(scr::Scripter &, scr::ClassType &T)
{
  const scr::ClassType *ListClass = &T;
  // Create is the only constructor. It wraps a new native TStringList in an object of class
  // TStringList.
  T.constructor("Create", 0, [ListClass](CallContext &C) { C.setResult(C.newObject(ListClass, new TStringList)); });
  T.method("Sort", 0, "", guarded([](CallContext &C) { self(C)->Sort(); }));
  T.method("Find", 2, "Boolean", guarded([](CallContext &C) {
    // Index starts at 0 and is written back to the var argument whatever Find returns.
    int Index = 0;
    C.setResult(self(C)->Find(C.string(0), Index));
    C.setArg(1, Index);
  }), 0, {1}, "const S: string; var Index: Integer");
  T.property("Sorted", "Boolean", [](CallContext &C) { C.setResult(self(C)->Sorted()); },
             guarded([](CallContext &C) { self(C)->SetSorted(C.boolean(0)); }));
  T.property("Duplicates", "TDuplicates", [](CallContext &C) { C.setResult(int(self(C)->Duplicates())); },
             [](CallContext &C) { self(C)->SetDuplicates(TDuplicates(qBound(0, C.integer(0), 2))); });
  T.property("CaseSensitive", "Boolean", [](CallContext &C) { C.setResult(self(C)->CaseSensitive()); },
             guarded([](CallContext &C) { self(C)->SetCaseSensitive(C.boolean(0)); }));
}

} // namespace

// Each call creates a new library object, owned by the caller.
std::unique_ptr<scr::Library> createClassesLibrary()
{
  return std::make_unique<TClassesLibrary>();
}

} // namespace rtl
