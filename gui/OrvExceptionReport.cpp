/*
 * Implements IOrvException over fixed strings and sends the bug report through ComposeMail,
 * attaching the saved report file and reporting every failure as one log line.
 */
#include "OrvExceptionReport.h"

#include "MailClient.h"

#include <QtGlobal>

TOrvExceptionReport::TOrvExceptionReport(const QString &ExceptClass, const QString &ExceptMessage,
                                         const QString &BugReport, const QString &BugReportFile, TLog Log)
    : FExceptClass(ExceptClass)
    , FExceptMessage(ExceptMessage)
    , FBugReport(BugReport)
    , FBugReportFile(BugReportFile)
    , FLog(std::move(Log))
{
}

bool TOrvExceptionReport::SendBugReport(const TBugReportMail &Mail, const std::function<void()> &OnLateFailure)
{
    // A copy of the log: a late failure may come when this report is gone.
    const auto LogFailure = [Log = FLog](const QString &AReason) {
        const QString Line = QStringLiteral("The bug report could not be mailed: ") + AReason;
        // An empty Log sends the line to Qt's warning output; the "%s" format keeps any % in the
        // reason from being read as a format.
        if (Log)
            Log(Line);
        else
            qWarning("%s", qUtf8Printable(Line));
    };
    QString Reason;
    // The late-failure callback holds copies of LogFailure and OnLateFailure, so it needs nothing
    // of this object; it logs first, then tells the caller.
    if (ComposeMail({Mail.MailAddr, Mail.MailSubject, Mail.MailBody, FBugReportFile}, Reason,
                    QStringLiteral("xdg-email"), [LogFailure, OnLateFailure](const QString &ALateReason) {
                        LogFailure(ALateReason);
                        if (OnLateFailure)
                            OnLateFailure();
                    }))
        return true;
    LogFailure(Reason);
    return false;
}
