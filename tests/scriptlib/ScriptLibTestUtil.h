#pragma once

#include "scriptlib/ap_OrvLib.h"
#include "scriptlib/ap_OrvWin.h"

#include "script/Errors.h"
#include "script/HostTypes.h"
#include "script/Scripter.h"
#include "script/libs/RtlLibraries.h"
#include "support/QtPrinters.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace ScriptLibTest {

// A value as the tables write it: the kind, then the value ("s:'ab'", "i:7", "d:1.5",
// "b:True", "a:#65#66" for 8-bit text, "[i:1, i:2]" for arrays, "{i:1, i:2}" for records).
inline QString show(const scr::Value &V)
{
    using scr::Kind;
    switch (V.kind()) {
    case Kind::Empty: return QStringLiteral("empty");
    case Kind::Null: return QStringLiteral("null");
    case Kind::Integer: return QStringLiteral("i:%1").arg(V.asInt());
    case Kind::Double:
        return std::isnan(V.asDouble()) ? QStringLiteral("d:NaN") : QStringLiteral("d:%1").arg(V.asDouble(), 0, 'g', 15);
    case Kind::Currency: return QStringLiteral("c:%1").arg(V.asDouble());
    case Kind::DateTime: return QStringLiteral("dt:%1").arg(V.asDouble(), 0, 'g', 15);
    case Kind::Boolean: return V.asBool() ? QStringLiteral("b:True") : QStringLiteral("b:False");
    case Kind::Char: return QStringLiteral("c:'%1'").arg(V.toString());
    case Kind::String: return QStringLiteral("s:'%1'").arg(V.asString());
    case Kind::AnsiString: {
        QString Out = QStringLiteral("a:");
        for (char B : V.asAnsi())
            Out += QStringLiteral("#%1").arg(int(uchar(B)));
        return Out;
    }
    case Kind::Object: return V.isNil() ? QStringLiteral("nil") : QStringLiteral("o:%1").arg(V.typeName());
    case Kind::Array: {
        QStringList Items;
        for (const scr::Value &E : V.toArray())
            Items << show(E);
        return QLatin1Char('[') + Items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Kind::Record: {
        QStringList Items;
        for (const scr::Value &E : V.asRecord()->fields)
            Items << show(E);
        return QLatin1Char('{') + Items.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Kind::Set: {
        QStringList Members;
        for (int E = 0; E < 256; ++E)
            if (V.asSet().has(E))
                Members << QString::number(E);
        return QStringLiteral("set:[") + Members.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Kind::Ref: return show(*V.asRef());
    }
    return {};
}

// A scripter with the engine's own libraries and "OrvLib" and "OrvWin" loaded, as task scripts
// see them.
class ScriptFixture
{
public:
    explicit ScriptFixture(const QStringList &Libraries = {"System", "Classes", "SysUtils", "OrvLib", "OrvWin"})
    {
        rtl::registerRuntimeLibraries();
        RegisterOrvLibLibrary();
        RegisterOrvWinLibrary();
        for (const QString &Name : Libraries)
            S.loadLibrary(Name);
    }

    // Runs Body inside "function Test: Variant; var <Vars> begin <Body> end;" and shows its
    // result, or "error: <text>" for a run-time error.
    QString run(const QString &Body, const QString &Vars = {})
    {
        S.setSourceText(QStringLiteral("function Test: Variant;\n") +
                        (Vars.isEmpty() ? QString() : QStringLiteral("var ") + Vars + QLatin1Char('\n')) +
                        QStringLiteral("begin\n") + Body + QStringLiteral("\nend;\n"));
        try {
            return show(S.executeMethod(QStringLiteral("Test")));
        } catch (const scr::RuntimeError &E) {
            return QStringLiteral("error: ") + E.text;
        } catch (const scr::CompileError &E) {
            return QStringLiteral("compile error: ") + E.text;
        }
    }

    // The value of one expression.
    QString eval(const QString &Expr) { return run(QStringLiteral("Result := ") + Expr + QLatin1Char(';')); }

    scr::Scripter S;
};

} // namespace ScriptLibTest
