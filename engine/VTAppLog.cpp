/*
 * Implements the application log. Every entry, whatever its kind, goes through AddEntry, which
 * stamps and cleans it, stores it in memory, hands it to the daily file and then signals it.
 * Source objects are shared per name through three bounded caches. Buffered file output is written
 * when the event loop is about to wait or TVTBufferFlush asks, and FileWritten turns each run of
 * write failures into one memory-only entry.
 */
#include "VTAppLog.h"

#include "VTLogLine.h"
#include "base/OrvDateTime.h"
#include "base/OrvLib.h"
#include "engine/VTBufferFlush.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFileInfo>

namespace {

// Names of sources come from the flow file and scripts; a cache beyond this is started anew.
constexpr qsizetype MaxCachedSources = 1000;

QString sameName(const QString &AName)
{
    return AName;
}

} // namespace

TVTAppLog::TVTAppLog(const QString &AExeName, QObject *AParent)
    : QObject(AParent)
    , FAppName(VTLogLine::AppSourceName(AExeName))
    , FAppSource(std::make_shared<const TVTLogSource>(FAppName))
{
    FLogFile.SetOwnSource(FAppSource);
    SetLogDirectory(AddBackSlash(QFileInfo(AExeName).absolutePath()) + QStringLiteral("Log"));
    // Until this thread has an event dispatcher, only TVTBufferFlush, Flush and closing write the
    // buffered file.
    if (QAbstractEventDispatcher *Dispatcher = QAbstractEventDispatcher::instance())
        connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TVTAppLog::Flush);
    connect(&TVTBufferFlush::Instance(), &TVTBufferFlush::Flush, this, &TVTAppLog::Flush);
}

TVTAppLog::~TVTAppLog()
{
    FLogFile.Close();
}

QDateTime TVTAppLog::Now() const
{
    return FClock ? FClock() : CurrentDateTime();
}

TVTAppLog::TSourcePtr TVTAppLog::Source(TSourceCache &ACache, const QString &AKey,
                                        QString (*AName)(const QString &))
{
    const auto Found = ACache.constFind(AKey);
    if (Found != ACache.cend())
        return *Found;
    // A full cache is emptied whole rather than trimmed: with 1000 names cached, the 1001st starts
    // a cache of one. Records already made keep their sources through the shared pointers.
    if (ACache.size() >= MaxCachedSources)
        ACache.clear();
    return *ACache.insert(AKey, std::make_shared<const TVTLogSource>(AName(AKey)));
}

void TVTAppLog::NewLogEntry(QObject *Sender, const QDateTime &ATimeStamp, const QString &AName,
                            const QString &AMsg)
{
    AddEntry(Sender, ATimeStamp, Source(FSources, AName, sameName), AMsg, FLogToFile);
}

void TVTAppLog::AddEntry(QObject *Sender, const QDateTime &ATimeStamp, const TSourcePtr &ASource,
                         const QString &AMsg, bool AToFile)
{
    TVTLogRecord Record;
    Record.Time = QDateTimeToLocalMSecs(ATimeStamp);
    Record.Stamp = VTLogLine::TimeStampStr(Record.Time);
    Record.Source = ASource;
    Record.Msg = VTLogLine::CleanMessage(AMsg);
    const QString Msg = Record.Msg;
    FMemoryLog.Add(Record);
    if (AToFile)
        FileWritten(FLogFile.Append(Record));
    emit LogEntryAdded(Sender, ATimeStamp, ASource->Name, Msg);
}

void TVTAppLog::FileWritten(bool AWritten)
{
    // A success clears the flag, so the next failure after it is reported again.
    if (AWritten) {
        FFileFailureReported = false;
    } else if (!FFileFailureReported) {
        FFileFailureReported = true;
        // Passed with AToFile false, so the report stays out of the file that just failed.
        AddEntry(parent(), Now(), FAppSource, QStringLiteral("Unable to write to ") + FLogFile.FileName(),
                 false);
    }
}

void TVTAppLog::Flush()
{
    // With nothing pending, nothing is done: passes of the event loop with no new entries leave
    // the file alone.
    if (FLogFile.HasPending())
        FileWritten(FLogFile.Flush());
}

void TVTAppLog::LogAppEntry(const QString &AMsg)
{
    AddEntry(parent(), Now(), FAppSource, AMsg, FLogToFile);
}

void TVTAppLog::LogFlowEvent(QObject *AFlow, const QString &AFlowName, const QString &AEventText,
                             const QString &AEventInfo)
{
    AddEntry(AFlow, Now(), Source(FFlowSources, AFlowName, VTLogLine::FlowSourceName),
             VTLogLine::EventMessage(AEventText, AEventInfo), FLogToFile);
}

void TVTAppLog::LogTaskEvent(QObject *ATask, const QString &ADescription,
                             const QString &AEventText, const QString &AEventInfo)
{
    AddEntry(ATask, Now(), Source(FTaskSources, ADescription, VTLogLine::TaskSourceName),
             VTLogLine::EventMessage(AEventText, AEventInfo), FLogToFile);
}

void TVTAppLog::SetLogDirectory(const QString &ADirectory)
{
    if (!ADirectory.isEmpty())
        CheckDir(ADirectory);
    FLogDirectory = ADirectory;
    // Closing before the folder changes writes the buffered lines into the old folder's file; a
    // failure is reported.
    FileWritten(FLogFile.Close());
    FLogFile.SetDirectory(ADirectory);
}

void TVTAppLog::SetLogToFile(bool Value)
{
    FLogToFile = Value;
    FileWritten(FLogFile.Close());
}

void TVTAppLog::DelOldLogs()
{
    if (FMaxLogFileAge <= 0)
        return;
    const QDate Today = Now().date();
    // Example: MaxLogFileAge 7 on the 10th gives a threshold of the 2nd, so a file of the 2nd (8
    // days old) is deleted and one of the 3rd is kept. The 64-bit sum keeps a large age from
    // overflowing.
    const QDate Threshold = Today.addDays(-(qint64(FMaxLogFileAge) + 1));
    const QDir Dir(FLogDirectory);
    const QStringList Names = Dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (const QString &Name : Names) {
        const QDate FileDate = TVTLogFile::DailyFileDate(Name, Today);
        // Names without a daily date give an invalid date and stay; an entry is logged only for a
        // file actually removed.
        if (FileDate.isValid() && FileDate <= Threshold && QFile::remove(Dir.filePath(Name)))
            LogAppEntry(QStringLiteral("Log file deleted: ") + Name);
    }
}

void TVTAppLog::CloseLog()
{
    FileWritten(FLogFile.Close());
    if (FSaveMemLogOnClose == 1)
        FMemoryLog.SaveToFile(QDir(FLogDirectory).filePath(QStringLiteral("Recent.log")));
}
