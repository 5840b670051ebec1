#include "gui/OrvExceptionReport.h"
#include "support/QtPrinters.h"
#include "support/StandInProgram.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

namespace {

const TBugReportMail Mail{"support@example.org", "MorvoVantrel: bug report", "Dear Orv support team"};

// Without a mail program xdg-email tells of every browser it tried, some 45 lines, and ends with
// the line that says what failed: the log gets one line with the reason, not all of them.
TEST(OrvExceptionReport, AFailingMailProgramIsOneLineInTheLog)
{
    QStringList Said;
    for (int I = 0; I < 45; ++I)
        Said << QStringLiteral("/usr/bin/xdg-email: 786: browser%1: not found").arg(I);
    Said << QStringLiteral("xdg-email: no method available for opening 'mailto:support@example.org'") << QString();
    const TStandInProgram Mailer("xdg-email", 3, Said.join('\n'));
    QStringList Logged;
    TOrvExceptionReport Report("EAccessViolation", "Access violation", "report", "/var/reports/bug.txt",
                               [&](const QString &ALine) { Logged << ALine; });
    bool ToldLater = false;
    EXPECT_FALSE(Report.SendBugReport(Mail, [&] { ToldLater = true; }));
    EXPECT_EQ(Logged, QStringList({"The bug report could not be mailed: xdg-email ended with exit code 3: "
                                   "xdg-email: no method available for opening 'mailto:support@example.org'"}));
    EXPECT_TRUE(Mailer.Arguments().contains("/var/reports/bug.txt"));
    EXPECT_FALSE(ToldLater);
}

// A loaded machine may take longer than the wait for a verdict to find that no mail program can
// open the mail: the failure that comes later is logged the same way and told to the caller,
// even when the report is gone by then.
TEST(OrvExceptionReport, AMailProgramThatFailsLaterIsLoggedAndToldThen)
{
    TStandInProgram Mailer("xdg-email", 3, "/usr/bin/xdg-email: 786: w3m: not found\n"
                                           "xdg-email: no method available for opening 'mailto:'", true);
    QStringList Logged;
    bool ToldLater = false;
    {
        TOrvExceptionReport Report("EAccessViolation", "Access violation", "report", "/var/reports/bug.txt",
                                   [&](const QString &ALine) { Logged << ALine; });
        EXPECT_TRUE(Report.SendBugReport(Mail, [&] { ToldLater = true; }));
    }
    EXPECT_TRUE(Logged.isEmpty());
    Mailer.Release();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return ToldLater; }));
    EXPECT_EQ(Logged, QStringList({"The bug report could not be mailed: xdg-email ended with exit code 3: "
                                   "xdg-email: no method available for opening 'mailto:'"}));
}

TEST(OrvExceptionReport, MailProgramThatTakesTheReportLogsNothing)
{
    const TStandInProgram Mailer("xdg-email", 0, "opening the mail");
    QStringList Logged;
    TOrvExceptionReport Report("EAccessViolation", "Access violation", "report", "/var/reports/bug.txt",
                               [&](const QString &ALine) { Logged << ALine; });
    EXPECT_TRUE(Report.SendBugReport(Mail, {}));
    EXPECT_TRUE(Logged.isEmpty());
    EXPECT_EQ(Mailer.Arguments().last(), Mail.MailAddr);
}

} // namespace
