#include "gui/MailClient.h"
#include "support/UrlCatcher.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// A stand-in mail program: records its arguments one per line, then exits with ExitCode.
QString writeMailProgram(const QTemporaryDir &Dir, int ExitCode)
{
    const QString Path = Dir.filePath("mailer");
    QFile Script(Path);
    EXPECT_TRUE(Script.open(QIODevice::WriteOnly));
    Script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1\"\n"
                                "echo 'mailer: cannot open a mail' >&2\nexit %2\n")
                     .arg(Dir.filePath("args.txt"))
                     .arg(ExitCode)
                     .toUtf8());
    Script.close();
    Script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return Path;
}

QStringList recordedArguments(const QTemporaryDir &Dir)
{
    QFile Args(Dir.filePath("args.txt"));
    if (!Args.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(Args.readAll()).split('\n', Qt::SkipEmptyParts);
}

const TMailDraft Draft{"support@example.org", "MorvoVantrel: bug report", "Body; $(touch x)",
                       "/var/reports/bug report.txt"};

TEST(ComposeMail, HandsTheDraftToTheMailProgramAsArguments)
{
    QTemporaryDir Dir;
    QString Error;
    EXPECT_TRUE(ComposeMail(Draft, Error, writeMailProgram(Dir, 0)));
    EXPECT_EQ(recordedArguments(Dir),
              QStringList({"--utf8", "--subject", Draft.Subject, "--body", Draft.Body, "--attach",
                           Draft.Attachment, Draft.To}));
    EXPECT_FALSE(QFile::exists(Dir.filePath("x")));
}

TEST(ComposeMail, FailingMailProgramIsAFailure)
{
    QTemporaryDir Dir;
    QString Error;
    EXPECT_FALSE(ComposeMail(Draft, Error, writeMailProgram(Dir, 3)));
    EXPECT_TRUE(Error.contains("exit code 3")) << Error.toStdString();
    EXPECT_TRUE(Error.contains("cannot open a mail")) << Error.toStdString();
}

TEST(ComposeMail, WithoutTheMailProgramAMailtoLinkCarriesTheDraft)
{
    QTemporaryDir Dir;
    TUrlCatcher Catcher;
    QDesktopServices::setUrlHandler("mailto", &Catcher, "open");
    QString Error;
    const bool Sent = ComposeMail(Draft, Error, Dir.filePath("no-such-mailer"));
    QDesktopServices::unsetUrlHandler("mailto");
    EXPECT_TRUE(Sent) << Error.toStdString();
    ASSERT_EQ(Catcher.Urls.size(), 1);
    const QUrl &Url = Catcher.Urls.first();
    EXPECT_EQ(Url.scheme(), "mailto");
    EXPECT_EQ(Url.path(), Draft.To);
    const QUrlQuery Query(Url);
    EXPECT_EQ(Query.queryItemValue("subject", QUrl::FullyDecoded), Draft.Subject);
    const QString Body = Query.queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_TRUE(Body.startsWith(Draft.Body));
    EXPECT_TRUE(Body.contains(Draft.Attachment));
}

} // namespace
