#pragma once

#include "engine/VTAppLog.h"
#include "engine/VTCustomTask.h"
#include "engine/VTDataFlow.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

using TVTLogEvent =
    std::function<void(QObject *Sender, const QDateTime &ATimeStamp, const QString &AName, const QString &AMsg)>;

// The one application object of a program run: owns the data flow and the application log,
// turns every flow and task event into one log line, and knows the program's folders (the
// configuration folder with its flow files, the log folder).
//
// Construction logs "application started (version …)"; destruction deletes old daily log
// files, frees the flow (whose stop is logged), logs "application closed (version …)" and
// closes the log, saving "Recent.log" when SaveMemLogOnClose is 1. In between, what the base
// routines tell (base/BaseLog.h) goes to this log as the application's entries.
class TVTApp : public QObject
{
    Q_OBJECT

public:
    // AExeName: the program's full file name; its folder holds "Log" and decides ConfigDir.
    // AClock replaces the system clock of the log (time stamps, today of DelOldLogs).
    explicit TVTApp(const QString &AExeName, TVTAppLog::TClock AClock = {}, QObject *AParent = nullptr);
    ~TVTApp() override;

    // Adds one log entry; Sender is handed on to OnNewLogEntry unchanged.
    void NewLogEntry(QObject *Sender, const QDateTime &ATimeStamp, const QString &AName, const QString &AMsg);
    // Deletes the daily log files older than MaxLogFileAge days, logging each deletion.
    void DelOldLogs();
    // Loads the flow file named AConfigName (extension ".xml" in any letter case) from
    // ConfigDir. False, leaving the flow untouched and logging why, when there is no such
    // file; errors of loading an existing file reach the caller.
    bool LoadFlowConfiguration(const QString &AConfigName);

    // "config/" beside the program's folder when it exists, else the program's folder;
    // always with a trailing "/".
    QString ConfigDir() const;
    // The flow configurations in ConfigDir (files ending in ".xml", any letter case, without
    // that extension), sorted by name and joined by CR LF; folders are skipped.
    QString FlowConfigNames() const;

    TVTDataFlow *DataFlow() const { return FDataFlow.get(); }
    TVTAppLog &AppLog() { return *FAppLog; }
    // The memory log, newest line first; each call makes the lines anew.
    QStringList Log() const { return FAppLog->Log(); }
    int LogCount() const { return FAppLog->LogCount(); }
    // Newest line at index 0.
    QString LogLine(int AIndex) const { return FAppLog->LogLine(AIndex); }
    QString LogDirectory() const { return FAppLog->LogDirectory(); }
    bool LogToFile() const { return FAppLog->LogToFile(); }
    void SetLogToFile(bool Value) { FAppLog->SetLogToFile(Value); }
    int MaxLogFileAge() const { return FAppLog->MaxLogFileAge(); }
    void SetMaxLogFileAge(int Value) { FAppLog->SetMaxLogFileAge(Value); }
    int MaxLogLineCount() const { return FAppLog->MaxLogLineCount(); }
    void SetMaxLogLineCount(int Value) { FAppLog->SetMaxLogLineCount(Value); }
    int SaveMemLogOnClose() const { return FAppLog->SaveMemLogOnClose(); }
    void SetSaveMemLogOnClose(int Value) { FAppLog->SetSaveMemLogOnClose(Value); }

    // The handlers of the flow's OnFlowEvent and OnTaskEvent.
    void DataFlowEvent(TVTDataFlow *ADataFlow, TVTDataFlowEventType EventType, const QString &EventInfo);
    void TaskEvent(TCustomTask *Task, TVTTaskEventType EventType, const QString &EventInfo);

    // The main window's request to let pending events run; not handed to the flow, so a task
    // never runs the event loop from inside its own socket handler.
    TNotifyEvent OnInterruptRequest;
    // After each log line: the name unpadded, the message cleaned.
    TVTLogEvent OnNewLogEntry;
    // When the flow's first task has passed a new message on.
    TNotifyEvent OnNewMsgIn;

private:
    QString VersionText() const;
    // The flow file of AConfigName; empty when there is none.
    QString FlowFileName(const QString &AConfigName) const;

    QString FExeName;
    TVTAppLog *FAppLog;
    std::unique_ptr<TVTDataFlow> FDataFlow;
};
