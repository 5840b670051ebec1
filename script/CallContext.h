#pragma once

#include "script/Errors.h"
#include "script/Value.h"

#include <functional>

namespace scr {

class Scripter;
class CallContext;

// A host routine, method, constructor, property getter or setter. For methods and
// properties self() is the receiving object (checked alive and of the right class
// before the call); for routines, class methods and constructors it is nullptr.
using HostFn = std::function<void(CallContext &)>;

// The host routine's view of one call. Arguments are the values the script passed,
// unconverted (a Variant engine's view): use the conversion helpers. For a property
// getter/setter, arguments are the index values, and for a setter the new value is the
// last argument.
class CallContext {
public:
  CallContext(Scripter &s, void *self, const ClassType *cls, Value *args, Value **refs, int count)
    : scripter_(s), self_(self), class_(cls), args_(args), refs_(refs), count_(count) {}

  int inputArgCount() const { return count_; }
  const Value &arg(int i) const { return args_[i]; }

  // Writes v back into the variable the script passed at position i (a by-reference
  // position of the routine). When the script passed no variable there, the call ends
  // with the run-time error "Method expects argument %d as variable reference" after the
  // routine returns.
  void setArg(int i, const Value &v);
  void setResult(const Value &v) { result_ = v; }
  const Value &result() const { return result_; }

  void *self() const { return self_; }
  template <class T> T *selfAs() const { return static_cast<T *>(self_); }
  // The receiver's class for methods and properties; for constructors and class methods
  // the class named in the call (EConvertError.Create reaches Exception's constructor).
  const ClassType *selfClass() const { return class_; }
  Scripter &scripter() const { return scripter_; }

  // Conversions of argument i. integer() fails with ERangeError for a value outside the
  // Integer range (an Int64 is not cut to fit); int64() takes any.
  QString string(int i) const { return args_[i].toString(); }
  QByteArray ansi(int i) const { return args_[i].toAnsi(); }
  int integer(int i) const;
  qint64 int64(int i) const { return args_[i].toInt64(); }
  double number(int i) const { return args_[i].toDouble(); }
  bool boolean(int i) const { return args_[i].toBool(); }
  QChar character(int i) const { return args_[i].toChar(); }
  // The object of argument i: nullptr for nil when allowNil, else a script error for
  // nil, freed objects and objects not of class cls.
  template <class T> T *object(int i, const ClassType *cls, bool allowNil = false) const {
    if (args_[i].isEmptyOrNull() || args_[i].isNil()) {
      if (allowNil) return nullptr;
      throw ScriptException(QStringLiteral("Argument %1 must be an object, not nil").arg(i));
    }
    return static_cast<T *>(args_[i].objectPtr(cls));
  }

  // A new object owned by the script (TStringList.Create): Free or the scripter's
  // cleanup (recompile, destruction) destroys it with the class's destructor.
  Value newObject(const ClassType *cls, void *ptr) const;

  // Engine side: the first position written without a variable (-1: none), and the
  // positions written.
  int pendingRefError() const { return refError_; }
  quint64 writtenMask() const { return written_; }
private:
  Scripter &scripter_;
  void *self_;
  const ClassType *class_;
  Value *args_;
  Value **refs_;
  int count_;
  Value result_;
  int refError_ = -1;
  quint64 written_ = 0;
};

} // namespace scr
