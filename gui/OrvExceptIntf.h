#pragma once

#include <QString>

#include <functional>

// The mail that carries a bug report to the support address.
struct TBugReportMail
{
    QString MailAddr;
    QString MailSubject;
    QString MailBody;
};

// What the exception dialog reads of a crash report and what it asks of it. The crash
// handler hands one to ShowExceptionDlg; it stays valid while the dialog holds it.
class IOrvException
{
public:
    virtual ~IOrvException() = default;

    virtual QString ExceptMessage() const = 0;
    // The exception's type name.
    virtual QString ExceptClass() const = 0;
    // The full report text, as the details view shows it.
    virtual QString BugReport() const = 0;
    // The file the report was saved to; empty when it was not saved.
    virtual QString BugReportFile() const = 0;
    // Hands Mail, with the saved report attached, to the user's mail program. False when no
    // mail program could be started or it reported a failure; why goes to the log. A mail
    // program that fails only later, after this call returned true, is logged the same way and
    // then OnLateFailure runs.
    virtual bool SendBugReport(const TBugReportMail &Mail, const std::function<void()> &OnLateFailure) = 0;
};
