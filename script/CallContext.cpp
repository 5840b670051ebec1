/*
 * Carries a host routine's view of its arguments. setArg() writes back through the reference
 * pointers and records written positions in a mask. integer() range-checks values, and newObject()
 * registers a script-owned object.
 */
#include "script/CallContext.h"

#include "script/Scripter.h"

namespace scr {

void CallContext::setArg(int i, const Value &v)
{
  if (i < 0 || i >= count_)
    throw ScriptException(QStringLiteral("Method expects argument %1 as variable reference").arg(i));
  if (refs_ && refs_[i]) {
    *refs_[i] = v;
    // Only the first 64 positions fit the written mask.
    if (i < 64)
      written_ |= quint64(1) << i;
  } else if (refError_ < 0) {
    refError_ = i;
  }
  // The local copy is updated in every case, so a later arg(i) returns the new value.
  args_[i] = v;
}

int CallContext::integer(int i) const
{
  const qint64 v = args_[i].toInt64();
  if (v != qint32(v))
    throw ScriptException(QStringLiteral("Range check error: %1 is no Integer").arg(v), QStringLiteral("ERangeError"));
  return int(v);
}

Value CallContext::newObject(const ClassType *cls, void *ptr) const
{
  return Value::fromBox(scripter_.registerOwned(cls, ptr));
}

} // namespace scr
