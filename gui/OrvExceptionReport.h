#pragma once

#include "OrvExceptIntf.h"

#include <functional>

// A crash report held as plain values; SendBugReport composes the mail in the user's mail
// program (ComposeMail) with the saved report file attached, and hands why a mail program
// failed to Log in one line (to the warning output when Log is empty).
class TOrvExceptionReport : public IOrvException
{
public:
    using TLog = std::function<void(const QString &ALine)>;

    TOrvExceptionReport(const QString &ExceptClass, const QString &ExceptMessage,
                        const QString &BugReport, const QString &BugReportFile, TLog Log = {});

    QString ExceptMessage() const override { return FExceptMessage; }
    QString ExceptClass() const override { return FExceptClass; }
    QString BugReport() const override { return FBugReport; }
    QString BugReportFile() const override { return FBugReportFile; }
    bool SendBugReport(const TBugReportMail &Mail, const std::function<void()> &OnLateFailure) override;

private:
    QString FExceptClass;
    QString FExceptMessage;
    QString FBugReport;
    QString FBugReportFile;
    TLog FLog;
};
