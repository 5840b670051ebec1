#include "MailClient.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// How long to wait for the mail program's verdict; a program still running by then holds
// the open mail and counts as started.
const int VerdictWaitMs = 5000;

bool openMailtoLink(const TMailDraft &Draft, QString &ErrorText)
{
    QString Body = Draft.Body;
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

bool ComposeMail(const TMailDraft &Draft, QString &ErrorText, const QString &Program)
{
    QStringList Arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), Draft.Subject,
                          QStringLiteral("--body"), Draft.Body};
    if (!Draft.Attachment.isEmpty())
        Arguments << QStringLiteral("--attach") << Draft.Attachment;
    Arguments << Draft.To;

    // Owned by the application, so that a mail program still running outlives this call.
    auto *Process = new QProcess(QCoreApplication::instance());
    QObject::connect(Process, &QProcess::finished, Process, &QObject::deleteLater);
    Process->start(Program, Arguments);
    if (!Process->waitForStarted()) {
        Process->deleteLater();
        return openMailtoLink(Draft, ErrorText);
    }

    QEventLoop Loop;
    QTimer::singleShot(VerdictWaitMs, &Loop, &QEventLoop::quit);
    QObject::connect(Process, &QProcess::finished, &Loop, &QEventLoop::quit);
    Loop.exec();

    if (Process->state() != QProcess::NotRunning)
        return true;
    if (Process->exitStatus() == QProcess::NormalExit && Process->exitCode() == 0)
        return true;
    ErrorText = QStringLiteral("The mail program failed (exit code %1): %2")
                    .arg(Process->exitCode())
                    .arg(QString::fromLocal8Bit(Process->readAllStandardError()).trimmed());
    return false;
}
