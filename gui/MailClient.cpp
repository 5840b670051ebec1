/*
 * Builds a new mail from a TMailDraft and hands it to a desktop mail program, passing the subject,
 * body, optional attachment and recipient as separate arguments. Only when that program cannot be
 * started at all does it fall back to opening a mailto: URL through the desktop's URL handler.
 */
#include "MailClient.h"

#include <QDesktopServices>
#include <QUrl>
#include <QUrlQuery>

namespace {

bool openMailtoLink(const TMailDraft &Draft, QString &ErrorText)
{
    QString Body = Draft.Body;
    // A mailto: link has no attachment field, so only the file's path reaches the recipient, in a
    // line after the body.
    if (!Draft.Attachment.isEmpty())
        Body += QStringLiteral("\r\nBug report file: ") + Draft.Attachment + QStringLiteral("\r\n");
    QUrl Url;
    Url.setScheme(QStringLiteral("mailto"));
    Url.setPath(Draft.To);
    QUrlQuery Query;
    Query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(Draft.Subject)));
    Query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(Body)));
    Url.setQuery(Query);
    if (QDesktopServices::openUrl(Url))
        return true;
    ErrorText = QStringLiteral("No mail program could be started.");
    return false;
}

} // namespace

bool ComposeMail(const TMailDraft &Draft, QString &ErrorText, const QString &Program,
                 const TDesktopToolFailure &OnLateFailure)
{
    QStringList Arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), Draft.Subject,
                          QStringLiteral("--body"), Draft.Body};
    if (!Draft.Attachment.isEmpty())
        Arguments << QStringLiteral("--attach") << Draft.Attachment;
    Arguments << Draft.To;

    switch (RunDesktopTool(Program, Arguments, ErrorText, OnLateFailure)) {
    case TDesktopToolResult::Done: return true;
    // Only NotStarted falls back to the link; Failed returns false here without this function
    // setting ErrorText.
    case TDesktopToolResult::NotStarted: return openMailtoLink(Draft, ErrorText);
    case TDesktopToolResult::Failed: break;
    }
    return false;
}
