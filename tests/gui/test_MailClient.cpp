/*
 * Checks the three ways ComposeMail delivers a draft. A mail program that exits with 0 gets the
 * draft as separate arguments. One that exits with another code makes ComposeMail fail, with the
 * code and the program's output in Error. When no program exists at the given path, ComposeMail
 * opens a mailto URL instead, which the test catches through QDesktopServices.
 */
#include "gui/MailClient.h"
#include "support/StandInProgram.h"
#include "support/UrlCatcher.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The fields are recipient, subject, body and attachment. The body holds shell syntax and the path
// holds a space, so passing through a shell would visibly change them.
const TMailDraft Draft{"support@example.org", "MorvoVantrel: bug report", "Body; $(touch x)",
                       "/var/reports/bug report.txt"};

TEST(ComposeMail, HandsTheDraftToTheMailProgramAsArguments)
{
    // Built with exit code 0; Arguments() returns what ComposeMail passed to it.
    const TStandInProgram Mailer("mailer", 0);
    QString Error;
    EXPECT_TRUE(ComposeMail(Draft, Error, Mailer.Path()));
    // Each value is a separate argument, after its option, with the recipient last.
    EXPECT_EQ(Mailer.Arguments(), QStringList({"--utf8", "--subject", Draft.Subject, "--body", Draft.Body,
                                               "--attach", Draft.Attachment, Draft.To}));
    // No file x was created, so "$(touch x)" in the body was never run.
    EXPECT_FALSE(QFile::exists("x"));
}

TEST(ComposeMail, FailingMailProgramIsAFailure)
{
    const TStandInProgram Mailer("mailer", 3, "mailer: cannot open a mail");
    QString Error;
    EXPECT_FALSE(ComposeMail(Draft, Error, Mailer.Path()));
    EXPECT_TRUE(Error.contains("exit code 3")) << Error.toStdString();
    EXPECT_TRUE(Error.contains("cannot open a mail")) << Error.toStdString();
}

TEST(ComposeMail, WithoutTheMailProgramAMailtoLinkCarriesTheDraft)
{
    // The path inside a fresh temporary directory names no existing program, which forces the
    // mailto route.
    QTemporaryDir Dir;
    TUrlCatcher Catcher;
    // Catcher's "open" slot receives the URL instead of a real mail client. It is unregistered
    // before any ASSERT can return early.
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
    // The attachment path goes into the body text after the draft's body.
    EXPECT_TRUE(Body.startsWith(Draft.Body));
    EXPECT_TRUE(Body.contains(Draft.Attachment));
}

} // namespace
