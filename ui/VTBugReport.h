#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>

// The bug report of an exception that reached the crash handler: what the exception dialog's
// "Details..." shows and what "Send Report" attaches.
struct TVTBugReport
{
    QString ExceptClass;
    QString ExceptMessage;
    QDateTime Time;
    QString Version;
    // The newest log lines first.
    QStringList RecentLog;
    // The call stack of the handler, innermost first; empty when the platform gives none.
    QStringList StackTrace;

    // The exception's type name and message; the rest stays empty.
    static TVTBugReport FromException(const std::exception_ptr &E);
    QString Text() const;
    // Saves Text() as a new file in ADirectory (created when missing) and returns its full
    // name; empty when it could not be written.
    QString SaveToFolder(const QString &ADirectory) const;
};

// The calling thread's stack as symbol lines, innermost first, without this routine's frame.
QStringList CurrentStackTrace();
