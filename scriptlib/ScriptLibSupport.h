#pragma once

// Argument and result helpers shared by the script libraries "OrvLib" and "OrvWin".

#include "script/CallContext.h"

#include <QByteArray>
#include <QString>

class QIODevice;
class TStringList;

namespace ScriptLib {

// Fn with the program's own exceptions turned into script exceptions of the same class name.
scr::HostFn wrap(scr::HostFn Fn);

// Throws the script error for argument Index: "Argument <Index> must be a <Declared>, not <what
// Found is>".
[[noreturn]] void argumentError(int Index, const QString &Declared, const scr::Value &Found);

// The object of argument Index, of the script class ClassName (or a descendant). Nil, a freed
// object, a value that is no object and an object of another class are script errors that name
// the argument and Declared, the type the routine's declaration shows.
void *classArg(const scr::CallContext &C, int Index, const QString &ClassName, const QString &Declared);
// A TStringList or TStrings object.
TStringList &stringListArg(const scr::CallContext &C, int Index);
// A TStream object (every script stream is a QIODevice).
QIODevice *streamArg(const scr::CallContext &C, int Index);
// Any object or nil (an empty value reads as nil); other values are script errors.
scr::Value objectArg(const scr::CallContext &C, int Index);

// Writes Value back into the variable passed at Index, converted to the kind that variable
// holds, so a typed variable keeps its type (an AnsiString stays 8-bit text, whole).
void writeBack(scr::CallContext &C, int Index, const scr::Value &Value);
// Bytes in the form of Like: 8-bit text, or an array of the same shape (bounds, static or
// dynamic) whose elements are the bytes.
scr::Value bytesLike(const scr::Value &Like, const QByteArray &Bytes);

} // namespace ScriptLib
