/*
 * Helpers for the OrvLib and OrvWin wrappers that read arguments and shape their results. classArg
 * finds the script class, checks that the argument's object inherits from it and otherwise raises
 * argumentError's EInvalidCast message; stringListArg and streamArg cast what it returns.
 * writeBack and bytesLike shape outgoing values after the variable that was passed in, so a
 * by-reference argument keeps its kind.
 */
#include "scriptlib/ScriptLibSupport.h"

#include "base/StringList.h"

#include "script/Convert.h"
#include "script/HostTypes.h"
#include "script/Scripter.h"
#include "script/libs/LibrarySupport.h"

#include <QIODevice>

using scr::Kind;
using scr::Value;

namespace ScriptLib {

namespace {

scr::Conv convFor(Kind K)
{
    // Picks the conversion writeBack applies; a kind not listed passes through unconverted.
    switch (K) {
    case Kind::Integer: return scr::Conv::I64;
    case Kind::Double: return scr::Conv::Double;
    case Kind::Currency: return scr::Conv::Currency;
    case Kind::DateTime: return scr::Conv::DateTime;
    case Kind::Boolean: return scr::Conv::Bool;
    case Kind::Char: return scr::Conv::Char;
    case Kind::String: return scr::Conv::String;
    case Kind::AnsiString: return scr::Conv::Ansi;
    default: return scr::Conv::None;   // Variant, arrays, records: taken as given
    }
}

} // namespace

void argumentError(int Index, const QString &Declared, const Value &Found)
{
    // Empty and Null are reported as nil, for example "Argument 0 must be a TStream, not nil".
    const QString What = Found.isEmptyOrNull() ? QStringLiteral("nil") : Found.typeName();
    throw scr::ScriptException(QStringLiteral("Argument %1 must be a %2, not %3").arg(Index).arg(Declared, What),
                               QStringLiteral("EInvalidCast"));
}

scr::HostFn wrap(scr::HostFn Fn)
{
    return rtl::guarded(std::move(Fn));
}

void *classArg(const scr::CallContext &C, int Index, const QString &ClassName, const QString &Declared)
{
    const Value &V = C.arg(Index);
    const scr::ClassType *Class = C.scripter().findClass(ClassName);
    const scr::ClassType *Actual = V.objectClass();
    // A script class that is not defined also fails as an argument error, in the same way as a
    // wrong object.
    if (!Class || !Actual || !Actual->inheritsFrom(Class))
        argumentError(Index, Declared, V);
    return C.object<void>(Index, Class);   // refuses a freed object
}

TStringList &stringListArg(const scr::CallContext &C, int Index)
{
    // Every TStrings object of the scripts is a TStringList.
    return *static_cast<TStringList *>(
        classArg(C, Index, QStringLiteral("TStrings"), QStringLiteral("TStringList")));
}

QIODevice *streamArg(const scr::CallContext &C, int Index)
{
    return static_cast<QIODevice *>(classArg(C, Index, QStringLiteral("TStream"), QStringLiteral("TStream")));
}

Value objectArg(const scr::CallContext &C, int Index)
{
    const Value &V = C.arg(Index);
    if (V.isEmptyOrNull() || V.isNil())
        return Value::nil();
    if (!V.isObject())
        argumentError(Index, QStringLiteral("TObject"), V);
    V.objectPtr();   // refuses a freed object
    return V;
}

void writeBack(scr::CallContext &C, int Index, const Value &Value)
{
    // The kind of the variable's current value decides the conversion: an Integer variable gets
    // I64 even when Value holds a Double.
    C.setArg(Index, scr::convertValue(Value, convFor(C.arg(Index).kind())));
}

Value bytesLike(const Value &Like, const QByteArray &Bytes)
{
    // An AnsiString variable gets 8-bit text; anything that is not an array with data gets plain
    // bytes.
    if (Like.kind() == Kind::AnsiString)
        return Value::ansi(Bytes);
    if (Like.kind() != Kind::Array || !Like.asArray())
        return Value::fromBytes(Bytes);
    const scr::ArrayData &Shape = *Like.asArray();
    QVector<Value> Items;
    Items.reserve(Bytes.size());
    for (char B : Bytes)
        Items.append(Value(int(uchar(B))));
    // Each byte becomes an Integer from 0 to 255, and isStatic and low are copied from Like, so a
    // 1-based static array stays 1-based.
    return Value::array(std::move(Items), Shape.isStatic, Shape.low);
}

} // namespace ScriptLib
