#pragma once

#include "script/HostTypes.h"
#include "script/Scripter.h"
#include "script/Types.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

namespace scr {

// What the host made known to a scripter: classes, records, type names, routines,
// global properties, constants and named objects. Later definitions of a name win.
struct Scripter::Env {
  struct GlobalProp {
    QString name;
    QString type;
    HostFn getter;
    HostFn setter;
  };
  struct Symbol {
    enum K { Routine, Property, Constant, Object } kind;
    HostMethod *routine = nullptr;
    GlobalProp *prop = nullptr;
    Value value;                   // constant or object handle
    const ClassType *cls = nullptr;
  };

  TypeStore types;
  QHash<QString, const Type *> typeNames;    // lower-case -> class, record, alias, enum types
  QHash<QString, QString> pendingAliases;    // alias -> target name, resolved on use
  std::vector<std::unique_ptr<ClassType>> classes;
  QHash<QString, ClassType *> classByName;
  std::vector<std::unique_ptr<RecordType>> records;
  QHash<QString, RecordType *> recordByName;
  std::vector<std::unique_ptr<HostMethod>> routines;
  std::vector<std::unique_ptr<GlobalProp>> props;
  QHash<QString, Symbol> symbols;            // lower-case name -> host symbol
  ClassType *tobject = nullptr;
  ClassType *exception = nullptr;

  // The static type of a registration's type name; unknown names give Variant.
  const Type *resolve(const QString &name);
  const Type *classType(const ClassType *cls);
};

// Payload of script exception objects.
struct ExceptionData {
  QString message;
};

} // namespace scr
