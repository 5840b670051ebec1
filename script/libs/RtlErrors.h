#pragma once

#include "script/Errors.h"

namespace rtl {

// The run-time routines fail with script exceptions of Delphi's classes, so scripts can
// catch them by class (on E: EConvertError do).
[[noreturn]] inline void raiseConvertError(const QString &Message)
{
  throw scr::ScriptException(Message, QStringLiteral("EConvertError"));
}

} // namespace rtl
