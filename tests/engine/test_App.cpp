/*
 * Tests TVTApp inside a temporary program folder. Each test builds the application lazily through
 * App(), with a fixed clock, and collects every entry the application reports through
 * OnNewLogEntry. The tests then check where it looks for flow configurations, how it loads them by
 * name, and what it writes to its in-memory and daily logs. FreeApp destroys the application in
 * the middle of a test, so the effects of destruction can be checked on disk afterwards: closing
 * lines, deletion of old logs and the recent-log file. Later calls to App() then build a fresh
 * application.
 */
#include "TaskTestSupport.h"

#include "base/BaseLog.h"
#include "engine/VTApp.h"
#include "engine/VTLib.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <ostream>

using namespace TaskTest;

namespace {

// One entry as the application reports it through OnNewLogEntry. The time stamp is dropped because
// the clock is fixed.
struct TEntry
{
    // The reporter: the application itself, a flow or a task, as the tests below compare.
    QObject *Sender;
    QString Name;
    QString Msg;
};

// The program sits in <tmp>/apps/hub; "config" may sit beside "hub" or inside it.
class AppTest : public ::testing::Test
{
protected:
    // Registered once per suite so that the script-backed parser rows written by WriteParserFlow
    // can be loaded.
    static void SetUpTestSuite() { RegisterScriptLibraries(); }

    // Creates <tmp>/apps/hub as the program folder. ExeName is only a path in it and no such file
    // is created. Every folder the application derives starts from ExeDir.
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        ASSERT_TRUE(QDir(Tmp.path()).mkpath(QStringLiteral("apps/hub")));
        ExeDir = Tmp.filePath(QStringLiteral("apps/hub"));
        ExeName = ExeDir + QStringLiteral("/MorvoVantrel");
    }

    // Built on first use, so a test can lay out folders and files before the constructor looks at
    // them. The clock returns whatever Now holds at the moment it is asked.
    TVTApp &App()
    {
        if (!FApp) {
            FApp = std::make_unique<TVTApp>(ExeName, [this] { return Now; });
            // The handler is attached after construction. The start line written by the
            // constructor therefore never reaches Entries, which the new-message test relies on.
            FApp->OnNewLogEntry = [this](QObject *Sender, const QDateTime &, const QString &Name, const QString &Msg) {
                Entries.append({Sender, Name, Msg});
            };
        }
        return *FApp;
    }
    // Destroys the application at once, which triggers its closing work.
    void FreeApp() { FApp.reset(); }

    // Creates an empty file, or empties an existing one.
    static void Touch(const QString &FileName)
    {
        QFile File(FileName);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    // A flow of one message parser that keeps every message unchanged.
    static QString WriteParserFlow(const QString &Dir, const QString &Name)
    {
        // A single row with id 1 and an empty parameter text. The last field is the task's name,
        // which log lines show as 'Parser' after two spaces.
        return WriteFlowFile(Dir, Name,
                             {DefaultOptionsRow(),
                              {1, vtcMsgParser, vitPascalScript, QString(),
                               QStringLiteral("procedure EditMessage(var Msg: string);\r\nbegin\r\nend;\r\n"),
                               QStringLiteral("Parser")}});
    }
    // The version text expected in the start and close lines, read from the same program path the
    // application was given.
    QString Version() const { return FileVersionStr(ExeName); }

    QTemporaryDir Tmp;
    QString ExeDir;
    QString ExeName;
    // Fixed time for every log line and for the name of the daily file.
    QDateTime Now{QDate(2024, 5, 10), QTime(12, 0, 0, 0)};
    QList<TEntry> Entries;

private:
    // Null until App() first runs, and again after FreeApp.
    std::unique_ptr<TVTApp> FApp;
};

// What the base routines tell while the program runs (a refused shared folder) is an entry of
// the application in its log; before and after, it goes to the warning output.
TEST_F(AppTest, WhatTheBaseRoutinesTellIsLoggedAsTheApplications)
{
    // Building the application makes it the receiver of BaseLog. After FreeApp, a BaseLog call
    // adds nothing to Entries.
    App();
    BaseLog(QStringLiteral("shared folder refused"));
    ASSERT_FALSE(Entries.isEmpty());
    EXPECT_EQ(Entries.last().Msg, QStringLiteral("shared folder refused"));
    // The sender is the application itself and the name is the program file's name without its
    // folder.
    EXPECT_EQ(Entries.last().Sender, &App());
    EXPECT_EQ(Entries.last().Name, QStringLiteral("MorvoVantrel"));
    FreeApp();
    const qsizetype Before = Entries.size();
    BaseLog(QStringLiteral("told after the end"));
    EXPECT_EQ(Entries.size(), Before);
}

TEST_F(AppTest, ConfigDirIsConfigBesideTheProgramFolderElseTheProgramFolder)
{
    // With only hub/config present, the answer is the program folder itself with a trailing slash.
    // A config folder inside the program folder is not chosen.
    ASSERT_TRUE(QDir(ExeDir).mkdir(QStringLiteral("config")));
    EXPECT_EQ(App().ConfigDir(), ExeDir + QStringLiteral("/"));

    // The same application now answers apps/config/, so ConfigDir is worked out on each call
    // rather than once at construction.
    ASSERT_TRUE(QDir(Tmp.path()).mkdir(QStringLiteral("apps/config")));
    EXPECT_EQ(App().ConfigDir(), Tmp.filePath(QStringLiteral("apps/config/")));
}

TEST_F(AppTest, FlowConfigNamesListsXmlFilesOfAnyCaseAndSkipsFolders)
{
    const QString Config = Tmp.filePath(QStringLiteral("apps/config"));
    // A folder named old.xml must be skipped although its name ends in .xml.
    ASSERT_TRUE(QDir().mkpath(Config + QStringLiteral("/old.xml")));
    Touch(Config + QStringLiteral("/Plant A.xml"));
    Touch(Config + QStringLiteral("/Plant B.XML"));
    // Only the final .xml is cut off, so x.xmlnot.xml is listed as x.xmlnot.
    Touch(Config + QStringLiteral("/x.xmlnot.xml"));
    Touch(Config + QStringLiteral("/notes.txt"));
    Touch(Config + QStringLiteral("/backup.xml.bak"));
    // .xml has no name before its extension and is left out. notes.txt and backup.xml.bak do not
    // end in .xml.
    Touch(Config + QStringLiteral("/.xml"));

    // Names are joined with CR LF and have no trailing separator.
    EXPECT_EQ(App().FlowConfigNames(), QStringLiteral("Plant A\r\nPlant B\r\nx.xmlnot"));
}

TEST_F(AppTest, FlowConfigNamesIsEmptyForAFolderWithoutFlows)
{
    // Without a config folder or any xml file beside the program, the result is an empty string.
    EXPECT_EQ(App().FlowConfigNames(), QString());
}

TEST_F(AppTest, LoadFlowConfigurationFindsTheNameInAnyExtensionCase)
{
    // The file is written with a lowercase extension and then renamed to .XML, so the lookup must
    // match the extension in any case.
    const QString Lower = WriteParserFlow(ExeDir, QStringLiteral("Plant B"));
    ASSERT_TRUE(QFile::rename(Lower, ExeDir + QStringLiteral("/Plant B.XML")));

    // Each listed name must load back, and it becomes the flow's name.
    for (const QString &Name : App().FlowConfigNames().split(QStringLiteral("\r\n"))) {
        ASSERT_TRUE(App().LoadFlowConfiguration(Name)) << Name.toStdString();
        EXPECT_EQ(App().DataFlow()->Name(), Name);
        EXPECT_TRUE(App().DataFlow()->Loaded());
        EXPECT_EQ(App().DataFlow()->Tasks().size(), 1);
    }
}

TEST_F(AppTest, LoadFlowConfigurationOfAMissingNameLeavesTheFlowAlone)
{
    WriteParserFlow(ExeDir, QStringLiteral("Plant A"));
    ASSERT_TRUE(App().LoadFlowConfiguration(QStringLiteral("Plant A")));
    // Folder.xml exists as a folder, so the name Folder points at a path that is not a file.
    ASSERT_TRUE(QDir(ExeDir).mkdir(QStringLiteral("Folder.xml")));

    // 'plant a' fails although Plant A.xml exists: only the extension's case is ignored, not the
    // name's.
    for (const QString &Name : {QStringLiteral("Plant C"), QStringLiteral("plant a"), QStringLiteral("Folder")})
        EXPECT_FALSE(App().LoadFlowConfiguration(Name)) << Name.toStdString();
    // A failed load keeps the flow that was loaded before.
    EXPECT_EQ(App().DataFlow()->Name(), QStringLiteral("Plant A"));
    EXPECT_TRUE(App().DataFlow()->Loaded());
    EXPECT_EQ(App().DataFlow()->Tasks().size(), 1);
}

TEST_F(AppTest, AFlowThatCannotBeLoadedIsLoggedWithTheReason)
{
    const QString Base = ExeDir + QLatin1Char('/');
    ASSERT_TRUE(QDir(ExeDir).mkdir(QStringLiteral("Folder.xml")));
    // mkfifo creates a named pipe: the path exists but is not a regular file.
    ASSERT_EQ(mkfifo(QFile::encodeName(Base + QStringLiteral("Pipe.xml")).constData(), 0600), 0);
    // A symbolic link that points at itself, so it leads to no file.
    ASSERT_TRUE(QFile::link(Base + QStringLiteral("Loop.xml"), Base + QStringLiteral("Loop.xml")));
    struct Case
    {
        QString Name;
        QString Reason;
    };
    const QList<Case> Cases = {
        {QStringLiteral("Plant C"), QStringLiteral("no file '%1Plant C.xml'").arg(Base)},
        {QStringLiteral("Folder"), QStringLiteral("'%1Folder.xml' is a folder").arg(Base)},
        {QStringLiteral("Pipe"), QStringLiteral("'%1Pipe.xml' is not a regular file").arg(Base)},
        {QStringLiteral("Loop"), QStringLiteral("'%1Loop.xml' is a link that leads to no file").arg(Base)},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name.toStdString());
        EXPECT_FALSE(App().LoadFlowConfiguration(C.Name));
        ASSERT_FALSE(Entries.isEmpty());
        // Each refusal is logged as one application entry carrying the name and the reason with
        // the full path.
        EXPECT_EQ(Entries.last().Msg, QStringLiteral("configuration '%1' not loaded: %2").arg(C.Name, C.Reason));
        EXPECT_EQ(Entries.last().Name, QStringLiteral("MorvoVantrel"));
    }
}

TEST_F(AppTest, LoadFlowConfigurationLetsErrorsOfTheFileReachTheCaller)
{
    QFile File(ExeDir + QStringLiteral("/Broken.xml"));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // A cut-off XML document. LoadFlowConfiguration does not turn the parse failure into false: it
    // lets the exception out and leaves the flow unloaded.
    File.write("<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET");
    File.close();

    EXPECT_ANY_THROW(App().LoadFlowConfiguration(QStringLiteral("Broken")));
    EXPECT_FALSE(App().DataFlow()->Loaded());
}

TEST_F(AppTest, StartLineGoesToMemoryAndTheDailyFile)
{
    App();
    // The constructor writes exactly one line to the in-memory log: the start line with the
    // version.
    ASSERT_EQ(App().Log().size(), 1);
    EXPECT_EQ(App().Log().first(), QStringLiteral("2024-05-10 12:00:00.000  MorvoVantrel               "
                                                  "application started (version %1)")
                                       .arg(Version()));
    // Defaults of a fresh application: a Log folder under the program folder, file logging on,
    // 10000 lines kept in memory and files kept 7 days.
    EXPECT_EQ(App().LogDirectory(), ExeDir + QStringLiteral("/Log"));
    EXPECT_TRUE(App().LogToFile());
    EXPECT_EQ(App().MaxLogLineCount(), 10000);
    EXPECT_EQ(App().MaxLogFileAge(), 7);
    EXPECT_EQ(App().SaveMemLogOnClose(), 0);

    // Lines are buffered. Flush forces them into the daily file, which is named after the day of
    // the fixed clock.
    App().AppLog().Flush();
    QFile Daily(ExeDir + QStringLiteral("/Log/240510.log"));
    ASSERT_TRUE(Daily.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Daily.readAll().contains("application started (version "));
}

TEST_F(AppTest, FlowAndTaskEventsBecomeLinesNamedByTheirSources)
{
    WriteParserFlow(ExeDir, QStringLiteral("Plant A"));
    ASSERT_TRUE(App().LoadFlowConfiguration(QStringLiteral("Plant A")));
    TVTDataFlow *Flow = App().DataFlow();
    TCustomTask *Task = Flow->Tasks().first();

    // Log() holds the newest line first. The general event is therefore at index 0, and the
    // configuration-loaded line from the load comes fourth.
    App().DataFlowEvent(Flow, vleMsgCompleted, QStringLiteral(", id: 7"));
    App().TaskEvent(Task, etReceived, QStringLiteral("127.0.0.1:5000"));
    App().TaskEvent(Task, etGeneral, QStringLiteral("  free text"));

    ASSERT_GE(App().Log().size(), 4);
    // The info text of a general event is logged trimmed, as Entries shows below. Received and
    // completed events get a fixed text in front of their info.
    EXPECT_TRUE(App().Log().at(0).endsWith(QStringLiteral("  ") + QStringLiteral("  Parser").leftJustified(25)
                                           + QStringLiteral("  free text")));
    EXPECT_TRUE(App().Log().at(1).endsWith(QStringLiteral("  Parser").leftJustified(25)
                                           + QStringLiteral("  message received 127.0.0.1:5000")));
    // A flow line names the flow after one space, while a task line names the task after two.
    EXPECT_TRUE(App().Log().at(2).endsWith(QStringLiteral(" Plant A").leftJustified(25)
                                           + QStringLiteral("  message completed , id: 7")));
    EXPECT_TRUE(App().Log().at(3).endsWith(QStringLiteral("  configuration loaded")));

    ASSERT_GE(Entries.size(), 3);
    EXPECT_EQ(Entries.last().Sender, Task);
    EXPECT_EQ(Entries.last().Name, QStringLiteral("  Parser"));
    EXPECT_EQ(Entries.last().Msg, QStringLiteral("free text"));
    // The flow's completed event is third from the end, so flow events carry the flow as their
    // sender.
    EXPECT_EQ(Entries.at(Entries.size() - 3).Sender, Flow);
}

TEST_F(AppTest, NewMessageOfTheFlowFiresOnNewMsgInAndLogsNothing)
{
    App();
    QObject *Sender = nullptr;
    App().OnNewMsgIn = [&Sender](QObject *S) { Sender = S; };
    const qsizetype Lines = App().Log().size();

    // A new-message event only calls OnNewMsgIn, with the application as sender. It adds no log
    // line and reports no entry.
    App().DataFlowEvent(App().DataFlow(), vleNewMsg, QString());

    EXPECT_EQ(Sender, &App());
    EXPECT_EQ(App().Log().size(), Lines);
    EXPECT_TRUE(Entries.isEmpty());
}

TEST_F(AppTest, DestructionDeletesOldLogsStopsTheFlowAndSavesRecentLogWhenAsked)
{
    const QString LogDir = ExeDir + QStringLiteral("/Log");
    ASSERT_TRUE(QDir().mkpath(LogDir));
    // With the fixed clock and MaxLogFileAge 7, the file eight days older is deleted and the one
    // seven days older is kept.
    Touch(LogDir + QStringLiteral("/240502.log"));
    Touch(LogDir + QStringLiteral("/240503.log"));
    WriteParserFlow(ExeDir, QStringLiteral("Plant A"));
    ASSERT_TRUE(App().LoadFlowConfiguration(QStringLiteral("Plant A")));
    ASSERT_TRUE(App().DataFlow()->Start());
    // With 1, destruction saves the in-memory log as Recent.log.
    App().SetSaveMemLogOnClose(1);

    FreeApp();

    EXPECT_FALSE(QFile::exists(LogDir + QStringLiteral("/240502.log")));
    EXPECT_TRUE(QFile::exists(LogDir + QStringLiteral("/240503.log")));
    QFile Recent(LogDir + QStringLiteral("/Recent.log"));
    ASSERT_TRUE(Recent.open(QIODevice::ReadOnly));
    // Recent.log keeps the memory order, newest first: the close line, then the stop of the
    // still-running flow, and the start line last.
    const QStringList Lines = QString::fromLatin1(Recent.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(Lines.size(), 4);
    EXPECT_TRUE(Lines.at(0).endsWith(QStringLiteral("application closed (version %1)").arg(Version())));
    EXPECT_TRUE(Lines.at(1).endsWith(QStringLiteral("  Vantrel stopped")));
    // The deletion of the old daily file is itself a line of the saved log.
    EXPECT_TRUE(Lines.join(QLatin1Char('\n')).contains(QStringLiteral("Log file deleted: 240502.log")));
    EXPECT_TRUE(Lines.last().endsWith(QStringLiteral("application started (version %1)").arg(Version())));
}

TEST_F(AppTest, DestructionWritesTheBufferedLinesToTheDailyFile)
{
    // A line added directly through NewLogEntry reaches the daily file only when destruction
    // writes the buffer.
    App().NewLogEntry(&App(), Now, QStringLiteral("  Parser"), QStringLiteral("message processed"));
    FreeApp();
    QFile Daily(ExeDir + QStringLiteral("/Log/240510.log"));
    ASSERT_TRUE(Daily.open(QIODevice::ReadOnly));
    const QStringList Lines = QString::fromLatin1(Daily.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(Lines.size(), 4);
    // Unlike Log(), the daily file begins with an [Events] header and lists lines oldest first.
    EXPECT_EQ(Lines.first(), QStringLiteral("[Events]"));
    EXPECT_TRUE(Lines.at(1).endsWith(QStringLiteral("application started (version %1)").arg(Version())));
    EXPECT_TRUE(Lines.contains(QStringLiteral("2024-05-10 12:00:00.000 =   Parser                   message processed")));
    EXPECT_TRUE(Lines.last().endsWith(QStringLiteral("application closed (version %1)").arg(Version())));
}

TEST_F(AppTest, DestructionWithoutTheSaveOptionWritesNoRecentLog)
{
    // With 2, no Recent.log is written.
    App().SetSaveMemLogOnClose(2);
    FreeApp();
    EXPECT_FALSE(QFile::exists(ExeDir + QStringLiteral("/Log/Recent.log")));
}

} // namespace
