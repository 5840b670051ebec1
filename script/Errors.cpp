/*
 * Composes the full messages for compile and runtime errors and keeps their UTF-8 copies, which
 * what() returns.
 */
#include "script/Errors.h"

namespace scr {

// Example: text "Undeclared identifier" at 3,7 gives "Undeclared identifier.\r\nSource position:
// 3,7".
CompileError::CompileError(QString t, int r, int c)
  : message(t + QStringLiteral(".\r\nSource position: %1,%2").arg(r).arg(c)), text(std::move(t)), row(r), col(c),
    utf8(message.toUtf8())
{
}

RuntimeError::RuntimeError(QString t, QString cls, QString u, int r, int c)
  : message(u.isEmpty() ? t : QStringLiteral("File library %1: %2").arg(u, t)), text(std::move(t)),
    className(std::move(cls)), unit(std::move(u)), row(r), col(c), utf8(message.toUtf8())
{
}

} // namespace scr
