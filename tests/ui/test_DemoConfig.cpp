// The demo flow shipped with the program (demo/config/Demo.xml) is the packet that the flow-file
// writer makes of demoTable(). To write it anew after changing demoTable():
//   MORVO_WRITE_DEMO=<repository>/demo/config/Demo.xml ui_test_DemoConfig
#include "VTTestFlows.h"

#include "engine/VTDataFlow.h"
#include "engine/VTTaskFactory.h"
#include "ui/VTStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace VTTestFlows;

namespace {

// The interface tasks the demo flow uses come from the program's start-up.
class ProgramModules : public ::testing::Environment
{
public:
    void SetUp() override { InitProgramModules(); }
};
const auto *const Modules = ::testing::AddGlobalTestEnvironment(new ProgramModules);

const QString DemoFile = QDir::cleanPath(QStringLiteral(MORVO_TEST_DATA "/../../../demo/config/Demo.xml"));

QString withKey(QString Params, const QString &Key, const QString &Value)
{
    TStringList Lines;
    Lines.SetText(Params);
    Lines.SetValues(Key, Value);
    return Lines.Text();
}

// TCP server on port 7070 (one message per line) -> a parser that stamps and upper-cases it ->
// one file per message in the folder "Export" beside the program.
TVTFlowTable demoTable()
{
    TFlowTask Server{vtcInboundInterface, vitSocketServer,
                     withKey(withKey(GetTaskEmptyParams(vitSocketServer), "Port", "7070"), "MessageEnd", "#10"),
                     GetTaskEmptyScript(vitSocketServer), "Receiver"};
    TFlowTask Parser{vtcMsgParser, vitPascalScript, QString(),
                     "procedure ValidateMessage(Msg: string; var Valid: Boolean);\r\n"
                     "begin\r\n"
                     "  Valid := Trim(Msg) <> '';\r\n"
                     "end;\r\n"
                     "\r\n"
                     "procedure EditMessage(var Msg: string);\r\n"
                     "begin\r\n"
                     "  Msg := FormatDateTime('yyyy-mm-dd hh:nn:ss', Now) + '  ' + UpperCase(Trim(Msg));\r\n"
                     "end;\r\n",
                     "Stamp"};
    TFlowTask Export{vtcOutboundInterface, vitFileExport,
                     withKey(withKey(GetTaskEmptyParams(vitFileExport), "Path", "."), "FileExtension", ".txt"),
                     "procedure BeforeSaveFile(MsgId: Integer; Msg: string; var FileName: string);\r\n"
                     "var\r\n"
                     "  Base: string;\r\n"
                     "  N: Integer;\r\n"
                     "begin\r\n"
                     "  Base := ExtractFilePath(Application.ExeName) + 'Export/message-' + IntToStr(MsgId);\r\n"
                     "  FileName := Base + '.txt';\r\n"
                     "  { Numbers start again in every run: a name an earlier run took gets a number. }\r\n"
                     "  N := 1;\r\n"
                     "  while FileExists(FileName) do\r\n"
                     "  begin\r\n"
                     "    N := N + 1;\r\n"
                     "    FileName := Base + ' (' + IntToStr(N) + ').txt';\r\n"
                     "  end;\r\n"
                     "end;\r\n",
                     "Export"};
    const QString Options = "ActiveProgressStyle=2\r\nCycleTime=60\r\nDefaultColor=$0047AD70\r\n"
                            "WarningColor=$0000FFFF\r\nWarningTime=45";
    return flowTable({Server, Parser, Export}, Options);
}

TEST(DemoConfig, TheShippedFileIsTheWritersPacketOfTheDemoTable)
{
    const QByteArray Packet = FlowTableToPacket(demoTable());
    if (const QByteArray Target = qgetenv("MORVO_WRITE_DEMO"); !Target.isEmpty())
        SaveFlowTable(demoTable(), QString::fromLocal8Bit(Target));
    QFile File(DemoFile);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << DemoFile.toStdString();
    EXPECT_EQ(File.readAll(), Packet);
}

TEST(DemoConfig, LoadsIntoAFlowOfThreeTasks)
{
    TVTDataFlow Flow;
    QStringList Errors;
    Flow.OnTaskEvent = [&](TCustomTask *, TVTTaskEventType Type, const QString &Info) {
        if (Type == etError)
            Errors << Info;
    };
    ASSERT_TRUE(Flow.Load("Demo", DemoFile));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    ASSERT_EQ(Flow.Tasks().size(), 3);
    EXPECT_EQ(Flow.Tasks()[0]->TaskType(), vitSocketServer);
    EXPECT_EQ(Flow.Tasks()[1]->TaskType(), vitPascalScript);
    EXPECT_EQ(Flow.Tasks()[2]->TaskType(), vitFileExport);
    // The server keeps the script template (comments only); the other two scripts compiled.
    EXPECT_FALSE(Flow.Tasks()[0]->ScriptActive());
    EXPECT_TRUE(Flow.Tasks()[1]->ScriptActive());
    EXPECT_TRUE(Flow.Tasks()[2]->ScriptActive());
    EXPECT_EQ(Flow.ProgressConfig().Style, psCountDown);
    EXPECT_EQ(Flow.ProgressConfig().CycleTime, 60);
}

// Message numbers start again in every run; a later run adds files beside the earlier ones.
TEST(DemoConfig, TheExportReplacesNoFileOfAnEarlierRun)
{
    const QString Folder = QCoreApplication::applicationDirPath() + QStringLiteral("/Export");
    const QStringList Names = {Folder + QStringLiteral("/message-31999.txt"), Folder + QStringLiteral("/message-31999 (2).txt")};
    const auto CleanUp = qScopeGuard([&] {
        for (const QString &Name : Names)
            QFile::remove(Name);
        QDir().rmdir(Folder); // only when no other file is left there
    });
    for (int Run = 0; Run < 2; ++Run) {
        TVTDataFlow Flow;
        ASSERT_TRUE(Flow.Load("Demo", DemoFile));
        Flow.Tasks()[2]->ProcessMessage(TVTMessage::Create(31999, QStringLiteral("run %1").arg(Run)));
    }
    for (int Run = 0; Run < 2; ++Run) {
        QFile File(Names[Run]);
        ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << Names[Run].toStdString();
        EXPECT_EQ(File.readAll(), QByteArray("run ") + QByteArray::number(Run) + "\r\n");
    }
}

} // namespace
