/*
 * Holds the source text, compiles it on demand into a shared Program, and runs routines through
 * the Vm. Env collects the classes, records, type names, aliases and global symbols that libraries
 * and the host define, all keyed by lower-cased name. Routine handles share ownership of the
 * Program, so a recompile during a call leaves that call intact. Objects created by scripts are
 * tracked in owned_ and freed at the next compile or at destruction.
 */
#include "script/Scripter.h"

#include "script/Compiler.h"
#include "script/Env.h"
#include "script/Library.h"
#include "script/Vm.h"

namespace scr {

// ---------------------------------------------------------------------------------
// Env

const Type *Scripter::Env::resolve(const QString &name)
{
  // Follows alias chains for at most 16 steps, so an alias cycle ends; an empty name means
  // Variant, and builtins win over other types. Alias TColor to Integer turns "tcolor" into
  // "integer", a builtin.
  QString lower = name.trimmed().toLower();
  for (int depth = 0; depth < 16; ++depth) {
    if (lower.isEmpty())
      return Builtins::get().Variant;
    if (const Type *t = Builtins::get().byName(lower))
      return t;
    if (const Type *t = typeNames.value(lower))
      return t;
    auto it = pendingAliases.constFind(lower);
    if (it == pendingAliases.constEnd())
      break;
    lower = it->toLower();
  }
  // Reached with the last name in the chain: alias TList to "array of string" ends here, builds an
  // Array of the resolved element type and caches it under the full name; nested arrays recurse.
  if (lower.startsWith(QLatin1String("array of "))) {
    Type t;
    t.k = TK::Array;
    t.elem = resolve(lower.mid(9));
    const Type *r = types.add(t);
    typeNames.insert(lower, r);
    return r;
  }
  return Builtins::get().Variant;
}

const Type *Scripter::Env::classType(const ClassType *cls)
{
  if (!cls)
    return Builtins::get().Nil;
  // Reuses the registered type only when it points at this very class; otherwise each call adds a
  // new Object type.
  if (const Type *t = typeNames.value(cls->name().toLower()); t && t->cls == cls)
    return t;
  Type t;
  t.k = TK::Object;
  t.name = cls->name();
  t.cls = cls;
  return types.add(t);
}

// ---------------------------------------------------------------------------------
// Routine

QString Routine::name() const { return fn_ ? fn_->name : QString(); }
int Routine::paramCount() const { return fn_ ? int(fn_->params.size()) : 0; }

// ---------------------------------------------------------------------------------
// Scripter

Scripter::Scripter() : env_(std::make_unique<Env>()), vm_(std::make_unique<Vm>(*this))
{
  // TObject is defined while tobject is still null, so it gets no parent; later classes defined
  // without a parent default to it.
  ClassType &obj = defineClass(QStringLiteral("TObject"));
  env_->tobject = &obj;
  obj.method(QStringLiteral("ClassName"), 0, QStringLiteral("string"),
             [](CallContext &c) { c.setResult(c.selfClass() ? c.selfClass()->name() : QString()); });
  ClassType &exc = defineClass(QStringLiteral("Exception"), &obj);
  env_->exception = &exc;
  exc.destructor([](void *p) { delete static_cast<ExceptionData *>(p); });
  exc.constructor(QStringLiteral("Create"), 1, [](CallContext &c) {
    c.setResult(c.newObject(c.selfClass(), new ExceptionData{c.string(0)}));
  }, 0, QStringLiteral("const Msg: string"));
  exc.property(
      QStringLiteral("Message"), QStringLiteral("string"),
      [](CallContext &c) { c.setResult(c.selfAs<ExceptionData>()->message); },
      [](CallContext &c) { c.selfAs<ExceptionData>()->message = c.string(0); });
  for (const char *name : {"EAbort", "EConvertError", "EDivByZero", "EZeroDivide", "EInvalidOp", "ERangeError",
                           "EInvalidCast", "EInvalidPointer", "EAccessViolation", "EStackOverflow",
                           "EVariantTypeCastError", "EOutOfMemory", "EIntOverflow"})
    defineExceptionClass(QString::fromLatin1(name));
  for (const QString &lib : autoLoadLibraries())
    loadLibrary(lib);
}

Scripter::~Scripter()
{
  program_.reset();
  releaseOwned();
  for (auto &lib : libraries_)
    lib->finalize();
}

void Scripter::setSource(const QStringList &lines)
{
  source_ = lines;
  dropProgram();
}

void Scripter::setSourceText(const QString &text)
{
  QString t = text;
  // CRLF is folded before lone CR, so a Windows line break becomes one newline, not two; empty
  // text gives an empty list, which counts as no source.
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  setSource(t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n')));
}

void Scripter::compile()
{
  if (compiling_)
    throw ScriptException(QStringLiteral("The script is being compiled"));
  dropProgram();
  // Objects made by the previous program's scripts are freed before recompiling, so none carry
  // over into the new program.
  releaseOwned();
  compiling_ = true;
  // Clears compiling_ on every exit from compile, including exceptions other than CompileFail.
  struct Reset {
    bool &flag;
    ~Reset() { flag = false; }
  } reset{compiling_};
  try {
    Compiler c(*this, *vm_);
    program_ = c.compile(source_.join(QLatin1Char('\n')));
    // Each bound name is looked up again in the new program; a name the script lacks leaves an
    // empty Routine in its slot.
    for (std::size_t slot = 0; slot < bound_.size(); ++slot)
      bound_[slot] = findRoutine(boundNames_.at(qsizetype(slot)));
  } catch (CompileFail &f) {
    // Cleared before the handler runs so the handler may compile again; it may also rewrite msg.
    // program_ stays null after a failed compile.
    compiling_ = false;
    QString msg = f.message;
    bool show = true;
    if (onCompileError)
      onCompileError(msg, f.row, f.col, show);
    if (show)
      throw CompileError(msg, f.row, f.col);
    throw SilentAbort();
  }
}

int Scripter::routineCount() const { return program_ ? int(program_->routineNames.size()) : 0; }

QStringList Scripter::routineNames() const { return program_ ? program_->routineNames : QStringList(); }

bool Scripter::hasRoutine(const QString &name)
{
  // The compiling_ check keeps a lookup made during a compile from recursing into compile; errors
  // from the lazy compile reach the caller.
  if (source_.isEmpty() || compiling_)
    return false;
  if (!program_)
    compile();
  return program_->routineByName.contains(name.toLower());
}

Routine Scripter::findRoutine(const QString &name) const
{
  Routine r;
  if (!program_)
    return r;
  auto it = program_->routineByName.constFind(name.toLower());
  if (it == program_->routineByName.constEnd())
    return r;
  // The Routine shares ownership of the program, keeping fn_ valid after a recompile.
  r.program_ = program_;
  r.fn_ = program_->funcs[*it].get();
  return r;
}

int Scripter::bindRoutine(const QString &name)
{
  // boundNames_ and bound_ grow together, so one slot indexes both; before the first compile the
  // slot holds an empty Routine.
  boundNames_.append(name);
  bound_.push_back(findRoutine(name));
  return int(bound_.size()) - 1;
}

const Routine &Scripter::boundRoutine(int slot)
{
  if (!program_ && !source_.isEmpty() && !compiling_)
    compile();
  return bound_[std::size_t(slot)];
}

void Scripter::dropProgram()
{
  program_.reset();
  // Slots keep their names but lose their routines, so boundRoutine compiles again lazily.
  std::fill(bound_.begin(), bound_.end(), Routine());
}

Value Scripter::call(const Routine &routine, std::span<const Arg> args)
{
  if (!routine)
    return Value();
  // The local copy keeps the program alive for the whole call, even if a hook recompiles the
  // script meanwhile.
  std::shared_ptr<const Program> hold = routine.program_;
  return vm_->callFromHost(*hold, *routine.fn_, args);
}

Value Scripter::call(const Routine &routine, std::initializer_list<Arg> args)
{
  return call(routine, std::span<const Arg>(args.begin(), args.size()));
}

Value Scripter::executeMethod(const QString &name, std::span<const Arg> args)
{
  // hasRoutine may compile here and throw CompileError or SilentAbort before any lookup.
  if (source_.isEmpty() || !hasRoutine(name))
    return Value();
  return call(findRoutine(name), args);
}

Value Scripter::executeMethod(const QString &name, std::initializer_list<Arg> args)
{
  return executeMethod(name, std::span<const Arg>(args.begin(), args.size()));
}

void Scripter::runMain()
{
  if (!program_)
    compile();
  // A negative mainFunc means the script has no main block.
  if (program_->mainFunc < 0)
    return;
  std::shared_ptr<const Program> hold = program_;
  vm_->callFromHost(*hold, *hold->funcs[hold->mainFunc], {});
}

bool Scripter::isRunning() const { return vm_->depth() > 0; }

void Scripter::loadLibrary(const QString &name)
{
  if (isLibraryLoaded(name))
    return;
  std::unique_ptr<Library> lib = createLibrary(name);
  if (!lib)
    throw ScriptException(QStringLiteral("Library '%1' not found").arg(name));
  // The name is recorded before init runs, so loading the same library from inside its own init
  // returns at once.
  libraryNames_.append(name.toLower());
  lib->init(*this);
  libraries_.push_back(std::move(lib));
}

bool Scripter::isLibraryLoaded(const QString &name) const { return libraryNames_.contains(name.toLower()); }

ClassType &Scripter::defineClass(const QString &name, const ClassType *parent)
{
  QString key = name.toLower();
  if (ClassType *c = env_->classByName.value(key))
    return *c;
  if (!parent && env_->tobject)
    parent = env_->tobject;
  auto cls = std::make_unique<ClassType>(name, parent);
  ClassType *p = cls.get();
  env_->classes.push_back(std::move(cls));
  env_->classByName.insert(key, p);
  Type t;
  t.k = TK::Object;
  t.name = name;
  t.cls = p;
  env_->typeNames.insert(key, env_->types.add(t));
  return *p;
}

ClassType &Scripter::defineClass(const QString &name, const QString &parentName)
{
  return defineClass(name, findClass(parentName));
}

ClassType *Scripter::findClass(const QString &name) const { return env_->classByName.value(name.toLower()); }

ClassType &Scripter::defineExceptionClass(const QString &name, const QString &parentName)
{
  ClassType *parent = findClass(parentName);
  // A parent outside the Exception tree is replaced by Exception, so parentName "TObject" still
  // yields a class under Exception.
  if (!parent || !parent->inheritsFrom(env_->exception))
    parent = env_->exception;
  return defineClass(name, parent);
}

QStringList Scripter::classNames() const
{
  QStringList out;
  for (auto &c : env_->classes)
    out.append(c->name());
  return out;
}

RecordType &Scripter::defineRecord(const QString &name)
{
  QString key = name.toLower();
  if (RecordType *r = env_->recordByName.value(key))
    return *r;
  auto rec = std::make_unique<RecordType>(name);
  RecordType *p = rec.get();
  env_->records.push_back(std::move(rec));
  env_->recordByName.insert(key, p);
  Type t;
  t.k = TK::Record;
  t.name = name;
  t.rec = p;
  env_->typeNames.insert(key, env_->types.add(t));
  return *p;
}

RecordType *Scripter::findRecord(const QString &name) const { return env_->recordByName.value(name.toLower()); }

void Scripter::defineTypeAlias(const QString &name, const QString &targetType)
{
  // Only the target text is stored and resolved at lookup time, so the target may be defined after
  // the alias.
  env_->pendingAliases.insert(name.toLower(), targetType);
}

void Scripter::defineEnum(const QString &typeName, const QStringList &names)
{
  // Copies Integer with range 0..n-1: names {"Red","Green"} give constants Red = 0 and Green = 1
  // and range 0..1.
  Type t = *Builtins::get().Integer;
  t.name = typeName;
  t.isEnum = true;
  t.hasRange = true;
  t.low = 0;
  t.high = names.size() - 1;
  env_->typeNames.insert(typeName.toLower(), env_->types.add(t));
  for (int i = 0; i < names.size(); ++i)
    addConstant(names[i], Value(i));
}

HostMethod &Scripter::defineRoutine(const QString &name, int argCount, int optionalTrailing,
                                    const QString &resultType, HostFn fn, const QString &declText,
                                    QList<int> byRefPositions)
{
  auto m = std::make_unique<HostMethod>();
  m->name = name;
  m->argCount = argCount;
  m->optionalTrailing = optionalTrailing;
  m->resultType = resultType;
  m->fn = std::move(fn);
  m->declText = declText;
  m->byRef = std::move(byRefPositions);
  Env::Symbol s;
  s.kind = Env::Symbol::Routine;
  s.routine = m.get();
  HostMethod &defined = *m;
  env_->routines.push_back(std::move(m));
  // Inserting under the lower-cased name replaces any earlier routine, property, constant or
  // object of that name.
  env_->symbols.insert(name.toLower(), s);
  return defined;
}

void Scripter::defineProperty(const QString &name, const QString &type, HostFn getter, HostFn setter)
{
  auto p = std::make_unique<Env::GlobalProp>();
  p->name = name;
  p->type = type;
  p->getter = std::move(getter);
  p->setter = std::move(setter);
  Env::Symbol s;
  s.kind = Env::Symbol::Property;
  s.prop = p.get();
  env_->props.push_back(std::move(p));
  env_->symbols.insert(name.toLower(), s);
}

void Scripter::addConstant(const QString &name, const Value &value)
{
  Env::Symbol s;
  s.kind = Env::Symbol::Constant;
  s.value = value;
  env_->symbols.insert(name.toLower(), s);
}

void Scripter::addObject(const QString &name, const ClassType &cls, void *object)
{
  Env::Symbol s;
  s.kind = Env::Symbol::Object;
  s.value = Value::object(&cls, object);
  s.cls = &cls;
  env_->symbols.insert(name.toLower(), s);
}

void Scripter::addObject(const QString &name, const ClassType &cls, QObject *object)
{
  Env::Symbol s;
  s.kind = Env::Symbol::Object;
  s.value = Value::object(&cls, object);
  s.cls = &cls;
  env_->symbols.insert(name.toLower(), s);
}

void Scripter::setStepLimit(qint64 steps) { vm_->setStepLimit(steps); }

void Scripter::setCallout(std::function<void(qint64 count)> callout) { vm_->setCallout(std::move(callout)); }

int Scripter::liveScriptObjects() const { return int(owned_.size()); }

ObjectBox *Scripter::registerOwned(const ClassType *cls, void *ptr)
{
  auto *box = new ObjectBox;
  box->cls = cls;
  box->ptr = ptr;
  box->owner = Ownership::Script;
  box->refs = 1;   // the scripter's own reference until the object is freed
  owned_.insert(box);
  return box;
}

void Scripter::freeObject(ObjectBox *box)
{
  // Ignores null and already freed boxes, and host-owned ones, which never enter owned_.
  if (!box || !box->alive || !owned_.contains(box))
    return;
  owned_.remove(box);
  // The box is marked dead and emptied before the destructor runs, so values still holding it see
  // a freed object.
  box->alive = false;
  void *ptr = box->ptr;
  box->ptr = nullptr;
  const auto &destroy = box->cls->destroyFn();
  if (destroy && ptr)
    destroy(ptr);
  // Drops the scripter's reference; the box itself is deleted only when no value holds it any
  // more.
  if (--box->refs == 0)
    delete box;
}

void Scripter::releaseOwned()
{
  // freeObject removes each box from the set, so the loop takes begin afresh instead of iterating
  // a changing set.
  while (!owned_.isEmpty())
    freeObject(*owned_.begin());
}

} // namespace scr
