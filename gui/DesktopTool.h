#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Runs one of the desktop's helper programs (xdg-email, xdg-open) with Arguments, never through
// a shell, and waits a few seconds for its verdict. A program still running by then holds what
// it opened and counts as done; it keeps running after this call, and should it still end with
// a failure, OnLateFailure gets the reason then. Unless done, Reason says why in one line for a
// log: the exit code and the program's last line of output, which names what failed (the lines
// before it tell of every helper the program tried).
enum class TDesktopToolResult { Done, NotStarted, Failed };

using TDesktopToolFailure = std::function<void(const QString &AReason)>;

TDesktopToolResult RunDesktopTool(const QString &Program, const QStringList &Arguments, QString &Reason,
                                  const TDesktopToolFailure &OnLateFailure = {});
