#include "gui/OrvExceptionReport.h"
#include "support/QtPrinters.h"
#include "support/StandInProgram.h"

#include <gtest/gtest.h>

namespace {

const TBugReportMail Mail{"support@example.org", "MorvoVantrel: bug report", "Dear Orv support team"};

// Without a mail program xdg-email tells of every browser it tried, some 45 lines: they belong
// in the log, each line an entry of its own.
TEST(OrvExceptionReport, FailingMailProgramsWordsGoToTheLog)
{
    QStringList Said;
    for (int I = 0; I < 45; ++I)
        Said << QStringLiteral("/usr/bin/xdg-email: 786: browser%1: not found").arg(I);
    const TStandInProgram Mailer("xdg-email", 3, Said.join('\n'));
    QStringList Logged;
    TOrvExceptionReport Report("EAccessViolation", "Access violation", "report", "/var/reports/bug.txt",
                               [&](const QString &ALine) { Logged << ALine; });
    EXPECT_FALSE(Report.SendBugReport(Mail));
    ASSERT_EQ(Logged.size(), 1 + Said.size());
    EXPECT_EQ(Logged.first(), "The bug report could not be mailed: xdg-email ended with exit code 3:");
    EXPECT_EQ(Logged.mid(1), Said);
    EXPECT_TRUE(Mailer.Arguments().contains("/var/reports/bug.txt"));
}

TEST(OrvExceptionReport, MailProgramThatTakesTheReportLogsNothing)
{
    const TStandInProgram Mailer("xdg-email", 0, "opening the mail");
    QStringList Logged;
    TOrvExceptionReport Report("EAccessViolation", "Access violation", "report", "/var/reports/bug.txt",
                               [&](const QString &ALine) { Logged << ALine; });
    EXPECT_TRUE(Report.SendBugReport(Mail));
    EXPECT_TRUE(Logged.isEmpty());
    EXPECT_EQ(Mailer.Arguments().last(), Mail.MailAddr);
}

} // namespace
