/*
 * Turns an exception that reached the program's top into a saved bug report and a dialog.
 * MainExceptHandler drops null pointers and the silent abort, then flushes the log. It builds the
 * report with buildReport, which saves it when a log folder source is set, and hands it to
 * showReport, normally by a queued call on the application object. All settings and the Showing
 * flag live in one function-local static THandlerState, shared by the handler and the setters.
 * Showing stays true from when the report is built until showReport has run.
 */
#include "ui/VTExceptHandler.h"

#include "engine/VTExceptionHook.h"
#include "gui/OrvException.h"
#include "gui/OrvExceptionReport.h"
#include "script/Errors.h"
#include "ui/VTBugReport.h"

#include "MorvoVersion.h"

#include <QCoreApplication>
#include <QDateTime>

#include <QtGlobal>

namespace VTExceptHandler {

namespace {

// The report keeps at most this many log lines; with the newest first, mid(0, 50) keeps the 50
// newest.
constexpr int RecentLogLines = 50;

// AtOnce, set by ShowDialogsAtOnce, skips the queue; Suppressed only ever grows.
struct THandlerState
{
    TReportSource Source;
    QString SupportAddress = DefaultSupportAddress;
    TShowDialog ShowDialog;
    bool Showing = false;
    bool AtOnce = false;
    int Suppressed = 0;
};

// Created on the first call, so the handler and every setter share one instance whatever order
// they run in.
THandlerState &state()
{
    static THandlerState State;
    return State;
}

// Rethrows the stored exception only to test its type; any other type is caught here and gives
// false, so nothing leaves the function.
bool isSilentAbort(const std::exception_ptr &E)
{
    try {
        std::rethrow_exception(E);
    } catch (const scr::SilentAbort &) {
        return true;
    } catch (...) {
        return false;
    }
}

// FileName is what SaveToFolder returns, or empty when no log folder source is set.
std::shared_ptr<IOrvException> buildReport(const std::exception_ptr &E)
{
    TVTBugReport Report = TVTBugReport::FromException(E);
    Report.Time = QDateTime::currentDateTime();
    Report.Version = QStringLiteral(MORVO_VERSION_TEXT);
    if (state().Source.RecentLog)
        Report.RecentLog = state().Source.RecentLog().mid(0, RecentLogLines);
    Report.StackTrace = CurrentStackTrace();
    const QString FileName =
        state().Source.LogDirectory ? Report.SaveToFolder(state().Source.LogDirectory()) : QString();
    // The log is looked up when the mail fails: the window that gave it may be gone by then.
    auto Log = [](const QString &ALine) {
        // Falls back to the warning log when no LogLine source is set.
        if (state().Source.LogLine)
            state().Source.LogLine(ALine);
        else
            qWarning("%s", qUtf8Printable(ALine));
    };
    // The dialog gets the class, the message, the full report text, the saved file's name and the
    // logger for a failed mail.
    return std::make_shared<TOrvExceptionReport>(Report.ExceptClass, Report.ExceptMessage, Report.Text(),
                                                 FileName, Log);
}

// Runs the replacement from SetShowDialog when there is one, else the standard dialog. An
// exception from either is logged, not passed on, since this function is noexcept. Showing is
// cleared in every case, so the next exception can open a dialog again.
void showReport(const std::shared_ptr<IOrvException> &Report) noexcept
{
    THandlerState &State = state();
    try {
        if (State.ShowDialog)
            State.ShowDialog(Report, State.SupportAddress);
        else
            ShowExceptionDlg(Report, State.SupportAddress);
    } catch (...) {
        qWarning("The exception dialog failed on: %s", qUtf8Printable(Report->ExceptMessage()));
    }
    State.Showing = false;
}

} // namespace

void MainExceptHandler(const std::exception_ptr &E) noexcept
{
    // A null pointer has nothing to report.
    if (!E || isSilentAbort(E))
        return;
    THandlerState &State = state();
    if (State.Showing) {
        ++State.Suppressed;
        qWarning("Exception while the exception dialog is open: %s",
                 qUtf8Printable(VTExceptionHook::ExceptionMessage(E)));
        return;
    }
    try {
        // The lines logged so far reach the daily file before anything else can go wrong.
        if (State.Source.FlushLog)
            State.Source.FlushLog();
        std::shared_ptr<IOrvException> Report = buildReport(E);
        // Set only after the report is built; if anything before or after throws, the catch below
        // clears it again.
        State.Showing = true;
        // The dialog's event loop must not run inside the notification that raised: a socket
        // closed meanwhile would be deleted under its own signal. So it opens once the event
        // loop is back at its top.
        QObject *Context = QCoreApplication::instance();
        // Runs the dialog right here when ShowDialogsAtOnce was called, when there is no
        // application object, or when invokeMethod cannot queue the call.
        if (State.AtOnce || !Context
            || !QMetaObject::invokeMethod(Context, [Report] { showReport(Report); }, Qt::QueuedConnection))
            showReport(Report);
    } catch (...) {
        // Leaves the handler ready for the next exception after flushing, building or showing
        // failed.
        State.Showing = false;
        qWarning("The exception dialog failed on: %s", qUtf8Printable(VTExceptionHook::ExceptionMessage(E)));
    }
}

void RegisterExceptHandler()
{
    VTExceptionHook::SetHandler([](const std::exception_ptr &E) { MainExceptHandler(E); });
}

void ShowDialogsAtOnce()
{
    state().AtOnce = true;
}

void SetReportSource(TReportSource ASource)
{
    state().Source = std::move(ASource);
}

QString SupportAddress()
{
    return state().SupportAddress;
}

void SetSupportAddress(const QString &AAddress)
{
    state().SupportAddress = AAddress;
}

void SetShowDialog(TShowDialog AShowDialog)
{
    state().ShowDialog = std::move(AShowDialog);
}

int SuppressedCount()
{
    return state().Suppressed;
}

} // namespace VTExceptHandler
