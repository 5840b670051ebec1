/*
 * Declaration half of the compiler: it parses uses clauses, types, constants, variables and
 * routine headings, and drives both passes. topLevel reads the source once, records global
 * symbols, and for each top-level body stores its token position in bodies_ and skips it with
 * skipBody. compileBody later rewinds p_ to that position, gives parameters and Result registers,
 * reads local sections and compiles the statements. A nested routine is compiled at once by
 * compileNested, which saves the enclosing routine's state and pushes it onto outer_. Constant
 * expressions are compiled into a scratch function and run on the VM immediately, so constants,
 * defaults and initialisers are plain values by the time code uses them.
 */
#include "script/CompilerInternal.h"
#include "script/Library.h"
#include "script/Vm.h"

namespace scr {

namespace {
// Units a uses clause accepts even when no library of that name is registered or loaded.
const QStringList knownUnits = {"system", "classes", "ansistrings", "forms", "filectrl", "inifiles", "sysutils",
                                "orvlib", "orvwin", "dialogs", "strutils", "math", "variants", "dateutils",
                                "windows", "messages", "types", "controls", "graphics"};
} // namespace

// ---------------------------------------------------------------------------------
// types

const Type *Compiler::resolveTypeName(const QString &lower) const
{
  // Lookup order is locals (only inside a routine), globals, builtins, host type names, then
  // aliases still pending in the environment. A local type hides a global one of the same name,
  // and only TypeName symbols match, so a variable named like a type does not hide it.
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
  // A 64-bit integer constant is typed by its magnitude: 5 gives Integer, 3000000000 gives Int64.
  case Kind::Integer: return (v.asInt() >= INT_MIN && v.asInt() <= INT_MAX) ? B.Integer : B.Int64;
  case Kind::Double: return B.Double;
  case Kind::Currency: return B.Currency;
  case Kind::DateTime: return B.DateTime;
  case Kind::Boolean: return B.Boolean;
  case Kind::Char: return B.Char;
  case Kind::String: return B.String;
  case Kind::AnsiString: return B.Ansi;
  case Kind::Object:
    // An object constant with a box takes its class type; a null object is nil.
    if (v.asBox())
      return env_.classType(v.asBox()->cls);
    return B.Nil;
  // A record value maps to the host type registered under its lower-cased name, and to Variant
  // when there is none.
  case Kind::Record: return v.asRecord() ? env_.typeNames.value(v.asRecord()->type->name().toLower(), B.Variant) : B.Variant;
  case Kind::Array: return B.VariantArray;
  default: return B.Variant;
  }
}

const Type *Compiler::fieldType(const RecordType *rec, int i)
{
  // Field types of host records can be known only by name; the first request resolves the name and
  // caches the type in the shared RecordType, hence the const_cast.
  auto &f = const_cast<RecordType *>(rec)->fields()[i];
  if (!f.type) {
    f.type = env_.resolve(f.typeName);
    auto &zero = const_cast<RecordType *>(rec)->zero;
    // The zero list may be shorter than the field list, so it is filled only where the entry
    // exists and is still empty.
    if (zero.size() > i && zero[i].isEmpty())
      zero[i] = zeroValue(f.type);
  }
  return f.type;
}

const Type *Compiler::recordType(const QString &name)
{
  auto rec = std::make_unique<RecordType>(name);
  // Fields come in groups "a, b: T" separated by semicolons; a group with no semicolon after it
  // must be the last before "end".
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
      // zero stays parallel to fields: entry i is the zero value of field i.
      rec->zero.append(zeroValue(ft));
    }
    if (!accept(";"))
      break;
  }
  expect("end");
  Type t;
  t.k = TK::Record;
  t.name = name;
  // The Type refers to the RecordType owned by prog_->records; the Type itself is stored in
  // prog_->types.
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
        // High must not be below low and may lie at most 10,000,000 above it; the unsigned
        // difference avoids overflow when the bounds are far apart. [1..5] passes, [5..1] fails.
        if (h < l || quint64(h) - quint64(l) > 10000000)
          failAt(QStringLiteral("Invalid array bounds"), at);
        dims.push_back({l, h});
      } while (accept(","));
      expect("]");
      expect("of");
      const Type *elem = parseType();
      // Dimensions wrap the element from the last inward: array[1..2, 0..3] of T becomes
      // array[1..2] of array[0..3] of T.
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
    // "array of const" is a variant array; any other "array of T" is dynamic, with no bounds and
    // isStatic left unset.
    if (accept("const"))
      return B.VariantArray;
    Type t;
    t.k = TK::Array;
    t.elem = parseType();
    return prog_->types.add(t);
  }
  if (accept("set")) {
    // the element type's range decides how the set is held (isWideSet)
    expect("of");
    Type t;
    t.k = TK::Set;
    // An identifier that names a type and is not followed by ".." is the element type; anything
    // else is a parenthesised enumeration or a subrange such as 1..10 or 'a'..'z'.
    if (cur().type == Token::Ident && !peekTok().is("..")) {
      if (const Type *e = resolveTypeName(cur().lower)) {
        ++p_;
        t.elem = e;
      }
    }
    if (!t.elem)
      t.elem = is("(") ? parseType() : subrangeType();
    return prog_->types.add(t);
  }
  if (accept("record"))
    return recordType(QStringLiteral("record"));
  // "packed" is read and ignored.
  if (accept("packed"))
    return parseType();
  if (is("(")) {
    // enumeration: constants 0..n-1
    ++p_;
    // An enumeration is an unnamed Integer copy with a range: (red, green, blue) declares
    // constants 0, 1 and 2, and high becomes 2.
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
      // Enumerators go into the current scope (global outside a routine, local inside), so one
      // that clashes with an existing name is a redeclaration.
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
    // string[N]: the length must be a constant expression, but its value is dropped and the type
    // is plain String.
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
  // A literal or a minus sign can only begin a subrange, such as 1..10, -5..5 or 'a'..'z'.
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
  // The lower bound picks the base type: 'a'..'z' gives Char with low 97 and high 122, an
  // enumerator gives its enumeration, any other bound gives Integer.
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
    // Char and Boolean become their ordinals; other kinds go through toInt64, whose exception
    // becomes a compile error at the bound's token.
    return v.kind() == Kind::Char ? qint64(v.asChar()) : v.kind() == Kind::Boolean ? qint64(v.asBool()) : v.toInt64();
  } catch (const std::exception &e) {
    failAt(QString::fromUtf8(e.what()), at);
  }
}

// ---------------------------------------------------------------------------------
// declarations

void Compiler::declare(const QString &name, const Sym &s, const Token &at, bool global)
{
  // Names are case-insensitive: the key is lower-cased, while the error shows the name as written.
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
  // Every compile-time register and emission field is saved here and restored on each exit (typed
  // array, normal, exception), so a constant inside a routine body leaves that body's code
  // untouched.
  int savedFree = freeReg_, savedFirst = firstTemp_, savedLast = lastDest_;
  bool savedConst = inConst_;
  fn_ = &scratch;
  freeReg_ = 0;
  firstTemp_ = 0;
  lastDest_ = -1;
  inConst_ = true;
  const Token at = cur();
  X x;
  try {
    // A typed array constant is read only for a static array and an opening "(": each element
    // recurses with the element type, and the count must equal high-low+1, so array[1..3] needs
    // exactly three.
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
    // Coercing to the expected type gives, for example, a typed constant the value of its declared
    // type rather than of the expression.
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
  // The scratch function runs only after compiler state is restored, so an error here leaves the
  // outer compilation consistent.
  try {
    return vm_.run(*prog_, scratch, nullptr);
  } catch (ScriptThrow &t) {
    // A script exception raised while evaluating becomes a compile error at the expression's first
    // token; its object is freed first.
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
    // A dotted unit name passes if it is a known unit (any case), a registered library or one the
    // scripter has loaded.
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
    // "=" is required, even after a type.
    if (!accept("="))
      fail(QStringLiteral("'=' expected but %1 found").arg(tokDesc(cur())));
    const Type *t = nullptr;
    Value v = constExpr(&t, declared);
    // A typed constant becomes an initialised variable: a new global slot, or a local register set
    // on entry through fn_->init. An untyped one stays a Const symbol holding its value and type.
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
    // "type" after "=" is read and ignored.
    accept("type");
    const Type *t;
    // A record gets the declared name; if "packed" is not followed by "record" it has already been
    // consumed and parseType reads the rest.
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
    // One type and one initialiser serve every name in the list: "var a, b: Integer = 5" sets both
    // to 5, and with no initialiser each starts at the type's zero value.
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
        addToFrame(t);
      }
      declare(n.text, s, n, global);
    }
    expect(";");
  }
}

void Compiler::addToFrame(const Type *t)
{
  // The frame cost is capped at MaxHeldValues, so it never exceeds that limit.
  fn_->frameCost = qMin(MaxHeldValues, fn_->frameCost + heldValues(t));
}

void Compiler::skipBody()
{
  // Counts begin, case, try, record and asm against end and returns after the end that closes the
  // first begin at depth 0; a record in a local type section rises and falls before that begin, so
  // it does not end the skip.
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
        // Parentheses are counted so the semicolons between parameter groups are not taken as the
        // end of the heading.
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
        // A nested routine's body is skipped recursively unless it is forward, followed by its
        // ";".
        if (!isForward) {
          skipBody();
          expect(";");
        }
        continue;
      }
    }
    ++p_;
  }
  // Reaching the end of the tokens means the body's begin and end never balanced.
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
        // Parameters without a type are Variant; a default value applies to every name in its
        // group.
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
  // Headings in an interface section count as forward; among the directives only "forward" changes
  // anything.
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
  // A non-forward heading completes an earlier forward declaration of the same name; any other
  // repeat, or a nested name that clashes with a local, is a redeclaration.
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
    // A nested routine records its depth and gets a hidden last parameter, $link, with an empty
    // default.
    if (nested) {
      nf->level = int(outer_.size()) + 1;
      nf->params.push_back(ParamInfo{QStringLiteral("$link"), false, B.Variant, Conv::None});
      nf->defaults.push_back(Value());
    }
    f = nf.get();
    prog_->funcs.push_back(std::move(nf));
    // Nested routines are found through the innermost nestedFuncs_ table; top-level ones through
    // globals and the program's routine tables.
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
  // A nested body compiles now, while the enclosing locals are current; a top-level body is
  // recorded and skipped, to compile in the second pass.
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
  // Copies are needed because compileBody clears these fields for the nested routine.
  QHash<QString, Sym> savedLocals = locals_;
  auto savedLoops = loops_;
  auto savedTries = tries_;
  auto savedWiths = withs_;
  auto savedExits = exitJumps_;
  auto savedExcept = exceptRegs_;
  const int savedFinally = finallyLoops_;
  int savedFree = freeReg_, savedFirst = firstTemp_, savedRow = posRow_, savedCol = posCol_;
  // outer_ is popped on both paths so it stays balanced even when the body fails.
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
  finallyLoops_ = savedFinally;
  freeReg_ = savedFree;
  firstTemp_ = savedFirst;
  posRow_ = savedRow;
  posCol_ = savedCol;
  // lastDest_ was last set for the nested routine's code, so it is cleared before emission resumes
  // in the enclosing function.
  lastDest_ = -1;
  // compileBody clears inFunc_ when it ends, but compilation is back inside the enclosing routine.
  inFunc_ = true;
  expect(";");
}

void Compiler::topLevel()
{
  // Sections may come in any order; interface and implementation only switch whether headings are
  // forward.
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
      // The main block becomes $main, recorded in mainFunc; only an optional "." may follow it
      // before the end of the file.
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
  // Parameters take the first registers in order, then Result: function F(a, b: Integer): Integer
  // gives a=R0, b=R1, Result=R2. A var parameter adds no frame cost, since its register holds a
  // reference.
  p_ = bodyStart;
  fn_ = &f;
  lastDest_ = -1;
  inFunc_ = true;
  locals_.clear();
  loops_.clear();
  tries_.clear();
  withs_.clear();
  exitJumps_.clear();
  exceptRegs_.clear();
  finallyLoops_ = -1;
  f.init.clear();
  freeReg_ = 0;
  f.regCount = 0;
  f.frameCost = 0;
  for (size_t i = 0; i < f.params.size(); ++i) {
    if (!f.params[i].isRef)
      addToFrame(f.params[i].type);
    Sym s;
    s.k = Sym::Var;
    s.reg = temp();
    s.isRef = f.params[i].isRef;
    s.type = f.params[i].type;
    // A repeated parameter name is reported at the body's first token.
    declare(f.params[i].name, s, toks_[bodyStart], false);
  }
  if (f.resultType) {
    addToFrame(f.resultType);
    f.resultReg = temp();
    f.init.push_back({f.resultReg, zeroValue(f.resultType)});
    Sym s;
    s.k = Sym::Var;
    s.reg = f.resultReg;
    s.type = f.resultType;
    locals_.insert(QStringLiteral("result"), s);
  }
  // A new table for routines nested in this one, popped when the body is done.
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
  // A nested routine declared forward and never defined fails at its declaration.
  for (auto it = nestedFuncs_.back().cbegin(); it != nestedFuncs_.back().cend(); ++it)
    if (!prog_->funcs[*it]->defined)
      throw CompileFail{QStringLiteral("Unsatisfied forward or external declaration: '%1'").arg(prog_->funcs[*it]->name),
                        prog_->funcs[*it]->declRow, prog_->funcs[*it]->declCol};
  // Registers below firstTemp_ belong to parameters, Result and locals; temporaries are allocated
  // above them.
  firstTemp_ = freeReg_;
  const Token beginTok = cur();
  expect("begin");
  setPos(beginTok);
  statementList("end");
  const Token endTok = cur();
  expect("end");
  setPos(endTok);
  // Every Exit jumps to the final Ret; label() also stops that Ret from fusing with the last
  // statement.
  for (int j : exitJumps_)
    patch(j, label());
  gen(Op::Ret);
  // The frame cost also counts the routine's registers.
  f.frameCost += f.regCount;
  nestedFuncs_.pop_back();
  inFunc_ = false;
}

} // namespace scr
