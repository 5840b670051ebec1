/*
 * Helpers shared by the library bindings. They convert open-array elements into Format arguments
 * and read text, file-name and format-settings arguments. They also map the program's exceptions
 * to script exceptions of the same class name, with guarded wrapping a host function in that
 * mapping.
 */
#include "script/libs/LibrarySupport.h"

#include "script/libs/RtlLibraries.h"
#include "script/libs/ScriptFormatSettings.h"

#include "base/AnsiCodec.h"
#include "base/Exceptions.h"

namespace rtl {

QList<TFormatArg> toFormatArgs(const scr::Value &Args)
{
  QList<TFormatArg> List;
  // Empty and Null become empty arguments, and Currency and DateTime pass as doubles. Every other
  // kind not named here passes as its text.
  for (const scr::Value &V : Args.toArray()) {
    switch (V.kind()) {
    case scr::Kind::Empty:
    case scr::Kind::Null: List << TFormatArg(); break;
    case scr::Kind::Integer: List << TFormatArg(V.asInt()); break;
    case scr::Kind::Double:
    case scr::Kind::Currency:
    case scr::Kind::DateTime: List << TFormatArg(V.asDouble()); break;
    case scr::Kind::Boolean: List << TFormatArg(V.asBool()); break;
    default: List << TFormatArg(V.toString()); break;
    }
  }
  return List;
}

QString textArg(const scr::CallContext &C, int I)
{
  const scr::Value &V = C.arg(I);
  return V.kind() == scr::Kind::AnsiString ? AnsiCodec::decode(V.asAnsi()) : V.toString();
}

QString fileArg(const scr::CallContext &C, int I)
{
  // Backslashes become forward slashes, so both separators work in scripts.
  return C.string(I).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

scr::Value sameTextKind(const scr::Value &Like, const QString &Text)
{
  return Like.kind() == scr::Kind::AnsiString ? scr::Value::ansi(AnsiCodec::encode(Text)) : scr::Value(Text);
}

TFormatSettings settingsArg(const scr::CallContext &C, int I)
{
  TFormatSettings Settings = DefaultFormatSettings();
  // A missing argument keeps the defaults. A present argument that is not a TFormatSettings record
  // raises EInvalidCast.
  if (I < C.inputArgCount() && !formatSettingsFromValue(C.arg(I), Settings))
    throw scr::ScriptException(QStringLiteral("Argument %1 must be a TFormatSettings record").arg(I),
                               QStringLiteral("EInvalidCast"));
  return Settings;
}

void translateExceptions(const std::function<void()> &Body)
{
  // Exceptions of any other type pass through unchanged.
  try {
    Body();
  } catch (const EStringListError &E) {
    throw scr::ScriptException(E.Message(), QStringLiteral("EStringListError"));
  } catch (const EFOpenError &E) {
    throw scr::ScriptException(E.Message(), QStringLiteral("EFOpenError"));
  } catch (const EFCreateError &E) {
    throw scr::ScriptException(E.Message(), QStringLiteral("EFCreateError"));
  } catch (const EIniFileException &E) {
    throw scr::ScriptException(E.Message(), QStringLiteral("EIniFileException"));
  } catch (const EInOutError &E) {
    throw scr::ScriptException(E.Message(), QStringLiteral("EInOutError"));
  } catch (const EOSError &E) {
    throw scr::ScriptException(E.Message(), QStringLiteral("EOSError"));
  } catch (const EVariantOverflowError &E) {
    throw scr::ScriptException(E.Message(), QStringLiteral("EVariantOverflowError"));
  }
}

scr::HostFn guarded(scr::HostFn Fn)
{
  // Fn moves into the closure, and each call runs it inside translateExceptions.
  return [Fn = std::move(Fn)](scr::CallContext &C) { translateExceptions([&] { Fn(C); }); };
}

} // namespace rtl
