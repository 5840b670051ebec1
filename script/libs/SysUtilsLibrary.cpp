/*
 * Registers the SysUtils routines, constants, record types and exception classes with a scripter,
 * each routine a small lambda that reads its arguments from the CallContext, calls the native
 * function and stores the result. init defines the TFormatSettings record first and then registers
 * the routine groups; routines with out or var parameters list those positions so their lambdas
 * can write back through setArg. FindFirst, FindNext and FindClose share the library's table of
 * pending search results, keyed by a handle kept in the script's TSearchRec.
 * formatSettingsFromValue and formatSettingsToValue copy field by field between that record and
 * TFormatSettings, pairing the name tables with charField and textField by index.
 */
#include "script/libs/FloatFormat.h"
#include "script/libs/LibrarySupport.h"
#include "script/libs/RtlLibraries.h"
#include "script/libs/StrUtils.h"
#include "script/libs/SysUtilsConvert.h"
#include "script/libs/SysUtilsDateTime.h"
#include "script/libs/SysUtilsFiles.h"
#include "script/libs/SysUtilsStrings.h"

#include "script/Env.h"
#include "script/Library.h"

#include "base/BlockingWait.h"
#include "base/BoolWords.h"
#include "base/OrvLib.h"

namespace rtl {

namespace {

using scr::CallContext;
using scr::Value;

// Names in the same order as the members charField and textField return; both converters pair them
// by index, so a field added to one list must be added at the same place in the other.
const char *const CharFields[] = {"DecimalSeparator", "ThousandSeparator", "DateSeparator", "TimeSeparator"};
const char *const TextFields[] = {"ShortDateFormat", "LongDateFormat", "ShortTimeFormat", "LongTimeFormat",
                                  "TimeAMString", "TimePMString"};

QChar *charField(TFormatSettings &F, int I)
{
  QChar *const Fields[] = {&F.DecimalSeparator, &F.ThousandSeparator, &F.DateSeparator, &F.TimeSeparator};
  return Fields[I];
}

QString *textField(TFormatSettings &F, int I)
{
  QString *const Fields[] = {&F.ShortDateFormat, &F.LongDateFormat, &F.ShortTimeFormat, &F.LongTimeFormat,
                             &F.TimeAMString, &F.TimePMString};
  return Fields[I];
}

// Results built here type as TDateTime in the script rather than as plain Doubles.
Value dateTime(double D)
{
  return Value::dateTime(D);
}

// Argument I as a Currency variable holds it. A value beyond the Currency range (NaN and the
// infinities too) fails with EInvalidOp, as its conversion does.
double currencyArg(const CallContext &C, int I)
{
  const double X = C.number(I);
  const double Units = X * 10000;   // Currency is a 64-bit count of ten-thousandths
  // The test is written negated so NaN, for which every comparison is false, fails as well; e.g.
  // 1e15 gives 1e19 units and fails, while 9e14 gives 9e18 and passes.
  if (!(Units >= -9.2233720368547758e18 && Units < 9.2233720368547758e18))
    throw scr::ScriptException(QStringLiteral("Invalid floating point operation"), QStringLiteral("EInvalidOp"));
  // The result comes back through Value::currency, so the caller receives the number as the
  // Currency value holds it.
  return Value::currency(X).asDouble();
}

// Only file searches keep state between calls; everything else is registered into the scripter by
// init and holds nothing of its own.
class TSysUtilsLibrary : public scr::Library
{
public:
  QString libraryName() const override { return QStringLiteral("SysUtils"); }
  void init(scr::Scripter &S) override;

private:
  // Open FindFirst searches by handle: what is left to hand out. Searches a script leaves
  // open end with the scripter.
  QHash<int, QList<TSearchEntry>> FSearches;
  // Handles start at 1 and only grow, so no handle is handed out twice by one library instance.
  int FNextHandle = 1;

  void search(scr::Scripter &S);
  void numbers(scr::Scripter &S);
  void texts(scr::Scripter &S);
  void dates(scr::Scripter &S);
  void files(scr::Scripter &S);
  void misc(scr::Scripter &S);
};

void TSysUtilsLibrary::init(scr::Scripter &S)
{
  scr::RecordType &R = S.defineRecord(QStringLiteral("TFormatSettings"));
  // Fields are added only to a record that has none yet, so running init on a scripter that
  // already holds TFormatSettings leaves its layout unchanged and adds no duplicates.
  if (R.fields().isEmpty()) {
    for (const char *F : CharFields)
      R.field(QString::fromLatin1(F), QStringLiteral("Char"));
    for (const char *F : TextFields)
      R.field(QString::fromLatin1(F), QStringLiteral("string"));
  }
  // The record is in place before any routine is registered, so the FormatSettings property and
  // routines taking Settings find it.
  numbers(S);
  texts(S);
  dates(S);
  files(S);
  search(S);
  misc(S);
}

void TSysUtilsLibrary::numbers(scr::Scripter &S)
{
  // The declarations show the pattern of every registration: name, parameter count, count of
  // optional trailing parameters, result type, handler, declaration text and, where present, the
  // positions of out or var parameters.
  S.defineRoutine("IntToStr", 1, 0, "string", [](CallContext &C) { C.setResult(IntToStr(C.int64(0))); },
                  "Value: Int64");
  S.defineRoutine("IntToHex", 2, 0, "string", [](CallContext &C) { C.setResult(IntToHex(C.int64(0), C.integer(1))); },
                  "Value: Int64; Digits: Integer");
  S.defineRoutine("StrToInt", 1, 0, "Integer", [](CallContext &C) { C.setResult(StrToInt(C.string(0))); },
                  "S: string");
  S.defineRoutine("StrToIntDef", 2, 0, "Integer", [](CallContext &C) {
    C.setResult(StrToIntDef(C.string(0), C.integer(1)));
  }, "S: string; Default: Integer");
  S.defineRoutine("TryStrToInt", 2, 0, "Boolean", [](CallContext &C) {
    qint32 V = 0;
    const bool Ok = TryStrToInt(C.string(0), V);
    C.setResult(Ok);
    // The out value is written only on success, so a failed call leaves the script's variable as
    // it was.
    if (Ok)
      C.setArg(1, V);
  }, "S: string; out Value: Integer", {1});
  S.defineRoutine("StrToInt64", 1, 0, "Int64", [](CallContext &C) { C.setResult(StrToInt64(C.string(0))); },
                  "S: string");
  S.defineRoutine("StrToInt64Def", 2, 0, "Int64", [](CallContext &C) {
    C.setResult(StrToInt64Def(C.string(0), C.int64(1)));
  }, "S: string; Default: Int64");
  S.defineRoutine("TryStrToInt64", 2, 0, "Boolean", [](CallContext &C) {
    qint64 V = 0;
    const bool Ok = TryStrToInt64(C.string(0), V);
    C.setResult(Ok);
    if (Ok)
      C.setArg(1, V);
  }, "S: string; out Value: Int64", {1});

  S.defineRoutine("FloatToStr", 2, 1, "string", [](CallContext &C) {
    C.setResult(FloatToStr(C.number(0), settingsArg(C, 1)));
  }, "Value: Double; const Settings: TFormatSettings");
  S.defineRoutine("CurrToStr", 2, 1, "string", [](CallContext &C) {
    // The value goes through currencyArg first, so an amount beyond the Currency range raises
    // EInvalidOp before any formatting.
    C.setResult(FloatToStr(currencyArg(C, 0), settingsArg(C, 1)));
  }, "Value: Currency; const Settings: TFormatSettings");
  S.defineRoutine("FloatToStrF", 5, 1, "string", [](CallContext &C) {
    const int F = C.integer(1);
    // An out-of-range format number falls back to ffGeneral rather than being cast to an undefined
    // enum value, e.g. 7 formats as general.
    C.setResult(FloatToStrF(C.number(0), TFloatFormat(F >= ffGeneral && F <= ffCurrency ? F : ffGeneral), C.integer(2),
                            C.integer(3), settingsArg(C, 4)));
  }, "Value: Double; Format: TFloatFormat; Precision, Digits: Integer; const Settings: TFormatSettings");
  S.defineEnum("TFloatFormat", {"ffGeneral", "ffExponent", "ffFixed", "ffNumber", "ffCurrency"});
  S.defineRoutine("FormatFloat", 3, 1, "string", [](CallContext &C) {
    C.setResult(FormatFloat(C.string(0), C.number(1), settingsArg(C, 2)));
  }, "const Format: string; Value: Double; const Settings: TFormatSettings");
  S.defineRoutine("StrToFloat", 2, 1, "Double", [](CallContext &C) {
    C.setResult(StrToFloat(C.string(0), settingsArg(C, 1)));
  }, "S: string; const Settings: TFormatSettings");
  S.defineRoutine("StrToFloatDef", 3, 1, "Double", [](CallContext &C) {
    C.setResult(StrToFloatDef(C.string(0), C.number(1), settingsArg(C, 2)));
  }, "S: string; Default: Double; const Settings: TFormatSettings");
  S.defineRoutine("TryStrToFloat", 3, 1, "Boolean", [](CallContext &C) {
    double V = 0;
    // Settings sit at index 2 because index 1 is the out value.
    const bool Ok = TryStrToFloat(C.string(0), V, settingsArg(C, 2));
    C.setResult(Ok);
    if (Ok)
      C.setArg(1, V);
  }, "S: string; out Value: Double; const Settings: TFormatSettings", {1});
  S.defineRoutine("Format", 3, 1, "string", [](CallContext &C) {
    // toFormatArgs turns the script's array into the variant list Format converts from; the
    // format's errors surface as EConvertError.
    C.setResult(Format(C.string(0), toFormatArgs(C.arg(1)), settingsArg(C, 2)));
  }, "const Format: string; const Args: array of const; const Settings: TFormatSettings");

  S.defineRoutine("BoolToStr", 2, 1, "string", [](CallContext &C) {
    // UseBoolStrs counts only when passed; left out it is False.
    C.setResult(BoolWords::BoolToStr(C.boolean(0), C.inputArgCount() > 1 && C.boolean(1)));
  }, "B: Boolean; UseBoolStrs: Boolean = False");
  S.defineRoutine("StrToBool", 1, 0, "Boolean", [](CallContext &C) { C.setResult(StrToBool(C.string(0))); },
                  "S: string");
  S.defineRoutine("StrToBoolDef", 2, 0, "Boolean", [](CallContext &C) {
    C.setResult(StrToBoolDef(C.string(0), C.boolean(1)));
  }, "S: string; Default: Boolean");
  S.defineRoutine("TryStrToBool", 2, 0, "Boolean", [](CallContext &C) {
    bool V = false;
    const bool Ok = BoolWords::TryStrToBool(C.string(0), V);
    C.setResult(Ok);
    if (Ok)
      C.setArg(1, V);
  }, "S: string; out Value: Boolean", {1});
}

void TSysUtilsLibrary::texts(scr::Scripter &S)
{
  using TextFn = QString (*)(const QString &);
  // These routines return the same kind of text the script passed in, through sameTextKind on
  // argument 0.
  const struct {
    const char *Name;
    TextFn Fn;
  } KindKeeping[] = {{"Trim", &::Trim}, {"TrimLeft", &::TrimLeft}, {"TrimRight", &::TrimRight},
                     {"UpperCase", &::UpperCase}, {"LowerCase", &::LowerCase},
                     {"AnsiUpperCase", &AnsiUpperCase}, {"AnsiLowerCase", &AnsiLowerCase}};
  for (const auto &R : KindKeeping) {
    // The pointer is copied out of the table, since the table is local to texts while the lambda
    // stays registered after it returns.
    const TextFn Fn = R.Fn;
    S.defineRoutine(QString::fromLatin1(R.Name), 1, 0, "string", [Fn](CallContext &C) {
      C.setResult(sameTextKind(C.arg(0), Fn(textArg(C, 0))));
    }, "const S: string");
  }

  using CompareFn = int (*)(const QString &, const QString &);
  const struct {
    const char *Name;
    CompareFn Fn;
  } Compares[] = {{"CompareStr", &CompareStr}, {"CompareText", &CompareText}, {"AnsiCompareStr", &AnsiCompareStr},
                  {"AnsiCompareText", &AnsiCompareText}};
  for (const auto &R : Compares) {
    const CompareFn Fn = R.Fn;
    S.defineRoutine(QString::fromLatin1(R.Name), 2, 0, "Integer",
                    [Fn](CallContext &C) { C.setResult(Fn(textArg(C, 0), textArg(C, 1))); }, "const S1, S2: string");
  }

  using PredicateFn = bool (*)(const QString &, const QString &);
  // Decl differs per routine because StartsStr, EndsStr, StartsText and EndsText take the
  // substring first while ContainsStr and ContainsText take the text first; the handler passes the
  // arguments in their given order either way.
  const struct {
    const char *Name;
    PredicateFn Fn;
    const char *Decl;
  } Predicates[] = {
      {"SameText", &SameText, "const S1, S2: string"},
      {"AnsiSameText", &AnsiSameText, "const S1, S2: string"},
      {"StartsStr", &StartsStr, "const ASubText, AText: string"},
      {"EndsStr", &EndsStr, "const ASubText, AText: string"},
      {"StartsText", &StartsText, "const ASubText, AText: string"},
      {"EndsText", &EndsText, "const ASubText, AText: string"},
      {"ContainsStr", &ContainsStr, "const AText, ASubText: string"},
      {"ContainsText", &ContainsText, "const AText, ASubText: string"},
  };
  for (const auto &R : Predicates) {
    const PredicateFn Fn = R.Fn;
    S.defineRoutine(QString::fromLatin1(R.Name), 2, 0, "Boolean",
                    [Fn](CallContext &C) { C.setResult(Fn(textArg(C, 0), textArg(C, 1))); }, QString::fromLatin1(R.Decl));
  }
  // Both forms compare exactly, code unit by code unit, with no locale or case folding.
  S.defineRoutine("SameStr", 2, 0, "Boolean", [](CallContext &C) { C.setResult(textArg(C, 0) == textArg(C, 1)); },
                  "const S1, S2: string");
  S.defineRoutine("AnsiSameStr", 2, 0, "Boolean", [](CallContext &C) { C.setResult(textArg(C, 0) == textArg(C, 1)); },
                  "const S1, S2: string");

  S.defineRoutine("QuotedStr", 1, 0, "string",
                  [](CallContext &C) { C.setResult(::QuotedStr(C.string(0), ScriptTextLimit)); }, "const S: string");
  S.defineRoutine("AnsiQuotedStr", 2, 0, "string", [](CallContext &C) {
    C.setResult(::AnsiQuotedStr(C.string(0), C.character(1), ScriptTextLimit));
  }, "const S: string; Quote: Char");
  S.defineRoutine("AnsiDequotedStr", 2, 0, "string", [](CallContext &C) {
    C.setResult(AnsiDequotedStr(C.string(0), C.character(1)));
  }, "const S: string; AQuote: Char");
  // TReplaceFlags is taken as the plain Integer in argument 3, so whatever value the script builds
  // from these constants reaches StringReplace unchanged.
  S.addConstant("rfReplaceAll", Value(0));
  S.addConstant("rfIgnoreCase", Value(1));
  S.defineRoutine("StringReplace", 4, 0, "string", [](CallContext &C) {
    C.setResult(StringReplace(C.string(0), C.string(1), C.string(2), C.integer(3)));
  }, "const S, OldPattern, NewPattern: string; Flags: TReplaceFlags");
  S.defineRoutine("LastDelimiter", 2, 0, "Integer", [](CallContext &C) {
    C.setResult(LastDelimiter(C.string(0), C.string(1)));
  }, "const Delimiters, S: string");
  S.defineRoutine("IsDelimiter", 3, 0, "Boolean", [](CallContext &C) {
    C.setResult(IsDelimiter(C.string(0), C.string(1), C.integer(2)));
  }, "const Delimiters, S: string; Index: Integer");
  S.defineRoutine("AdjustLineBreaks", 1, 0, "string", [](CallContext &C) { C.setResult(AdjustLineBreaks(C.string(0))); },
                  "const S: string");

  S.defineRoutine("PosEx", 3, 1, "Integer", [](CallContext &C) {
    // Offset defaults to 1, the first character, when left out.
    C.setResult(PosEx(textArg(C, 0), textArg(C, 1), C.inputArgCount() > 2 ? C.integer(2) : 1));
  }, "const SubStr, S: string; Offset: Integer = 1");
  S.defineRoutine("LeftStr", 2, 0, "string", [](CallContext &C) {
    C.setResult(sameTextKind(C.arg(0), LeftStr(textArg(C, 0), C.integer(1))));
  }, "const AText: string; ACount: Integer");
  S.defineRoutine("RightStr", 2, 0, "string", [](CallContext &C) {
    C.setResult(sameTextKind(C.arg(0), RightStr(textArg(C, 0), C.integer(1))));
  }, "const AText: string; ACount: Integer");
  S.defineRoutine("MidStr", 3, 0, "string", [](CallContext &C) {
    C.setResult(sameTextKind(C.arg(0), MidStr(textArg(C, 0), C.integer(1), C.integer(2))));
  }, "const AText: string; AStart, ACount: Integer");
  S.defineRoutine("ReplaceStr", 3, 0, "string", [](CallContext &C) {
    C.setResult(ReplaceStr(C.string(0), C.string(1), C.string(2)));
  }, "const AText, AFromText, AToText: string");
  S.defineRoutine("ReplaceText", 3, 0, "string", [](CallContext &C) {
    C.setResult(ReplaceText(C.string(0), C.string(1), C.string(2)));
  }, "const AText, AFromText, AToText: string");
  S.defineRoutine("DupeString", 2, 0, "string", [](CallContext &C) {
    C.setResult(DupeString(C.string(0), C.integer(1)));
  }, "const AText: string; ACount: Integer");
  S.defineRoutine("ReverseString", 1, 0, "string", [](CallContext &C) { C.setResult(ReverseString(C.string(0))); },
                  "const AText: string");
  S.defineRoutine("IfThen", 3, 1, "Variant", [](CallContext &C) {
    // With AFalse left out, a false condition gives an empty string.
    C.setResult(C.boolean(0) ? C.arg(1) : (C.inputArgCount() > 2 ? C.arg(2) : Value(QString())));
  }, "AValue: Boolean; const ATrue: Variant; const AFalse: Variant");
}

void TSysUtilsLibrary::dates(scr::Scripter &S)
{
  S.defineRoutine("Now", 0, 0, "TDateTime", [](CallContext &C) { C.setResult(dateTime(Now())); });
  S.defineRoutine("Date", 0, 0, "TDateTime", [](CallContext &C) { C.setResult(dateTime(Date())); });
  S.defineRoutine("Time", 0, 0, "TDateTime", [](CallContext &C) { C.setResult(dateTime(Time())); });
  // Cast to qint64 so the script receives the tick count as a 64-bit integer.
  S.defineRoutine("GetTickCount", 0, 0, "Cardinal", [](CallContext &C) { C.setResult(qint64(GetTickCount())); });
  S.defineRoutine("FormatDateTime", 3, 1, "string", [](CallContext &C) {
    C.setResult(FormatValidDateTime(C.string(0), C.number(1), settingsArg(C, 2)));
  }, "const Format: string; DateTime: TDateTime; const Settings: TFormatSettings");
  using ToTextFn = QString (*)(TDateTime, const TFormatSettings &);
  const struct {
    const char *Name;
    ToTextFn Fn;
  } ToText[] = {{"DateTimeToStr", &DateTimeToStr}, {"DateToStr", &DateToStr}, {"TimeToStr", &TimeToStr}};
  for (const auto &R : ToText) {
    const ToTextFn Fn = R.Fn;
    S.defineRoutine(QString::fromLatin1(R.Name), 2, 1, "string",
                    [Fn](CallContext &C) { C.setResult(Fn(C.number(0), settingsArg(C, 1))); },
                    "const DateTime: TDateTime; const Settings: TFormatSettings");
  }
  using FromTextFn = TDateTime (*)(const QString &, const TFormatSettings &);
  using TryFromTextFn = bool (*)(const QString &, TDateTime &, const TFormatSettings &);
  const struct {
    const char *Name;
    FromTextFn Fn;
    TryFromTextFn TryFn;
  } FromText[] = {{"StrToDateTime", &StrToDateTime, &TryStrToDateTime}, {"StrToDate", &StrToDate, &TryStrToDate},
                  {"StrToTime", &StrToTime, &TryStrToTime}};
  for (const auto &R : FromText) {
    const FromTextFn Fn = R.Fn;
    const TryFromTextFn TryFn = R.TryFn;
    const QString Name = QString::fromLatin1(R.Name);
    // Each entry defines three routines: the raising form, a Try form with its out value at
    // position 1, and a Def form built on the Try function, so a bad string there gives the
    // default without raising.
    S.defineRoutine(Name, 2, 1, "TDateTime", [Fn](CallContext &C) { C.setResult(dateTime(Fn(C.string(0), settingsArg(C, 1)))); },
                    "const S: string; const Settings: TFormatSettings");
    S.defineRoutine("Try" + Name, 3, 1, "Boolean", [TryFn](CallContext &C) {
      TDateTime V = 0;
      const bool Ok = TryFn(C.string(0), V, settingsArg(C, 2));
      C.setResult(Ok);
      if (Ok)
        C.setArg(1, dateTime(V));
    }, "const S: string; out Value: TDateTime; const Settings: TFormatSettings", {1});
    S.defineRoutine(Name + "Def", 3, 1, "TDateTime", [TryFn](CallContext &C) {
      TDateTime V = 0;
      // E.g. StrToDateDef('x', D) returns D; the Def routines never use the raising function.
      C.setResult(dateTime(TryFn(C.string(0), V, settingsArg(C, 2)) ? V : C.number(1)));
    }, "const S: string; const Default: TDateTime; const Settings: TFormatSettings");
  }

  S.defineRoutine("EncodeDate", 3, 0, "TDateTime", [](CallContext &C) {
    C.setResult(dateTime(EncodeDate(C.integer(0), C.integer(1), C.integer(2))));
  }, "Year, Month, Day: Word");
  S.defineRoutine("EncodeTime", 4, 0, "TDateTime", [](CallContext &C) {
    C.setResult(dateTime(EncodeTime(C.integer(0), C.integer(1), C.integer(2), C.integer(3))));
  }, "Hour, Min, Sec, MSec: Word");
  S.defineRoutine("TryEncodeDate", 4, 0, "Boolean", [](CallContext &C) {
    TDateTime V = 0;
    const bool Ok = TryEncodeDate(C.integer(0), C.integer(1), C.integer(2), V);
    C.setResult(Ok);
    if (Ok)
      C.setArg(3, dateTime(V));
  }, "Year, Month, Day: Word; out Date: TDateTime", {3});
  S.defineRoutine("TryEncodeTime", 5, 0, "Boolean", [](CallContext &C) {
    TDateTime V = 0;
    const bool Ok = TryEncodeTime(C.integer(0), C.integer(1), C.integer(2), C.integer(3), V);
    C.setResult(Ok);
    if (Ok)
      C.setArg(4, dateTime(V));
  }, "Hour, Min, Sec, MSec: Word; out Time: TDateTime", {4});
  // No result type; the parts come back only through var parameters 1 to 3.
  S.defineRoutine("DecodeDate", 4, 0, "", [](CallContext &C) {
    int Y = 0, M = 0, D = 0;
    DecodeDate(C.number(0), Y, M, D);
    C.setArg(1, Y);
    C.setArg(2, M);
    C.setArg(3, D);
  }, "const DateTime: TDateTime; var Year, Month, Day: Word", {1, 2, 3});
  S.defineRoutine("DecodeTime", 5, 0, "", [](CallContext &C) {
    int H = 0, N = 0, Sec = 0, Ms = 0;
    DecodeTime(C.number(0), H, N, Sec, Ms);
    C.setArg(1, H);
    C.setArg(2, N);
    C.setArg(3, Sec);
    C.setArg(4, Ms);
  }, "const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word", {1, 2, 3, 4});
  S.defineRoutine("DayOfWeek", 1, 0, "Integer", [](CallContext &C) { C.setResult(DayOfWeek(C.number(0))); },
                  "const DateTime: TDateTime");
  S.defineRoutine("IsLeapYear", 1, 0, "Boolean",
                  [](CallContext &C) { C.setResult(IsLeapYear(quint16(C.integer(0)))); }, "Year: Word");
  S.defineRoutine("DaysInAMonth", 2, 0, "Integer", [](CallContext &C) {
    C.setResult(DaysInAMonth(quint16(C.integer(0)), quint16(C.integer(1))));
  }, "const AYear, AMonth: Word");

  // DateUtils' parts of a moment.
  const char *const DateParts[] = {"YearOf", "MonthOf", "DayOf"};
  // Index is captured by value, so each routine returns its own part of one DecodeDate: 0 year, 1
  // month, 2 day.
  for (int Index = 0; Index < 3; ++Index)
    S.defineRoutine(QString::fromLatin1(DateParts[Index]), 1, 0, "Word", [Index](CallContext &C) {
      int P[3] = {0, 0, 0};
      DecodeDate(C.number(0), P[0], P[1], P[2]);
      C.setResult(P[Index]);
    }, "const AValue: TDateTime");
  const char *const TimeParts[] = {"HourOf", "MinuteOf", "SecondOf", "MilliSecondOf"};
  // As above: 0 hour, 1 minute, 2 second, 3 millisecond of one DecodeTime.
  for (int Index = 0; Index < 4; ++Index)
    S.defineRoutine(QString::fromLatin1(TimeParts[Index]), 1, 0, "Word", [Index](CallContext &C) {
      int P[4] = {0, 0, 0, 0};
      DecodeTime(C.number(0), P[0], P[1], P[2], P[3]);
      C.setResult(P[Index]);
    }, "const AValue: TDateTime");

  using IncFn = TDateTime (*)(TDateTime, qint64);
  const struct {
    const char *Name;
    IncFn Fn;
  } Incs[] = {{"IncMilliSecond", &IncMilliSecond}, {"IncSecond", &IncSecond}, {"IncMinute", &IncMinute},
              {"IncHour", &IncHour}};
  for (const auto &R : Incs) {
    const IncFn Fn = R.Fn;
    S.defineRoutine(QString::fromLatin1(R.Name), 2, 1, "TDateTime", [Fn](CallContext &C) {
      // ANumberOf defaults to 1, so IncHour(T) adds one hour; negative counts go backwards.
      C.setResult(dateTime(Fn(C.number(0), C.inputArgCount() > 1 ? C.int64(1) : 1)));
    }, "const AValue: TDateTime; const ANumberOf: Int64 = 1");
  }
  S.defineRoutine("IncDay", 2, 1, "TDateTime", [](CallContext &C) {
    // IncDay reads its count as Integer while the other Inc routines read Int64.
    C.setResult(dateTime(IncDay(C.number(0), C.inputArgCount() > 1 ? C.integer(1) : 1)));
  }, "const AValue: TDateTime; const ANumberOf: Integer = 1");
  using BetweenFn = qint64 (*)(TDateTime, TDateTime);
  const struct {
    const char *Name;
    BetweenFn Fn;
  } Betweens[] = {{"MilliSecondsBetween", &MilliSecondsBetween}, {"SecondsBetween", &SecondsBetween},
                  {"MinutesBetween", &MinutesBetween}, {"HoursBetween", &HoursBetween}, {"DaysBetween", &DaysBetween}};
  // Each receives ANow then AThen in the order the script passes them.
  for (const auto &R : Betweens) {
    const BetweenFn Fn = R.Fn;
    S.defineRoutine(QString::fromLatin1(R.Name), 2, 0, "Int64",
                    [Fn](CallContext &C) { C.setResult(Fn(C.number(0), C.number(1))); },
                    "const ANow, AThen: TDateTime");
  }
}

void TSysUtilsLibrary::files(scr::Scripter &S)
{
  using PathFn = QString (*)(const QString &);
  // IncludeTrailingBackslash and ExcludeTrailingBackslash map to the PathDelimiter functions, so
  // they add '/' as well; GetEnvironmentVariable shares the one-string signature and is registered
  // with them.
  const struct {
    const char *Name;
    PathFn Fn;
  } Paths[] = {{"ExtractFileName", &ExtractFileName}, {"ExtractFilePath", &ExtractFilePath},
               {"ExtractFileDir", &ExtractFileDir}, {"ExtractFileExt", &ExtractFileExt},
               {"IncludeTrailingPathDelimiter", &IncludeTrailingPathDelimiter},
               {"IncludeTrailingBackslash", &IncludeTrailingPathDelimiter},
               {"ExcludeTrailingPathDelimiter", &ExcludeTrailingPathDelimiter},
               {"ExcludeTrailingBackslash", &ExcludeTrailingPathDelimiter}, {"ExpandFileName", &ExpandFileName},
               {"GetEnvironmentVariable", &GetEnvironmentVariable}};
  for (const auto &R : Paths) {
    const PathFn Fn = R.Fn;
    S.defineRoutine(QString::fromLatin1(R.Name), 1, 0, "string", [Fn](CallContext &C) { C.setResult(Fn(C.string(0))); },
                    "const S: string");
  }
  S.defineRoutine("ChangeFileExt", 2, 0, "string", [](CallContext &C) {
    C.setResult(ChangeFileExt(C.string(0), C.string(1)));
  }, "const FileName, Extension: string");
  using DirFn = bool (*)(const QString &);
  const struct {
    const char *Name;
    DirFn Fn;
  } Dirs[] = {{"DirectoryExists", &DirectoryExists}, {"ForceDirectories", &ForceDirectories},
              {"CreateDir", &CreateDir}, {"RemoveDir", &RemoveDir}, {"SetCurrentDir", &SetCurrentDir}};
  for (const auto &R : Dirs) {
    const DirFn Fn = R.Fn;
    S.defineRoutine(QString::fromLatin1(R.Name), 1, 0, "Boolean", [Fn](CallContext &C) { C.setResult(Fn(C.string(0))); },
                    "const Dir: string");
  }
  S.defineRoutine("GetCurrentDir", 0, 0, "string", [](CallContext &C) { C.setResult(GetCurrentDir()); });
  S.defineRoutine("FileAge", 2, 0, "Boolean", [](CallContext &C) {
    // A GetFileDate result of 0 is taken as no date: the result is False and FileDateTime is left
    // unwritten.
    const TDateTime D = GetFileDate(fileArg(C, 0));
    C.setResult(D != 0);
    if (D != 0)
      C.setArg(1, dateTime(D));
  }, "const FileName: string; out FileDateTime: TDateTime", {1});
}

void TSysUtilsLibrary::search(scr::Scripter &S)
{
  scr::RecordType &R = S.defineRecord(QStringLiteral("TSearchRec"));
  if (R.fields().isEmpty()) {
    R.field(QStringLiteral("Name"), QStringLiteral("string"));
    R.field(QStringLiteral("Size"), QStringLiteral("Int64"));
    R.field(QStringLiteral("Attr"), QStringLiteral("Integer"));
    R.field(QStringLiteral("TimeStamp"), QStringLiteral("TDateTime"));
    // FindHandle ties the script's record to its entry list in FSearches; FindNext and FindClose
    // read the handle back from it.
    R.field(QStringLiteral("FindHandle"), QStringLiteral("Integer"));
  }
  const struct {
    const char *Name;
    int Value;
  } Attrs[] = {{"faReadOnly", faReadOnly}, {"faHidden", faHidden}, {"faSysFile", faSysFile},
               {"faVolumeID", faVolumeID}, {"faDirectory", faDirectory}, {"faArchive", faArchive},
               {"faNormal", faNormal}, {"faAnyFile", faAnyFile}};
  // Values equal TFileAttr, so faAnyFile is 0x3F and does not include faNormal.
  for (const auto &A : Attrs)
    S.addConstant(QString::fromLatin1(A.Name), A.Value);

  // Hands out the next entry of search Handle into the record at position Pos; false at the end.
  auto next = [this](CallContext &C, int Handle, int Pos) {
    auto It = FSearches.find(Handle);
    if (It == FSearches.end() || It->isEmpty())
      return false;
    // Entries are taken from the front, so the list left in FSearches is exactly what later
    // FindNext calls still hand out.
    const TSearchEntry E = It->takeFirst();
    // When the argument already is a record it is the base for the update; otherwise a new
    // TSearchRec is made. Either way setArg writes the result back to the var parameter.
    Value Rec = C.arg(Pos).kind() == scr::Kind::Record ? C.arg(Pos) : Value::record(C.scripter().findRecord("TSearchRec"));
    Rec.setField("Name", E.Name);
    Rec.setField("Size", E.Size);
    Rec.setField("Attr", E.Attr);
    Rec.setField("TimeStamp", dateTime(E.TimeStamp));
    Rec.setField("FindHandle", Handle);
    C.setArg(Pos, Rec);
    return true;
  };
  // 0 when an entry was found, else 2 (no such file) or 18 (no more files) as on Windows.
  S.defineRoutine("FindFirst", 3, 0, "Integer", [this, next](CallContext &C) {
    // Every call takes a new handle, even one that finds nothing.
    const int Handle = FNextHandle++;
    FSearches.insert(Handle, FindFiles(C.string(0), C.integer(1)));
    const bool Found = next(C, Handle, 2);
    // An empty search is dropped at once; a search whose entries FindNext has used up stays in the
    // table until FindClose removes it.
    if (!Found)
      FSearches.remove(Handle);
    // 2 covers both a missing folder and a folder with no matching entry.
    C.setResult(Found ? 0 : 2);
  }, "const Path: string; Attr: Integer; var F: TSearchRec", {2});
  S.defineRoutine("FindNext", 1, 0, "Integer", [next](CallContext &C) {
    // An unknown handle and a used-up search both give 18.
    C.setResult(next(C, C.arg(0).field("FindHandle").toInt(), 0) ? 0 : 18);
  }, "var F: TSearchRec", {0});
  S.defineRoutine("FindClose", 1, 0, "", [this](CallContext &C) {
    // Only a record carries a handle; any other value is ignored.
    if (C.arg(0).kind() == scr::Kind::Record)
      FSearches.remove(C.arg(0).field("FindHandle").toInt());
  }, "var F: TSearchRec", {0});
}

void TSysUtilsLibrary::misc(scr::Scripter &S)
{
  // The Exception class must already be defined in the scripter when init runs; CreateFmt is added
  // to it as a constructor.
  scr::ClassType *Exception = S.findClass(QStringLiteral("Exception"));
  Exception->constructor("CreateFmt", 2, [](CallContext &C) {
    // Formats with Format's default settings, then creates an object of the class the constructor
    // was called on, so E.CreateFmt on a subclass builds that subclass.
    C.setResult(C.newObject(C.selfClass(), new scr::ExceptionData{Format(C.string(0), toFormatArgs(C.arg(1)))}));
  }, 0, "const Msg: string; const Args: array of const");
  // Each class is defined only when missing, so a class already provided elsewhere keeps its
  // definition.
  for (const char *Name : {"EConvertError", "EAbort", "EInvalidOp", "EZeroDivide", "EInOutError", "EOSError",
                           "EVariantTypeCastError", "EInvalidCast", "EAccessViolation"})
    if (!S.findClass(QString::fromLatin1(Name)))
      S.defineExceptionClass(QString::fromLatin1(Name));
  S.defineRoutine("Abort", 0, 0, "", [](CallContext &) {
    throw scr::ScriptException(QStringLiteral("Operation aborted"), QStringLiteral("EAbort"));
  });
  // Blocks the calling thread, as on Windows, letting the host work meanwhile; negative
  // values do not wait.
  S.defineRoutine("Sleep", 1, 0, "", [](CallContext &C) { BlockingWait::Sleep(C.integer(0)); },
                  "Milliseconds: Cardinal");
  // Rebuilt from DefaultFormatSettings on every read; only a getter is registered.
  S.defineProperty("FormatSettings", "TFormatSettings", [](CallContext &C) {
    C.setResult(formatSettingsToValue(C.scripter(), DefaultFormatSettings()));
  });
}

} // namespace

bool formatSettingsFromValue(const Value &V, TFormatSettings &Settings)
{
  // Only a record whose type is named TFormatSettings, in any letter case, is accepted; anything
  // else returns false and leaves Settings untouched.
  if (V.kind() != scr::Kind::Record || !V.asRecord() || !V.asRecord()->type
      || V.asRecord()->type->name().compare(QLatin1String("TFormatSettings"), Qt::CaseInsensitive) != 0)
    return false;
  // Fields are read into a local first, so Settings changes only once the type check has passed.
  TFormatSettings F;
  for (int I = 0; I < 4; ++I)
    *charField(F, I) = V.field(QString::fromLatin1(CharFields[I])).toChar();
  for (int I = 0; I < 6; ++I)
    *textField(F, I) = V.field(QString::fromLatin1(TextFields[I])).toString();
  Settings = F;
  return true;
}

Value formatSettingsToValue(scr::Scripter &S, const TFormatSettings &Settings)
{
  const scr::RecordType *R = S.findRecord(QStringLiteral("TFormatSettings"));
  // The record type comes from this library's init, so the conversion cannot work until SysUtils
  // is loaded into this scripter.
  if (!R)
    throw scr::ScriptException(QStringLiteral("TFormatSettings is not defined (load \"SysUtils\")"));
  Value V = Value::record(R);
  // A copy, because charField and textField take non-const settings.
  TFormatSettings F = Settings;
  for (int I = 0; I < 4; ++I)
    V.setField(QString::fromLatin1(CharFields[I]), Value(*charField(F, I)));
  for (int I = 0; I < 6; ++I)
    V.setField(QString::fromLatin1(TextFields[I]), Value(*textField(F, I)));
  return V;
}

std::unique_ptr<scr::Library> createSysUtilsLibrary()
{
  return std::make_unique<TSysUtilsLibrary>();
}

} // namespace rtl
