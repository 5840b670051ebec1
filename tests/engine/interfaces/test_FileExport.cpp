/*
 * Tests the file export outbound task: how its parameters and folder paths are read, whether it
 * starts when the folder is missing, how each message's text is turned into file bytes, and where
 * the file name comes from (DefaultFileName, a BeforeSaveFile script or the message number). Each
 * test gets a fresh fixture with its own temporary folder. The task's events go to a recorder,
 * forwarded messages are collected and starts are counted. A test sets the parameters through
 * Configure, then calls Start or ProcessMessage, and checks the files on disk against the recorded
 * events.
 */
#include "InterfaceTestSupport.h"
#include "FileTestSupport.h"
#include "engine/interfaces/VTIntFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace FileTest;
using namespace TaskTest;

namespace {

// Wraps a path in single quotes, as the task's error and general messages quote it, so
// "/t/out.txt" becomes "'/t/out.txt'".
QString quoted(const QString &S)
{
    return QLatin1Char('\'') + S + QLatin1Char('\'');
}

class FileExportTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, before any fixture is built.
    static void SetUpTestSuite() { RegisterFlowTaskClasses(); }

    // Out is only a path and is not created here: each test makes the folder itself or lets
    // ForceDirectories make it. The three handlers record events by type, collect each message
    // passed on and count starts.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Out = Dir.filePath(QStringLiteral("out"));
        Task.SetTaskCategory(vtcOutboundInterface);
        Task.OnTaskEvent = Recorder.TaskHandler();
        Task.OnMessageProcessed = [this](TCustomTask *, TVTMessage Msg) { Passed.append(Msg); };
        Task.OnStarted = [this](TCustomTask *, const QString &) { ++StartedCount; };
    }

    void Configure(const QString &Path, const QString &Extra = QString())
    {
        // Each call replaces the whole parameter text with Path on the first line. A
        // DefaultFileName or ForceDirectories from an earlier call is not kept unless Extra
        // repeats it.
        Task.SetParamText(QStringLiteral("Path=") + Path + QStringLiteral("\r\n") + Extra);
    }
    // Joins with '/', the same form the task reports in its sent events, so results can be
    // compared as strings.
    QString OutFile(const QString &Name) const { return Out + QLatin1Char('/') + Name; }

    // Removed when the fixture is destroyed, so no file written by one test is seen by another.
    QTemporaryDir Dir;
    QString Out;
    TFileExportInterface Task;
    TRecorder Recorder;
    QList<TVTMessage> Passed;
    int StartedCount = 0;
};

TEST_F(FileExportTest, TemplatesParametersAndFactory)
{
    // The default Path is the program's folder plus "/export/", and every line ends in CRLF, the
    // last one included.
    EXPECT_EQ(TFileExportInterface::EmptyParams(),
              QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=5000\r\nTimeOutSecs=60\r\n"
                             "Path=")
                  + QCoreApplication::applicationDirPath()
                  + QStringLiteral("/export/\r\nFileExtension=.csv\r\nDefaultFileName=\r\nForceDirectories=Yes\r\n"));
    EXPECT_EQ(TFileExportInterface::EmptyScript(),
              TCustomInterface::EmptyScript()
                  + QStringLiteral("{procedure BeforeSaveFile(MsgId: Integer; Msg: string; var FileName: string);\r\n"
                                   "begin\r\n\r\nend;}\r\n\r\n"));
    EXPECT_EQ(GetTaskEmptyParams(vitFileExport), TFileExportInterface::EmptyParams());
    EXPECT_EQ(Task.Description(), QStringLiteral("File"));

    // A trailing separator is added only when it is missing, so "/data/out" and "/data/out/" both
    // give "/data/out/". A UNC path keeps its backslashes, and an empty or absent Path becomes
    // "/".
    const struct
    {
        const char *Params;
        const char *Path;
    } Cases[] = {{"Path=/data/out", "/data/out/"}, {"Path=/data/out/", "/data/out/"},
                 {"Path=\\\\srv\\out\\", "\\\\srv\\out\\"}, {"Path=", "/"}, {"FileExtension=.txt", "/"}};
    for (const auto &C : Cases) {
        Task.SetParamText(QString::fromUtf8(C.Params));
        EXPECT_EQ(Task.Path(), QString::fromUtf8(C.Path)) << C.Params;
    }
    Task.SetParamText(QStringLiteral("FileExtension=.txt\r\nDefaultFileName=a.csv\r\nForceDirectories=Yes"));
    EXPECT_EQ(Task.FileExtension(), QStringLiteral(".txt"));
    EXPECT_EQ(Task.DefaultFileName(), QStringLiteral("a.csv"));
    EXPECT_TRUE(Task.ForceDirectories());

    // Flow files written on Windows name a share of the own machine, in either spelling: the
    // folder beside the program, never a folder "/localhost" at the root.
    for (const char *Old : {"Path=//localhost/public/", "Path=//localhost/public", "Path=\\\\localhost\\public\\",
                            "Path=\\\\LOCALHOST\\Public"}) {
        Task.SetParamText(QString::fromUtf8(Old));
        EXPECT_EQ(Task.Path(), QCoreApplication::applicationDirPath() + QStringLiteral("/export/")) << Old;
    }

    // Parameters given to the factory are read the same way as through SetParamText, so "/x"
    // becomes "/x/".
    std::unique_ptr<TCustomTask> Created(CreateTask(vtcOutboundInterface, vitFileExport, QStringLiteral("Path=/x")));
    auto *Exporter = dynamic_cast<TFileExportInterface *>(Created.get());
    ASSERT_NE(Exporter, nullptr);
    EXPECT_EQ(Exporter->Path(), QStringLiteral("/x/"));
}

TEST_F(FileExportTest, StartNeedsTheFolderOrCreatesIt)
{
    Configure(Out);
    // The folder does not exist and ForceDirectories is absent, so Start records one error naming
    // the path with its trailing slash and does not fire OnStarted.
    Task.Start();
    EXPECT_EQ(Recorder.TaskInfos(etError), QStringList({QStringLiteral("Directory not found ") + quoted(Out + '/')}));
    EXPECT_EQ(StartedCount, 0);
    EXPECT_FALSE(Task.Active());

    // ForceDirectories creates both missing levels, out and out/deep, before the task starts.
    Configure(Out + QStringLiteral("/deep"), QStringLiteral("ForceDirectories=Yes"));
    Task.Start();
    EXPECT_EQ(StartedCount, 1);
    EXPECT_TRUE(QFileInfo(Out + QStringLiteral("/deep")).isDir());
    EXPECT_TRUE(Task.Active());
}

TEST_F(FileExportTest, LinesEndWithCrLfInAnsiWithoutByteOrderMark)
{
    Configure(Out, QStringLiteral("DefaultFileName=out.txt\r\nForceDirectories=Yes"));
    // The text is written in the single-byte ANSI page. A lone LF or CR becomes CRLF, a CRLF is
    // added if the text does not end in one, a character with no byte (Ω) becomes '?', and empty
    // text leaves an empty file.
    const struct
    {
        QString Text;
        QByteArray Bytes;
    } Cases[] = {
        {QStringLiteral("Grüße €\nzwei\rdrei\r\n"), QByteArray("Gr\xFC\xDF" "e \x80\r\nzwei\r\ndrei\r\n")},
        {QStringLiteral("abc"), QByteArray("abc\r\n")},
        {QStringLiteral("a\r\n\r\nb"), QByteArray("a\r\n\r\nb\r\n")},
        {QStringLiteral("Ωmega"), QByteArray("?mega\r\n")},
        {QString(), QByteArray()},
    };
    // Ids differ, but DefaultFileName is fixed, so each message overwrites out.txt instead of
    // making a new file.
    int Id = 0;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text.toStdString());
        Task.ProcessMessage(TVTMessage::Create(Id++, C.Text));
        EXPECT_TRUE(QFileInfo::exists(OutFile(QStringLiteral("out.txt"))));
        EXPECT_EQ(ReadBytes(OutFile(QStringLiteral("out.txt"))), C.Bytes);
    }
    // Every message replaced the same file and was passed on unchanged.
    EXPECT_EQ(Passed.size(), 5);
    EXPECT_EQ(Recorder.TaskInfos(etSent).size(), 5);
    // The sent event carries the full path of the file written.
    EXPECT_EQ(Recorder.TaskInfos(etSent).first(), OutFile(QStringLiteral("out.txt")));
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), QStringList({QStringLiteral("out.txt")}));
}

TEST_F(FileExportTest, FileNameFromDefaultNamePathOrScript)
{
    // Made by hand because ForceDirectories is not set in this test.
    ASSERT_TRUE(QDir().mkpath(Out));
    const QString Other = Dir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(Other));
    // A name holding a delimiter is used unchanged, "\" included.
    Configure(Out, QStringLiteral("DefaultFileName=") + Other + QStringLiteral("\\fixed.txt"));
    Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("one")));
    EXPECT_EQ(ReadBytes(Other + QStringLiteral("/fixed.txt")), QByteArray("one\r\n"));
    // The file lands inside Other, yet the sent event repeats the name exactly as configured,
    // backslash included.
    EXPECT_EQ(Recorder.TaskInfos(etSent).last(), Other + QStringLiteral("\\fixed.txt"));

    Configure(Out, QStringLiteral("DefaultFileName=plain.txt"));
    // Message 7 with text "csv" becomes "plain.txt" + ".7" + ".csv" = plain.txt.7.csv. The message
    // "keep" leaves the name unchanged and is written to plain.txt.
    Task.SetScriptText(QStringLiteral("procedure BeforeSaveFile(MsgId: Integer; Msg: string; var FileName: string);\n"
                                      "begin\n"
                                      "  if Msg <> 'keep' then\n"
                                      "    FileName := FileName + '.' + IntToStr(MsgId) + '.' + Msg;\n"
                                      "end;"));
    Task.ProcessMessage(TVTMessage::Create(7, QStringLiteral("csv")));
    Task.ProcessMessage(TVTMessage::Create(8, QStringLiteral("keep")));
    EXPECT_EQ(ReadBytes(OutFile(QStringLiteral("plain.txt.7.csv"))), QByteArray("csv\r\n"));
    EXPECT_EQ(ReadBytes(OutFile(QStringLiteral("plain.txt"))), QByteArray("keep\r\n"));
    EXPECT_TRUE(Recorder.TaskInfos(etScriptMethod).isEmpty());
    // Three messages pass: the one from before the script was set and the two handled by the
    // script.
    EXPECT_EQ(Passed.size(), 3);
}

// Flow files written on Windows name folders and files under the share of the own machine, in
// the parameters or in a script: they lie under the export folder beside the program, never
// under a folder "/localhost" at the root, and never above the share.
TEST_F(FileExportTest, PlacesUnderTheOldShareLieUnderTheExportFolder)
{
    // The name is unique, so runs that share the program's export folder do not collide.
    const QString Sub = QStringLiteral("share-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString Export = QCoreApplication::applicationDirPath() + QStringLiteral("/export/");
    const bool HadExport = QFileInfo::exists(Export);
    // Removes this test's sub-folder, and the export folder too only when this test created it.
    const auto Remove = qScopeGuard([&] {
        QDir(Export + Sub).removeRecursively();
        if (!HadExport)
            QDir().rmdir(Export);
    });
    // The share name is matched without regard to case. ".." cannot climb above the share.
    // "publicity" is not the share, so that path is kept as given and only gains a trailing slash.
    const struct
    {
        QString Path;
        QString Place;
    } Cases[] = {
        {"\\\\localhost\\public\\" + Sub, Export + Sub + "/"},
        {"//LOCALHOST/Public/" + Sub + "/deeper/", Export + Sub + "/deeper/"},
        {"\\\\localhost\\public\\..\\..\\" + Sub, Export + Sub + "/"},
        {"//localhost/publicity/" + Sub, "//localhost/publicity/" + Sub + "/"},
    };
    for (const auto &C : Cases) {
        Configure(C.Path);
        EXPECT_EQ(Task.Path(), C.Place) << C.Path.toStdString();
    }

    // Writing into the program's folder may be refused, so the rest of the test is skipped instead
    // of failing.
    if (!QDir().mkpath(Export + Sub))
        GTEST_SKIP() << "the program's folder is closed to this account";
    // With no DefaultFileName and no script, message 0 and ".txt" give the name 0.txt.
    Configure("\\\\localhost\\public\\" + Sub, QStringLiteral("FileExtension=.txt\r\nForceDirectories=Yes"));
    Task.ProcessMessage(TVTMessage::Create(0, QStringLiteral("by number")));
    EXPECT_EQ(ReadBytes(Export + Sub + "/0.txt"), QByteArray("by number\r\n"));
    EXPECT_EQ(Recorder.TaskInfos(etSent).last(), Export + Sub + "/0.txt");

    Configure(Out, QStringLiteral("ForceDirectories=Yes"));
    // The name the script returns is mapped through the share too, and its space is kept.
    Task.SetScriptText(QStringLiteral("procedure BeforeSaveFile(MsgId: Integer; Msg: string; var FileName: string);\n"
                                      "begin\n"
                                      "  FileName := '\\\\localhost\\public\\%1\\by script.txt';\n"
                                      "end;")
                           .arg(Sub));
    Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("by script")));
    EXPECT_EQ(ReadBytes(Export + Sub + "/by script.txt"), QByteArray("by script\r\n"));
    EXPECT_EQ(Recorder.TaskInfos(etSent).last(), Export + Sub + "/by script.txt");
    EXPECT_TRUE(Recorder.TaskInfos(etError).isEmpty()) << Recorder.TaskInfos(etError).join('\n').toStdString();
}

TEST_F(FileExportTest, AMissingFolderIsAnErrorAndTheMessageStillPasses)
{
    Configure(Out, QStringLiteral("DefaultFileName=out.txt\r\nForceDirectories=No"));
    // ForceDirectories=No and the folder is absent, so the save fails, yet the message is still
    // passed on unchanged.
    Task.ProcessMessage(TVTMessage::Create(3, QStringLiteral("lost")));
    EXPECT_EQ(Recorder.TaskInfos(etError),
              QStringList({QStringLiteral("unable to save file ") + quoted(OutFile(QStringLiteral("out.txt")))}));
    EXPECT_EQ(Task.LastError(), ecNone); // a failed save changes no error state
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].Text, QStringLiteral("lost"));

    // With ForceDirectories the folders of a script's name are created too.
    Configure(Out, QStringLiteral("DefaultFileName=") + Out + QStringLiteral("/a/b/out.txt\r\nForceDirectories=Yes"));
    Task.ProcessMessage(TVTMessage::Create(4, QStringLiteral("kept")));
    EXPECT_EQ(ReadBytes(Out + QStringLiteral("/a/b/out.txt")), QByteArray("kept\r\n"));
    EXPECT_EQ(Task.LastError(), ecNone);
}

TEST_F(FileExportTest, ANameNearTheLengthLimitIsReplacedAgain)
{
    ASSERT_TRUE(QDir().mkpath(Out));
    // No room is left for a temporary file beside it: the file is written in place.
    const QString Name = QString(250, QLatin1Char('n')) + QStringLiteral(".txt");
    Configure(Out, QStringLiteral("DefaultFileName=") + Name);
    for (const QString &Text : {QStringLiteral("first"), QStringLiteral("second")}) {
        Task.ProcessMessage(TVTMessage::Create(5, Text));
        EXPECT_EQ(ReadBytes(OutFile(Name)), Text.toLatin1() + "\r\n");
    }
    EXPECT_TRUE(Recorder.TaskInfos(etError).isEmpty()) << Recorder.TaskInfos(etError).join('\n').toStdString();
    EXPECT_EQ(Task.LastError(), ecNone);
    EXPECT_EQ(Recorder.TaskInfos(etSent).size(), 2);
    // Hidden is included so that a leftover temporary file would also make this check fail.
    EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::Hidden), QStringList({Name}));
}

TEST_F(FileExportTest, AFailedWriteSaysWhy)
{
    // A folder stands where the file would go: the save fails and says why.
    ASSERT_TRUE(QDir().mkpath(OutFile(QStringLiteral("taken.txt"))));
    Configure(Out, QStringLiteral("DefaultFileName=taken.txt"));
    Task.ProcessMessage(TVTMessage::Create(6, QStringLiteral("x")));
    const QString Prefix = QStringLiteral("unable to save file ") + quoted(OutFile(QStringLiteral("taken.txt"))) + QStringLiteral(", ");
    const QStringList Errors = Recorder.TaskInfos(etError);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith(Prefix)) << Errors[0].toStdString();
    // The text after ", " carries the reason and must not be empty.
    EXPECT_GT(Errors[0].size(), Prefix.size());
    EXPECT_EQ(Task.LastError(), ecNone);
    EXPECT_EQ(Passed.size(), 1);
    // No sent event is recorded when nothing was written.
    EXPECT_TRUE(Recorder.TaskInfos(etSent).isEmpty());
}

// With no name from the parameters or a script, the message's number and the extension name
// the file, so a new task's defaults write every message. Numbers start again in every run:
// such a name never replaces a file, an earlier run's included.
TEST_F(FileExportTest, WithoutANameTheMessageNumberNamesTheFile)
{
    ASSERT_TRUE(QDir().mkpath(Out));
    ASSERT_TRUE(WriteFile(Out, QStringLiteral("7.csv"), "earlier run"));
    ASSERT_TRUE(WriteFile(Out, QStringLiteral("7 (2).csv"), "run before"));
    Configure(Out, QStringLiteral("FileExtension=.csv\r\nDefaultFileName="));
    const struct
    {
        int Id;
        const char *Text;
        const char *Name;
    } Cases[] = {{6, "x", "6.csv"}, {7, "y", "7 (3).csv"}, {6, "again", "6 (2).csv"}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        Task.ProcessMessage(TVTMessage::Create(C.Id, QLatin1String(C.Text)));
        EXPECT_EQ(ReadBytes(OutFile(QLatin1String(C.Name))), QByteArray(C.Text) + "\r\n");
        EXPECT_EQ(Recorder.TaskInfos(etSent).last(), OutFile(QLatin1String(C.Name)));
    }
    EXPECT_EQ(ReadBytes(OutFile(QStringLiteral("7.csv"))), QByteArray("earlier run"));
    EXPECT_EQ(ReadBytes(OutFile(QStringLiteral("7 (2).csv"))), QByteArray("run before"));
    // Each renamed file logs one general event with the quoted path and the message id, in the
    // order the messages were written.
    EXPECT_EQ(Recorder.TaskInfos(etGeneral),
              QStringList({QStringLiteral("name already in the folder, message saved as ")
                               + quoted(OutFile(QStringLiteral("7 (3).csv"))) + QStringLiteral(", id: 7"),
                           QStringLiteral("name already in the folder, message saved as ")
                               + quoted(OutFile(QStringLiteral("6 (2).csv"))) + QStringLiteral(", id: 6")}));
    EXPECT_TRUE(Recorder.TaskInfos(etError).isEmpty());
    EXPECT_EQ(Task.LastError(), ecNone);
}

} // namespace
