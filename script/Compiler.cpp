#include "script/Compiler.h"

#include "script/Env.h"
#include "script/Library.h"
#include "script/Vm.h"

#include <functional>
#include <limits>

namespace scr {

struct Compiler::Desc {
  enum K { Reg, RefReg, Global, Const, Field, Elem, StrChar, Prop, Temp, TypeRef, Late, None } k = None;
  const Type *t = nullptr;
  int reg = -1;        // Reg, RefReg, Temp: register; Global: slot; Prop: first register of the call block
  Value cval;
  std::shared_ptr<Desc> base;
  int index = -1;      // Field: field number; Elem, StrChar: index register
  const HostFn *getter = nullptr;
  const HostFn *setter = nullptr;
  QString name;
  int nargs = 0;       // Prop: index arguments
  bool hasSelf = false;
  const ClassType *cls = nullptr;
  int row = 0, col = 0;   // where a failing access is reported
};

namespace {
std::shared_ptr<Compiler::Desc> mk() { return std::make_shared<Compiler::Desc>(); }
const QStringList knownUnits = {"system", "classes", "ansistrings", "forms", "filectrl", "inifiles", "sysutils",
                                "orvlib", "orvwin", "dialogs", "strutils", "math", "variants", "dateutils",
                                "windows", "messages", "types", "controls", "graphics"};
// Bounds the parser's recursion so that absurd nesting is a compile error, not a crash.
struct NestGuard {
  int &n;
  NestGuard(int &depth, const std::function<void()> &tooDeep) : n(depth)
  {
    if (++n > 300)
      tooDeep();
  }
  ~NestGuard() { --n; }
};
} // namespace

Compiler::Compiler(Scripter &s, Vm &vm) : s_(s), env_(s.env()), vm_(vm) {}

// ---------------------------------------------------------------------------------
// tokens and errors

QString Compiler::tokDesc(const Token &t) const
{
  switch (t.type) {
  case Token::Eof: return QStringLiteral("end of file");
  case Token::Ident: return QStringLiteral("identifier '%1'").arg(t.text);
  case Token::Str: return QStringLiteral("string constant");
  case Token::Int:
  case Token::Real: return QStringLiteral("number");
  default: return QStringLiteral("'%1'").arg(t.text);
  }
}

void Compiler::fail(const QString &msg) const { failAt(msg, cur()); }

void Compiler::failAt(const QString &msg, const Token &t) const { throw CompileFail{msg, t.row, t.col}; }

bool Compiler::accept(const char *s)
{
  if (cur().is(s)) {
    ++p_;
    return true;
  }
  return false;
}

void Compiler::expect(const char *s)
{
  if (!accept(s))
    fail(QStringLiteral("'%1' expected but %2 found").arg(QString::fromLatin1(s).toUpper(), tokDesc(cur())));
}

QString Compiler::ident()
{
  if (cur().type != Token::Ident)
    fail(QStringLiteral("Identifier expected but %1 found").arg(tokDesc(cur())));
  return toks_[p_++].text;
}

// ---------------------------------------------------------------------------------
// emission

int Compiler::gen(Op op, int a, int b, int c)
{
  fn_->code.push_back(Instr{op, a, b, c});
  fn_->pos.push_back({posRow_, posCol_});
  lastDest_ = -1;
  return int(fn_->code.size()) - 1;
}

int Compiler::genAt(const Token &t, Op op, int a, int b, int c)
{
  setPos(t);
  return gen(op, a, b, c);
}

int Compiler::temp()
{
  int r = freeReg_++;
  if (freeReg_ > fn_->regCount)
    fn_->regCount = freeReg_;
  return r;
}

int Compiler::constIndex(const Value &v)
{
  fn_->consts.push_back(v);
  return int(fn_->consts.size()) - 1;
}

int Compiler::classIndex(const ClassType *cls)
{
  auto it = classIdx_.constFind(cls);
  if (it != classIdx_.constEnd())
    return *it;
  prog_->classes.push_back(cls);
  int i = int(prog_->classes.size()) - 1;
  classIdx_.insert(cls, i);
  return i;
}

// ---------------------------------------------------------------------------------
// types

const Type *Compiler::resolveTypeName(const QString &lower) const
{
  if (inFunc_) {
    auto it = locals_.constFind(lower);
    if (it != locals_.constEnd() && it->k == Sym::TypeName)
      return it->type;
  }
  auto it = globals_.constFind(lower);
  if (it != globals_.constEnd() && it->k == Sym::TypeName)
    return it->type;
  if (const Type *t = Builtins::get().byName(lower))
    return t;
  if (const Type *t = env_.typeNames.value(lower))
    return t;
  if (env_.pendingAliases.contains(lower))
    return env_.resolve(lower);
  return nullptr;
}

const Type *Compiler::typeOfValue(const Value &v) const
{
  const Builtins &B = Builtins::get();
  switch (v.kind()) {
  case Kind::Integer: return (v.asInt() >= INT_MIN && v.asInt() <= INT_MAX) ? B.Integer : B.Int64;
  case Kind::Double: return B.Double;
  case Kind::Currency: return B.Currency;
  case Kind::DateTime: return B.DateTime;
  case Kind::Boolean: return B.Boolean;
  case Kind::Char: return B.Char;
  case Kind::String: return B.String;
  case Kind::AnsiString: return B.Ansi;
  case Kind::Object:
    if (v.asBox())
      return env_.classType(v.asBox()->cls);
    return B.Nil;
  case Kind::Record: return v.asRecord() ? env_.typeNames.value(v.asRecord()->type->name().toLower(), B.Variant) : B.Variant;
  case Kind::Array: return B.VariantArray;
  default: return B.Variant;
  }
}

const Type *Compiler::fieldType(const RecordType *rec, int i)
{
  auto &f = const_cast<RecordType *>(rec)->fields()[i];
  if (!f.type) {
    f.type = env_.resolve(f.typeName);
    auto &zero = const_cast<RecordType *>(rec)->zero;
    if (zero.size() > i && zero[i].isEmpty())
      zero[i] = zeroValue(f.type);
  }
  return f.type;
}

const Type *Compiler::recordType(const QString &name)
{
  auto rec = std::make_unique<RecordType>(name);
  while (!is("end")) {
    QList<QString> names;
    QList<Token> at;
    do {
      at.append(cur());
      names.append(ident());
    } while (accept(","));
    expect(":");
    const Type *ft = parseType();
    for (const QString &n : names) {
      if (rec->indexOf(n) >= 0)
        failAt(QStringLiteral("Identifier redeclared: '%1'").arg(n), at.first());
      rec->fields().append(RecordType::Field{n, typeText(ft), ft});
      rec->zero.append(zeroValue(ft));
    }
    if (!accept(";"))
      break;
  }
  expect("end");
  Type t;
  t.k = TK::Record;
  t.name = name;
  t.rec = rec.get();
  prog_->records.push_back(std::move(rec));
  return prog_->types.add(t);
}

const Type *Compiler::parseType()
{
  const Builtins &B = Builtins::get();
  if (accept("array")) {
    if (accept("[")) {
      std::vector<std::pair<qint64, qint64>> dims;
      do {
        const Token at = cur();
        const Type *it = nullptr;
        // A type name as range (array[Boolean]) or lo..hi
        qint64 l = constOrdinal(constExpr(&it), at);
        if (!accept("..")) {
          failAt(QStringLiteral("'..' expected"), at);
        }
        const Token hiAt = cur();
        qint64 h = constOrdinal(constExpr(&it), hiAt);
        if (h < l || quint64(h) - quint64(l) > 10000000)
          failAt(QStringLiteral("Invalid array bounds"), at);
        dims.push_back({l, h});
      } while (accept(","));
      expect("]");
      expect("of");
      const Type *elem = parseType();
      for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
        Type t;
        t.k = TK::Array;
        t.isStatic = true;
        t.low = it->first;
        t.high = it->second;
        t.elem = elem;
        elem = prog_->types.add(t);
      }
      return elem;
    }
    expect("of");
    if (accept("const"))
      return B.VariantArray;
    Type t;
    t.k = TK::Array;
    t.elem = parseType();
    return prog_->types.add(t);
  }
  if (accept("set")) {
    expect("of");
    Type t;
    t.k = TK::Set;
    t.elem = B.Integer;
    if (cur().type == Token::Ident && !is("(")) {
      const Type *e = resolveTypeName(cur().lower);
      if (e && !(peekTok().is(".."))) {
        ++p_;
        t.elem = e;
        return prog_->types.add(t);
      }
    }
    if (is("(")) {
      t.elem = parseType();
      return prog_->types.add(t);
    }
    const Type *et = nullptr;
    Value lo = constExpr(&et);
    expect("..");
    const Type *et2 = nullptr;
    constExpr(&et2);
    t.elem = lo.kind() == Kind::Char ? B.Char : B.Integer;
    return prog_->types.add(t);
  }
  if (accept("record"))
    return recordType(QStringLiteral("record"));
  if (accept("packed"))
    return parseType();
  if (is("(")) {
    // enumeration: constants 0..n-1
    ++p_;
    Type t = *B.Integer;
    t.isEnum = true;
    t.hasRange = true;
    t.low = 0;
    t.name = QString();
    // the enumerators refer to the type, so its last value is filled in afterwards
    Type *et = &prog_->types.items.emplace_back(t);
    int n = 0;
    do {
      const Token at = cur();
      QString name = ident();
      Sym s;
      s.k = Sym::Const;
      s.cval = Value(n++);
      s.type = et;
      declare(name, s, at, !inFunc_);
    } while (accept(","));
    expect(")");
    et->high = n - 1;
    return et;
  }
  if (cur().type == Token::Ident) {
    const Token at = cur();
    if (peekTok().is(".."))
      return subrangeType();
    QString lower = cur().lower;
    ++p_;
    if (lower == QLatin1String("string") && accept("[")) {
      const Type *et = nullptr;
      constExpr(&et);
      expect("]");
      return B.String;
    }
    const Type *t = resolveTypeName(lower);
    if (!t)
      failAt(QStringLiteral("Undeclared identifier: '%1'").arg(at.text), at);
    return t;
  }
  if (cur().type == Token::Int || cur().type == Token::Str || is("-"))
    return subrangeType();
  if (is("^") || is("@"))
    fail(QStringLiteral("Pointer types are not supported"));
  if (is("class") || is("interface") || is("object"))
    fail(QStringLiteral("Class declarations are not supported in scripts"));
  fail(QStringLiteral("Type expected but %1 found").arg(tokDesc(cur())));
}

// A subrange is stored as its base type (Integer, Char, Boolean or the enumeration) and
// keeps its bounds for Low and High.
const Type *Compiler::subrangeType()
{
  const Builtins &B = Builtins::get();
  const Token loAt = cur();
  const Type *loType = nullptr, *hiType = nullptr;
  Value lo = constExpr(&loType);
  expect("..");
  const Token hiAt = cur();
  Value hi = constExpr(&hiType);
  Type t = lo.kind() == Kind::Char ? *B.Char : lo.kind() == Kind::Boolean ? *B.Boolean
           : loType && loType->isEnum ? *loType : *B.Integer;
  t.hasRange = true;
  t.low = constOrdinal(lo, loAt);
  t.high = constOrdinal(hi, hiAt);
  return prog_->types.add(t);
}

// A value with no 64-bit ordinal (1E19, a text) is a compile error where the range starts.
qint64 Compiler::constOrdinal(const Value &v, const Token &at)
{
  try {
    return v.kind() == Kind::Char ? qint64(v.asChar()) : v.kind() == Kind::Boolean ? qint64(v.asBool()) : v.toInt64();
  } catch (const std::exception &e) {
    failAt(QString::fromUtf8(e.what()), at);
  }
}

// ---------------------------------------------------------------------------------
// declarations

void Compiler::declare(const QString &name, const Sym &s, const Token &at, bool global)
{
  QString key = name.toLower();
  auto &table = global ? globals_ : locals_;
  if (table.contains(key))
    failAt(QStringLiteral("Identifier redeclared: '%1'").arg(name), at);
  table.insert(key, s);
}

Value Compiler::constExpr(const Type **type, const Type *expected)
{
  // Compile the expression into a scratch function and run it now.
  Function scratch;
  scratch.name = QStringLiteral("$const");
  Function *savedFn = fn_;
  int savedFree = freeReg_, savedFirst = firstTemp_, savedLast = lastDest_;
  bool savedConst = inConst_;
  fn_ = &scratch;
  freeReg_ = 0;
  firstTemp_ = 0;
  inConst_ = true;
  const Token at = cur();
  X x;
  try {
    if (expected && expected->k == TK::Array && expected->isStatic && is("(")) {
      // typed array constant: (a, b, c)
      ++p_;
      QVector<Value> items;
      do {
        const Type *et = nullptr;
        Value v = constExpr(&et, expected->elem);
        items.append(v);
      } while (accept(","));
      expect(")");
      if (items.size() != expected->high - expected->low + 1)
        failAt(QStringLiteral("Number of elements differs from declaration"), at);
      fn_ = savedFn;
      freeReg_ = savedFree;
      firstTemp_ = savedFirst;
      lastDest_ = savedLast;
      inConst_ = savedConst;
      *type = expected;
      return Value::array(items, true, expected->low);
    }
    x = expr(-1, expected);
    if (expected)
      x = coerce(x, expected);
    gen(Op::Ret, x.reg);
    scratch.resultReg = x.reg;
  } catch (...) {
    fn_ = savedFn;
    freeReg_ = savedFree;
    firstTemp_ = savedFirst;
    lastDest_ = savedLast;
    inConst_ = savedConst;
    throw;
  }
  fn_ = savedFn;
  freeReg_ = savedFree;
  firstTemp_ = savedFirst;
  lastDest_ = savedLast;
  inConst_ = savedConst;
  *type = x.t;
  try {
    return vm_.run(*prog_, scratch, nullptr);
  } catch (ScriptThrow &t) {
    QString msg = Vm::exceptionMessage(t.exception);
    if (t.exception.asBox())
      s_.freeObject(t.exception.asBox());
    failAt(msg, at);
  } catch (std::exception &e) {
    failAt(QString::fromUtf8(e.what()), at);
  }
}

void Compiler::usesClause()
{
  do {
    const Token at = cur();
    QString name = ident();
    while (accept("."))
      name += QLatin1Char('.') + ident();
    if (!knownUnits.contains(name.toLower()) && !isLibraryRegistered(name) && !s_.isLibraryLoaded(name))
      failAt(QStringLiteral("Unit '%1' not found").arg(name), at);
  } while (accept(","));
  expect(";");
}

void Compiler::constSection(bool global)
{
  while (cur().type == Token::Ident) {
    const Token at = cur();
    QString name = ident();
    const Type *declared = nullptr;
    if (accept(":"))
      declared = parseType();
    if (!accept("="))
      fail(QStringLiteral("'=' expected but %1 found").arg(tokDesc(cur())));
    const Type *t = nullptr;
    Value v = constExpr(&t, declared);
    if (declared) {
      // typed constant: an initialised variable
      Sym s;
      s.type = declared;
      if (global) {
        s.k = Sym::Global;
        s.index = int(prog_->globalsInit.size());
        prog_->globalsInit.push_back(v);
      } else {
        s.k = Sym::Var;
        s.reg = temp();
        fn_->init.push_back({s.reg, v});
      }
      declare(name, s, at, global);
    } else {
      Sym s;
      s.k = Sym::Const;
      s.cval = v;
      s.type = t;
      declare(name, s, at, global);
    }
    expect(";");
  }
}

void Compiler::typeSection(bool global)
{
  while (cur().type == Token::Ident) {
    const Token at = cur();
    QString name = ident();
    expect("=");
    accept("type");
    const Type *t;
    if (accept("record"))
      t = recordType(name);
    else if (accept("packed") && accept("record"))
      t = recordType(name);
    else
      t = parseType();
    Sym s;
    s.k = Sym::TypeName;
    s.type = t;
    declare(name, s, at, global);
    expect(";");
  }
}

void Compiler::varSection(bool global)
{
  while (cur().type == Token::Ident) {
    QList<Token> names;
    do {
      names.append(cur());
      ident();
    } while (accept(","));
    expect(":");
    const Type *t = parseType();
    Value init = zeroValue(t);
    if (accept("=")) {
      const Type *ct = nullptr;
      init = constExpr(&ct, t);
    }
    for (const Token &n : names) {
      Sym s;
      s.type = t;
      if (global) {
        s.k = Sym::Global;
        s.index = int(prog_->globalsInit.size());
        prog_->globalsInit.push_back(init);
      } else {
        s.k = Sym::Var;
        s.reg = temp();
        fn_->init.push_back({s.reg, init});
      }
      declare(n.text, s, n, global);
    }
    expect(";");
  }
}

void Compiler::skipBody()
{
  int depth = 0;
  bool sawBegin = false;
  while (cur().type != Token::Eof) {
    const Token &t = cur();
    if (t.type == Token::Keyword) {
      if (t.lower == "begin" || t.lower == "case" || t.lower == "try" || t.lower == "record" || t.lower == "asm") {
        if (t.lower == "begin" && depth == 0)
          sawBegin = true;
        ++depth;
      } else if (t.lower == "end") {
        --depth;
        if (depth == 0 && sawBegin) {
          ++p_;
          return;
        }
      } else if ((t.lower == "procedure" || t.lower == "function") && !sawBegin && depth == 0) {
        // a nested routine: its heading, then its own body
        ++p_;
        int paren = 0;
        while (cur().type != Token::Eof && !(paren == 0 && is(";"))) {
          if (is("("))
            ++paren;
          else if (is(")"))
            --paren;
          ++p_;
        }
        expect(";");
        bool isForward = false;
        while (cur().type == Token::Ident &&
               (cur().lower == "forward" || cur().lower == "overload" || cur().lower == "inline")) {
          isForward = isForward || cur().lower == "forward";
          ++p_;
          expect(";");
        }
        if (!isForward) {
          skipBody();
          expect(";");
        }
        continue;
      }
    }
    ++p_;
  }
  fail(QStringLiteral("'END' expected but end of file found"));
}

void Compiler::routineDecl(bool interfacePart, bool nested)
{
  const Builtins &B = Builtins::get();
  bool isFunc = cur().lower == "function";
  ++p_;
  const Token nameTok = cur();
  QString name = ident();
  if (is("."))
    fail(QStringLiteral("Methods of script classes are not supported"));
  std::vector<ParamInfo> params;
  std::vector<Value> defaults;
  if (accept("(")) {
    if (!is(")")) {
      do {
        bool isRef = false;
        if (accept("var"))
          isRef = true;
        else if (accept("const"))
          ;
        else if (cur().type == Token::Ident && cur().lower == "out" && peekTok().type == Token::Ident) {
          ++p_;
          isRef = true;
        }
        QStringList names;
        do {
          names.append(ident());
        } while (accept(","));
        const Type *t = B.Variant;
        if (accept(":"))
          t = parseType();
        Value def;
        bool hasDef = false;
        if (accept("=")) {
          const Type *dt = nullptr;
          def = constExpr(&dt, t);
          hasDef = true;
        }
        for (const QString &n : names) {
          params.push_back(ParamInfo{n, isRef, t, convFor(t)});
          defaults.push_back(hasDef ? def : Value());
        }
      } while (accept(";"));
    }
    expect(")");
  }
  const Type *result = nullptr;
  if (isFunc) {
    expect(":");
    result = parseType();
  }
  expect(";");
  bool isForward = interfacePart;
  while (cur().type == Token::Ident &&
         (cur().lower == "forward" || cur().lower == "overload" || cur().lower == "stdcall" ||
          cur().lower == "register" || cur().lower == "inline")) {
    if (cur().lower == "forward")
      isForward = true;
    ++p_;
    expect(";");
  }
  QString key = name.toLower();
  Function *f = nullptr;
  if (nested) {
    auto nit = nestedFuncs_.back().constFind(key);
    if (nit != nestedFuncs_.back().constEnd()) {
      if (!prog_->funcs[*nit]->defined && !isForward)
        f = prog_->funcs[*nit].get();
      else
        failAt(QStringLiteral("Identifier redeclared: '%1'").arg(name), nameTok);
    } else if (locals_.contains(key)) {
      failAt(QStringLiteral("Identifier redeclared: '%1'").arg(name), nameTok);
    }
  } else {
    auto it = globals_.constFind(key);
    if (it != globals_.constEnd()) {
      if (it->k == Sym::Func && !prog_->funcs[it->index]->defined && !isForward) {
        f = prog_->funcs[it->index].get();
      } else {
        failAt(QStringLiteral("Identifier redeclared: '%1'").arg(name), nameTok);
      }
    }
  }
  if (!f) {
    auto nf = std::make_unique<Function>();
    nf->name = name;
    nf->index = int(prog_->funcs.size());
    nf->params = params;
    nf->resultType = result;
    nf->declRow = nameTok.row;
    nf->declCol = nameTok.col;
    nf->defaults = defaults;
    if (nested) {
      nf->level = int(outer_.size()) + 1;
      nf->params.push_back(ParamInfo{QStringLiteral("$link"), false, B.Variant, Conv::None});
      nf->defaults.push_back(Value());
    }
    f = nf.get();
    prog_->funcs.push_back(std::move(nf));
    if (nested) {
      nestedFuncs_.back().insert(key, f->index);
    } else {
      Sym s;
      s.k = Sym::Func;
      s.index = f->index;
      globals_.insert(key, s);
      prog_->routineNames.append(name);
      prog_->routineByName.insert(key, f->index);
    }
  }
  if (isForward)
    return;
  f->defined = true;
  if (nested) {
    compileNested(*f, p_);
    return;
  }
  bodies_.push_back({f, p_});
  skipBody();
  expect(";");
}

void Compiler::compileNested(Function &f, int bodyStart)
{
  // the enclosing routine's state waits while the nested one compiles; the nested routine
  // reaches the enclosing locals through its link to the enclosing frame
  Function *savedFn = fn_;
  QHash<QString, Sym> savedLocals = locals_;
  auto savedLoops = loops_;
  auto savedTries = tries_;
  auto savedWiths = withs_;
  auto savedExits = exitJumps_;
  auto savedExcept = exceptRegs_;
  int savedFree = freeReg_, savedFirst = firstTemp_, savedRow = posRow_, savedCol = posCol_;
  outer_.push_back(OuterScope{locals_, fn_});
  try {
    compileBody(f, bodyStart);
  } catch (...) {
    outer_.pop_back();
    throw;
  }
  outer_.pop_back();
  fn_ = savedFn;
  locals_ = savedLocals;
  loops_ = savedLoops;
  tries_ = savedTries;
  withs_ = savedWiths;
  exitJumps_ = savedExits;
  exceptRegs_ = savedExcept;
  freeReg_ = savedFree;
  firstTemp_ = savedFirst;
  posRow_ = savedRow;
  posCol_ = savedCol;
  lastDest_ = -1;
  inFunc_ = true;
  expect(";");
}

void Compiler::topLevel()
{
  bool interfacePart = false;
  if (accept("program")) {
    ident();
    expect(";");
  } else if (accept("unit")) {
    prog_->unitName = ident();
    expect(";");
  }
  while (true) {
    if (accept("uses")) {
      usesClause();
    } else if (accept("interface")) {
      interfacePart = true;
    } else if (accept("implementation")) {
      interfacePart = false;
    } else if (accept("const")) {
      constSection(true);
    } else if (accept("type")) {
      typeSection(true);
    } else if (accept("var")) {
      varSection(true);
    } else if (is("procedure") || is("function")) {
      routineDecl(interfacePart);
    } else if (is("begin")) {
      auto nf = std::make_unique<Function>();
      nf->name = QStringLiteral("$main");
      nf->index = int(prog_->funcs.size());
      nf->defined = true;
      prog_->mainFunc = nf->index;
      bodies_.push_back({nf.get(), p_});
      prog_->funcs.push_back(std::move(nf));
      skipBody();
      accept(".");
      if (cur().type != Token::Eof)
        fail(QStringLiteral("Unexpected text after the end of the program"));
      return;
    } else if (is("end") && (peekTok().is(".") || peekTok().type == Token::Eof)) {
      ++p_;
      accept(".");
      return;
    } else if (cur().type == Token::Eof) {
      return;
    } else if (is("initialization") || is("finalization")) {
      fail(QStringLiteral("Initialization sections are not supported"));
    } else {
      fail(QStringLiteral("Declaration expected but %1 found").arg(tokDesc(cur())));
    }
  }
}

void Compiler::compileBody(Function &f, int bodyStart)
{
  p_ = bodyStart;
  fn_ = &f;
  inFunc_ = true;
  locals_.clear();
  loops_.clear();
  tries_.clear();
  withs_.clear();
  exitJumps_.clear();
  exceptRegs_.clear();
  f.init.clear();
  freeReg_ = 0;
  f.regCount = 0;
  for (size_t i = 0; i < f.params.size(); ++i) {
    Sym s;
    s.k = Sym::Var;
    s.reg = temp();
    s.isRef = f.params[i].isRef;
    s.type = f.params[i].type;
    declare(f.params[i].name, s, toks_[bodyStart], false);
  }
  if (f.resultType) {
    f.resultReg = temp();
    f.init.push_back({f.resultReg, zeroValue(f.resultType)});
    Sym s;
    s.k = Sym::Var;
    s.reg = f.resultReg;
    s.type = f.resultType;
    locals_.insert(QStringLiteral("result"), s);
  }
  nestedFuncs_.emplace_back();
  while (true) {
    if (accept("var"))
      varSection(false);
    else if (accept("const"))
      constSection(false);
    else if (accept("type"))
      typeSection(false);
    else if (is("procedure") || is("function"))
      routineDecl(false, true);
    else
      break;
  }
  for (auto it = nestedFuncs_.back().cbegin(); it != nestedFuncs_.back().cend(); ++it)
    if (!prog_->funcs[*it]->defined)
      throw CompileFail{QStringLiteral("Unsatisfied forward or external declaration: '%1'").arg(prog_->funcs[*it]->name),
                        prog_->funcs[*it]->declRow, prog_->funcs[*it]->declCol};
  firstTemp_ = freeReg_;
  const Token beginTok = cur();
  expect("begin");
  setPos(beginTok);
  statementList("end");
  const Token endTok = cur();
  expect("end");
  setPos(endTok);
  for (int j : exitJumps_)
    patch(j, here());
  gen(Op::Ret);
  nestedFuncs_.pop_back();
  inFunc_ = false;
}

std::shared_ptr<Program> Compiler::compile(const QString &source)
{
  try {
    toks_ = tokenize(source);
  } catch (LexError &e) {
    throw CompileFail{e.message, e.row, e.col};
  }
  prog_ = std::make_shared<Program>();
  Function top;   // holds local inits of declarations evaluated at top level (none)
  fn_ = &top;
  p_ = 0;
  try {
    topLevel();
    for (auto &f : prog_->funcs)
      if (!f->defined)
        throw CompileFail{QStringLiteral("Unsatisfied forward or external declaration: '%1'").arg(f->name),
                          f->declRow, f->declCol};
    for (auto &[f, start] : bodies_)
      compileBody(*f, start);
  } catch (const std::exception &e) {
    // an engine check that a declaration tripped: still an error at the place read last
    failAt(QString::fromUtf8(e.what()), cur());
  }
  prog_->globals = prog_->globalsInit;
  return prog_;
}

// ---------------------------------------------------------------------------------
// statements

void Compiler::statementList(const char *end1, const char *end2)
{
  while (true) {
    if (is(end1) || (end2 && is(end2)))
      return;
    statement();
    if (!accept(";")) {
      if (is(end1) || (end2 && is(end2)))
        return;
      fail(QStringLiteral("';' expected but %1 found").arg(tokDesc(cur())));
    }
  }
}

bool Compiler::appendStatement(const Token &t, const std::shared_ptr<Desc> &d)
{
  // s := s + a + b ... on a local string appends to s in place, when nothing after the
  // first '+' mentions s and the statement is that sum alone.
  if (d->k != Desc::Reg || d->t->k != TK::String || !(toks_[p_ - 2].row == t.row && toks_[p_ - 2].col == t.col))
    return false;
  if (cur().type != Token::Ident || cur().lower != t.lower || !peekTok().is("+"))
    return false;
  int depth = 0;
  for (int i = p_ + 2; i < toks_.size(); ++i) {
    const Token &k = toks_[i];
    if (k.type == Token::Eof)
      break;
    if (k.type == Token::Ident && k.lower == t.lower)
      return false;
    if (k.is("(") || k.is("["))
      ++depth;
    else if (k.is(")") || k.is("]"))
      --depth;
    else if (depth == 0) {
      if (k.is(";") || k.is("end") || k.is("else") || k.is("until") || k.is("except") || k.is("finally"))
        break;
      if (k.is("=") || k.is("<>") || k.is("<") || k.is(">") || k.is("<=") || k.is(">=") || k.is("in") ||
          k.is("is") || k.is("or") || k.is("xor") || k.is("-") || k.is(":=") || k.is("..") || k.is(","))
        return false;
    }
    if (depth < 0)
      return false;
  }
  p_ += 2;   // s +
  do {
    X r = term();
    if (r.t->k == TK::Void)
      fail(QStringLiteral("Expression expected"));
    if (r.t->k != TK::String && r.t->k != TK::Char && r.t->k != TK::Ansi) {
      // Variant addition rules, as the plain expression would apply them
      genAt(t, Op::AddV, d->reg, d->reg, r.reg);
      gen(Op::Conv, d->reg, d->reg, int(Conv::String));
    } else {
      genAt(t, Op::Concat, d->reg, d->reg, r.reg);
    }
  } while (accept("+"));
  lastDest_ = -1;
  return true;
}

void Compiler::block()
{
  expect("begin");
  statementList("end");
  expect("end");
}

void Compiler::statement()
{
  NestGuard guard(nesting_, [this] { fail(QStringLiteral("Expression or statement nested too deeply")); });
  int mark = freeReg_;
  const Token t = cur();
  setPos(t);
  if (t.type == Token::Keyword) {
    if (t.lower == "begin")
      block();
    else if (t.lower == "if")
      ifStmt();
    else if (t.lower == "while")
      whileStmt();
    else if (t.lower == "repeat")
      repeatStmt();
    else if (t.lower == "for")
      forStmt();
    else if (t.lower == "case")
      caseStmt();
    else if (t.lower == "try")
      tryStmt();
    else if (t.lower == "raise")
      raiseStmt();
    else if (t.lower == "with")
      withStmt();
    else if (t.lower == "end" || t.lower == "until" || t.lower == "except" || t.lower == "finally" ||
             t.lower == "else")
      ;   // empty statement
    else if (t.lower == "goto" || t.lower == "asm" || t.lower == "inherited")
      fail(QStringLiteral("'%1' is not supported").arg(t.text));
    else
      fail(QStringLiteral("Statement expected but %1 found").arg(tokDesc(t)));
    freeReg_ = mark;
    return;
  }
  if (t.type == Token::Ident) {
    const QString &l = t.lower;
    bool shadowed = locals_.contains(l) || globals_.contains(l);
    if (!shadowed && l == "exit") {
      exitStmt();
      freeReg_ = mark;
      return;
    }
    if (!shadowed && (l == "break" || l == "continue")) {
      ++p_;
      if (loops_.empty())
        failAt(QStringLiteral("BREAK or CONTINUE outside of loop"), t);
      std::vector<int> jumps;
      jumpOut(loops_.back().tryDepth, jumps);
      for (int j : jumps)
        (l == "break" ? loops_.back().breaks : loops_.back().continues).push_back(j);
      freeReg_ = mark;
      return;
    }
    auto d = designator();
    if (accept(":=")) {
      if (d->k == Desc::Prop && !d->setter)
        failAt(QStringLiteral("Cannot assign to a read-only property"), t);
      if (d->k == Desc::Const || d->k == Desc::TypeRef || d->k == Desc::None)
        failAt(QStringLiteral("Left side cannot be assigned to"), t);
      if (appendStatement(t, d)) {
        freeReg_ = mark;
        return;
      }
      X v = expr(d->k == Desc::Reg ? d->reg : -1, d->t);
      setPos(t);
      store(d, v);
    } else if (is("=")) {
      fail(QStringLiteral("':=' expected but '=' found"));
    } else if (d->k == Desc::Late) {
      // V.Method; without parentheses
      int base = temp();
      load(d->base, base);
      prog_->lateCalls.push_back(LateCall{d->name, 0});
      genAt(t, Op::CallMemberV, -1, base, int(prog_->lateCalls.size()) - 1);
    } else if (!(d->k == Desc::Temp || d->k == Desc::None)) {
      failAt(QStringLiteral("Statement expected but expression found"), t);
    }
    freeReg_ = mark;
    return;
  }
  if (t.type == Token::Sym && (t.text == ";"))
    return;
  if (t.type == Token::Sym && t.text == "(") {
    fail(QStringLiteral("Statement expected but '(' found"));
  }
  if (t.type == Token::Eof)
    fail(QStringLiteral("'END' expected but end of file found"));
  fail(QStringLiteral("Statement expected but %1 found").arg(tokDesc(t)));
}

bool Compiler::takeImmediate(const X &x, qint32 &imm)
{
  // the operand was just loaded by LoadI into a temporary: use the number itself
  if (x.reg < firstTemp_ || lastDest_ != here() - 1 || fn_->code.back().op != Op::LoadI || fn_->code.back().a != x.reg)
    return false;
  imm = fn_->code.back().b;
  fn_->code.pop_back();
  fn_->pos.pop_back();
  lastDest_ = -1;
  return true;
}

void Compiler::condJumpFalse(std::vector<int> &jumps)
{
  const Token at = cur();
  X c = toBool(expr());
  if (lastDest_ == here() - 1 && fn_->code.back().a == c.reg && c.reg >= firstTemp_) {
    Instr &last = fn_->code.back();
    int k = -1;
    if (last.op >= Op::EqI && last.op <= Op::GeI)
      k = int(Op::JnEqI) + (int(last.op) - int(Op::EqI));
    else if (last.op >= Op::EqK && last.op <= Op::GeK)
      k = int(Op::JnEqK) + (int(last.op) - int(Op::EqK));
    if (k >= 0) {
      last.op = Op(k);
      last.a = 0;
      lastDest_ = -1;
      jumps.push_back(here() - 1);
      return;
    }
  }
  jumps.push_back(genAt(at, Op::JmpF, 0, c.reg));
}

void Compiler::ifStmt()
{
  expect("if");
  std::vector<int> toElse;
  condJumpFalse(toElse);
  expect("then");
  statement();
  if (is("else")) {
    ++p_;
    int toEnd = gen(Op::Jmp);
    for (int j : toElse)
      patch(j, here());
    statement();
    patch(toEnd, here());
  } else {
    for (int j : toElse)
      patch(j, here());
  }
  lastDest_ = -1;
}

void Compiler::whileStmt()
{
  expect("while");
  int top = here();
  std::vector<int> exits;
  condJumpFalse(exits);
  expect("do");
  loops_.push_back(Loop{{}, {}, int(tries_.size())});
  statement();
  gen(Op::Jmp, top);
  Loop lp = loops_.back();
  loops_.pop_back();
  for (int j : exits)
    patch(j, here());
  for (int j : lp.breaks)
    patch(j, here());
  for (int j : lp.continues)
    patch(j, top);
  lastDest_ = -1;
}

void Compiler::repeatStmt()
{
  expect("repeat");
  int top = here();
  loops_.push_back(Loop{{}, {}, int(tries_.size())});
  statementList("until");
  expect("until");
  int condAt = here();
  const Token at = cur();
  X c = toBool(expr());
  genAt(at, Op::JmpF, top, c.reg);
  Loop lp = loops_.back();
  loops_.pop_back();
  for (int j : lp.breaks)
    patch(j, here());
  for (int j : lp.continues)
    patch(j, condAt);
  lastDest_ = -1;
}

void Compiler::forStmt()
{
  const Builtins &B = Builtins::get();
  expect("for");
  const Token varTok = cur();
  auto v = designator();
  if (is("in")) {
    forIn(v, varTok);
    return;
  }
  if (!isLValue(*v) || !isOrdinal(v->t))
    failAt(QStringLiteral("For loop control variable must be a simple local variable of an ordinal type"), varTok);
  expect(":=");
  bool direct = v->k == Desc::Reg && v->t->k == TK::Int;
  int ctr = direct ? v->reg : temp();
  X start = expr();
  if (start.t->k == TK::Char || start.t->k == TK::Bool) {
    int r = temp();
    gen(Op::Ord, r, start.reg);
    start = X{r, B.Int64};
  }
  coerce(start, direct ? v->t : B.Int64, ctr);
  bool down = false;
  if (accept("downto"))
    down = true;
  else
    expect("to");
  int limit = temp();
  X lim = expr();
  if (lim.t->k == TK::Char || lim.t->k == TK::Bool) {
    int r = temp();
    gen(Op::Ord, r, lim.reg);
    lim = X{r, B.Int64};
  }
  coerce(lim, B.Int64, limit);
  expect("do");
  int prep = genAt(varTok, down ? Op::ForPrepD : Op::ForPrep, ctr, limit, 0);
  int body = here();
  if (!direct) {
    // assign the control variable from the counter
    int r = temp();
    if (v->t->k == TK::Char)
      gen(Op::Chr, r, ctr);
    else if (v->t->k == TK::Bool)
      gen(Op::Conv, r, ctr, int(Conv::Bool));
    else
      gen(Op::Move, r, ctr);
    store(v, X{r, v->t->k == TK::Int ? B.Int64 : v->t});
  }
  loops_.push_back(Loop{{}, {}, int(tries_.size())});
  statement();
  Loop lp = loops_.back();
  loops_.pop_back();
  int cont = here();
  genAt(varTok, down ? Op::ForLoopD : Op::ForLoop, ctr, limit, body);
  fn_->code[prep].c = here();
  for (int j : lp.breaks)
    patch(j, here());
  for (int j : lp.continues)
    patch(j, cont);
  lastDest_ = -1;
}

void Compiler::forIn(const std::shared_ptr<Desc> &v, const Token &varTok)
{
  // for x in container: characters of a string, elements of an array, items of an object
  // with Count and a default indexed property (TStringList)
  const Builtins &B = Builtins::get();
  expect("in");
  if (!isLValue(*v))
    failAt(QStringLiteral("Variable required"), varTok);
  const Token at = cur();
  X c = expr();
  int coll = temp();
  gen(Op::Move, coll, c.reg);
  int idx = temp(), limit = temp();
  const Type *ct = c.t;
  const HostProperty *count = nullptr, *items = nullptr;
  if (ct->k == TK::String || ct->k == TK::Ansi) {
    gen(Op::LoadI, idx, 1);
    genAt(at, Op::LenS, limit, coll);
  } else if (ct->k == TK::Array) {
    genAt(at, Op::LowA, idx, coll);
    genAt(at, Op::HighA, limit, coll);
  } else if (ct->k == TK::Object && ct->cls && (count = ct->cls->findProperty(QStringLiteral("Count"))) &&
             (items = ct->cls->defaultProperty()) && items->indexCount == 1 && count->getter && items->getter) {
    gen(Op::LoadI, idx, 0);
    HostCall h;
    h.fn = &count->getter;
    h.name = count->name;
    h.hasSelf = true;
    h.selfClass = count->owner;
    h.resultType = B.Int64;
    prog_->hostCalls.push_back(h);
    int cnt = temp();
    gen(Op::Move, cnt, coll);
    genAt(at, Op::CallHost, limit, cnt, int(prog_->hostCalls.size()) - 1);
    gen(Op::AddK, limit, limit, -1);
  } else {
    failAt(QStringLiteral("For-in statement cannot operate on collection type '%1'").arg(typeText(ct)), at);
  }
  expect("do");
  int prep = genAt(varTok, Op::ForPrep, idx, limit, 0);
  int body = here();
  int r = temp();
  const Type *et;
  if (ct->k == TK::String || ct->k == TK::Ansi) {
    gen(Op::CharAt, r, coll, idx);
    et = B.Char;
  } else if (ct->k == TK::Array) {
    gen(Op::GetElem, r, coll, idx);
    et = ct->elem;
  } else {
    HostCall h;
    h.fn = &items->getter;
    h.name = items->name;
    h.argc = 1;
    h.hasSelf = true;
    h.selfClass = items->owner;
    h.resultType = env_.resolve(items->type);
    prog_->hostCalls.push_back(h);
    int blk = temp();
    temp();
    gen(Op::Move, blk, coll);
    gen(Op::Move, blk + 1, idx);
    gen(Op::CallHost, r, blk, int(prog_->hostCalls.size()) - 1);
    et = h.resultType;
  }
  store(v, X{r, et});
  loops_.push_back(Loop{{}, {}, int(tries_.size())});
  statement();
  Loop lp = loops_.back();
  loops_.pop_back();
  int cont = here();
  genAt(varTok, Op::ForLoop, idx, limit, body);
  fn_->code[prep].c = here();
  for (int j : lp.breaks)
    patch(j, here());
  for (int j : lp.continues)
    patch(j, cont);
  lastDest_ = -1;
}

void Compiler::caseStmt()
{
  expect("case");
  const Token at = cur();
  X sel = expr();
  int selReg = temp();
  gen(Op::Move, selReg, sel.reg);
  sel.reg = selReg;
  expect("of");
  std::vector<int> toEnd;
  auto cmpOp = [&](const Type *lt, bool eq, bool ge) {
    bool text = sel.t->k == TK::String || sel.t->k == TK::Ansi || (sel.t->k == TK::Char && lt->k == TK::String);
    bool var = sel.t->k == TK::Variant || sel.t->k == TK::Float || lt->k == TK::Float;
    if (text)
      return eq ? Op::EqS : ge ? Op::GeS : Op::LeS;
    if (var)
      return eq ? Op::EqV : ge ? Op::GeV : Op::LeV;
    return eq ? Op::EqI : ge ? Op::GeI : Op::LeI;
  };
  while (!is("else") && !is("end")) {
    std::vector<int> toBody;
    int r = temp();
    do {
      const Token lt = cur();
      const Type *t1 = nullptr;
      Value lo = constExpr(&t1);
      int k1 = temp();
      genAt(lt, Op::LoadK, k1, constIndex(lo));
      if (accept("..")) {
        const Type *t2 = nullptr;
        Value hi = constExpr(&t2);
        int k2 = temp();
        gen(Op::LoadK, k2, constIndex(hi));
        gen(cmpOp(t1, false, true), r, sel.reg, k1);
        int skip = gen(Op::JmpF, 0, r);
        gen(cmpOp(t1, false, false), r, sel.reg, k2);
        toBody.push_back(gen(Op::JmpT, 0, r));
        patch(skip, here());
      } else {
        gen(cmpOp(t1, true, false), r, sel.reg, k1);
        toBody.push_back(gen(Op::JmpT, 0, r));
      }
    } while (accept(","));
    expect(":");
    int next = gen(Op::Jmp);
    for (int j : toBody)
      patch(j, here());
    statement();
    toEnd.push_back(gen(Op::Jmp));
    patch(next, here());
    if (!accept(";"))
      break;
  }
  if (accept("else")) {
    statementList("end");
  }
  expect("end");
  for (int j : toEnd)
    patch(j, here());
  lastDest_ = -1;
  (void)at;
}

void Compiler::jumpOut(int tryDepth, std::vector<int> &finalJumps)
{
  // Leave every try block above tryDepth: finally blocks run on the way.
  for (int i = int(tries_.size()) - 1; i >= tryDepth; --i) {
    TryCtx &tc = tries_[i];
    gen(Op::PopTry);
    if (tc.isFinally) {
      gen(Op::LoadK, tc.excReg, constIndex(Value()));
      gen(Op::LoadI, tc.excReg + 2, here() + 2);
      tc.toFinally.push_back(gen(Op::Jmp));
    }
  }
  finalJumps.push_back(gen(Op::Jmp));
}

void Compiler::exitStmt()
{
  const Token t = cur();
  ++p_;
  if (accept("(")) {
    if (!is(")")) {
      if (fn_->resultReg < 0)
        failAt(QStringLiteral("Procedure cannot return a value"), t);
      X v = expr(fn_->resultReg, fn_->resultType);
      coerce(v, fn_->resultType, fn_->resultReg);
    }
    expect(")");
  }
  std::vector<int> jumps;
  jumpOut(0, jumps);
  for (int j : jumps)
    exitJumps_.push_back(j);
}

void Compiler::tryStmt()
{
  expect("try");
  int excReg = temp();
  temp();
  temp();
  int tryAt = gen(Op::Try, 0, 0, excReg);
  // is this a try-finally? (exits from the body must know before it is compiled)
  bool isFinally = false;
  for (int i = p_, depth = 0; i < toks_.size() && toks_[i].type != Token::Eof; ++i) {
    const Token &k = toks_[i];
    if (k.type != Token::Keyword)
      continue;
    if (k.lower == "begin" || k.lower == "case" || k.lower == "try" || k.lower == "record")
      ++depth;
    else if (k.lower == "end")
      --depth;
    else if (depth == 0 && (k.lower == "finally" || k.lower == "except")) {
      isFinally = k.lower == "finally";
      break;
    }
  }
  tries_.push_back(TryCtx{isFinally, excReg, {}});
  statementList("finally", "except");
  if (accept("finally")) {
    fn_->code[tryAt].b = 1;
    tries_.back().isFinally = true;
    TryCtx tc = tries_.back();
    tries_.pop_back();
    gen(Op::PopTry);
    gen(Op::LoadK, excReg, constIndex(Value()));
    gen(Op::LoadI, excReg + 2, -1);
    int fin = here();
    patch(tryAt, fin);
    for (int j : tc.toFinally)
      patch(j, fin);
    statementList("end");
    expect("end");
    gen(Op::EndFin, excReg, excReg + 2);
    lastDest_ = -1;
    return;
  }
  expect("except");
  TryCtx tc = tries_.back();
  tries_.pop_back();
  // exits through this block only pop the handler
  for (int j : tc.toFinally)
    patch(j, here());
  gen(Op::PopTry);
  int toEnd = gen(Op::Jmp);
  patch(tryAt, here());
  std::vector<int> ends{toEnd};
  exceptRegs_.push_back(excReg);
  if (is("on")) {
    // on E: EClass do statement; ...
  }
  if (cur().type == Token::Ident && cur().lower == "on") {
    while (cur().type == Token::Ident && cur().lower == "on") {
      ++p_;
      QString varName;
      if (peekTok().is(":")) {
        varName = ident();
        expect(":");
      }
      const Token clsTok = cur();
      QString clsName = ident();
      const Type *ct = resolveTypeName(clsName.toLower());
      if (!ct || ct->k != TK::Object)
        failAt(QStringLiteral("Undeclared identifier: '%1'").arg(clsName), clsTok);
      expect("do");
      int r = temp();
      genAt(clsTok, Op::IsCls, r, excReg, classIndex(ct->cls));
      int next = gen(Op::JmpF, 0, r);
      QString key = varName.toLower();
      bool hadOld = false;
      Sym old;
      if (!varName.isEmpty()) {
        auto it = locals_.find(key);
        if (it != locals_.end()) {
          hadOld = true;
          old = *it;
        }
        Sym s;
        s.k = Sym::Var;
        s.reg = temp();
        s.type = ct;
        gen(Op::Move, s.reg, excReg);
        locals_.insert(key, s);
      }
      statement();
      if (!varName.isEmpty()) {
        if (hadOld)
          locals_.insert(key, old);
        else
          locals_.remove(key);
      }
      gen(Op::Free, excReg);
      ends.push_back(gen(Op::Jmp));
      patch(next, here());
      if (!accept(";"))
        break;
    }
    if (accept("else")) {
      statementList("end");
      gen(Op::Free, excReg);
      ends.push_back(gen(Op::Jmp));
    }
    gen(Op::Reraise, excReg);
  } else {
    statementList("end");
    gen(Op::Free, excReg);
  }
  expect("end");
  exceptRegs_.pop_back();
  for (int j : ends)
    patch(j, here());
  lastDest_ = -1;
}

void Compiler::raiseStmt()
{
  const Token t = cur();
  expect("raise");
  if (is(";") || is("end") || is("else") || is("until")) {
    if (exceptRegs_.empty())
      failAt(QStringLiteral("Re-raising an exception is only allowed in an exception handler"), t);
    genAt(t, Op::Reraise, exceptRegs_.back());
    return;
  }
  X x = expr();
  if (x.t->k != TK::Object && x.t->k != TK::Variant)
    failAt(QStringLiteral("Exception object expected"), t);
  genAt(t, Op::Raise, x.reg);
}

void Compiler::withStmt()
{
  expect("with");
  size_t depth = withs_.size();
  do {
    const Token at = cur();
    auto d = designator();
    if (d->t->k == TK::Record) {
      int r = temp();
      if (isLValue(*d))
        addr(d, r);
      else {
        X v = load(d);
        int cell = temp();
        gen(Op::Move, cell, v.reg);
        gen(Op::AddrLocal, r, cell);
      }
      withs_.push_back(WithScope{r, true, d->t});
    } else if (d->t->k == TK::Object) {
      int r = temp();
      load(d, r);
      withs_.push_back(WithScope{r, false, d->t});
    } else {
      failAt(QStringLiteral("Record or object type required"), at);
    }
  } while (accept(","));
  expect("do");
  statement();
  withs_.resize(depth);
}

// ---------------------------------------------------------------------------------
// designators

bool Compiler::isLValue(const Desc &d) const
{
  return d.k == Desc::Reg || d.k == Desc::RefReg || d.k == Desc::Global || d.k == Desc::Field || d.k == Desc::Elem;
}

std::shared_ptr<Compiler::Desc> Compiler::withMember(const Token &t)
{
  for (int i = int(withs_.size()) - 1; i >= 0; --i) {
    const WithScope &w = withs_[i];
    if (w.type->k == TK::Record) {
      int fi = w.type->rec->indexOf(t.text);
      if (fi >= 0) {
        auto base = mk();
        base->k = Desc::RefReg;
        base->reg = w.reg;
        base->t = w.type;
        auto d = mk();
        d->k = Desc::Field;
        d->base = base;
        d->index = fi;
        d->t = fieldType(w.type->rec, fi);
        ++p_;
        return d;
      }
    } else if (w.type->cls && (w.type->cls->findProperty(t.text) || w.type->cls->findMethod(t.text) ||
                               (t.lower == "free" || t.lower == "destroy"))) {
      ++p_;
      return classMember(w.type->cls, w.reg, t, false);
    }
  }
  return nullptr;
}

std::shared_ptr<Compiler::Desc> Compiler::designator()
{
  const Token t = cur();
  std::shared_ptr<Desc> d;
  if (t.type == Token::Ident) {
    d = identDesc(t);
  } else if (t.is("(")) {
    ++p_;
    X x = expr();
    expect(")");
    d = mk();
    d->k = Desc::Temp;
    d->reg = x.reg;
    d->t = x.t;
  } else {
    fail(QStringLiteral("Identifier expected but %1 found").arg(tokDesc(t)));
  }
  return selectors(d);
}

std::shared_ptr<Compiler::Desc> Compiler::selectors(std::shared_ptr<Desc> d)
{
  const Builtins &B = Builtins::get();
  const Token start = toks_[qMax(0, p_ - 1)];
  auto placed = [&](std::shared_ptr<Desc> n, const Token &t) {
    n->row = t.row;
    n->col = t.col;
    return n;
  };
  while (true) {
    if (is(".")) {
      ++p_;
      const Token nameTok = cur();
      if (nameTok.type != Token::Ident && nameTok.type != Token::Keyword)
        fail(QStringLiteral("Identifier expected but %1 found").arg(tokDesc(nameTok)));
      ++p_;
      d = member(d, nameTok);
      if (d->row == 0) {
        d->row = nameTok.row;
        d->col = nameTok.col;
      }
    } else if (is("[")) {
      const Token at = cur();
      ++p_;
      do {
        const Type *t = d->t;
        if (t->k == TK::String || t->k == TK::Ansi) {
          X i = coerce(expr(), B.Int64);
          auto n = mk();
          n->k = Desc::StrChar;
          n->base = d;
          n->index = i.reg;
          n->t = B.Char;
          d = placed(n, start);
        } else if (t->k == TK::Array || t->k == TK::Variant) {
          X i = expr();
          if (i.t->k == TK::Char || i.t->k == TK::Bool) {
            int r = temp();
            gen(Op::Ord, r, i.reg);
            i = X{r, B.Int64};
          }
          i = coerce(i, B.Int64);
          auto n = mk();
          n->k = Desc::Elem;
          n->base = d;
          n->index = i.reg;
          n->t = t->k == TK::Array ? t->elem : B.Variant;
          d = placed(n, start);
        } else if (t->k == TK::Object && t->cls && t->cls->defaultProperty()) {
          const HostProperty *prop = t->cls->defaultProperty();
          X self = load(d);
          int base = temp();
          gen(Op::Move, base, self.reg);
          std::vector<int> idx;
          for (int k = 0; k < prop->indexCount; ++k) {
            if (k > 0)
              expect(",");
            int slot = temp();
            X v = expr(slot);
            intoReg(v, slot);
            freeReg_ = slot + 1;
          }
          auto n = mk();
          n->k = Desc::Prop;
          n->reg = base;
          n->hasSelf = true;
          n->nargs = prop->indexCount;
          n->getter = prop->getter ? &prop->getter : nullptr;
          n->setter = prop->setter ? &prop->setter : nullptr;
          n->name = prop->name;
          n->cls = prop->owner;
          n->t = env_.resolve(prop->type);
          d = placed(n, start);
        } else {
          failAt(QStringLiteral("Array type required"), at);
        }
      } while (accept(","));
      expect("]");
    } else if (is("(") && d->k == Desc::TypeRef) {
      d = typeCast(d->t, start);
    } else {
      return d;
    }
  }
}

std::shared_ptr<Compiler::Desc> Compiler::member(std::shared_ptr<Desc> d, const Token &nameTok)
{
  const Type *t = d->t;
  if (d->k == Desc::TypeRef) {
    if (t->k == TK::Object && t->cls)
      return classMember(t->cls, -1, nameTok, true);
    failAt(QStringLiteral("Undeclared identifier: '%1'").arg(nameTok.text), nameTok);
  }
  if (t->k == TK::Record) {
    int fi = t->rec->indexOf(nameTok.text);
    if (fi < 0)
      failAt(QStringLiteral("Undeclared identifier: '%1'").arg(nameTok.text), nameTok);
    auto n = mk();
    n->k = Desc::Field;
    n->base = d;
    n->index = fi;
    n->t = fieldType(t->rec, fi);
    return n;
  }
  if (t->k == TK::Object && t->cls) {
    X self = load(d);
    return classMember(t->cls, self.reg, nameTok, false);
  }
  if (t->k == TK::Variant) {
    // late bound: resolved by name when it runs
    setPos(nameTok);
    if (is("(")) {
      int base = temp();
      load(d, base);
      ++p_;
      int n = 0;
      if (!is(")")) {
        do {
          int slot = temp();
          X v = expr(slot);
          intoReg(v, slot);
          freeReg_ = slot + 1;
          ++n;
        } while (accept(","));
      }
      expect(")");
      prog_->lateCalls.push_back(LateCall{nameTok.text, n});
      genAt(nameTok, Op::CallMemberV, base, base, int(prog_->lateCalls.size()) - 1);
      lastDest_ = here() - 1;
      freeReg_ = base + 1;
      auto r = mk();
      r->k = Desc::Temp;
      r->reg = base;
      r->t = Builtins::get().Variant;
      return r;
    }
    auto n = mk();
    n->k = Desc::Late;
    n->base = d;
    n->name = nameTok.text;
    n->t = Builtins::get().Variant;
    return n;
  }
  failAt(QStringLiteral("Record, object or class type required"), nameTok);
}

std::shared_ptr<Compiler::Desc> Compiler::classMember(const ClassType *cls, int selfReg, const Token &nameTok,
                                                      bool classRef)
{
  if (!classRef && (nameTok.lower == "free" || nameTok.lower == "destroy")) {
    if (accept("(")) expect(")");
    genAt(nameTok, Op::Free, selfReg);
    auto n = mk();
    n->k = Desc::None;
    n->t = Builtins::get().Void;
    return n;
  }
  if (const HostProperty *prop = cls->findProperty(nameTok.text); prop && !classRef) {
    int base = temp();
    gen(Op::Move, base, selfReg);
    if (prop->indexCount > 0) {
      expect("[");
      for (int k = 0; k < prop->indexCount; ++k) {
        if (k > 0)
          expect(",");
        int slot = temp();
        X v = expr(slot);
        intoReg(v, slot);
        freeReg_ = slot + 1;
      }
      expect("]");
    }
    auto n = mk();
    n->k = Desc::Prop;
    n->reg = base;
    n->hasSelf = true;
    n->nargs = prop->indexCount;
    n->getter = prop->getter ? &prop->getter : nullptr;
    n->setter = prop->setter ? &prop->setter : nullptr;
    n->name = prop->name;
    n->cls = prop->owner;
    n->t = env_.resolve(prop->type);
    return n;
  }
  if (const HostMethod *m = cls->findMethod(nameTok.text)) {
    if (classRef && !m->isClassMethod)
      failAt(QStringLiteral("'%1' is not a class method or constructor").arg(nameTok.text), nameTok);
    return callHost(*m, m->isClassMethod ? -1 : selfReg, classRef || m->isClassMethod ? cls : m->owner, nameTok);
  }
  failAt(QStringLiteral("Undeclared identifier: '%1'").arg(nameTok.text), nameTok);
}

std::shared_ptr<Compiler::Desc> Compiler::tryVarArg()
{
  // A plain variable as argument (followed by ',' or ')'): its reference is passed.
  if (cur().type != Token::Ident)
    return nullptr;
  int saveP = p_, saveFree = freeReg_;
  size_t saveCode = fn_->code.size();
  try {
    auto d = designator();
    if (isLValue(*d) && (is(",") || is(")")))
      return d;
  } catch (CompileFail &) {
  }
  p_ = saveP;
  freeReg_ = saveFree;
  fn_->code.resize(saveCode);
  fn_->pos.resize(saveCode);
  lastDest_ = -1;
  return nullptr;
}

std::shared_ptr<Compiler::Desc> Compiler::callHost(const HostMethod &m, int selfReg, const ClassType *cls,
                                                   const Token &nameTok)
{
  int base = freeReg_;
  bool hasSelf = selfReg >= 0;
  if (hasSelf) {
    int r = temp();
    gen(Op::Move, r, selfReg);
  }
  int first = freeReg_;
  for (int i = 0; i < m.argCount; ++i)
    temp();
  int n = 0;
  quint64 varMask = 0;
  quint64 refMask = 0;
  for (int pos : m.byRef)
    if (pos >= 0 && pos < 64)
      refMask |= quint64(1) << pos;
  if (accept("(")) {
    if (!is(")")) {
      do {
        if (n >= m.argCount)
          fail(QStringLiteral("Too many actual parameters"));
        int slot = first + n;
        int saveFree = freeReg_;
        std::shared_ptr<Desc> v;
        if ((refMask >> n) & 1)
          v = tryVarArg();
        if (v) {
          addr(v, slot);
          varMask |= quint64(1) << n;
        } else {
          X x = expr(slot);
          if (x.t->k == TK::Void)
            fail(QStringLiteral("Expression expected"));
          intoReg(x, slot);
        }
        freeReg_ = saveFree;
        ++n;
      } while (accept(","));
    }
    expect(")");
  }
  if (n < m.argCount - m.optionalTrailing)
    failAt(QStringLiteral("Not enough actual parameters"), nameTok);
  HostCall h;
  h.fn = &m.fn;
  h.name = m.name;
  h.argc = n;
  h.hasSelf = hasSelf;
  h.selfClass = cls;
  h.refMask = refMask;
  h.varMask = varMask;
  const Type *rt = m.resultType.isEmpty() ? Builtins::get().Void : env_.resolve(m.resultType);
  if (m.isConstructor)
    rt = env_.classType(cls);
  h.resultType = rt;
  prog_->hostCalls.push_back(h);
  int dst = rt->k == TK::Void ? -1 : base;
  genAt(nameTok, Op::CallHost, dst, base, int(prog_->hostCalls.size()) - 1);
  if (dst >= 0)
    lastDest_ = here() - 1;
  freeReg_ = base + 1;
  if (freeReg_ > fn_->regCount)
    fn_->regCount = freeReg_;
  auto d = mk();
  if (dst < 0) {
    d->k = Desc::None;
    d->t = Builtins::get().Void;
  } else {
    d->k = Desc::Temp;
    d->reg = dst;
    d->t = rt;
  }
  return d;
}

int Compiler::frameOf(int hops)
{
  // hops 0: this frame; 1: the parent's (this routine's link); more: links of links
  int r = temp();
  if (hops == 0) {
    gen(Op::FrameRef, r);
    return r;
  }
  gen(Op::Move, r, int(fn_->params.size()) - 1);
  for (int k = 1; k < hops; ++k) {
    const Function *mid = outer_[outer_.size() - k].fn;
    gen(Op::LoadUp, r, r, int(mid->params.size()) - 1);
  }
  return r;
}

std::shared_ptr<Compiler::Desc> Compiler::callScript(Function &f, const Token &nameTok)
{
  int base = freeReg_;
  const int np = int(f.params.size()) - (f.level > 0 ? 1 : 0);   // the link is no argument
  for (int i = 0; i < int(f.params.size()); ++i)
    temp();
  struct CopyBack { std::shared_ptr<Desc> d; int reg; const Type *t; };
  std::vector<CopyBack> copies;
  int n = 0;
  if (accept("(")) {
    if (!is(")")) {
      do {
        if (n >= np)
          fail(QStringLiteral("Too many actual parameters"));
        const ParamInfo &pi = f.params[n];
        int slot = base + n;
        if (pi.isRef) {
          const Token at = cur();
          if (at.type != Token::Ident && !at.is("("))
            failAt(QStringLiteral("Variable required"), at);
          auto v = designator();
          if (!isLValue(*v))
            failAt(QStringLiteral("Variable required"), at);
          if (sameType(v->t, pi.type) || (pi.type->k == TK::Variant && v->t->k == TK::Variant)) {
            addr(v, slot);
          } else {
            // copy in and out through a cell of the parameter's type
            int cell = temp();
            X cur = load(v);
            coerce(cur, pi.type, cell);
            gen(Op::AddrLocal, slot, cell);
            copies.push_back({v, cell, pi.type});
          }
        } else {
          int saveFree = freeReg_;
          X x = expr(slot, pi.type);
          if (x.t->k == TK::Void)
            fail(QStringLiteral("Expression expected"));
          coerce(x, pi.type, slot);
          freeReg_ = saveFree;
        }
        ++n;
      } while (accept(","));
    }
    expect(")");
  }
  for (; n < np; ++n) {
    const Value *def = n < int(f.defaults.size()) ? &f.defaults[n] : nullptr;
    if (!def || def->isEmpty())
      failAt(QStringLiteral("Not enough actual parameters"), nameTok);
    gen(Op::LoadK, base + n, constIndex(*def));
  }
  if (f.level > 0) {
    // the link: the frame of the routine that declares f
    int hops = int(outer_.size()) - (f.level - 1);
    int fr = frameOf(hops);
    gen(Op::Move, base + np, fr);
  }
  int dst = f.resultType ? base : -1;
  genAt(nameTok, Op::Call, dst, base, f.index);
  if (dst >= 0 && copies.empty())
    lastDest_ = here() - 1;
  for (auto &c : copies)
    store(c.d, X{c.reg, c.t});
  freeReg_ = std::max(base + 1, freeReg_);
  if (copies.empty())
    freeReg_ = base + 1;
  if (freeReg_ > fn_->regCount)
    fn_->regCount = freeReg_;
  auto d = mk();
  if (dst < 0) {
    d->k = Desc::None;
    d->t = Builtins::get().Void;
  } else {
    d->k = Desc::Temp;
    d->reg = dst;
    d->t = f.resultType;
  }
  return d;
}

std::shared_ptr<Compiler::Desc> Compiler::typeCast(const Type *t, const Token &nameTok)
{
  const Builtins &B = Builtins::get();
  expect("(");
  X x = expr();
  expect(")");
  int r = temp();
  setPos(nameTok);
  switch (t->k) {
  case TK::Int:
    if (x.t->k == TK::Char || x.t->k == TK::Bool) {
      gen(Op::Ord, r, x.reg);
      if (t->size < 8 || t->isUnsigned)
        gen(Op::Conv, r, r, int(convFor(t)));
    } else {
      gen(Op::Conv, r, x.reg, int(convFor(t)));
    }
    break;
  case TK::Char:
    if (x.t->k == TK::Int || x.t->k == TK::Variant)
      gen(Op::Chr, r, x.reg);
    else
      gen(Op::Conv, r, x.reg, int(Conv::Char));
    break;
  case TK::Bool:
    gen(Op::Conv, r, x.reg, int(Conv::Bool));
    break;
  case TK::Object:
    gen(Op::CastCls, r, x.reg, classIndex(t->cls));
    break;
  case TK::Variant:
    gen(Op::Move, r, x.reg);
    break;
  default:
    gen(Op::Conv, r, x.reg, int(convFor(t)));
    break;
  }
  lastDest_ = here() - 1;
  auto d = mk();
  d->k = Desc::Temp;
  d->reg = r;
  d->t = t;
  (void)B;
  return d;
}

std::shared_ptr<Compiler::Desc> Compiler::intrinsic(const Token &t, bool &handled)
{
  const Builtins &B = Builtins::get();
  handled = true;
  const QString &l = t.lower;
  auto result = [&](int reg, const Type *type) {
    auto d = mk();
    d->k = Desc::Temp;
    d->reg = reg;
    d->t = type;
    return d;
  };
  if (l == "length") {
    ++p_;
    expect("(");
    X x = expr();
    expect(")");
    int r = temp();
    Op op = (x.t->k == TK::String || x.t->k == TK::Ansi || x.t->k == TK::Char) ? Op::LenS
            : x.t->k == TK::Array ? Op::LenA : Op::LenV;
    genAt(t, op, r, x.reg);
    lastDest_ = here() - 1;
    return result(r, B.Integer);
  }
  if (l == "high" || l == "low") {
    ++p_;
    expect("(");
    // the bounds of an ordinal type, as a value of that type
    auto ordinalBound = [&](const Type *tt) {
      qint64 v;
      if (tt->hasRange)
        v = l == "high" ? tt->high : tt->low;
      else if (tt->k == TK::Bool)
        v = l == "high" ? 1 : 0;
      else if (tt->k == TK::Char)
        v = l == "high" ? 0xFFFF : 0;
      else if (tt->isUnsigned)
        v = l == "high" ? (tt->size == 8 ? INT64_MAX : (qint64(1) << (tt->size * 8)) - 1) : 0;
      else
        v = l == "high" ? (tt->size == 8 ? INT64_MAX : (qint64(1) << (tt->size * 8 - 1)) - 1)
                        : (tt->size == 8 ? INT64_MIN : -(qint64(1) << (tt->size * 8 - 1)));
      int r = temp();
      if (tt->k == TK::Char)
        gen(Op::LoadK, r, constIndex(Value(QChar(char16_t(v)))));
      else if (tt->k == TK::Bool)
        gen(Op::LoadK, r, constIndex(Value(v != 0)));
      else
        gen(Op::LoadK, r, constIndex(Value(v)));
      const Type *rt = tt->k == TK::Int && !tt->isEnum ? (tt->size == 8 ? B.Int64 : B.Integer) : tt;
      return result(r, rt);
    };
    if (cur().type == Token::Ident && peekTok().is(")")) {
      if (const Type *tt = resolveTypeName(cur().lower); tt && (isOrdinal(tt) || (tt->k == TK::Array && tt->isStatic))) {
        ++p_;
        expect(")");
        if (isOrdinal(tt))
          return ordinalBound(tt);
        int r = temp();
        gen(Op::LoadK, r, constIndex(Value(l == "high" ? tt->high : tt->low)));
        return result(r, B.Integer);
      }
    }
    X x = expr();
    expect(")");
    if (isOrdinal(x.t))
      return ordinalBound(x.t);
    int r = temp();
    if (x.t->k == TK::Array && x.t->isStatic)
      gen(Op::LoadK, r, constIndex(Value(l == "high" ? x.t->high : x.t->low)));
    else
      genAt(t, l == "high" ? Op::HighA : Op::LowA, r, x.reg);
    return result(r, B.Integer);
  }
  if (l == "setlength") {
    ++p_;
    expect("(");
    const Token at = cur();
    auto d = designator();
    if (!isLValue(*d))
      failAt(QStringLiteral("Variable required"), at);
    expect(",");
    X n = coerce(expr(), B.Int64);
    expect(")");
    int a = addr(d);
    if (d->t->k == TK::Array)
      genAt(t, Op::SetLen, a, n.reg, constIndex(zeroValue(d->t->elem)));
    else if (d->t->k == TK::String || d->t->k == TK::Ansi || d->t->k == TK::Variant)
      genAt(t, Op::SetLen, a, n.reg, -1);
    else
      failAt(QStringLiteral("Incompatible types"), at);
    auto v = mk();
    v->k = Desc::None;
    v->t = B.Void;
    return v;
  }
  if (l == "inc" || l == "dec") {
    ++p_;
    expect("(");
    const Token at = cur();
    auto d = designator();
    if (!isLValue(*d) || !isOrdinal(d->t))
      failAt(QStringLiteral("Ordinal variable required"), at);
    X delta{-1, B.Integer};
    if (accept(","))
      delta = coerce(expr(), B.Int64);
    expect(")");
    setPos(t);
    if (d->k == Desc::Reg && d->t->k == TK::Int && d->t->size == 8 && delta.reg < 0) {
      gen(Op::AddK, d->reg, d->reg, l == "inc" ? 1 : -1);
    } else {
      X cur = load(d);
      int r = temp();
      if (d->t->k != TK::Int)
        gen(Op::Ord, r, cur.reg);
      else
        gen(Op::Move, r, cur.reg);
      if (delta.reg < 0)
        gen(Op::AddK, r, r, l == "inc" ? 1 : -1);
      else
        gen(l == "inc" ? Op::AddI : Op::SubI, r, r, delta.reg);
      if (d->t->k == TK::Char)
        gen(Op::Chr, r, r);
      else if (d->t->k == TK::Bool)
        gen(Op::Conv, r, r, int(Conv::Bool));
      store(d, X{r, d->t->k == TK::Int ? B.Int64 : d->t});
    }
    auto v = mk();
    v->k = Desc::None;
    v->t = B.Void;
    return v;
  }
  if (l == "include" || l == "exclude") {
    // S := S + [x] or S := S - [x] on the set variable's mask
    ++p_;
    expect("(");
    const Token at = cur();
    auto d = designator();
    if (!isLValue(*d))
      failAt(QStringLiteral("Variable required"), at);
    if (d->t->k != TK::Set)
      failAt(QStringLiteral("Incompatible types: set expected, found '%1'").arg(typeText(d->t)), at);
    expect(",");
    X e = expr();
    expect(")");
    setPos(t);
    int one = temp();
    gen(Op::Move, one, e.reg);
    int m = temp();
    gen(Op::NewArr, m, one, 1);
    gen(Op::Conv, m, m, int(Conv::SetMask));
    X cur = load(d);
    int r = temp();
    if (l == "include") {
      gen(Op::OrI, r, cur.reg, m);
    } else {
      gen(Op::NotI, m, m);
      gen(Op::AndI, r, cur.reg, m);
    }
    store(d, X{r, d->t});
    auto v = mk();
    v->k = Desc::None;
    v->t = B.Void;
    return v;
  }
  if (l == "ord") {
    ++p_;
    expect("(");
    X x = expr();
    expect(")");
    int r = temp();
    genAt(t, Op::Ord, r, x.reg);
    lastDest_ = here() - 1;
    return result(r, x.t->k == TK::Int && x.t->size == 8 ? B.Int64 : B.Integer);
  }
  if (l == "chr") {
    ++p_;
    expect("(");
    X x = expr();
    expect(")");
    int r = temp();
    genAt(t, Op::Chr, r, x.reg);
    lastDest_ = here() - 1;
    return result(r, B.Char);
  }
  if (l == "copy") {
    ++p_;
    expect("(");
    int base = temp();
    temp();
    temp();
    X s = expr(base);
    intoReg(s, base);
    freeReg_ = base + 3;
    bool isArr = s.t->k == TK::Array;
    if (isArr && is(")")) {
      // Copy(A): the whole array
      gen(Op::LoadK, base + 1, constIndex(Value(qint64(0))));
    } else {
      expect(",");
      coerce(expr(), B.Int64, base + 1);
    }
    freeReg_ = base + 3;
    if (accept(",")) {
      coerce(expr(), B.Int64, base + 2);
      freeReg_ = base + 3;
    } else {
      gen(Op::LoadK, base + 2, constIndex(Value(qint64(INT_MAX))));
    }
    expect(")");
    genAt(t, Op::CopyS, base, base, isArr ? 1 : 0);
    lastDest_ = here() - 1;
    return result(base, isArr ? s.t : (s.t->k == TK::Ansi ? B.Ansi : B.String));
  }
  if (l == "assigned") {
    ++p_;
    expect("(");
    X x = expr();
    expect(")");
    int r = temp();
    genAt(t, Op::Assigned, r, x.reg);
    return result(r, B.Boolean);
  }
  handled = false;
  return nullptr;
}

std::shared_ptr<Compiler::Desc> Compiler::identDesc(const Token &t)
{
  const Builtins &B = Builtins::get();
  const QString &l = t.lower;
  if (!withs_.empty())
    if (auto d = withMember(t))
      return d;
  // locals
  if (inFunc_) {
    auto it = locals_.constFind(l);
    if (it != locals_.constEnd()) {
      ++p_;
      auto d = mk();
      switch (it->k) {
      case Sym::Var:
        if (inConst_)
          failAt(QStringLiteral("Constant expression expected"), t);
        d->k = it->isRef ? Desc::RefReg : Desc::Reg;
        d->reg = it->reg;
        d->t = it->type;
        return d;
      case Sym::Const:
        d->k = Desc::Const;
        d->cval = it->cval;
        d->t = it->type;
        return d;
      case Sym::TypeName:
        d->k = Desc::TypeRef;
        d->t = it->type;
        return d;
      default: break;
      }
    }
    // assignment to the function's name sets its result
    if (fn_ && fn_->resultReg >= 0 && l == fn_->name.toLower() && peekTok().is(":=")) {
      ++p_;
      auto d = mk();
      d->k = Desc::Reg;
      d->reg = fn_->resultReg;
      d->t = fn_->resultType;
      return d;
    }
    for (int k = int(outer_.size()) - 1; k >= 0; --k) {
      auto oit = outer_[k].locals.constFind(l);
      if (oit == outer_[k].locals.constEnd())
        continue;
      if (oit->k == Sym::Const || oit->k == Sym::TypeName) {
        ++p_;
        auto d = mk();
        d->k = oit->k == Sym::Const ? Desc::Const : Desc::TypeRef;
        d->cval = oit->cval;
        d->t = oit->type;
        return d;
      }
      if (oit->k != Sym::Var)
        break;
      if (inConst_)
        failAt(QStringLiteral("Constant expression expected"), t);
      ++p_;
      // a local of an enclosing routine: its address through the frame links
      int frame = frameOf(int(outer_.size()) - k);
      int r = temp();
      gen(oit->isRef ? Op::LoadUp : Op::AddrUp, r, frame, oit->reg);
      auto d = mk();
      d->k = Desc::RefReg;
      d->reg = r;
      d->t = oit->type;
      return d;
    }
    for (auto level = nestedFuncs_.rbegin(); level != nestedFuncs_.rend(); ++level) {
      auto nit = level->constFind(l);
      if (nit != level->constEnd()) {
        if (inConst_)
          failAt(QStringLiteral("Constant expression expected"), t);
        ++p_;
        return callScript(*prog_->funcs[*nit], t);
      }
    }
  }
  auto git = globals_.constFind(l);
  if (git != globals_.constEnd()) {
    auto d = mk();
    switch (git->k) {
    case Sym::Global:
      if (inConst_)
        failAt(QStringLiteral("Constant expression expected"), t);
      ++p_;
      d->k = Desc::Global;
      d->reg = git->index;
      d->t = git->type;
      return d;
    case Sym::Const:
      ++p_;
      d->k = Desc::Const;
      d->cval = git->cval;
      d->t = git->type;
      return d;
    case Sym::TypeName:
      ++p_;
      d->k = Desc::TypeRef;
      d->t = git->type;
      return d;
    case Sym::Func:
      ++p_;
      if (inConst_)
        failAt(QStringLiteral("Constant expression expected"), t);
      return callScript(*prog_->funcs[git->index], t);
    default: break;
    }
  }
  bool handled = false;
  auto d = intrinsic(t, handled);
  if (handled)
    return d;
  if (peekTok().is(".") && s_.isLibraryLoaded(t.text) && peekTok(2).type == Token::Ident &&
      env_.symbols.contains(peekTok(2).lower)) {
    // a library's name as qualifier: SysUtils.IntToStr
    p_ += 2;
    return identDesc(cur());
  }
  auto hit = env_.symbols.constFind(l);
  if (hit != env_.symbols.constEnd()) {
    ++p_;
    auto d = mk();
    switch (hit->kind) {
    case Scripter::Env::Symbol::Routine:
      return callHost(*hit->routine, -1, nullptr, t);
    case Scripter::Env::Symbol::Constant:
      d->k = Desc::Const;
      d->cval = hit->value;
      d->t = typeOfValue(hit->value);
      return d;
    case Scripter::Env::Symbol::Object:
      d->k = Desc::Const;
      d->cval = hit->value;
      d->t = env_.classType(hit->cls);
      return d;
    case Scripter::Env::Symbol::Property: {
      d->k = Desc::Prop;
      d->reg = freeReg_;
      d->hasSelf = false;
      d->nargs = 0;
      d->getter = hit->prop->getter ? &hit->prop->getter : nullptr;
      d->setter = hit->prop->setter ? &hit->prop->setter : nullptr;
      d->name = hit->prop->name;
      d->t = env_.resolve(hit->prop->type);
      temp();
      return d;
    }
    }
  }
  if (const Type *tt = resolveTypeName(l)) {
    ++p_;
    auto d = mk();
    d->k = Desc::TypeRef;
    d->t = tt;
    return d;
  }
  if (l == "true" || l == "false") {
    ++p_;
    auto d = mk();
    d->k = Desc::Const;
    d->cval = Value(l == "true");
    d->t = B.Boolean;
    return d;
  }
  failAt(QStringLiteral("Undeclared identifier: '%1'").arg(t.text), t);
}

// ---------------------------------------------------------------------------------
// loads and stores

Compiler::X Compiler::intoReg(X x, int target)
{
  if (target < 0 || x.reg == target)
    return x;
  const Instr *last = fn_->code.empty() ? nullptr : &fn_->code.back();
  bool inPlace = last && last->op == Op::Concat && last->a == last->b;
  if (!inPlace && x.reg >= firstTemp_ && lastDest_ == here() - 1 && lastDest_ >= 0 && last->a == x.reg) {
    fn_->code.back().a = target;
    lastDest_ = -1;
    return X{target, x.t};
  }
  gen(Op::Move, target, x.reg);
  return X{target, x.t};
}

Compiler::X Compiler::load(const std::shared_ptr<Desc> &d, int target)
{
  const Builtins &B = Builtins::get();
  if (d->row > 0 && d->k != Desc::Reg && d->k != Desc::Temp) {
    posRow_ = d->row;
    posCol_ = d->col;
  }
  auto dst = [&]() { return target >= 0 ? target : temp(); };
  switch (d->k) {
  case Desc::Reg:
  case Desc::Temp:
    return intoReg(X{d->reg, d->t}, target);
  case Desc::RefReg: {
    int r = dst();
    gen(Op::LoadRef, r, d->reg);
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::Global: {
    int r = dst();
    gen(Op::GetGlobal, r, d->reg);
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::Const: {
    int r = dst();
    if (d->cval.kind() == Kind::Integer && d->cval.asInt() >= INT_MIN && d->cval.asInt() <= INT_MAX)
      gen(Op::LoadI, r, int(d->cval.asInt()));
    else
      gen(Op::LoadK, r, constIndex(d->cval));
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::Field: {
    X b = load(d->base);
    int r = dst();
    gen(Op::GetField, r, b.reg, d->index);
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::Elem: {
    X b = load(d->base);
    int r = dst();
    gen(Op::GetElem, r, b.reg, d->index);
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::StrChar: {
    X b = load(d->base);
    int r = dst();
    gen(Op::CharAt, r, b.reg, d->index);
    lastDest_ = here() - 1;
    return X{r, B.Char};
  }
  case Desc::Prop: {
    if (!d->getter)
      fail(QStringLiteral("Cannot read a write-only property"));
    HostCall h;
    h.fn = d->getter;
    h.name = d->name;
    h.argc = d->nargs;
    h.hasSelf = d->hasSelf;
    h.selfClass = d->cls;
    h.resultType = d->t;
    prog_->hostCalls.push_back(h);
    int r = dst();
    gen(Op::CallHost, r, d->reg, int(prog_->hostCalls.size()) - 1);
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::Late: {
    X b = load(d->base);
    int r = dst();
    gen(Op::GetMemberV, r, b.reg, constIndex(Value(d->name)));
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::TypeRef:
    fail(QStringLiteral("Expression expected but type '%1' found").arg(typeText(d->t)));
  case Desc::None:
    fail(QStringLiteral("Expression expected but procedure found"));
  }
  return X{};
}

int Compiler::addr(const std::shared_ptr<Desc> &d, int target)
{
  if (d->row > 0 && d->k != Desc::Reg && d->k != Desc::Temp) {
    posRow_ = d->row;
    posCol_ = d->col;
  }
  auto dst = [&]() { return target >= 0 ? target : temp(); };
  switch (d->k) {
  case Desc::Reg:
  case Desc::Temp: {
    int r = dst();
    gen(Op::AddrLocal, r, d->reg);
    return r;
  }
  case Desc::RefReg:
    if (target >= 0 && target != d->reg) {
      gen(Op::Move, target, d->reg);
      return target;
    }
    return d->reg;
  case Desc::Global: {
    int r = dst();
    gen(Op::AddrGlobal, r, d->reg);
    return r;
  }
  case Desc::Field: {
    int b = addr(d->base);
    int r = dst();
    gen(Op::AddrField, r, b, d->index);
    return r;
  }
  case Desc::Elem: {
    int b = addr(d->base);
    int r = dst();
    gen(Op::AddrElem, r, b, d->index);
    return r;
  }
  default: {
    // a value without storage (property, call result): a temporary cell
    X v = load(d);
    int cell = temp();
    gen(Op::Move, cell, v.reg);
    int r = dst();
    gen(Op::AddrLocal, r, cell);
    return r;
  }
  }
}

void Compiler::store(const std::shared_ptr<Desc> &d, X v)
{
  const Builtins &B = Builtins::get();
  if (v.t->k == TK::Void)
    fail(QStringLiteral("Expression expected"));
  switch (d->k) {
  case Desc::Reg:
    coerce(v, d->t, d->reg);
    return;
  case Desc::RefReg: {
    X x = coerce(v, d->t);
    gen(Op::StoreRef, d->reg, x.reg);
    return;
  }
  case Desc::Global: {
    X x = coerce(v, d->t);
    gen(Op::SetGlobal, d->reg, x.reg);
    return;
  }
  case Desc::Field:
  case Desc::Elem: {
    X x = coerce(v, d->t);
    int a = addr(d);
    gen(Op::StoreRef, a, x.reg);
    return;
  }
  case Desc::StrChar: {
    X x = coerce(v, B.Char);
    int a = addr(d->base);
    gen(Op::SetChar, a, d->index, x.reg);
    return;
  }
  case Desc::Prop: {
    if (!d->setter)
      fail(QStringLiteral("Cannot assign to a read-only property"));
    int valueReg = d->reg + (d->hasSelf ? 1 : 0) + d->nargs;
    coerce(v, d->t, valueReg);
    if (valueReg >= fn_->regCount)
      fn_->regCount = valueReg + 1;
    if (freeReg_ <= valueReg)
      freeReg_ = valueReg + 1;
    HostCall h;
    h.fn = d->setter;
    h.name = d->name;
    h.argc = d->nargs;
    h.hasSelf = d->hasSelf;
    h.isSetter = true;
    h.selfClass = d->cls;
    h.resultType = B.Void;
    prog_->hostCalls.push_back(h);
    gen(Op::CallHost, -1, d->reg, int(prog_->hostCalls.size()) - 1);
    return;
  }
  case Desc::Late: {
    int b = isLValue(*d->base) ? addr(d->base) : load(d->base).reg;
    gen(Op::SetMemberV, b, v.reg, constIndex(Value(d->name)));
    return;
  }
  case Desc::Temp:
  case Desc::Const:
  case Desc::TypeRef:
  case Desc::None:
    fail(QStringLiteral("Left side cannot be assigned to"));
  }
}

// ---------------------------------------------------------------------------------
// expressions

static bool needsConv(const Type *from, const Type *to)
{
  if (sameType(from, to))
    return false;
  switch (to->k) {
  case TK::Variant: return false;
  case TK::Int:
    if (from->k != TK::Int)
      return true;
    if (to->size == 8 && !(from->isUnsigned && from->size == 8))
      return false;
    if (from->isUnsigned == to->isUnsigned)
      return from->size > to->size;
    return !(from->isUnsigned && !to->isUnsigned && from->size < to->size);
  case TK::Object:
    if (from->k == TK::Nil)
      return false;
    return !(from->k == TK::Object && from->cls && to->cls && from->cls->inheritsFrom(to->cls));
  case TK::Set: return from->k != TK::Set && from->k != TK::Int;
  case TK::Array:
    return !(from->k == TK::Array && !from->isStatic && !to->isStatic &&
             (from->elem == to->elem || to->elem->k == TK::Variant));
  case TK::Float:
    return !(from->k == TK::Float && from->fk == to->fk);
  default: return true;
  }
}

Compiler::X Compiler::coerce(X x, const Type *to, int target)
{
  if (x.t->k == TK::Void)
    fail(QStringLiteral("Expression expected"));
  if (!needsConv(x.t, to))
    return intoReg(X{x.reg, x.t->k == TK::Nil ? to : x.t}, target);
  if (to->k == TK::Record && !(x.t->k == TK::Record || x.t->k == TK::Variant))
    fail(QStringLiteral("Incompatible types: '%1' and '%2'").arg(typeText(to), typeText(x.t)));
  if (to->k == TK::Object && x.t->k != TK::Object && x.t->k != TK::Variant)
    fail(QStringLiteral("Incompatible types: '%1' and '%2'").arg(typeText(to), typeText(x.t)));
  int r = target >= 0 ? target : temp();
  const qint64 fromLow = x.t->k == TK::Array && x.t->isStatic ? x.t->low : 0;
  const qint64 toLow = to->isStatic ? to->low : 0;
  if (to->k == TK::Array && x.t->k == TK::Array && fromLow != toLow)
    // an open array is indexed from 0 whatever the bounds of the array passed
    gen(Op::RebaseA, r, x.reg, int(toLow));
  else if (to->k == TK::Object && x.t->k == TK::Object && to->cls)
    gen(Op::CastCls, r, x.reg, classIndex(to->cls));
  else if (to->k == TK::Char && x.t->k == TK::Int)
    gen(Op::Conv, r, x.reg, int(Conv::Char));
  else
    gen(Op::Conv, r, x.reg, int(convFor(to)));
  lastDest_ = here() - 1;
  return X{r, to};
}

Compiler::X Compiler::toBool(X x)
{
  if (x.t->k == TK::Bool)
    return x;
  return coerce(x, Builtins::get().Boolean);
}

Compiler::X Compiler::expr(int target, const Type *expected)
{
  NestGuard guard(nesting_, [this] { fail(QStringLiteral("Expression or statement nested too deeply")); });
  X x;
  if (is("[") )
    x = bracket(expected);
  else
    x = relation();
  (void)expected;
  if (target >= 0 && x.t->k != TK::Void)
    return intoReg(x, target);
  return x;
}

Compiler::X Compiler::relation()
{
  X l = simple();
  while (true) {
    const Token t = cur();
    if (t.is("=") || t.is("<>") || t.is("<") || t.is("<=") || t.is(">") || t.is(">=")) {
      ++p_;
      X r = simple();
      l = compare(t, l, r);
    } else if (t.is("in")) {
      ++p_;
      l = inExpr(l);
    } else if (t.is("is")) {
      ++p_;
      const Token ct = cur();
      QString name = ident();
      const Type *tt = resolveTypeName(name.toLower());
      if (!tt || tt->k != TK::Object)
        failAt(QStringLiteral("Class type required"), ct);
      int r = temp();
      genAt(t, Op::IsCls, r, l.reg, classIndex(tt->cls));
      l = X{r, Builtins::get().Boolean};
    } else {
      return l;
    }
  }
}

Compiler::X Compiler::simple()
{
  const Builtins &B = Builtins::get();
  X l;
  const Token st = cur();
  if (st.is("-") || st.is("+")) {
    ++p_;
    X x = term();
    if (st.is("-")) {
      int r = temp();
      if (x.t->k == TK::Int) {
        genAt(st, Op::NegI, r, x.reg);
        x.t = x.t->size == 8 ? B.Int64 : B.Integer;
      } else if (x.t->k == TK::Float) {
        genAt(st, Op::NegD, r, x.reg);
        x.t = B.Double;
      } else {
        genAt(st, Op::NegV, r, x.reg);
        x.t = B.Variant;
      }
      lastDest_ = here() - 1;
      x.reg = r;
    }
    l = x;
  } else {
    l = term();
  }
  while (true) {
    const Token t = cur();
    if (t.is("+") || t.is("-") || t.is("xor")) {
      ++p_;
      X r = term();
      l = binop(t, l, r);
    } else if (t.is("or")) {
      ++p_;
      l = shortCircuit(t, l, Op::JmpT, &Compiler::term);
    } else {
      return l;
    }
  }
}

Compiler::X Compiler::shortCircuit(const Token &opTok, X l, Op jump, X (Compiler::*operand)())
{
  if (l.t->k != TK::Bool) {
    X r = (this->*operand)();
    return binop(opTok, l, r);
  }
  int dst = temp();
  gen(Op::Move, dst, l.reg);
  int j = genAt(opTok, jump, 0, dst);
  X r = toBool((this->*operand)());
  intoReg(r, dst);
  patch(j, here());
  lastDest_ = -1;
  return X{dst, Builtins::get().Boolean};
}

Compiler::X Compiler::term()
{
  const Builtins &B = Builtins::get();
  X l = factor();
  while (true) {
    const Token t = cur();
    if (t.is("*") || t.is("/") || t.is("div") || t.is("mod") || t.is("shl") || t.is("shr")) {
      ++p_;
      X r = factor();
      l = binop(t, l, r);
    } else if (t.is("and")) {
      ++p_;
      l = shortCircuit(t, l, Op::JmpF, &Compiler::factor);
    } else if (t.is("as")) {
      ++p_;
      const Token ct = cur();
      QString name = ident();
      const Type *tt = resolveTypeName(name.toLower());
      if (!tt || tt->k != TK::Object)
        failAt(QStringLiteral("Class type required"), ct);
      int r = temp();
      genAt(t, Op::CastCls, r, l.reg, classIndex(tt->cls));
      l = X{r, tt};
    } else {
      return l;
    }
  }
}

Compiler::X Compiler::factor()
{
  NestGuard guard(nesting_, [this] { fail(QStringLiteral("Expression or statement nested too deeply")); });
  const Builtins &B = Builtins::get();
  const Token t = cur();
  setPos(t);
  switch (t.type) {
  case Token::Int: {
    ++p_;
    int r = temp();
    if (t.ival >= INT_MIN && t.ival <= INT_MAX) {
      gen(Op::LoadI, r, int(t.ival));
      lastDest_ = here() - 1;
      return X{r, B.Integer};
    }
    gen(Op::LoadK, r, constIndex(Value(t.ival)));
    lastDest_ = here() - 1;
    return X{r, B.Int64};
  }
  case Token::Real: {
    ++p_;
    int r = temp();
    gen(Op::LoadK, r, constIndex(Value(t.dval)));
    lastDest_ = here() - 1;
    return X{r, B.Double};
  }
  case Token::Str: {
    ++p_;
    int r = temp();
    if (t.str.size() == 1) {
      gen(Op::LoadK, r, constIndex(Value(t.str[0])));
      lastDest_ = here() - 1;
      return X{r, B.Char};
    }
    gen(Op::LoadK, r, constIndex(Value(t.str)));
    lastDest_ = here() - 1;
    return X{r, B.String};
  }
  default: break;
  }
  if (t.is("(")) {
    ++p_;
    X x = expr();
    expect(")");
    // (expr).member or (expr)[i]
    if (is(".") || is("[")) {
      auto d = mk();
      d->k = Desc::Temp;
      d->reg = x.reg;
      d->t = x.t;
      return load(selectors(d));
    }
    return x;
  }
  if (t.is("-") || t.is("+")) {
    // a sign after a multiplying operator: 7 mod -3
    ++p_;
    X x = factor();
    if (t.is("+"))
      return x;
    int r = temp();
    if (x.t->k == TK::Int)
      genAt(t, Op::NegI, r, x.reg);
    else if (x.t->k == TK::Float)
      genAt(t, Op::NegD, r, x.reg);
    else
      genAt(t, Op::NegV, r, x.reg);
    lastDest_ = here() - 1;
    return X{r, x.t->k == TK::Int ? (x.t->size == 8 ? B.Int64 : B.Integer) : x.t->k == TK::Float ? B.Double : B.Variant};
  }
  if (t.is("not")) {
    ++p_;
    X x = factor();
    int r = temp();
    if (x.t->k == TK::Bool)
      genAt(t, Op::NotB, r, x.reg);
    else if (x.t->k == TK::Int) {
      genAt(t, Op::NotI, r, x.reg);
      if (x.t->isUnsigned && x.t->size < 8)
        gen(Op::Conv, r, r, int(convFor(x.t)));   // not of a Cardinal stays a Cardinal
    } else
      genAt(t, Op::NotV, r, x.reg);
    lastDest_ = here() - 1;
    return X{r, x.t->k == TK::Bool ? B.Boolean : x.t->k == TK::Int ? x.t : B.Variant};
  }
  if (t.is("nil")) {
    ++p_;
    int r = temp();
    gen(Op::LoadK, r, constIndex(Value::nil()));
    lastDest_ = here() - 1;
    return X{r, B.Nil};
  }
  if (t.is("[")) {
    return bracket(nullptr);
  }
  if (t.is("@") || t.is("^"))
    fail(QStringLiteral("Pointers are not supported"));
  if (t.type == Token::Ident) {
    auto d = designator();
    if (d->k == Desc::TypeRef)
      failAt(QStringLiteral("Expression expected but type '%1' found").arg(typeText(d->t)), t);
    if (d->k == Desc::None)
      failAt(QStringLiteral("Expression expected but procedure found"), t);
    return load(d);
  }
  fail(QStringLiteral("Expression expected but %1 found").arg(tokDesc(t)));
}

Compiler::X Compiler::bracket(const Type *expected)
{
  // array / set constructor: [a, b, lo..hi]
  const Builtins &B = Builtins::get();
  const Token t = cur();
  expect("[");
  std::vector<int> regs;
  int base = freeReg_;
  std::vector<std::pair<X, X>> items;
  bool hasRange = false;
  if (!is("]")) {
    do {
      X a = expr();
      X b{-1, nullptr};
      if (accept("..")) {
        b = expr();
        hasRange = true;
      }
      items.push_back({a, b});
    } while (accept(","));
  }
  expect("]");
  if (hasRange) {
    // the single elements first, then each range appended
    int first = freeReg_;
    int singles = 0;
    for (auto &[a, b] : items)
      if (b.reg < 0)
        ++singles;
    for (int i = 0; i < singles; ++i)
      temp();
    int k = 0;
    for (auto &[a, b] : items)
      if (b.reg < 0)
        gen(Op::Move, first + k++, a.reg);
    int r = temp();
    genAt(t, Op::NewArr, r, first, singles);
    for (auto &[a, b] : items)
      if (b.reg >= 0)
        gen(Op::RangeAppend, r, a.reg, b.reg);
    lastDest_ = -1;
    if (expected && expected->k == TK::Set) {
      int m = temp();
      gen(Op::Conv, m, r, int(Conv::SetMask));
      return X{m, expected};
    }
    return X{r, B.VariantArray};
  }
  int first = freeReg_;
  for (size_t i = 0; i < items.size(); ++i)
    temp();
  for (size_t i = 0; i < items.size(); ++i) {
    X v = items[i].first;
    if (expected && expected->k == TK::Array && expected->elem->k != TK::Variant)
      coerce(v, expected->elem, first + int(i));
    else
      gen(Op::Move, first + int(i), v.reg);
  }
  int r = temp();
  genAt(t, Op::NewArr, r, first, int(items.size()));
  lastDest_ = here() - 1;
  (void)base;
  (void)regs;
  if (expected && expected->k == TK::Set) {
    int m = temp();
    gen(Op::Conv, m, r, int(Conv::SetMask));
    return X{m, expected};
  }
  if (expected && expected->k == TK::Array && !expected->isStatic)
    return X{r, expected};
  return X{r, B.VariantArray};
}

Compiler::X Compiler::inExpr(X l)
{
  const Builtins &B = Builtins::get();
  const Token t = cur();
  if (is("[")) {
    // membership in a constructor: a chain of comparisons
    ++p_;
    int dst = temp();
    gen(Op::LoadK, dst, constIndex(Value(false)));
    std::vector<int> toTrue;
    bool text = l.t->k == TK::String || l.t->k == TK::Ansi;
    bool var = l.t->k == TK::Variant;
    auto cmp = [&](const char *kind) {
      if (text)
        return QString(kind) == "eq" ? Op::EqS : QString(kind) == "ge" ? Op::GeS : Op::LeS;
      if (var)
        return QString(kind) == "eq" ? Op::EqV : QString(kind) == "ge" ? Op::GeV : Op::LeV;
      return QString(kind) == "eq" ? Op::EqI : QString(kind) == "ge" ? Op::GeI : Op::LeI;
    };
    if (!is("]")) {
      do {
        X a = expr();
        if (accept("..")) {
          X b = expr();
          genAt(t, cmp("ge"), dst, l.reg, a.reg);
          int skip = gen(Op::JmpF, 0, dst);
          gen(cmp("le"), dst, l.reg, b.reg);
          toTrue.push_back(gen(Op::JmpT, 0, dst));
          patch(skip, here());
        } else {
          genAt(t, cmp("eq"), dst, l.reg, a.reg);
          toTrue.push_back(gen(Op::JmpT, 0, dst));
        }
      } while (accept(","));
    }
    expect("]");
    for (int j : toTrue)
      patch(j, here());
    lastDest_ = -1;
    return X{dst, B.Boolean};
  }
  X s = simple();
  int r = temp();
  genAt(t, Op::SetIn, r, l.reg, s.reg);
  return X{r, B.Boolean};
}

Compiler::X Compiler::compare(const Token &opTok, X l, X r)
{
  const Builtins &B = Builtins::get();
  auto pick = [&](Op eq) {
    int o = 0;
    if (opTok.is("="))
      o = 0;
    else if (opTok.is("<>"))
      o = 1;
    else if (opTok.is("<"))
      o = 2;
    else if (opTok.is("<="))
      o = 3;
    else if (opTok.is(">"))
      o = 4;
    else
      o = 5;
    return Op(int(eq) + o);
  };
  auto isText = [](const Type *t) { return t->k == TK::String || t->k == TK::Ansi || t->k == TK::Char; };
  Op op;
  if ((l.t->k == TK::Int || l.t->k == TK::Bool || l.t->k == TK::Set) && l.t->k == r.t->k)
    op = pick(Op::EqI);
  else if (l.t->k == TK::Char && r.t->k == TK::Char)
    op = pick(Op::EqI);
  else if (isNumeric(l.t) && isNumeric(r.t)) {
    if (l.t->k == TK::Int)
      l = coerce(l, B.Double);
    if (r.t->k == TK::Int)
      r = coerce(r, B.Double);
    op = pick(Op::EqD);
  } else if (isText(l.t) && isText(r.t))
    op = pick(Op::EqS);
  else if (l.t->k == TK::Variant || r.t->k == TK::Variant)
    op = pick(Op::EqV);
  else if ((l.t->k == TK::Object || l.t->k == TK::Nil) && (r.t->k == TK::Object || r.t->k == TK::Nil)) {
    if (!(opTok.is("=") || opTok.is("<>")))
      failAt(QStringLiteral("Operator not applicable to this operand type"), opTok);
    op = pick(Op::EqV);
  } else if ((l.t->k == TK::Array || l.t->k == TK::Nil) && (r.t->k == TK::Array || r.t->k == TK::Nil)) {
    op = pick(Op::EqV);
  } else if ((isText(l.t) && isNumeric(r.t)) || (isNumeric(l.t) && isText(r.t))) {
    op = pick(Op::EqV);
  } else if (l.t->k == TK::Set || r.t->k == TK::Set) {
    if (l.t->k == TK::Array)
      l = coerce(l, r.t);
    if (r.t->k == TK::Array)
      r = coerce(r, l.t);
    op = pick(Op::EqI);
  } else {
    failAt(QStringLiteral("Incompatible types: '%1' and '%2'").arg(typeText(l.t), typeText(r.t)), opTok);
  }
  qint32 imm = 0;
  if (op >= Op::EqI && op <= Op::GeI && l.t->k == TK::Int && r.t->k == TK::Int && takeImmediate(r, imm)) {
    int d = temp();
    genAt(opTok, Op(int(Op::EqK) + (int(op) - int(Op::EqI))), d, l.reg, imm);
    lastDest_ = here() - 1;
    return X{d, B.Boolean};
  }
  int d = temp();
  genAt(opTok, op, d, l.reg, r.reg);
  lastDest_ = here() - 1;
  return X{d, B.Boolean};
}

Compiler::X Compiler::binop(const Token &opTok, X l, X r)
{
  const Builtins &B = Builtins::get();
  auto isText = [](const Type *t) { return t->k == TK::String || t->k == TK::Ansi || t->k == TK::Char; };
  const QString o = opTok.lower;
  setPos(opTok);
  auto result = [&](Op op, const Type *t) {
    int d = temp();
    gen(op, d, l.reg, r.reg);
    lastDest_ = here() - 1;
    return X{d, t};
  };
  if (l.t->k == TK::Void || r.t->k == TK::Void)
    failAt(QStringLiteral("Expression expected but procedure found"), opTok);
  bool var = l.t->k == TK::Variant || r.t->k == TK::Variant;
  if (o == "+" && (isText(l.t) != isText(r.t)) && (isText(l.t) ? r.t : l.t)->k != TK::Object)
    var = true;   // text and number add as Variants do: '1' + 2 = 3, 'a' + 2 fails
  if (o == "+" && !var && isText(l.t) && isText(r.t)) {
    if (l.t->k == TK::Ansi && r.t->k == TK::Ansi)
      return result(Op::ConcatA, B.Ansi);
    if (l.fresh) {
      // append to the temporary of the chain: a + b + c sized by appending
      gen(Op::Concat, l.reg, l.reg, r.reg);
      lastDest_ = here() - 1;
      return X{l.reg, B.String, true};
    }
    X x = result(Op::Concat, B.String);
    x.fresh = true;
    return x;
  }
  if ((l.t->k == TK::Set || r.t->k == TK::Set) && (o == "+" || o == "-" || o == "*")) {
    const Type *st = l.t->k == TK::Set ? l.t : r.t;
    if (l.t->k != TK::Set)
      l = coerce(l, st);
    if (r.t->k != TK::Set)
      r = coerce(r, st);
    if (o == "+")
      return result(Op::OrI, st);
    if (o == "*")
      return result(Op::AndI, st);
    int n = temp();
    gen(Op::NotI, n, r.reg);
    r = X{n, st};
    return result(Op::AndI, st);
  }
  if (var) {
    Op op = o == "+" ? Op::AddV : o == "-" ? Op::SubV : o == "*" ? Op::MulV : o == "/" ? Op::DivV
            : o == "div" ? Op::IDivV : o == "mod" ? Op::ModV : o == "and" ? Op::AndV : o == "or" ? Op::OrV
            : o == "xor" ? Op::XorV : o == "shl" ? Op::ShlV : Op::ShrV;
    return result(op, B.Variant);
  }
  if (l.t->k == TK::Bool && r.t->k == TK::Bool) {
    if (o == "xor")
      return result(Op::XorB, B.Boolean);
    if (o == "and")
      return result(Op::AndI, B.Boolean);
    if (o == "or")
      return result(Op::OrI, B.Boolean);
    failAt(QStringLiteral("Operator not applicable to this operand type"), opTok);
  }
  if (o == "div" || o == "mod" || o == "and" || o == "or" || o == "xor" || o == "shl" || o == "shr") {
    if (l.t->k != TK::Int || r.t->k != TK::Int)
      failAt(QStringLiteral("Operator not applicable to this operand type"), opTok);
    bool wide = l.t->size == 8 || r.t->size == 8 || (l.t->isUnsigned && l.t->size == 4) ||
                (r.t->isUnsigned && r.t->size == 4);
    const Type *t = wide ? B.Int64 : B.Integer;
    qint32 imm = 0;
    if ((o == "div" || o == "mod" || o == "and") && takeImmediate(r, imm)) {
      if ((o == "div" || o == "mod") && (imm == 0 || imm == -1)) {
        int k = temp();
        gen(Op::LoadI, k, imm);
        r = X{k, r.t};
      } else {
        int d = temp();
        gen(o == "div" ? Op::DivK : o == "mod" ? Op::ModK : Op::AndK, d, l.reg, imm);
        lastDest_ = here() - 1;
        return X{d, t};
      }
    }
    Op op = o == "div" ? Op::DivI : o == "mod" ? Op::ModI : o == "and" ? Op::AndI : o == "or" ? Op::OrI
            : o == "xor" ? Op::XorI : o == "shl" ? (wide ? Op::ShlI : Op::ShlI32) : (wide ? Op::ShrI : Op::ShrI32);
    return result(op, t);
  }
  if (!isNumeric(l.t) || !isNumeric(r.t))
    failAt(QStringLiteral("Incompatible types: '%1' and '%2'").arg(typeText(l.t), typeText(r.t)), opTok);
  if (o == "/" || l.t->k == TK::Float || r.t->k == TK::Float) {
    if (l.t->k == TK::Int)
      l = coerce(l, B.Double);
    if (r.t->k == TK::Int)
      r = coerce(r, B.Double);
    setPos(opTok);
    Op op = o == "+" ? Op::AddD : o == "-" ? Op::SubD : o == "*" ? Op::MulD : Op::DivD;
    return result(op, B.Double);
  }
  bool wide = l.t->size == 8 || r.t->size == 8 || (l.t->isUnsigned && l.t->size == 4) ||
              (r.t->isUnsigned && r.t->size == 4);
  qint32 imm = 0;
  if ((o == "+" || o == "-" || (o == "*" && !wide)) && takeImmediate(r, imm)) {
    int d = temp();
    if (o == "*")
      gen(Op::MulK32, d, l.reg, imm);
    else if (o == "-" && imm == INT_MIN) {
      int k = temp();
      gen(Op::LoadI, k, imm);
      gen(wide ? Op::SubI : Op::SubI32, d, l.reg, k);
    } else
      gen(wide ? Op::AddK : Op::AddK32, d, l.reg, o == "-" ? -imm : imm);
    lastDest_ = here() - 1;
    return X{d, wide ? B.Int64 : B.Integer};
  }
  if (wide) {
    Op op = o == "+" ? Op::AddI : o == "-" ? Op::SubI : Op::MulI;
    return result(op, B.Int64);
  }
  Op op = o == "+" ? Op::AddI32 : o == "-" ? Op::SubI32 : Op::MulI32;
  return result(op, B.Integer);
}

} // namespace scr
