#pragma once

// The Pascal-like script engine: compiles a script to bytecode and runs its routines.
//
// Usage (host side):
//
//   scr::Scripter s;
//   // A routine with a var parameter at position 0: GetNext(var S: string; Sep: string): string
//   s.defineRoutine("GetNext", 2, 0, "string", [](scr::CallContext &c) {
//       QString rest = c.string(0);
//       int p = rest.indexOf(c.string(1));
//       c.setResult(p < 0 ? rest : rest.left(p));
//       c.setArg(0, p < 0 ? QString() : rest.mid(p + 1));   // written back into S
//   }, "var S: string; Sep: string", {0});
//   // A class with a constructor, a read-only property and an indexed default property.
//   scr::ClassType &cls = s.defineClass("TNames", s.findClass("TObject"));
//   cls.destructor([](void *p) { delete static_cast<QStringList *>(p); });
//   cls.constructor("Create", 0, [&cls](scr::CallContext &c) {
//       c.setResult(c.newObject(&cls, new QStringList));
//   });
//   cls.property("Count", "Integer", [](scr::CallContext &c) {
//       c.setResult(int(c.selfAs<QStringList>()->size()));
//   });
//   cls.indexedProperty("Items", "string", 1,
//       [](scr::CallContext &c) { c.setResult(c.selfAs<QStringList>()->value(c.integer(0))); },
//       [](scr::CallContext &c) { (*c.selfAs<QStringList>())[c.integer(0)] = c.string(1); },
//       /*isDefault*/ true);
//   s.setSource({"procedure Run(var Msg: string);", "var L: TNames;",
//                "begin L := TNames.Create; try Msg := L.Count; finally L.Free; end; end;"});
//   QString msg;  scr::Value cell(msg);
//   s.executeMethod("Run", {scr::Arg::byRef(cell)});   // cell now holds '0'
//
// Errors: compile errors go to onCompileError, then CompileError or SilentAbort is thrown;
// run-time errors leave call()/executeMethod() as RuntimeError (or SilentAbort for an
// uncaught Abort). The engine is re-entrant (a hook may run while another of the same
// scripter waits in a modal loop) but single-threaded.

#include "script/CallContext.h"
#include "script/Errors.h"
#include "script/HostTypes.h"
#include "script/Value.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>

namespace scr {

struct Program;
struct Function;
class Library;
class Vm;

// One argument of a host-to-script call: a value (copied into the parameter) or a
// reference to a host cell that a var parameter binds to (the cell holds the final value
// when the call returns; it is converted to the parameter's type on entry).
struct Arg {
  Arg(Value v = Value()) : value(std::move(v)) {}
  Arg(int v) : value(v) {}
  Arg(bool v) : value(v) {}
  Arg(qint64 v) : value(v) {}
  Arg(double v) : value(v) {}
  Arg(const QString &v) : value(v) {}
  Arg(const char *v) : value(QString::fromUtf8(v)) {}
  static Arg byRef(Value &cell) { Arg a; a.ref = &cell; return a; }
  Value value;
  Value *ref = nullptr;
};

// A compiled routine of the script. Holds the compiled program alive, so a call keeps
// working even when the script is recompiled meanwhile.
class Routine {
public:
  Routine() = default;
  explicit operator bool() const { return fn_ != nullptr; }
  QString name() const;
  int paramCount() const;
private:
  friend class Scripter;
  std::shared_ptr<const Program> program_;
  const Function *fn_ = nullptr;
};

class Scripter {
public:
  Scripter();
  virtual ~Scripter();   // hosts derive their scripters from it
  Scripter(const Scripter &) = delete;
  Scripter &operator=(const Scripter &) = delete;

  // Source text, read and replaced as a whole. Setting it drops the compiled program.
  void setSource(const QStringList &lines);
  void setSourceText(const QString &text);
  const QStringList &source() const { return source_; }

  // Compiles the source. On error: onCompileError(msg, row, col, showException) with
  // showException true; then throws CompileError when it stayed true, SilentAbort when
  // the handler cleared it. Script-owned objects of the previous program are freed.
  void compile();
  bool compiled() const { return program_ != nullptr; }
  std::function<void(QString &msg, int row, int col, bool &showException)> onCompileError;

  // Routines of the compiled script (names in declaration order; letter case ignored in
  // lookups). hasRoutine compiles first when the source is set but not compiled;
  // with an empty source it is false and nothing compiles.
  int routineCount() const;
  QStringList routineNames() const;
  bool hasRoutine(const QString &name);
  Routine findRoutine(const QString &name) const;
  // Names the host calls on every message, looked up once per compile instead of per call:
  // bindRoutine gives the name a slot; boundRoutine(slot) is its routine in the compiled
  // script (compiling first, as hasRoutine does), empty when the script lacks it.
  int bindRoutine(const QString &name);
  const Routine &boundRoutine(int slot);

  // Runs a routine: Arg i goes to parameter i. Returns the function result (Empty for a
  // procedure). A wrong argument count is a RuntimeError naming the routine.
  Value call(const Routine &routine, std::span<const Arg> args = {});
  Value call(const Routine &routine, std::initializer_list<Arg> args);
  // By name: runs nothing and returns Empty when the source is empty or has no such routine.
  Value executeMethod(const QString &name, std::span<const Arg> args = {});
  Value executeMethod(const QString &name, std::initializer_list<Arg> args);
  // Runs the main block (begin ... end.) of a program; the host only calls routines.
  void runMain();
  // True while a routine of this scripter runs (a host routine called from a script may
  // ask before it does something that must not happen under a running script).
  bool isRunning() const;

  // --- environment -------------------------------------------------------------------
  // Loads a registered library by name: "Library '%s' not found" (ScriptException) when
  // unknown; loading it again does nothing. Its names are usable without qualifier; later
  // definitions replace earlier ones of the same name.
  void loadLibrary(const QString &name);
  bool isLibraryLoaded(const QString &name) const;

  // Defining a class again returns the existing one (its parent unchanged).
  ClassType &defineClass(const QString &name, const ClassType *parent = nullptr);
  ClassType &defineClass(const QString &name, const QString &parentName);
  ClassType *findClass(const QString &name) const;
  // An exception class below "Exception" (or parentName); scripts raise and catch it and
  // host code throws ScriptException(msg, name).
  ClassType &defineExceptionClass(const QString &name, const QString &parentName = QStringLiteral("Exception"));
  QStringList classNames() const;

  RecordType &defineRecord(const QString &name);
  RecordType *findRecord(const QString &name) const;
  // A type name standing for another: defineTypeAlias("TColor", "Integer").
  void defineTypeAlias(const QString &name, const QString &targetType);
  // An enumeration: constants Names[i] = i and a type name usable in declarations.
  void defineEnum(const QString &typeName, const QStringList &names);

  HostMethod &defineRoutine(const QString &name, int argCount, int optionalTrailing, const QString &resultType,
                            HostFn fn, const QString &declText = {}, QList<int> byRefPositions = {});
  // A global property: setter empty means read-only (assigning it is a compile error).
  void defineProperty(const QString &name, const QString &type, HostFn getter, HostFn setter = {});
  void addConstant(const QString &name, const Value &value);
  // A named object; host-owned objects are never freed by the engine (Free on them is a
  // script run-time error). A QObject is watched: when it dies, the script sees it freed.
  void addObject(const QString &name, const ClassType &cls, void *object);
  void addObject(const QString &name, const ClassType &cls, QObject *object);

  bool explicitDeclarations = true;   // kept for the host's option; always on

  // Limits loop iterations and calls per call from the host (-1, the default: none);
  // exceeding it ends the call with a run-time error that no script handler takes (finally
  // blocks get a small allowance, Vm::CleanupSteps). For untrusted input such as fuzzing.
  void setStepLimit(qint64 steps);

  // Called from a running script after every Vm::CalloutSteps loop iterations and calls of one
  // call from the host, with the number of earlier callouts of that call (0 the first time):
  // how long a routine runs can be watched without reading a clock on every step. It runs
  // between two steps of the script; a run-time error it throws leaves the script there.
  void setCallout(std::function<void(qint64 count)> callout);

  // Counts the script-owned objects still alive (tests, leak checks).
  int liveScriptObjects() const;

  // Engine internals used by the compiler and the VM.
  struct Env;
  Env &env() { return *env_; }
  const Env &env() const { return *env_; }
  ObjectBox *registerOwned(const ClassType *cls, void *ptr);
  void freeObject(ObjectBox *box);   // Free from a script

private:
  void releaseOwned();
  void dropProgram();

  QStringList source_;
  std::shared_ptr<const Program> program_;
  std::unique_ptr<Env> env_;
  std::unique_ptr<Vm> vm_;
  QSet<ObjectBox *> owned_;
  QStringList boundNames_;
  std::vector<Routine> bound_;
  bool compiling_ = false;
  std::vector<std::unique_ptr<Library>> libraries_;
  QStringList libraryNames_;
};

} // namespace scr
