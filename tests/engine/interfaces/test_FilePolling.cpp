/*
 * Tests a single file polling task without a flow. The areas covered are parameter parsing and
 * defaults, start checks and folder creation, the order and limit of files per poll, archiving and
 * deleting, name clashes and odd names, text decoding, failing hooks, and stopping in mid-poll.
 * The fixture records task events, collects each processed message in Passed and calls OnPassed so
 * a test can act during a poll. It also gathers exceptions that reach the program's handler into
 * Caught. Most tests call PollTimerTick directly, so a poll runs to its end before the checks; a
 * few rely on the one-second timer through waitUntil.
 */
#include "InterfaceTestSupport.h"
#include "FileTestSupport.h"
#include "engine/VTExceptionHook.h"
#include "engine/interfaces/VTIntFiles.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace FileTest;
using namespace TaskTest;

namespace {

QString quoted(const QString &S)
{
    // Paths appear in event infos wrapped in single quotes; this builds the same form.
    return QLatin1Char('\'') + S + QLatin1Char('\'');
}

class FilePollingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterFlowTaskClasses(); }

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        In = Dir.filePath(QStringLiteral("in"));
        Archive = Dir.filePath(QStringLiteral("archive"));
        ASSERT_TRUE(QDir().mkpath(In));
        Task.SetTaskCategory(vtcInboundInterface);
        Task.OnTaskEvent = Recorder.TaskHandler();
        // Fires once per file passed on, in the middle of the poll, so OnPassed can remove files
        // or stop the task while the poll is still running.
        Task.OnMessageProcessed = [this](TCustomTask *, TVTMessage Msg) {
            Passed.append(Msg);
            if (OnPassed)
                OnPassed(Msg);
        };
        Task.OnStarted = [this](TCustomTask *, const QString &) { ++StartedCount; };
        // The handler captures this, so TearDown clears it before the fixture goes away.
        VTExceptionHook::SetHandler([this](const std::exception_ptr &E) { Caught.append(VTExceptionHook::ExceptionMessage(E)); });
    }
    void TearDown() override { VTExceptionHook::SetHandler({}); }

    void Configure(const QString &Extra = QString())
    {
        // One-second interval and every name; Extra follows after the last CRLF, so its keys add
        // to these.
        Task.SetParamText(QStringLiteral("Interval=1\r\nPath=%1\r\nFileFilter=*.*\r\n").arg(In) + Extra);
    }

    QString InFile(const QString &Name) const { return In + QLatin1Char('/') + Name; }
    QString ArchiveFile(const QString &Name) const { return Archive + QLatin1Char('/') + Name; }

    // Every task event as "<event text>|<info>".
    QStringList Events() const
    {
        QStringList Result;
        for (const TEvent &E : Recorder.Events)
            Result.append(TaskEventTypeToStr(E.Type) + QLatin1Char('|') + E.Info);
        return Result;
    }
    QStringList PassedTexts() const
    {
        QStringList Result;
        for (const TVTMessage &Msg : Passed)
            Result.append(Msg.Text);
        return Result;
    }
    QList<int> PassedIds() const
    {
        QList<int> Result;
        for (const TVTMessage &Msg : Passed)
            Result.append(Msg.ID);
        return Result;
    }

    QTemporaryDir Dir;
    QString In;
    QString Archive;
    TFilePollingInterface Task;
    TRecorder Recorder;
    QList<TVTMessage> Passed;
    std::function<void(const TVTMessage &)> OnPassed;
    int StartedCount = 0;
    // Exceptions that reached the program's handler.
    QStringList Caught;
};

TEST_F(FilePollingTest, TemplatesParametersAndFactory)
{
    const QString Beside = QCoreApplication::applicationDirPath();
    EXPECT_EQ(TFilePollingInterface::EmptyParams(),
              QStringLiteral("Interval=10\r\nPath=%1/import/\r\nFileFilter=*.*\r\nMaxFileCount=All\r\n"
                             "ArchiveAfterImport=Yes\r\nArchivePath=%1/import/Archive/\r\nDeleteAfterImport=No")
                  .arg(Beside));
    EXPECT_EQ(TFilePollingInterface::EmptyScript(),
              TCustomInterface::EmptyScript()
                  + QStringLiteral("{procedure AfterOpenFile(FileName: string; var MsgId: Integer; var Msg: string; "
                                   "var Valid: Boolean);\r\nbegin\r\n\r\nend;}\r\n\r\n"));
    EXPECT_EQ(GetTaskEmptyParams(vitFilePolling), TFilePollingInterface::EmptyParams());
    EXPECT_EQ(GetTaskEmptyScript(vitFilePolling), TFilePollingInterface::EmptyScript());

    // Before any parameters the task uses the ten-second default.
    EXPECT_EQ(Task.IntervalMS(), 10000);
    EXPECT_EQ(Task.Description(), QStringLiteral("File polling"));
    // Key names ignore case and "1" and "yes" count as true. A UNC path is kept exactly as
    // written.
    Task.SetParamText(QStringLiteral("interval=3\r\nPath=\\\\srv\\in\r\nFileFilter=*.csv\r\nMaxFileCount=4\r\n"
                                     "ArchiveAfterImport=1\r\nArchivePath=/arch\r\nDeleteAfterImport=yes"));
    EXPECT_EQ(Task.IntervalMS(), 3000);
    EXPECT_EQ(Task.Path(), QStringLiteral("\\\\srv\\in"));
    EXPECT_EQ(Task.FileFilter(), QStringLiteral("*.csv"));
    EXPECT_EQ(Task.MaxFileCount(), 4);
    EXPECT_TRUE(Task.ArchiveAfterImport());
    EXPECT_EQ(Task.ArchivePath(), QStringLiteral("/arch"));
    EXPECT_TRUE(Task.DeleteAfterImport());

    // Missing or invalid keys: the interval stays, the rest fall back to their defaults.
    Task.SetParamText(QStringLiteral("Interval=soon\r\nMaxFileCount=All"));
    EXPECT_EQ(Task.IntervalMS(), 3000);
    // "All" is stored as a limit of 0.
    EXPECT_EQ(Task.MaxFileCount(), 0);
    EXPECT_TRUE(Task.Path().isEmpty());
    EXPECT_FALSE(Task.ArchiveAfterImport());
    EXPECT_FALSE(Task.DeleteAfterImport());

    // Flow files written on Windows name a share of the own machine, in either spelling: the
    // folders beside the program, never a folder "/localhost" at the root.
    const struct
    {
        const char *Path;
        const char *ArchivePath;
    } OldPlaces[] = {{"//localhost/public", "//localhost/public/Archive"},
                     {"//LOCALHOST/public/", "//localhost/Public/archive/"},
                     {"\\\\localhost\\public", "\\\\localhost\\public\\Archive"},
                     {"\\\\LOCALHOST\\Public\\", "\\\\localhost/public\\archive\\"}};
    for (const auto &Old : OldPlaces) {
        SCOPED_TRACE(Old.Path);
        Task.SetParamText(QStringLiteral("Path=%1\r\nArchivePath=%2")
                              .arg(QLatin1String(Old.Path), QLatin1String(Old.ArchivePath)));
        EXPECT_EQ(Task.Path(), Beside + QStringLiteral("/import/"));
        EXPECT_EQ(Task.ArchivePath(), Beside + QStringLiteral("/import/Archive/"));
    }
    // Every folder under the share lies under the import folder, none above it; another share
    // stays as it is.
    const struct
    {
        const char *Param;
        QString Place;
    } Under[] = {{"//localhost/other", "//localhost/other"},
                 {"//localhost/publicity", "//localhost/publicity"},
                 {"//localhost/public/old", Beside + "/import/old"},
                 {"\\\\LOCALHOST\\Public\\in\\day 1\\", Beside + "/import/in/day 1/"},
                 {"\\\\localhost\\public\\..\\..\\etc", Beside + "/import/etc"},
                 {"//localhost/public/Archive/../Archive", Beside + "/import/Archive/"}};
    for (const auto &U : Under) {
        Task.SetParamText(QStringLiteral("Path=%1\r\nArchivePath=%1").arg(QLatin1String(U.Param)));
        EXPECT_EQ(Task.Path(), U.Place) << U.Param;
        EXPECT_EQ(Task.ArchivePath(), U.Place) << U.Param;
    }

    // CreateTask hands back a task that the unique_ptr owns; the parameter text given at creation
    // is already applied.
    std::unique_ptr<TCustomTask> Created(
        CreateTask(vtcInboundInterface, vitFilePolling, QStringLiteral("Interval=7\r\nPath=/x")));
    auto *Poller = dynamic_cast<TFilePollingInterface *>(Created.get());
    ASSERT_NE(Poller, nullptr);
    EXPECT_EQ(Poller->IntervalMS(), 7000);
    EXPECT_EQ(Poller->Path(), QStringLiteral("/x"));
}

TEST_F(FilePollingTest, StartRefusesABadIntervalOrFolder)
{
    ASSERT_TRUE(WriteFile(Dir.path(), QStringLiteral("plain"), "x"));
    const QString UnderFile = Dir.filePath(QStringLiteral("plain/sub"));
    struct Case
    {
        QString Params;
        QString Error;
    };
    // The intervals 0, negative and 3000000 are refused. A folder under a plain file cannot be
    // created, and an empty path cannot be scanned. With archiving on, an archive path under a
    // file or an empty one is refused.
    const QList<Case> Cases = {
        {QStringLiteral("Interval=0\r\nPath=") + In, QStringLiteral("Invalid timer interval")},
        {QStringLiteral("Interval=-4\r\nPath=") + In, QStringLiteral("Invalid timer interval")},
        {QStringLiteral("Interval=3000000\r\nPath=") + In, QStringLiteral("Invalid timer interval")},
        {QStringLiteral("Interval=1\r\nPath=") + UnderFile, QStringLiteral("Unable to scan path ") + quoted(UnderFile)},
        {QStringLiteral("Interval=1\r\nPath="), QStringLiteral("Unable to scan path ''")},
        {QStringLiteral("Interval=1\r\nArchiveAfterImport=Yes\r\nPath=%1\r\nArchivePath=%2").arg(In, UnderFile),
         QStringLiteral("Invalid archive directory ") + quoted(UnderFile)},
        {QStringLiteral("Interval=1\r\nArchiveAfterImport=Yes\r\nPath=") + In, QStringLiteral("Invalid archive directory ''")},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Params.toStdString());
        Recorder.Events.clear();
        Task.SetParamText(C.Params);
        Task.Start();
        // Every refused start reports exactly one error and leaves the task inactive, its timer
        // off and OnStarted uncalled.
        EXPECT_EQ(Recorder.TaskInfos(etError), QStringList({C.Error}));
        EXPECT_FALSE(Task.Active());
        EXPECT_FALSE(Task.TimerEnabled());
        EXPECT_EQ(StartedCount, 0);
    }
}

TEST_F(FilePollingTest, StartCreatesTheFoldersAndPollsOneIntervalLater)
{
    const QString Deep = Dir.filePath(QStringLiteral("a/b/c"));
    const QString DeepArchive = Dir.filePath(QStringLiteral("x/y"));
    Task.SetParamText(QStringLiteral("Interval=1\r\nPath=%1\r\nFileFilter=*.*\r\nArchiveAfterImport=Yes\r\nArchivePath=%2")
                          .arg(Deep, DeepArchive));
    Task.Start();
    // The file goes into "a", a parent of the polled folder, and must not be picked up.
    ASSERT_TRUE(WriteFile(Dir.filePath(QStringLiteral("a")), QStringLiteral("ignored.txt"), "x"));
    EXPECT_TRUE(QFileInfo(Deep).isDir());
    EXPECT_TRUE(QFileInfo(DeepArchive).isDir());
    EXPECT_EQ(StartedCount, 1);
    EXPECT_TRUE(Task.Active());
    EXPECT_TRUE(Task.TimerEnabled());
    // Start creates both nested folders, but the first poll comes only from the timer one interval
    // later.
    EXPECT_TRUE(Recorder.Events.isEmpty()); // no poll at once

    ASSERT_TRUE(WriteFile(Deep, QStringLiteral("m.txt"), "hello"));
    ASSERT_TRUE(TestUtil::waitUntil([this] { return !Passed.isEmpty(); }));
    EXPECT_EQ(PassedTexts(), QStringList({QStringLiteral("hello\r\n")}));
    EXPECT_TRUE(QFile::exists(DeepArchive + QStringLiteral("/m.txt")));
    EXPECT_TRUE(Task.TimerEnabled());

    // A poller whose folder disappears shows as not active.
    ASSERT_TRUE(QDir(Deep).removeRecursively());
    // Active checks the folder, so it turns false while the timer is still running; only Stop
    // switches the timer off and reports a stop.
    EXPECT_FALSE(Task.Active());
    Task.Stop();
    EXPECT_FALSE(Task.TimerEnabled());
    EXPECT_EQ(Recorder.TaskInfos(etStopped).size(), 1);
}

TEST_F(FilePollingTest, FilesAreTakenByTimeThenByName)
{
    Configure();
    // Order by time: c (0), README (2), then A.txt and b.TXT tie at 5 and go by name, then .hidden
    // (9). The subfolder is not counted, so 5 files are found.
    ASSERT_TRUE(WriteFile(In, QStringLiteral("b.TXT"), "b", PastTime(5)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("c.txt"), "c", PastTime(0)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("A.txt"), "A", PastTime(5)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("README"), "R", PastTime(2)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral(".hidden"), "h", PastTime(9)));
    ASSERT_TRUE(QDir(In).mkdir(QStringLiteral("sub.dir")));

    Task.PollTimerTick();
    EXPECT_EQ(PassedTexts(), QStringList({"c\r\n", "R\r\n", "A\r\n", "b\r\n", "h\r\n"}));
    EXPECT_EQ(PassedIds(), QList<int>({0, 1, 2, 3, 4}));

    // General events have empty event text, so their lines start with "|"; new-file events carry
    // their own text.
    const QStringList Expected = {
        QStringLiteral("|scan directory ") + quoted(In),
        QStringLiteral("|5 file(s) found"),
        QStringLiteral("new file|") + quoted(InFile(QStringLiteral("c.txt"))) + QStringLiteral(", id: 0"),
        QStringLiteral("|file read ") + quoted(InFile(QStringLiteral("c.txt"))) + QStringLiteral(", id: 0"),
        QStringLiteral("new file|") + quoted(InFile(QStringLiteral("README"))) + QStringLiteral(", id: 1"),
    };
    EXPECT_EQ(Events().mid(0, 5), Expected);
    EXPECT_EQ(Task.LastError(), ecNone);
    EXPECT_TRUE(Task.TimerEnabled());
    EXPECT_FALSE(Task.Executing());

    // Neither archived nor deleted: every poll imports them again, with new numbers.
    Passed.clear();
    Task.PollTimerTick();
    // The number keeps counting across polls, so the same five files come back as ids 5 to 9.
    EXPECT_EQ(PassedIds(), QList<int>({5, 6, 7, 8, 9}));
    EXPECT_EQ(Task.LastMsgIn().ID, 9);
}

TEST_F(FilePollingTest, MaxFileCountTakesTheOldestFiles)
{
    Configure(QStringLiteral("MaxFileCount=2\r\nArchiveAfterImport=Yes\r\nArchivePath=") + Archive);
    Task.Start();
    // Written newest first, so that no listing order can stand in for the age order.
    for (int I = 5; I >= 1; --I)
        ASSERT_TRUE(WriteFile(In, QStringLiteral("f%1.txt").arg(6 - I), QByteArray::number(I), PastTime(I * 10)));

    Task.PollTimerTick();
    EXPECT_EQ(PassedTexts(), QStringList({"1\r\n", "2\r\n"}));
    // The reported count is the number taken under the limit, not the five in the folder.
    EXPECT_TRUE(Recorder.TaskInfos(etGeneral).contains(QStringLiteral("2 file(s) found")));
    Task.PollTimerTick();
    Task.PollTimerTick();
    // The polls take two, two and one files, which empties the folder.
    EXPECT_EQ(PassedTexts(), QStringList({"1\r\n", "2\r\n", "3\r\n", "4\r\n", "5\r\n"}));
    EXPECT_TRUE(QDir(In).entryList(QDir::Files).isEmpty());
}

TEST_F(FilePollingTest, ArchiveDeleteOrNeither)
{
    struct Case
    {
        const char *Archive;
        const char *Delete;
        const char *Where; // "archive", "gone" or "in"
    };
    // With both options on, the file is archived rather than deleted.
    const Case Cases[] = {{"Yes", "No", "archive"}, {"No", "Yes", "gone"}, {"No", "No", "in"}, {"Yes", "Yes", "archive"}};
    // The same task keeps numbering across the cases, so the expected id grows by one per case.
    int Id = 0;
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::string(C.Archive) + "/" + C.Delete);
        Recorder.Events.clear();
        Passed.clear();
        QDir(In).removeRecursively();
        QDir(Archive).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Archive));
        ASSERT_TRUE(QDir().mkpath(In));
        Configure(QStringLiteral("ArchiveAfterImport=%1\r\nDeleteAfterImport=%2\r\nArchivePath=%3")
                      .arg(QLatin1String(C.Archive), QLatin1String(C.Delete), Archive));
        ASSERT_TRUE(WriteFile(In, QStringLiteral("x.txt"), "data"));
        Task.PollTimerTick();

        ASSERT_EQ(PassedTexts(), QStringList({"data\r\n"}));
        const QString Where = QLatin1String(C.Where);
        const QString IdText = QStringLiteral(", id: ") + QString::number(Id++);
        EXPECT_EQ(QFile::exists(InFile(QStringLiteral("x.txt"))), Where == QLatin1String("in"));
        EXPECT_EQ(QFile::exists(ArchiveFile(QStringLiteral("x.txt"))), Where == QLatin1String("archive"));
        const QStringList General = Recorder.TaskInfos(etGeneral);
        if (Where == QLatin1String("archive"))
            EXPECT_EQ(General.last(), QStringLiteral("file moved ") + quoted(ArchiveFile(QStringLiteral("x.txt"))) + IdText);
        else if (Where == QLatin1String("gone"))
            EXPECT_EQ(General.last(), QStringLiteral("file deleted ") + quoted(InFile(QStringLiteral("x.txt"))) + IdText);
        else
            EXPECT_TRUE(General.last().startsWith(QStringLiteral("file read ")));
    }
}

TEST_F(FilePollingTest, FoldersMayBeWrittenWithBackslashes)
{
    const QString WinIn = QString(In).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString WinArchive = QString(Archive).replace(QLatin1Char('/'), QLatin1Char('\\')) + QLatin1Char('\\');
    // The filter *.TXT also matches x.txt, since case is ignored.
    Task.SetParamText(QStringLiteral("Interval=1\r\nPath=%1\r\nFileFilter=*.TXT\r\nArchiveAfterImport=Yes\r\nArchivePath=%2")
                          .arg(WinIn, WinArchive));
    Task.Start();
    EXPECT_TRUE(QFileInfo(Archive).isDir());
    ASSERT_TRUE(WriteFile(In, QStringLiteral("x.txt"), "x"));

    Task.PollTimerTick();
    EXPECT_EQ(PassedTexts(), QStringList({"x\r\n"}));
    EXPECT_TRUE(QFile::exists(ArchiveFile(QStringLiteral("x.txt"))));
    // Events show the paths as they were configured, backslashes included.
    EXPECT_EQ(Recorder.TaskInfos(etGeneral).first(), QStringLiteral("scan directory ") + quoted(WinIn));
    EXPECT_EQ(Recorder.TaskInfos(etGeneral).last(),
              QStringLiteral("file moved ") + quoted(WinArchive + QStringLiteral("x.txt")) + QStringLiteral(", id: 0"));
}

TEST_F(FilePollingTest, AnArchiveNameClashKeepsBothFilesUnderANumberedName)
{
    Configure(QStringLiteral("ArchiveAfterImport=Yes\r\nArchivePath=") + Archive);
    Task.Start();
    ASSERT_TRUE(WriteFile(Archive, QStringLiteral("order.txt"), "old"));
    ASSERT_TRUE(WriteFile(Archive, QStringLiteral("order (2).txt"), "older"));
    ASSERT_TRUE(WriteFile(Archive, QStringLiteral("README"), "r"));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("order.txt"), "new", PastTime(0)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("README"), "R", PastTime(1)));

    // The second poll finds an empty folder, so each file passing once shows that the moves really
    // took the files away.
    for (int Poll = 0; Poll < 2; ++Poll)
        Task.PollTimerTick();
    // Imported once each, nothing replaced, nothing left behind.
    EXPECT_EQ(PassedTexts(), QStringList({"new\r\n", "R\r\n"}));
    EXPECT_TRUE(Recorder.TaskInfos(etError).isEmpty());
    EXPECT_TRUE(QDir(In).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(ReadBytes(ArchiveFile(QStringLiteral("order.txt"))), QByteArray("old"));
    EXPECT_EQ(ReadBytes(ArchiveFile(QStringLiteral("order (2).txt"))), QByteArray("older"));
    // The new order.txt takes the first free number: "order (2).txt" exists, so it becomes "order
    // (3).txt". README, which has no extension, becomes "README (2)".
    EXPECT_EQ(ReadBytes(ArchiveFile(QStringLiteral("order (3).txt"))), QByteArray("new"));
    EXPECT_EQ(ReadBytes(ArchiveFile(QStringLiteral("README (2)"))), QByteArray("R"));
    const QStringList General = Recorder.TaskInfos(etGeneral);
    // A clash logs both the name it was kept under and the usual move line, each with the message
    // id.
    EXPECT_TRUE(General.contains(QStringLiteral("name already in the archive, file kept as ")
                                 + quoted(ArchiveFile(QStringLiteral("order (3).txt"))) + QStringLiteral(", id: 0")));
    EXPECT_TRUE(General.contains(QStringLiteral("file moved ") + quoted(ArchiveFile(QStringLiteral("order (3).txt")))
                                 + QStringLiteral(", id: 0")));
}

TEST_F(FilePollingTest, ABackslashInAListedNameIsNoFolderDelimiter)
{
    // Files dropped under names that would lead out of the polled folder if "\" were a delimiter.
    const QString Victim = Dir.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(QDir().mkpath(Victim));
    ASSERT_TRUE(WriteFile(Victim, QStringLiteral("secret.txt"), "secret"));
    // The hook reads the file it is given: the dropped one, never the one its name points at.
    Task.SetScriptText(QStringLiteral(
        "procedure AfterOpenFile(FileName: string; var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
        "var L: TStringList;\n"
        "begin\n"
        "  L := CreateStringList;\n"
        "  try L.LoadFromFile(FileName); Msg := Msg + 'hook read ' + L.Text; finally L.Free; end;\n"
        "end;"));
    struct Case
    {
        const char *Name;
        const char *Params;
        const char *Where; // "archive" or "gone"
    };
    const Case Cases[] = {{"..\\victim\\secret.txt", "ArchiveAfterImport=Yes", "archive"},
                          {"..\\victim\\secret.txt", "DeleteAfterImport=Yes", "gone"},
                          {"x\\..\\..\\victim\\secret.txt", "DeleteAfterImport=Yes", "gone"}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + " " + C.Params);
        Passed.clear();
        const QString OddName = QLatin1String(C.Name);
        // WriteFile creates a file inside In whose name holds the backslashes as plain characters.
        ASSERT_TRUE(WriteFile(In, OddName, "dropped"));
        Configure(QLatin1String(C.Params) + QStringLiteral("\r\nArchivePath=") + Archive);
        Task.Start();
        Task.PollTimerTick();

        // The hook appends the file it loaded by FileName to the message, and that text is
        // "dropped" again. So the task reads the dropped file and hands the hook that same file.
        EXPECT_EQ(PassedTexts(), QStringList({"dropped\r\nhook read dropped\r\n"}));
        EXPECT_EQ(ReadBytes(Victim + QStringLiteral("/secret.txt")), QByteArray("secret"));
        EXPECT_FALSE(QFile::exists(InFile(OddName)));
        if (QLatin1String(C.Where) == QLatin1String("archive")) {
            EXPECT_EQ(ReadBytes(ArchiveFile(OddName)), QByteArray("dropped"));
        }
        // The archived copy is removed so each case starts with an empty archive; the last check
        // relies on this.
        QFile::remove(ArchiveFile(OddName));
    }
    EXPECT_TRUE(QDir(Archive).entryList(QDir::Files).isEmpty());
    // No exception from a case may reach the program's handler.
    EXPECT_TRUE(Caught.isEmpty()) << Caught.join('\n').toStdString();
}

TEST_F(FilePollingTest, AFileNameThatIsNoValidTextIsReportedOnceAndLeftInPlace)
{
    Configure(QStringLiteral("DeleteAfterImport=Yes"));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("good.txt"), "good"));
    const QByteArray BadName = QFile::encodeName(In) + "/bad\xFF\xFE.txt";
    // The name cannot be made through QString, so the file is created with POSIX calls on the
    // encoded bytes.
    const int Fd = ::open(BadName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(Fd, 0);
    // A name that is no valid text cannot be removed through QString: the temporary folder
    // could not be removed with it inside.
    const auto RemoveBadFile = qScopeGuard([&] { ::unlink(BadName.constData()); });
    ASSERT_EQ(::write(Fd, "bad", 3), 3);
    ::close(Fd);

    Task.PollTimerTick();
    Task.PollTimerTick();
    EXPECT_EQ(PassedTexts(), QStringList({"good\r\n"}));
    // The error is reported once over two polls. The name shows its bytes that are not text as \x
    // escapes, and the file is neither read nor deleted.
    EXPECT_EQ(Recorder.TaskInfos(etError),
              QStringList({QStringLiteral("file name is no valid text, file left in place: ")
                           + quoted(InFile(QStringLiteral("bad\\xFF\\xFE.txt")))}));
    EXPECT_EQ(::access(BadName.constData(), F_OK), 0);
}

TEST_F(FilePollingTest, AFileLargerThanTheLimitIsReportedOnceAndLeftInPlace)
{
    Configure(QStringLiteral("MaxFileCount=1\r\nMaxFileSize=10\r\nDeleteAfterImport=Yes"));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("big.txt"), "0123456789A", PastTime(0)));
    // small.txt is exactly 10 bytes and the limit is 10, so a file at the limit is taken; big.txt
    // has 11.
    ASSERT_TRUE(WriteFile(In, QStringLiteral("small.txt"), "0123456789", PastTime(1)));

    Task.PollTimerTick();
    Task.PollTimerTick();
    // The oldest file is too large; it takes no place of the one file a poll may take.
    EXPECT_EQ(PassedTexts(), QStringList({"0123456789\r\n"}));
    EXPECT_EQ(Recorder.TaskInfos(etError), QStringList({QStringLiteral("file too large, left in place: ")
                                                        + quoted(InFile(QStringLiteral("big.txt")))
                                                        + QStringLiteral(" (11 bytes)")}));
    // The oversized file counts as an error only, not as a file that was not processed.
    EXPECT_TRUE(Recorder.TaskInfos(etFileNotProcessed).isEmpty());
    EXPECT_EQ(ReadBytes(InFile(QStringLiteral("big.txt"))), QByteArray("0123456789A"));

    // Once cut down to size it is taken like any other file.
    ASSERT_TRUE(WriteFile(In, QStringLiteral("big.txt"), "short", PastTime(0)));
    Task.PollTimerTick();
    EXPECT_EQ(PassedTexts(), QStringList({"0123456789\r\n", "short\r\n"}));
}

TEST_F(FilePollingTest, AfterOpenFileMayChangeOrRejectTheMessage)
{
    Configure(QStringLiteral("ArchiveAfterImport=Yes\r\nArchivePath=") + Archive);
    Task.SetScriptText(QStringLiteral(
        "procedure AfterOpenFile(FileName: string; var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
        "begin\n"
        "  Valid := Pos('reject', Msg) = 0;\n"
        "  MsgId := MsgId + 100;\n"
        "  Msg := 'seen ' + Msg;\n"
        "end;"));
    Task.Start();
    ASSERT_TRUE(WriteFile(In, QStringLiteral("a.txt"), "keep", PastTime(0)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("b.txt"), "reject", PastTime(1)));

    // a.txt is read as id 0 and passed as 100 with the hook's prefix. b.txt is read as id 1,
    // turned into 101 and rejected.
    Task.PollTimerTick();
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].ID, 100);
    EXPECT_EQ(Passed[0].Text, QStringLiteral("seen keep\r\n"));
    // A message made from a file has no time of arrival, so LastIn stays 0.
    EXPECT_EQ(Passed[0].LastIn, 0.0);
    EXPECT_TRUE(Recorder.TaskInfos(etGeneral).contains(
        QStringLiteral("file moved ") + quoted(ArchiveFile(QStringLiteral("a.txt"))) + QStringLiteral(", id: 100")));

    // The next number follows the number read, not the one the script gave.
    const QString Rejected = InFile(QStringLiteral("b.txt"));
    EXPECT_TRUE(Recorder.TaskInfos(etNewFile).contains(quoted(Rejected) + QStringLiteral(", id: 1")));
    // The invalid-message info names the hook, gives the path unquoted and uses the id the script
    // set.
    EXPECT_EQ(Recorder.TaskInfos(etInvalidMessage),
              QStringList({QStringLiteral("\"AfterOpenFile\", ") + Rejected + QStringLiteral(", id: 101")}));
    EXPECT_EQ(Recorder.TaskInfos(etFileNotProcessed), QStringList({quoted(Rejected)}));
    EXPECT_TRUE(Recorder.TaskInfos(etScriptMethod).isEmpty());
    EXPECT_TRUE(QFile::exists(Rejected));
    // LastMsgIn holds the message as read from the file, before the hook changed it.
    EXPECT_EQ(Task.LastMsgIn().ID, 1);
    EXPECT_EQ(Task.LastMsgIn().Text, QStringLiteral("reject\r\n"));
}

TEST_F(FilePollingTest, TextComesFromTheByteOrderMarkElseAnsi)
{
    Configure(QStringLiteral("DeleteAfterImport=Yes"));
    const QString Lines = QStringLiteral("Grüße €\r\nline2\r\n");
    const struct
    {
        QByteArray Bytes;
        QString Text;
    } Cases[] = {
        {Fixture(QStringLiteral("utf8_bom.txt")), Lines},
        {Fixture(QStringLiteral("utf16le_bom.txt")), Lines},
        {Fixture(QStringLiteral("utf16be_bom.txt")), Lines},
        {Fixture(QStringLiteral("ansi.txt")), Lines},
        {Fixture(QStringLiteral("abc.txt")), QStringLiteral("abc\r\n")},
        {Fixture(QStringLiteral("mixed_breaks.txt")), QStringLiteral("a\r\nb\r\nc\r\n\r\nd\r\n")},
        {QByteArray(), QString()},
    };
    // Each case overwrites m.txt, and deleting after import clears it, so every poll passes
    // exactly one message.
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Bytes.toHex().toStdString());
        Passed.clear();
        ASSERT_TRUE(WriteFile(In, QStringLiteral("m.txt"), C.Bytes));
        Task.PollTimerTick();
        ASSERT_EQ(Passed.size(), 1);
        // A byte order mark selects the encoding; without one the ANSI fixture still yields the
        // same text. Every kind of line break becomes CRLF, and an empty file still passes one
        // empty message.
        EXPECT_EQ(Passed[0].Text, C.Text);
    }
}

TEST_F(FilePollingTest, AFileStillBeingWrittenIsTakenAtALaterPoll)
{
    Configure(QStringLiteral("ArchiveAfterImport=Yes\r\nArchivePath=") + Archive);
    Task.Start();
    ASSERT_TRUE(WriteFile(In, QStringLiteral("first.txt"), "1", PastTime(0)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("busy.txt"), "half", PastTime(1)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("last.txt"), "3", PastTime(2)));
    const QString Busy = InFile(QStringLiteral("busy.txt"));
    auto Writer = std::make_unique<QFile>(Busy);
    // busy.txt is held open for appending while the poll runs.
    ASSERT_TRUE(Writer->open(QIODevice::Append));

    Task.PollTimerTick();
    EXPECT_EQ(PassedTexts(), QStringList({"1\r\n", "3\r\n"}));
    EXPECT_EQ(PassedIds(), QList<int>({0, 2})); // the skipped file's number, once logged, is used up
    EXPECT_EQ(Recorder.TaskInfos(etError),
              QStringList({QStringLiteral("Cannot open file \"%1\". The file is still being written by another program")
                               .arg(Busy),
                           QStringLiteral("reading file ") + Busy}));
    EXPECT_EQ(Recorder.TaskInfos(etFileNotProcessed), QStringList({quoted(Busy)}));
    EXPECT_TRUE(QFile::exists(Busy));

    ASSERT_EQ(Writer->write(" and whole"), 10);
    Writer.reset();
    // The file is rewritten with its full text and its earlier PastTime, so it sorts where it did
    // before.
    ASSERT_TRUE(WriteFile(In, QStringLiteral("busy.txt"), "half and whole", PastTime(1)));
    Task.PollTimerTick();
    EXPECT_EQ(PassedTexts().last(), QStringLiteral("half and whole\r\n"));
    // Ids 0, 1 and 2 were used up in the first poll, so the late file gets 3.
    EXPECT_EQ(Passed.last().ID, 3);
    EXPECT_TRUE(QFile::exists(ArchiveFile(QStringLiteral("busy.txt"))));
}

TEST_F(FilePollingTest, AVanishedFileUsesUpItsNumber)
{
    Configure(QStringLiteral("DeleteAfterImport=Yes"));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("a.txt"), "a", PastTime(0)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("b.txt"), "b", PastTime(1)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("c.txt"), "c", PastTime(2)));
    // b.txt is removed after a.txt has passed but before the same poll reads it, so it was listed
    // yet is gone when read.
    OnPassed = [this](const TVTMessage &) { QFile::remove(InFile(QStringLiteral("b.txt"))); };

    Task.PollTimerTick();
    EXPECT_EQ(PassedTexts(), QStringList({"a\r\n", "c\r\n"}));
    EXPECT_EQ(PassedIds(), QList<int>({0, 2}));
    EXPECT_EQ(Recorder.TaskInfos(etError), QStringList({QStringLiteral("reading file ") + InFile(QStringLiteral("b.txt"))}));
    EXPECT_EQ(Recorder.TaskInfos(etFileNotProcessed), QStringList({quoted(InFile(QStringLiteral("b.txt")))}));
}

TEST_F(FilePollingTest, AMissingFolderIsReportedAndPollingGoesOn)
{
    const QString Missing = Dir.filePath(QStringLiteral("missing"));
    Task.SetParamText(QStringLiteral("Interval=1\r\nFileFilter=*.*\r\nPath=") + Missing);
    Task.PollTimerTick();
    EXPECT_EQ(Events(), QStringList({QStringLiteral("|directory not found: ") + quoted(Missing),
                                     QStringLiteral("|0 file(s) found")}));
    // The timer remains on after the failed scan, so the next interval polls again.
    EXPECT_TRUE(Task.TimerEnabled());
    EXPECT_FALSE(Task.Executing());
    Task.Stop();
}

TEST_F(FilePollingTest, AHookThatFailsHoldsBackOnlyItsOwnFile)
{
    Task.SetScriptText(QStringLiteral(
        "procedure AfterOpenFile(FileName: string; var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
        "var Zero: Integer;\n"
        "begin\n"
        "  Zero := 0;\n"
        "  if Pos('bad', Msg) > 0 then MsgId := MsgId div Zero;\n"
        "end;"));
    Task.SetName(QStringLiteral("Inbox"));
    // The failing file is the oldest; the poll limit lets it take every poll's only place.
    const struct
    {
        const char *Params;
        int Polls;
        int Failures;
    } Cases[] = {{"DeleteAfterImport=Yes", 2, 2}, {"DeleteAfterImport=Yes\r\nMaxFileCount=1", 3, 1}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Params);
        Passed.clear();
        Caught.clear();
        Recorder.Events.clear();
        QDir(In).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(In));
        Configure(QLatin1String(C.Params));
        Task.Start();
        ASSERT_TRUE(WriteFile(In, QStringLiteral("a.txt"), "bad", PastTime(0)));
        ASSERT_TRUE(WriteFile(In, QStringLiteral("b.txt"), "good 1", PastTime(1)));
        Task.PollTimerTick();
        // Dropped after the failure, yet not held back by it.
        ASSERT_TRUE(WriteFile(In, QStringLiteral("c.txt"), "good 2", PastTime(2)));
        for (int Poll = 1; Poll < C.Polls; ++Poll)
            Task.PollTimerTick();

        EXPECT_EQ(PassedTexts(), QStringList({"good 1\r\n", "good 2\r\n"}));
        // Each hook failure reaches the program's handler once and is logged once as an error.
        EXPECT_EQ(Caught.size(), C.Failures);
        // The log tells which message the failing hook held up.
        const QStringList Errors = Recorder.TaskInfos(etError);
        EXPECT_EQ(Errors.size(), C.Failures);
        for (const QString &Error : Errors)
            EXPECT_TRUE(Error.startsWith(QStringLiteral("message not processed: task 'Inbox', hook 'AfterOpenFile', id: ")))
                << Error.toStdString();
        // The failed file is reported as not processed once per failure and stays in place despite
        // DeleteAfterImport.
        EXPECT_EQ(Recorder.TaskInfos(etFileNotProcessed),
                  QStringList(C.Failures, quoted(InFile(QStringLiteral("a.txt")))));
        EXPECT_EQ(QDir(In).entryList(QDir::Files), QStringList({QStringLiteral("a.txt")}));
        EXPECT_FALSE(Task.Executing());
        EXPECT_TRUE(Task.TimerEnabled());

        // Alone, it is tried again.
        Task.PollTimerTick();
        // With a.txt alone in the folder, the next poll tries it again in both cases.
        EXPECT_EQ(Caught.size(), C.Failures + 1);
    }
}

TEST_F(FilePollingTest, AStopDuringThePollEndsItAndKeepsTheTimerOff)
{
    Configure(QStringLiteral("DeleteAfterImport=Yes"));
    Task.Start();
    for (int I = 0; I < 3; ++I)
        ASSERT_TRUE(WriteFile(In, QStringLiteral("f%1.txt").arg(I), QByteArray::number(I), PastTime(I)));
    // Stopping from OnPassed happens while the poll is still going through its files.
    OnPassed = [this](const TVTMessage &) { Task.Stop(); };

    Task.PollTimerTick();
    EXPECT_EQ(PassedTexts(), QStringList({"0\r\n"}));
    // The poll ends after the first file and does not turn the timer back on, and the other two
    // files stay.
    EXPECT_FALSE(Task.TimerEnabled());
    EXPECT_FALSE(Task.Executing());
    EXPECT_FALSE(Task.Active());
    EXPECT_EQ(QDir(In).entryList(QDir::Files).size(), 2);
}

} // namespace
