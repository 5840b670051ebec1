#include "VTAppLog.h"

#include "VTLogLine.h"
#include "base/OrvLib.h"

#include <QDir>
#include <QFileInfo>

TVTAppLog::TVTAppLog(const QString &AExeName, QObject *AParent)
    : QObject(AParent)
    , FAppName(VTLogLine::AppSourceName(AExeName))
{
    SetLogDirectory(AddBackSlash(QFileInfo(AExeName).absolutePath()) + QStringLiteral("Log"));
}

void TVTAppLog::NewLogEntry(QObject *Sender, const QDateTime &ATimeStamp, const QString &AName,
                            const QString &AMsg)
{
    AddEntry(Sender, ATimeStamp, AName, AMsg, FLogToFile);
}

void TVTAppLog::AddEntry(QObject *Sender, const QDateTime &ATimeStamp, const QString &AName,
                         const QString &AMsg, bool AToFile)
{
    const QString Msg = VTLogLine::CleanMessage(AMsg);
    FMemoryLog.Add(VTLogLine::Line(ATimeStamp, AName, Msg));
    if (AToFile) {
        if (FLogFile.Write(ATimeStamp, AName, Msg)) {
            FFileFailureReported = false;
        } else if (!FFileFailureReported) {
            FFileFailureReported = true;
            AddEntry(parent(), Now(), FAppName,
                     QStringLiteral("Unable to write to ") + FLogFile.FileName(), false);
        }
    }
    emit LogEntryAdded(Sender, ATimeStamp, AName, Msg);
}

void TVTAppLog::LogAppEntry(const QString &AMsg)
{
    NewLogEntry(parent(), Now(), FAppName, AMsg);
}

void TVTAppLog::LogFlowEvent(QObject *AFlow, const QString &AFlowName, const QString &AEventText,
                             const QString &AEventInfo)
{
    NewLogEntry(AFlow, Now(), VTLogLine::FlowSourceName(AFlowName),
                VTLogLine::EventMessage(AEventText, AEventInfo));
}

void TVTAppLog::LogTaskEvent(QObject *ATask, const QString &ADescription,
                             const QString &AEventText, const QString &AEventInfo)
{
    NewLogEntry(ATask, Now(), VTLogLine::TaskSourceName(ADescription),
                VTLogLine::EventMessage(AEventText, AEventInfo));
}

void TVTAppLog::SetLogDirectory(const QString &ADirectory)
{
    if (!ADirectory.isEmpty())
        CheckDir(ADirectory);
    FLogDirectory = ADirectory;
    FLogFile.SetDirectory(ADirectory);
}

void TVTAppLog::SetLogToFile(bool Value)
{
    FLogToFile = Value;
    FLogFile.Close();
}

void TVTAppLog::DelOldLogs()
{
    if (FMaxLogFileAge <= 0)
        return;
    const QDate Today = Now().date();
    const QDate Threshold = Today.addDays(-(qint64(FMaxLogFileAge) + 1));
    const QDir Dir(FLogDirectory);
    const QStringList Names = Dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (const QString &Name : Names) {
        const QDate FileDate = TVTLogFile::DailyFileDate(Name, Today);
        if (FileDate.isValid() && FileDate <= Threshold && QFile::remove(Dir.filePath(Name)))
            LogAppEntry(QStringLiteral("Log file deleted: ") + Name);
    }
}

void TVTAppLog::CloseLog()
{
    FLogFile.Close();
    if (FSaveMemLogOnClose == 1)
        FMemoryLog.SaveToFile(QDir(FLogDirectory).filePath(QStringLiteral("Recent.log")));
}
