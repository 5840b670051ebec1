/*
 * Builds host class and record descriptions through chained registration calls. Each ClassType
 * owns its members in vectors of unique_ptr and indexes them by lower-cased name, and lookups walk
 * the parent chain so that the nearest class wins. RecordType keeps its field list and a parallel
 * list of zero values taken from built-in type names.
 */
#include "script/HostTypes.h"

namespace scr {

bool ClassType::inheritsFrom(const ClassType *other) const
{
  // A class counts as inheriting from itself, and a null other always gives false.
  for (const ClassType *c = this; c; c = c->parent_)
    if (c == other)
      return true;
  return false;
}

ClassType &ClassType::property(const QString &name, const QString &type, HostFn getter, HostFn setter)
{
  // A plain property is an indexed property with no indexes that is not the default.
  return indexedProperty(name, type, 0, std::move(getter), std::move(setter), false);
}

ClassType &ClassType::indexedProperty(const QString &name, const QString &type, int indexCount, HostFn getter,
                                      HostFn setter, bool isDefault)
{
  auto p = std::make_unique<HostProperty>();
  p->name = name;
  p->type = type;
  p->getter = std::move(getter);
  p->setter = std::move(setter);
  p->indexCount = indexCount;
  p->isDefault = isDefault;
  p->owner = this;
  // Registering a name again replaces the hash entry, but the earlier object stays owned in
  // propertyList_ and still appears in properties().
  properties_.insert(name.toLower(), p.get());
  // A later default property replaces an earlier one.
  if (isDefault)
    default_ = p.get();
  propertyList_.push_back(std::move(p));
  return *this;
}

ClassType &ClassType::method(const QString &name, int argCount, const QString &resultType, HostFn fn,
                             int optionalTrailing, QList<int> byRef, const QString &declText)
{
  auto m = std::make_unique<HostMethod>();
  m->name = name;
  m->argCount = argCount;
  m->optionalTrailing = optionalTrailing;
  m->resultType = resultType;
  m->fn = std::move(fn);
  m->byRef = std::move(byRef);
  m->declText = declText;
  m->owner = this;
  methods_.insert(name.toLower(), m.get());
  methodList_.push_back(std::move(m));
  return *this;
}

ClassType &ClassType::classMethod(const QString &name, int argCount, const QString &resultType, HostFn fn,
                                  int optionalTrailing, const QString &declText)
{
  method(name, argCount, resultType, std::move(fn), optionalTrailing, {}, declText);
  // method() has just pushed the new entry, so back() is that entry.
  methodList_.back()->isClassMethod = true;
  return *this;
}

ClassType &ClassType::constructor(const QString &name, int argCount, HostFn fn, int optionalTrailing,
                                  const QString &declText)
{
  // The result type is the class's own name, and the class-method flag lets scripts call the
  // constructor on the class name.
  method(name, argCount, name_, std::move(fn), optionalTrailing, {}, declText);
  methodList_.back()->isClassMethod = true;
  methodList_.back()->isConstructor = true;
  return *this;
}

ClassType &ClassType::destructor(std::function<void(void *)> fn)
{
  destroy_ = std::move(fn);
  return *this;
}

ClassType &ClassType::sharedByHost()
{
  sharedByHost_ = true;
  return *this;
}

bool ClassType::isSharedByHost() const
{
  // Marking any ancestor makes every subclass shared as well.
  for (const ClassType *c = this; c; c = c->parent_)
    if (c->sharedByHost_)
      return true;
  return false;
}

const HostMethod *ClassType::findMethod(const QString &name) const
{
  QString key = name.toLower();
  // Walks from this class up to the root, so a subclass member hides a parent member of the same
  // name.
  for (const ClassType *c = this; c; c = c->parent_)
    if (auto *m = c->methods_.value(key))
      return m;
  return nullptr;
}

const HostProperty *ClassType::findProperty(const QString &name) const
{
  QString key = name.toLower();
  for (const ClassType *c = this; c; c = c->parent_)
    if (auto *p = c->properties_.value(key))
      return p;
  return nullptr;
}

const HostProperty *ClassType::defaultProperty() const
{
  for (const ClassType *c = this; c; c = c->parent_)
    if (c->default_)
      return c->default_;
  return nullptr;
}

const std::function<void(void *)> &ClassType::destroyFn() const
{
  for (const ClassType *c = this; c; c = c->parent_)
    if (c->destroy_)
      return c->destroy_;
  // The loop has already checked this class, so this returns an empty function when no class in
  // the chain has a destructor.
  return destroy_;
}

// Lists own members only; inherited ones are left out.
QList<const HostMethod *> ClassType::methods() const
{
  QList<const HostMethod *> out;
  for (auto &m : methodList_)
    out.append(m.get());
  return out;
}

QList<const HostProperty *> ClassType::properties() const
{
  QList<const HostProperty *> out;
  for (auto &p : propertyList_)
    out.append(p.get());
  return out;
}

// Zero value of a field given by a built-in type name; other types start empty until
// the compiler resolves them.
static Value zeroFor(const QString &typeName)
{
  // Lower-cased first, so "Integer" and "INTEGER" match alike.
  const QString t = typeName.toLower();
  static const QStringList ints = {"integer", "longint", "cardinal", "longword", "byte", "word", "smallint",
                                   "shortint", "int64", "uint64", "tcolor", "nativeint"};
  if (ints.contains(t))
    return Value(0);
  if (t == "double" || t == "single" || t == "extended" || t == "real")
    return Value(0.0);
  if (t == "tdatetime" || t == "tdate" || t == "ttime")
    return Value::dateTime(0);
  if (t == "currency")
    return Value::currency(0);
  if (t == "boolean")
    return Value(false);
  if (t == "char" || t == "widechar" || t == "ansichar")
    return Value(QChar(0));
  if (t == "string" || t == "unicodestring" || t == "widestring" || t == "shortstring")
    return Value(QString());
  if (t == "ansistring")
    return Value::ansi({});
  // Class, record, alias and unknown names get a default-constructed Value.
  return Value();
}

RecordType &RecordType::field(const QString &name, const QString &typeName)
{
  // The type is resolved later by the compiler; zero is appended in step so that zero[i] belongs
  // to fields_[i].
  fields_.append(Field{name, typeName, nullptr});
  zero.append(zeroFor(typeName));
  return *this;
}

int RecordType::indexOf(const QString &name) const
{
  // Linear search ignoring letter case; with duplicate names the first field wins.
  for (int i = 0; i < fields_.size(); ++i)
    if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

} // namespace scr
