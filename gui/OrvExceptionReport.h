#pragma once

#include "OrvExceptIntf.h"

// A crash report held as plain values; SendBugReport composes the mail in the user's mail
// program (ComposeMail) with the saved report file attached.
class TOrvExceptionReport : public IOrvException
{
public:
    TOrvExceptionReport(const QString &ExceptClass, const QString &ExceptMessage,
                        const QString &BugReport, const QString &BugReportFile);

    QString ExceptMessage() const override { return FExceptMessage; }
    QString ExceptClass() const override { return FExceptClass; }
    QString BugReport() const override { return FBugReport; }
    QString BugReportFile() const override { return FBugReportFile; }
    bool SendBugReport(const TBugReportMail &Mail, QString &ErrorText) override;

private:
    QString FExceptClass;
    QString FExceptMessage;
    QString FBugReport;
    QString FBugReportFile;
};
