#include "OrvExceptionReport.h"

#include "MailClient.h"

#include <QStringList>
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

bool TOrvExceptionReport::SendBugReport(const TBugReportMail &Mail)
{
    QString ErrorText;
    if (ComposeMail({Mail.MailAddr, Mail.MailSubject, Mail.MailBody, FBugReportFile}, ErrorText))
        return true;
    const QStringList Lines = (QStringLiteral("The bug report could not be mailed: ") + ErrorText)
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &Line : Lines) {
        if (FLog)
            FLog(Line.trimmed());
        else
            qWarning("%s", qUtf8Printable(Line));
    }
    return false;
}
