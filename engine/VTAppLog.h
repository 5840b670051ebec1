#pragma once

#include "VTLogFile.h"
#include "VTMemoryLog.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The application's log: every entry becomes one line in the memory log, one line in the
// daily log file while logging to file is on, and one LogEntryAdded signal, in this order.
//
// The daily file is written once per pass of the event loop (when it is about to wait), when
// 64 KiB are waiting, at a change of day, at CloseLog, by Flush and when a long hook asks
// (TVTBufferFlush); the destructor writes what is left.
//
// Logging never throws into the caller: a daily file that cannot be written is reported once
// in the memory log ("Unable to write to " and the file's name); the bytes not written are
// tried again at the next write.
class TVTAppLog : public QObject
{
    Q_OBJECT

public:
    using TClock = std::function<QDateTime()>;

    static constexpr int DefaultMaxLogFileAge = 7;

    // AExeName: the program's full file name. The log folder is "Log" in the program's folder,
    // created when missing (a failure shows only when the first entry cannot be written).
    // The parent (the application object) is the sender of the log's own entries.
    explicit TVTAppLog(const QString &AExeName, QObject *AParent = nullptr);
    ~TVTAppLog() override;

    // Adds one entry. AName is the source name before padding; Sender is passed on unchanged.
    void NewLogEntry(QObject *Sender, const QDateTime &ATimeStamp, const QString &AName,
                     const QString &AMsg);
    // Entries stamped now: the application's own (sender the parent), a flow event and a task
    // event (AEventText is the event type's text, AEventInfo its detail).
    void LogAppEntry(const QString &AMsg);
    void LogFlowEvent(QObject *AFlow, const QString &AFlowName, const QString &AEventText,
                      const QString &AEventInfo);
    void LogTaskEvent(QObject *ATask, const QString &ADescription, const QString &AEventText,
                      const QString &AEventInfo);

    // The memory log, newest line first; each call makes the lines anew.
    QStringList Log() const { return FMemoryLog.Lines(); }
    int LogCount() const { return FMemoryLog.Count(); }
    // Newest line at index 0.
    QString LogLine(int AIndex) const { return FMemoryLog.Line(AIndex); }
    // The program's file name without its folder: the source name of the application's entries.
    QString AppName() const { return FAppName; }

    // Without a trailing delimiter. Setting it creates the folder with its missing parents when
    // it does not exist; a failure is not reported here.
    QString LogDirectory() const { return FLogDirectory; }
    void SetLogDirectory(const QString &ADirectory);

    // True after construction. Setting it closes the open daily file either way.
    bool LogToFile() const { return FLogToFile; }
    void SetLogToFile(bool Value);

    // 0 or less: no limit. Applies at the next entry.
    int MaxLogLineCount() const { return FMemoryLog.MaxLogLineCount(); }
    void SetMaxLogLineCount(int Value) { FMemoryLog.SetMaxLogLineCount(Value); }

    // Days of daily files kept by DelOldLogs; 0 or less keeps all.
    int MaxLogFileAge() const { return FMaxLogFileAge; }
    void SetMaxLogFileAge(int Value) { FMaxLogFileAge = Value; }

    // 1: CloseLog saves the memory log as "Recent.log"; any other value: it does not.
    int SaveMemLogOnClose() const { return FSaveMemLogOnClose; }
    void SetSaveMemLogOnClose(int Value) { FSaveMemLogOnClose = Value; }

    // Deletes the daily files (and only those) whose date lies more than MaxLogFileAge days
    // before today, logging "Log file deleted: " and the name for each file deleted. Other
    // files, "Recent.log" among them, are never touched.
    void DelOldLogs();

    // Closes the daily file; when SaveMemLogOnClose is 1, saves the memory log as "Recent.log"
    // in the log folder, ignoring a failure. A later entry opens the daily file again.
    void CloseLog();
    // Writes the entries the daily file still buffers, reporting a failure as an entry does.
    void Flush();

    // The time of the log's own entries and the "today" of DelOldLogs; the system clock unless
    // replaced.
    QDateTime Now() const;
    void SetClock(TClock AClock) { FClock = std::move(AClock); }

signals:
    // After each entry: AName unpadded, AMsg cleaned.
    void LogEntryAdded(QObject *Sender, const QDateTime &ATimeStamp, const QString &AName,
                       const QString &AMsg);

private:
    using TSourcePtr = std::shared_ptr<const TVTLogSource>;
    using TSourceCache = QHash<QString, TSourcePtr>;

    // The source of AKey in ACache, made with AName(AKey) when new.
    TSourcePtr Source(TSourceCache &ACache, const QString &AKey, QString (*AName)(const QString &));
    void AddEntry(QObject *Sender, const QDateTime &ATimeStamp, const TSourcePtr &ASource,
                  const QString &AMsg, bool AToFile);
    // Reports the first of a run of failed writes.
    void FileWritten(bool AWritten);

    TVTMemoryLog FMemoryLog;
    TVTLogFile FLogFile;
    QString FAppName;
    QString FLogDirectory;
    bool FLogToFile = true;
    int FMaxLogFileAge = DefaultMaxLogFileAge;
    int FSaveMemLogOnClose = 0;
    // The current failure of the daily file has been reported; cleared by the next success.
    bool FFileFailureReported = false;
    TClock FClock;
    TSourcePtr FAppSource;
    // By the name as given to NewLogEntry, by flow name and by task description.
    TSourceCache FSources;
    TSourceCache FFlowSources;
    TSourceCache FTaskSources;
};
