/*
 * Builds the application object around one data flow and one application log. The constructor
 * hooks the flow's flow and task callbacks and the log's LogEntryAdded signal to this object. This
 * object writes flow and task events into the log, and it passes each log line and each new
 * message on to its own handlers. Until destruction, it also sends the base routines' messages to
 * the log, and it finds flow files by name in the configuration folder.
 */
#include "engine/VTApp.h"

#include "base/BaseLog.h"
#include "base/OrvLib.h"
#include "engine/VTLib.h"
#include "engine/VTTaskNames.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString FlowFileExt = QStringLiteral(".xml");

// The name must be longer than the extension alone: "a.XML" (5 characters) counts, ".xml" (4) does
// not, so no configuration with an empty name is listed or loaded.
bool hasFlowFileExt(const QString &AFileName)
{
    return AFileName.size() > FlowFileExt.size() && AFileName.endsWith(FlowFileExt, Qt::CaseInsensitive);
}

// Why no flow file was found under AFileName, for the log.
QString missingFlowFileReason(const QString &AFileName)
{
    // The checks go from most to least specific: a dangling link reports exists() false and a
    // folder reports exists() true, so each must be tested before the plain exists() case.
    const QFileInfo Info(AFileName);
    if (Info.isSymLink() && !Info.exists())
        return QuotedStr(AFileName) + QStringLiteral(" is a link that leads to no file");
    if (Info.isDir())
        return QuotedStr(AFileName) + QStringLiteral(" is a folder");
    if (Info.exists())
        return QuotedStr(AFileName) + QStringLiteral(" is not a regular file");
    return QStringLiteral("no file ") + QuotedStr(AFileName);
}

} // namespace

TVTApp::TVTApp(const QString &AExeName, TVTAppLog::TClock AClock, QObject *AParent)
    : QObject(AParent)
    , FExeName(AExeName)
    , FAppLog(new TVTAppLog(AExeName, this))
    , FDataFlow(std::make_unique<TVTDataFlow>())
{
    if (AClock)
        FAppLog->SetClock(std::move(AClock));
    FDataFlow->OnFlowEvent = [this](TVTDataFlow *Flow, TVTDataFlowEventType Type, const QString &Info) {
        DataFlowEvent(Flow, Type, Info);
    };
    FDataFlow->OnTaskEvent = [this](TCustomTask *Task, TVTTaskEventType Type, const QString &Info) {
        TaskEvent(Task, Type, Info);
    };
    connect(FAppLog, &TVTAppLog::LogEntryAdded, this,
            [this](QObject *Sender, const QDateTime &ATimeStamp, const QString &AName, const QString &AMsg) {
                if (OnNewLogEntry)
                    OnNewLogEntry(Sender, ATimeStamp, AName, AMsg);
            });
    FAppLog->LogAppEntry(QStringLiteral("application started (version ") + VersionText() + QLatin1Char(')'));
    SetBaseLogSink([this](const QString &AMsg) { FAppLog->LogAppEntry(AMsg); });
}

TVTApp::~TVTApp()
{
    // The sink is cleared first, so base routines that log during teardown no longer reach a log
    // that is being closed.
    SetBaseLogSink({});
    DelOldLogs();
    // The flow is freed here rather than with the members: the unique_ptr would otherwise be
    // destroyed after this body, so the flow's last events would be logged after CloseLog.
    FDataFlow.reset();
    FAppLog->LogAppEntry(QStringLiteral("application closed (version ") + VersionText() + QLatin1Char(')'));
    FAppLog->CloseLog();
}

QString TVTApp::VersionText() const
{
    return FileVersionStr(FExeName);
}

void TVTApp::NewLogEntry(QObject *Sender, const QDateTime &ATimeStamp, const QString &AName, const QString &AMsg)
{
    FAppLog->NewLogEntry(Sender, ATimeStamp, AName, AMsg);
}

void TVTApp::DelOldLogs()
{
    FAppLog->DelOldLogs();
}

void TVTApp::DataFlowEvent(TVTDataFlow *ADataFlow, TVTDataFlowEventType EventType, const QString &EventInfo)
{
    // New messages are not logged; they only notify OnNewMsgIn.
    if (EventType == vleNewMsg) {
        if (OnNewMsgIn)
            OnNewMsgIn(this);
        return;
    }
    FAppLog->LogFlowEvent(ADataFlow, ADataFlow ? ADataFlow->Name() : QString(), DataFlowEventTypeToStr(EventType),
                          EventInfo);
}

void TVTApp::TaskEvent(TCustomTask *Task, TVTTaskEventType EventType, const QString &EventInfo)
{
    FAppLog->LogTaskEvent(Task, Task ? Task->Description() : QString(), TaskEventTypeToStr(EventType), EventInfo);
}

QString TVTApp::ConfigDir() const
{
    // Example: for "/opt/app/bin/relay" this gives "/opt/app/config/" when that folder exists,
    // else "/opt/app/bin/".
    const QString ExeDir = AddBackSlash(QFileInfo(FExeName).absolutePath());
    const QString Config = AddBackSlash(ParentDir(ExeDir)) + QStringLiteral("config/");
    return QFileInfo(Config).isDir() ? Config : ExeDir;
}

QString TVTApp::FlowConfigNames() const
{
    const QFileInfoList Entries = QDir(ConfigDir()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList Names;
    for (const QFileInfo &Entry : Entries)
        if (hasFlowFileExt(Entry.fileName()))
            Names.append(Entry.fileName().chopped(FlowFileExt.size()));
    // Files that differ only in the extension's case, such as "Main.xml" and "Main.XML", give
    // "Main" once.
    Names.removeDuplicates();
    return Names.join(QStringLiteral("\r\n"));
}

QString TVTApp::FlowFileName(const QString &AConfigName) const
{
    const QString Dir = ConfigDir();
    const QString Exact = Dir + AConfigName + FlowFileExt;
    // The exact name is tried first. The scan below then accepts the extension in any letter case
    // but compares the base name exactly, so "Main" can find "Main.XML" there but never
    // "main.xml".
    if (QFileInfo(Exact).isFile())
        return Exact;
    const QFileInfoList Entries = QDir(Dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &Entry : Entries) {
        const QString Name = Entry.fileName();
        if (hasFlowFileExt(Name) && Name.chopped(FlowFileExt.size()) == AConfigName)
            return Entry.filePath();
    }
    return QString();
}

bool TVTApp::LoadFlowConfiguration(const QString &AConfigName)
{
    const QString FileName = FlowFileName(AConfigName);
    if (FileName.isEmpty()) {
        // An empty name fails without a log entry; the reason logged is for the path with the
        // lower-case extension.
        if (!AConfigName.isEmpty())
            FAppLog->LogAppEntry(QStringLiteral("configuration '%1' not loaded: %2")
                                     .arg(AConfigName, missingFlowFileReason(ConfigDir() + AConfigName + FlowFileExt)));
        return false;
    }
    return FDataFlow->Load(AConfigName, FileName);
}
