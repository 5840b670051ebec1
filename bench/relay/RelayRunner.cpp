// The headless relay: the engine and the application object on a QCoreApplication, running
// a flow "Relay" (TCP server -> message parser -> TCP client) written into <workdir>/config
// at start. The parser's script drops messages not starting with "S" and appends ";OK".
//
// relay_runner <workdir> <listen port> <sink port> <log to file: 0|1> [plain] [max-total=BYTES]
// "plain" leaves the parser out: TCP server -> TCP client, the bytes as they came.
// "max-total" sets the server's MaxTotalBufferSize.
// Prints "READY" once the whole flow runs; ends on SIGINT or SIGTERM.
// relay_runner --write-flow <config dir> <listen port> <sink port>
// Only writes the flow file, for the program with the main window to run.

#include "engine/VTApp.h"
#include "engine/VTFlowFile.h"
#include "engine/VTFlowTable.h"
#include "engine/interfaces/VTInterfaceTasks.h"
#include "script/Library.h"
#include "script/libs/RtlLibraries.h"
#include "scriptlib/ap_OrvLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t StopRequested = 0;

void RequestStop(int)
{
    StopRequested = 1;
}

// Every task script loads "OrvWin"; without windows an empty library of that name stands in,
// so the relay links no widgets.
class TNoWindowsLibrary : public scr::Library
{
public:
    void init(scr::Scripter &) override {}
    QString libraryName() const override { return QStringLiteral("OrvWin"); }
};

const char *const ParserScript = R"(procedure ValidateMessage(Msg: string; var Valid: Boolean);
begin
  Valid := Copy(Msg, 1, 1) = 'S';
end;

procedure EditMessage(var Msg: string);
begin
  Msg := Msg + ';OK';
end;)";

void AddTask(TVTFlowTable &Table, int Id, int Category, int Type, const QString &Params,
             const QString &Script = QString())
{
    const int Row = Table.AppendRecord();
    Table.SetInteger(Row, FieldTaskId, Id);
    Table.SetInteger(Row, FieldTaskCategory, Category);
    if (Category != vtcFlowOptions)
        Table.SetInteger(Row, FieldTaskType, Type);
    Table.SetString(Row, FieldParams, Params);
    if (!Script.isEmpty())
        Table.SetString(Row, FieldScript, Script);
}

void WriteRelayFlow(const QString &ConfigDir, int ListenPort, int SinkPort, bool Plain = false, qint64 MaxTotal = 0)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    AddTask(Table, 0, vtcFlowOptions, 0, TVTDataFlow::EmptyParams());
    QString ServerParams = QStringLiteral("Port=%1\r\nMessageEnd=#0\r\nSendResponse=No").arg(ListenPort);
    if (MaxTotal > 0)
        ServerParams += QStringLiteral("\r\nMaxTotalBufferSize=%1").arg(MaxTotal);
    AddTask(Table, 1, vtcInboundInterface, vitSocketServer, ServerParams);
    if (!Plain)
        AddTask(Table, 2, vtcMsgParser, vitPascalScript, QString(), QString::fromUtf8(ParserScript));
    AddTask(Table, 3, vtcOutboundInterface, vitSocketClient,
            QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=200\r\nAddress=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0")
                .arg(SinkPort));
    SaveFlowTable(Table, QDir(ConfigDir).filePath(QStringLiteral("Relay.xml")));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication Application(argc, argv);
    const QStringList Args = Application.arguments();
    if (Args.size() == 5 && Args.at(1) == QLatin1String("--write-flow")) {
        WriteRelayFlow(Args.at(2), Args.at(3).toInt(), Args.at(4).toInt());
        return 0;
    }
    bool Plain = false;
    qint64 MaxTotal = 0;
    bool Known = Args.size() >= 5;
    for (const QString &Option : Args.mid(5)) {
        if (Option == QLatin1String("plain"))
            Plain = true;
        else if (Option.startsWith(QLatin1String("max-total=")))
            MaxTotal = Option.mid(10).toLongLong();
        else
            Known = false;
    }
    if (!Known) {
        std::fprintf(stderr, "usage: relay_runner <workdir> <listen port> <sink port> <log to file: 0|1> [plain] "
                             "[max-total=BYTES]\n"
                             "       relay_runner --write-flow <config dir> <listen port> <sink port>\n");
        return 2;
    }
    const QDir Work(Args.at(1));
    if (!Work.mkpath(QStringLiteral("hub")) || !Work.mkpath(QStringLiteral("config"))) {
        std::fprintf(stderr, "cannot create the folders in %s\n", qPrintable(Args.at(1)));
        return 1;
    }
    rtl::registerRuntimeLibraries();
    RegisterOrvLibLibrary();
    scr::registerLibrary(QStringLiteral("OrvWin"), [] { return std::make_unique<TNoWindowsLibrary>(); });
    RegisterInterfaceTaskClasses();
    WriteRelayFlow(Work.filePath(QStringLiteral("config")), Args.at(2).toInt(), Args.at(3).toInt(), Plain, MaxTotal);

    TVTApp App(Work.filePath(QStringLiteral("hub/relay_runner")));
    App.SetLogToFile(Args.at(4) == QLatin1String("1"));
    if (!App.LoadFlowConfiguration(QStringLiteral("Relay")) || !App.DataFlow()->Start()) {
        std::fprintf(stderr, "cannot load or start the flow\n");
        return 1;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    bool Ready = false;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        if (StopRequested) {
            Application.quit();
            return;
        }
        if (!Ready && App.DataFlow()->FlowState() == tsActive) {
            Ready = true;
            std::printf("READY\n");
            std::fflush(stdout);
        }
    });
    Poll.start(20);
    return Application.exec();
}
