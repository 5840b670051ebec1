#pragma once

#include <QString>
#include <QStringList>

// Runs one of the desktop's helper programs (xdg-email, xdg-open) with Arguments, never through
// a shell, and waits a few seconds for its verdict. A program still running by then holds what
// it opened and counts as done; it keeps running after this call. Unless done, Account says
// why, with the exit code and what the program wrote, in lines for a log.
enum class TDesktopToolResult { Done, NotStarted, Failed };

TDesktopToolResult RunDesktopTool(const QString &Program, const QStringList &Arguments, QString &Account);
