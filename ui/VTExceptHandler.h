#pragma once

#include "gui/OrvExceptIntf.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

// The program's crash handler. Every exception that no code of the program catches ends here:
// from the application's event delivery (TVTApplication::notify), from the engine's guarded
// entry points (VTExceptionHook) and from the main window's own guards. It saves a bug report
// in the log folder at once and shows the exception dialog by a queued call, after the
// notification that raised has unwound; the operation that raised the exception is abandoned
// and the program goes on with its event loop.
//
// The script engine's silent abort is never shown. While the dialog is pending or open, further
// exceptions (a timer or a paint that keeps throwing) are counted and written to the warning
// log instead of opening one dialog over the other.
namespace VTExceptHandler {

// What the report takes from the running program; each part may be empty.
struct TReportSource
{
    std::function<QString()> LogDirectory;
    // The newest lines first.
    std::function<QStringList()> RecentLog;
    // Writes the log lines still buffered, before the dialog shows.
    std::function<void()> FlushLog;
    // Adds one line to the log: what a mail program said when it could not take the report.
    std::function<void(const QString &ALine)> LogLine;
};

using TShowDialog = std::function<void(std::shared_ptr<IOrvException> ExceptIntf, const QString &SupportAddress)>;

// Never throws.
void MainExceptHandler(const std::exception_ptr &E) noexcept;
// Makes MainExceptHandler the handler of the engine's entry points.
void RegisterExceptHandler();

// Once the event loop has ended nothing would run a queued dialog (an error while the main
// window writes its settings at exit): from then on the dialog opens at once.
void ShowDialogsAtOnce();

void SetReportSource(TReportSource ASource);
// The address "Send Report" mails to; DefaultSupportAddress until set.
QString SupportAddress();
void SetSupportAddress(const QString &AAddress);
// Replaces the exception dialog (an empty function restores ShowExceptionDlg).
void SetShowDialog(TShowDialog AShowDialog);
// The exceptions dropped because a dialog was open, since the program started.
int SuppressedCount();

} // namespace VTExceptHandler
