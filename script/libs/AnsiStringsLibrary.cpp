/*
 * Registers a library named AnsiStrings whose init defines script routines. Each routine reads its
 * arguments through CallContext, calls a native text function and sets the result. The six
 * two-argument Boolean predicates are defined from one table. The routines that return AnsiString
 * pass their result through sameTextKind together with the first argument.
 */
#include "script/libs/LibrarySupport.h"
#include "script/libs/StrUtils.h"
#include "script/libs/SysUtilsStrings.h"
#include "script/libs/SystemRoutines.h"

#include "script/Library.h"

namespace rtl {

namespace {

using scr::CallContext;

// The Ansi* forms of the text routines. AnsiString arguments keep their kind in results;
// positions count characters, which for the ANSI code page are bytes.
class TAnsiStringsLibrary : public scr::Library
{
public:
  QString libraryName() const override { return QStringLiteral("AnsiStrings"); }
  void init(scr::Scripter &S) override;
};

void TAnsiStringsLibrary::init(scr::Scripter &S)
{
  // Pos gets the substring first and the searched text second, in the order of the declaration.
  S.defineRoutine("AnsiPos", 2, 0, "Integer", [](CallContext &C) { C.setResult(Pos(textArg(C, 0), textArg(C, 1))); },
                  "const Substr, S: AnsiString");
  using PredicateFn = bool (*)(const QString &, const QString &);
  const struct {
    const char *Name;
    PredicateFn Fn;
    const char *Decl;
  } Predicates[] = {
      {"AnsiStartsStr", &StartsStr, "const ASubText, AText: AnsiString"},
      {"AnsiEndsStr", &EndsStr, "const ASubText, AText: AnsiString"},
      {"AnsiStartsText", &StartsText, "const ASubText, AText: AnsiString"},
      {"AnsiEndsText", &EndsText, "const ASubText, AText: AnsiString"},
      {"AnsiContainsStr", &ContainsStr, "const AText, ASubText: AnsiString"},
      {"AnsiContainsText", &ContainsText, "const AText, ASubText: AnsiString"},
  };
  for (const auto &R : Predicates) {
    // Fn is copied out of the table row because the table is local to init, while the lambda runs
    // after init returns. The lambda therefore captures the function pointer by value, not the
    // row.
    const PredicateFn Fn = R.Fn;
    S.defineRoutine(QString::fromLatin1(R.Name), 2, 0, "Boolean",
                    [Fn](CallContext &C) { C.setResult(Fn(textArg(C, 0), textArg(C, 1))); }, QString::fromLatin1(R.Decl));
  }
  S.defineRoutine("AnsiReplaceStr", 3, 0, "AnsiString", [](CallContext &C) {
    C.setResult(sameTextKind(C.arg(0), ReplaceStr(textArg(C, 0), textArg(C, 1), textArg(C, 2))));
  }, "const AText, AFromText, AToText: AnsiString");
  S.defineRoutine("AnsiReplaceText", 3, 0, "AnsiString", [](CallContext &C) {
    C.setResult(sameTextKind(C.arg(0), ReplaceText(textArg(C, 0), textArg(C, 1), textArg(C, 2))));
  }, "const AText, AFromText, AToText: AnsiString");
  S.defineRoutine("AnsiLeftStr", 2, 0, "AnsiString", [](CallContext &C) {
    C.setResult(sameTextKind(C.arg(0), LeftStr(textArg(C, 0), C.integer(1))));
  }, "const AText: AnsiString; ACount: Integer");
  S.defineRoutine("AnsiRightStr", 2, 0, "AnsiString", [](CallContext &C) {
    C.setResult(sameTextKind(C.arg(0), RightStr(textArg(C, 0), C.integer(1))));
  }, "const AText: AnsiString; ACount: Integer");
  // AStart and ACount go to MidStr unchanged, in the declared order.
  S.defineRoutine("AnsiMidStr", 3, 0, "AnsiString", [](CallContext &C) {
    C.setResult(sameTextKind(C.arg(0), MidStr(textArg(C, 0), C.integer(1), C.integer(2))));
  }, "const AText: AnsiString; AStart, ACount: Integer");
  S.defineRoutine("AnsiReverseString", 1, 0, "AnsiString", [](CallContext &C) {
    C.setResult(sameTextKind(C.arg(0), ReverseString(textArg(C, 0))));
  }, "const AText: AnsiString");
  S.defineRoutine("AnsiIndexStr", 2, 0, "Integer", [](CallContext &C) {
    // QStringList::indexOf compares case-sensitively and gives -1 when AText is absent. Its
    // qsizetype index is narrowed to int.
    const QString T = textArg(C, 0);
    C.setResult(int(C.arg(1).toStringArray().indexOf(T)));
  }, "const AText: string; const AValues: array of string");
  S.defineRoutine("AnsiIndexText", 2, 0, "Integer", [](CallContext &C) {
    const QString T = textArg(C, 0);
    const QStringList Values = C.arg(1).toStringArray();
    // The loop ends at the first match through Found < 0, so with duplicates the lowest index
    // wins. For example, 'b' in ('x','b','b') gives 1. No match leaves -1.
    int Found = -1;
    for (int I = 0; I < Values.size() && Found < 0; ++I)
      if (AnsiSameText(Values[I], T))
        Found = I;
    C.setResult(Found);
  }, "const AText: string; const AValues: array of string");
  S.defineRoutine("AnsiMatchStr", 2, 0, "Boolean", [](CallContext &C) {
    // This is case-sensitive membership: true as soon as any element equals AText.
    C.setResult(C.arg(1).toStringArray().contains(textArg(C, 0)));
  }, "const AText: string; const AValues: array of string");
  S.defineRoutine("AnsiMatchText", 2, 0, "Boolean", [](CallContext &C) {
    // Unlike AnsiIndexText, which compares through AnsiSameText, this uses Qt's case-insensitive
    // string comparison.
    C.setResult(C.arg(1).toStringArray().contains(textArg(C, 0), Qt::CaseInsensitive));
  }, "const AText: string; const AValues: array of string");
}

} // namespace

// Each call creates a new library object, owned by the caller.
std::unique_ptr<scr::Library> createAnsiStringsLibrary()
{
  return std::make_unique<TAnsiStringsLibrary>();
}

} // namespace rtl
