#pragma once

#include "script/CallContext.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace scr {

struct Type;

// Type names given with registrations ("Integer", "string", "Boolean", "Double",
// "TDateTime", "AnsiString", "Char", "Variant", "TStringDynArray", "TBytes", a class or
// record name, "" for none) are resolved when a script compiles; an unknown name acts as
// Variant.

struct HostMethod {
  QString name;
  int argCount = 0;
  int optionalTrailing = 0;     // the last k arguments may be left out
  QString resultType;           // "" for a procedure
  HostFn fn;
  QList<int> byRef;             // 0-based positions written back with CallContext::setArg
  QString declText;             // parameter text for the editor ("S: string; Len: Integer")
  bool isClassMethod = false;   // callable on the class name: TVTDataFlow.EmptyScript
  bool isConstructor = false;   // class method whose result is a new object of the class
  // The result has the first argument's Integer type (Abs, Sqr, Succ, Pred): an Integer
  // argument gives an Integer, wrapping as the operators do
  bool resultOfArgType = false;
  const ClassType *owner = nullptr;
};

struct HostProperty {
  QString name;
  QString type;
  HostFn getter;                // sets the value with ctx.setResult
  HostFn setter;                // null: read-only (assignment is a compile error)
  int indexCount = 0;           // indexed property: SL.Values['k'], SL.Strings[i]
  bool isDefault = false;       // SL[i] reaches it
  const ClassType *owner = nullptr;
};

// A host class as scripts see it. Members are found by name, letter case ignored,
// searching the ancestors too; defining a member again replaces it.
class ClassType {
public:
  ClassType(QString name, const ClassType *parent) : name_(std::move(name)), parent_(parent) {}

  const QString &name() const { return name_; }
  const ClassType *parent() const { return parent_; }
  bool inheritsFrom(const ClassType *other) const;

  ClassType &property(const QString &name, const QString &type, HostFn getter, HostFn setter = {});
  ClassType &indexedProperty(const QString &name, const QString &type, int indexCount, HostFn getter,
                             HostFn setter = {}, bool isDefault = false);
  ClassType &method(const QString &name, int argCount, const QString &resultType, HostFn fn,
                    int optionalTrailing = 0, QList<int> byRef = {}, const QString &declText = {});
  ClassType &classMethod(const QString &name, int argCount, const QString &resultType, HostFn fn,
                         int optionalTrailing = 0, const QString &declText = {});
  // fn creates the object and hands it back with ctx.setResult(ctx.newObject(&cls, ptr)).
  ClassType &constructor(const QString &name, int argCount, HostFn fn, int optionalTrailing = 0,
                         const QString &declText = {});
  // How Free destroys a script-owned object of this class (inherited by subclasses).
  ClassType &destructor(std::function<void(void *)> fn);
  // The host shares every object of this class and keeps it alive: Free on one, which scripts
  // written for owning them call, does nothing (inherited by subclasses).
  ClassType &sharedByHost();
  bool isSharedByHost() const;

  const HostMethod *findMethod(const QString &name) const;
  const HostProperty *findProperty(const QString &name) const;
  const HostProperty *defaultProperty() const;
  const std::function<void(void *)> &destroyFn() const;
  QList<const HostMethod *> methods() const;       // own members, in definition order
  QList<const HostProperty *> properties() const;

private:
  QString name_;
  const ClassType *parent_;
  std::vector<std::unique_ptr<HostMethod>> methodList_;
  std::vector<std::unique_ptr<HostProperty>> propertyList_;
  QHash<QString, HostMethod *> methods_;
  QHash<QString, HostProperty *> properties_;
  HostProperty *default_ = nullptr;
  std::function<void(void *)> destroy_;
  bool sharedByHost_ = false;
};

// A record type (value semantics: assignment copies). Host records and records declared
// by scripts alike.
class RecordType {
public:
  struct Field {
    QString name;
    QString typeName;
    const Type *type = nullptr;  // resolved by the compiler
  };
  explicit RecordType(QString name) : name_(std::move(name)) {}
  const QString &name() const { return name_; }
  RecordType &field(const QString &name, const QString &typeName);
  int indexOf(const QString &name) const;   // -1 when unknown
  const QVector<Field> &fields() const { return fields_; }
  QVector<Field> &fields() { return fields_; }
  // Zero value of every field (filled when the record's field types are resolved).
  QVector<Value> zero;
private:
  QString name_;
  QVector<Field> fields_;
};

} // namespace scr
