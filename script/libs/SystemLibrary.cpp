/*
 * Registers the "System" script library. TSystemLibrary::init defines each routine with its name,
 * argument count, optional count, result type, host lambda and declaration text, and it also adds
 * the constants. Routines that change a variable list its argument index, and their lambdas write
 * the new value through C.setArg. The lambdas read arguments through CallContext conversions and
 * pass text and number work to the SystemRoutines helpers. createSystemLibrary hands the scripter
 * a new instance.
 */
#include "script/libs/LibrarySupport.h"
#include "script/libs/SystemRoutines.h"

#include "script/Library.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <climits>
#include <cmath>

namespace rtl {

namespace {

using scr::CallContext;
using scr::Kind;
using scr::Value;

bool isInteger(const Value &V)
{
  // Booleans count as integers here, so Abs, Sqr, Min and Max take the Int64 path for them.
  return V.kind() == Kind::Integer || V.kind() == Kind::Boolean;
}

double checkedResult(double X)
{
  // Only NaN is refused: Sqrt(-1) and Ln(-1) raise EInvalidOp, while Ln(0) passes through as minus
  // infinity.
  if (std::isnan(X))
    throw scr::ScriptException(QStringLiteral("Invalid floating point operation"), QStringLiteral("EInvalidOp"));
  return X;
}

// Variant type codes of Delphi's VarType.
int varType(const Value &V)
{
  switch (V.kind()) {
  case Kind::Empty: return 0;         // varEmpty
  case Kind::Null: return 1;          // varNull
  // An Integer that fits 32 bits reports 3 and a larger one reports 20: 5 gives 3, 3000000000
  // gives 20.
  case Kind::Integer: return (V.asInt() >= INT_MIN && V.asInt() <= INT_MAX) ? 3 : 20;   // varInteger, varInt64
  case Kind::Double: return 5;        // varDouble
  case Kind::Currency: return 6;      // varCurrency
  case Kind::DateTime: return 7;      // varDate
  case Kind::Boolean: return 11;      // varBoolean
  case Kind::Object: return 9;        // varDispatch
  case Kind::AnsiString: return 256;  // varString
  // An array reports 0x2000 | 12 = 8204, so a script can test it with "and varArray".
  case Kind::Array: return 0x2000 | 12;   // varArray or varVariant
  // Kinds not listed above, such as String and Char, report 258.
  default: return 258;                // varUString
  }
}

// Holds no state; everything it offers is registered by init.
class TSystemLibrary : public scr::Library
{
public:
  QString libraryName() const override { return QStringLiteral("System"); }
  void init(scr::Scripter &S) override;
};

void TSystemLibrary::init(scr::Scripter &S)
{
  // These type names are shared by the declarations below.
  const QString TStr = QStringLiteral("string");
  const QString TInt = QStringLiteral("Integer");
  const QString TDbl = QStringLiteral("Double");

  // Text
  S.defineRoutine("Pos", 2, 0, TInt, [](CallContext &C) { C.setResult(Pos(textArg(C, 0), textArg(C, 1))); },
                  "SubStr, S: string");
  S.defineRoutine("Delete", 3, 0, "", [](CallContext &C) {
    // Delete edits a copy. The result is passed through sameTextKind with the variable's old value
    // and written back into argument 0, which the {0} list marks as by reference.
    QString T = textArg(C, 0);
    Delete(T, C.int64(1), C.int64(2));
    C.setArg(0, sameTextKind(C.arg(0), T));
  }, "var S: string; Index, Count: Integer", {0});
  S.defineRoutine("Insert", 3, 0, "", [](CallContext &C) {
    // The same pattern with S as argument 1, so the by-reference list is {1}.
    QString T = textArg(C, 1);
    Insert(textArg(C, 0), T, C.int64(2));
    C.setArg(1, sameTextKind(C.arg(1), T));
  }, "Source: string; var S: string; Index: Integer", {1});
  // 16 arguments with 15 of them optional, so Concat takes 1 to 16 texts and joins the ones given,
  // in order.
  S.defineRoutine("Concat", 16, 15, TStr, [](CallContext &C) {
    QString R;
    for (int I = 0; I < C.inputArgCount(); ++I)
      R += textArg(C, I);
    C.setResult(R);
  }, "S1, S2, ...: string");
  S.defineRoutine("StringOfChar", 2, 0, TStr, [](CallContext &C) {
    // StringOfChar checks Count against the text limit before it builds the text.
    C.setResult(StringOfChar(C.character(0), C.int64(1)));
  }, "Ch: Char; Count: Integer");
  S.defineRoutine("UpCase", 1, 0, "Char", [](CallContext &C) { C.setResult(UpCase(C.character(0))); }, "Ch: Char");
  S.defineRoutine("Val", 3, 0, "", [](CallContext &C) {
    QVariant V;
    int Code = 0;
    Val(C.string(0), V, Code);
    // V is a Double only when the integer parse failed and the float parse succeeded; all other
    // results, including failure, where V is 0, are written as an Int.
    C.setArg(1, V.typeId() == QMetaType::Double ? Value(V.toDouble()) : Value(V.toInt()));
    C.setArg(2, Code);
  }, "S: string; var V; var Code: Integer", {1, 2});

  // Numbers
  S.defineRoutine("Trunc", 1, 0, "Int64", [](CallContext &C) { C.setResult(Trunc(C.number(0))); }, "X: Double");
  // Round calls Trunc first so bad inputs fail, then rounds half to even: 2.5 gives 2 and 3.5
  // gives 4.
  S.defineRoutine("Round", 1, 0, "Int64", [](CallContext &C) {
    const double X = C.number(0);
    Trunc(X);   // NaN, infinities and values beyond Int64 fail as Trunc does
    C.setResult(scr::roundHalfEven(X));
  }, "X: Double");
  S.defineRoutine("Int", 1, 0, TDbl, [](CallContext &C) { C.setResult(Int(C.number(0))); }, "X: Double");
  S.defineRoutine("Frac", 1, 0, TDbl, [](CallContext &C) { C.setResult(Frac(C.number(0))); }, "X: Double");
  S.defineRoutine("Abs", 1, 0, "Variant", [](CallContext &C) {
    // Integers go through wrappingAbs, so the lowest Int64 stays itself; every other value goes
    // through fabs as a Double.
    if (isInteger(C.arg(0)))
      C.setResult(wrappingAbs(C.int64(0)));
    else
      C.setResult(std::fabs(C.number(0)));
  }, "X").resultOfArgType = true;
  // Integers are squared in unsigned arithmetic, so overflow wraps: 4294967296 squared gives 0.
  S.defineRoutine("Sqr", 1, 0, "Variant", [](CallContext &C) {
    if (isInteger(C.arg(0)))
      C.setResult(qint64(quint64(C.int64(0)) * quint64(C.int64(0))));
    else
      C.setResult(C.number(0) * C.number(0));
  }, "X").resultOfArgType = true;
  S.defineRoutine("Sqrt", 1, 0, TDbl, [](CallContext &C) { C.setResult(checkedResult(std::sqrt(C.number(0)))); },
                  "X: Double");
  // Ordinal neighbours; a Char stays a Char (the compiler handles Inc and Dec).
  for (const int Step : {1, -1})
    S.defineRoutine(Step > 0 ? "Succ" : "Pred", 1, 0, "Variant", [Step](CallContext &C) {
      const Value &X = C.arg(0);
      if (X.kind() == Kind::Char)
        C.setResult(QChar(char16_t(X.asChar() + Step)));
      else if (X.kind() == Kind::Boolean)
        C.setResult(X.asBool() + Step != 0);
      else
        C.setResult(qint64(quint64(C.int64(0)) + quint64(Step)));   // wraps as + does
    }, "X").resultOfArgType = true;
  // Masking works for negative numbers too: -3 & 1 = 1, so Odd(-3) is True.
  S.defineRoutine("Odd", 1, 0, "Boolean", [](CallContext &C) { C.setResult((C.int64(0) & 1) != 0); }, "X: Integer");
  S.defineRoutine("Sin", 1, 0, TDbl, [](CallContext &C) { C.setResult(std::sin(C.number(0))); }, "X: Double");
  S.defineRoutine("Cos", 1, 0, TDbl, [](CallContext &C) { C.setResult(std::cos(C.number(0))); }, "X: Double");
  S.defineRoutine("Tan", 1, 0, TDbl, [](CallContext &C) { C.setResult(std::tan(C.number(0))); }, "X: Double");
  S.defineRoutine("ArcTan", 1, 0, TDbl, [](CallContext &C) { C.setResult(std::atan(C.number(0))); }, "X: Double");
  S.defineRoutine("Exp", 1, 0, TDbl, [](CallContext &C) { C.setResult(std::exp(C.number(0))); }, "X: Double");
  S.defineRoutine("Ln", 1, 0, TDbl, [](CallContext &C) { C.setResult(checkedResult(std::log(C.number(0)))); },
                  "X: Double");
  S.defineRoutine("Log10", 1, 0, TDbl, [](CallContext &C) { C.setResult(checkedResult(std::log10(C.number(0)))); },
                  "X: Double");
  S.defineRoutine("Power", 2, 0, TDbl, [](CallContext &C) {
    C.setResult(checkedResult(std::pow(C.number(0), C.number(1))));
  }, "Base, Exponent: Double");
  S.defineRoutine("Pi", 0, 0, TDbl, [](CallContext &C) { C.setResult(M_PI); });
  // Rounds first, then Trunc refuses NaN, infinities and results beyond Int64.
  S.defineRoutine("Ceil", 1, 0, "Int64", [](CallContext &C) { C.setResult(Trunc(std::ceil(C.number(0)))); },
                  "X: Double");
  S.defineRoutine("Floor", 1, 0, "Int64", [](CallContext &C) { C.setResult(Trunc(std::floor(C.number(0)))); },
                  "X: Double");
  S.defineRoutine("Min", 2, 0, "Variant", [](CallContext &C) {
    // Compares as Int64 only when both arguments are integers; a mix goes to Double, so Min(2,
    // 1.5) gives 1.5.
    if (isInteger(C.arg(0)) && isInteger(C.arg(1)))
      C.setResult(qMin(C.int64(0), C.int64(1)));
    else
      C.setResult(qMin(C.number(0), C.number(1)));
  }, "A, B");
  S.defineRoutine("Max", 2, 0, "Variant", [](CallContext &C) {
    if (isInteger(C.arg(0)) && isInteger(C.arg(1)))
      C.setResult(qMax(C.int64(0), C.int64(1)));
    else
      C.setResult(qMax(C.number(0), C.number(1)));
  }, "A, B");
  S.defineRoutine("Random", 1, 1, "Variant", [](CallContext &C) {
    // With no argument the result is a Double in [0, 1).
    if (C.inputArgCount() == 0) {
      C.setResult(QRandomGenerator::global()->generateDouble());
      return;
    }
    const qint64 Range = C.int64(0);
    // A Range of 0 or less gives 0; otherwise bounded gives 0..Range-1, so Random(6) gives 0..5.
    C.setResult(Range <= 0 ? qint64(0) : qint64(QRandomGenerator::global()->bounded(quint64(Range))));
  }, "Range: Integer");
  // The generator is seeded from the system at start; nothing to do.
  S.defineRoutine("Randomize", 0, 0, "", [](CallContext &) {});

  // The program's command line: 0 is the program file, past the last argument is empty.
  S.defineRoutine("ParamCount", 0, 0, TInt, [](CallContext &C) {
    // arguments() includes the program itself, hence the -1; qMax keeps the count at 0 when the
    // list is empty.
    C.setResult(int(qMax(QCoreApplication::arguments().size() - 1, qsizetype(0))));
  });
  S.defineRoutine("ParamStr", 1, 0, TStr, [](CallContext &C) {
    const QStringList Arguments = QCoreApplication::arguments();
    const qint64 Index = C.int64(0);
    // Index 0 uses applicationFilePath instead of the first entry of arguments().
    if (Index == 0)
      C.setResult(QCoreApplication::applicationFilePath());
    else
      C.setResult(Index > 0 && Index < Arguments.size() ? Arguments[Index] : QString());
  }, "Index: Integer");

  // MaxLongInt has the same value as MaxInt, the 32-bit maximum.
  S.addConstant("MaxInt", Value(INT_MAX));
  S.addConstant("MaxLongInt", Value(INT_MAX));

  // Variants
  S.addConstant("Null", Value::null());
  // A default-made Value is the empty one, which is distinct from Null.
  S.addConstant("Unassigned", Value());
  const struct {
    const char *Name;
    int Code;
  } VarTypes[] = {{"varEmpty", 0}, {"varNull", 1}, {"varSmallint", 2}, {"varInteger", 3}, {"varSingle", 4},
                  {"varDouble", 5}, {"varCurrency", 6}, {"varDate", 7}, {"varOleStr", 8}, {"varDispatch", 9},
                  {"varBoolean", 11}, {"varVariant", 12}, {"varByte", 17}, {"varWord", 18},
                  {"varLongWord", 19}, {"varInt64", 20}, {"varString", 256}, {"varUString", 258},
                  {"varArray", 0x2000}};
  // Each name becomes an Integer constant. varType returns only some of these codes (for example
  // not 2 or 4), and for arrays it returns varArray combined with varVariant.
  for (const auto &T : VarTypes)
    S.addConstant(QString::fromLatin1(T.Name), Value(T.Code));
  S.defineRoutine("VarIsNull", 1, 0, "Boolean", [](CallContext &C) { C.setResult(C.arg(0).isNull()); }, "V: Variant");
  S.defineRoutine("VarIsEmpty", 1, 0, "Boolean", [](CallContext &C) { C.setResult(C.arg(0).isEmpty()); },
                  "V: Variant");
  S.defineRoutine("VarType", 1, 0, TInt, [](CallContext &C) { C.setResult(varType(C.arg(0))); }, "V: Variant");
  S.defineRoutine("VarToStr", 1, 0, TStr, [](CallContext &C) {
    // Empty and Null give '' instead of going through a conversion.
    C.setResult(C.arg(0).isEmptyOrNull() ? QString() : C.string(0));
  }, "V: Variant");
  S.defineRoutine("VarToStrDef", 2, 0, TStr, [](CallContext &C) {
    // ADefault is used only when V is Empty or Null.
    C.setResult(C.arg(0).isEmptyOrNull() ? C.string(1) : C.string(0));
  }, "V: Variant; ADefault: string");
}

} // namespace

std::unique_ptr<scr::Library> createSystemLibrary()
{
  // Each call returns a new, independent library object.
  return std::make_unique<TSystemLibrary>();
}

} // namespace rtl
