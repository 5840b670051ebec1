#include "OrvExceptionReport.h"

#include "MailClient.h"

TOrvExceptionReport::TOrvExceptionReport(const QString &ExceptClass, const QString &ExceptMessage,
                                         const QString &BugReport, const QString &BugReportFile)
    : FExceptClass(ExceptClass)
    , FExceptMessage(ExceptMessage)
    , FBugReport(BugReport)
    , FBugReportFile(BugReportFile)
{
}

bool TOrvExceptionReport::SendBugReport(const TBugReportMail &Mail, QString &ErrorText)
{
    return ComposeMail({Mail.MailAddr, Mail.MailSubject, Mail.MailBody, FBugReportFile}, ErrorText);
}
