#pragma once

#include "engine/VTCustomInterface.h"

#include <QSet>
#include <QStringList>
#include <QTimer>

// The file polling task ("File polling"), an inbound task: every "Interval" seconds it lists
// the files of "Path" that match "FileFilter", oldest first (last-write time to the second,
// then name), reads each whole as one message (encoding from a byte-order mark, else ANSI),
// runs "AfterOpenFile", moves the file to "ArchivePath" (under a numbered name when the archive
// holds that name already) or deletes it, and only then hands the message to the data flow. A
// file that fails any step stays and is read again later. Files larger than "MaxFileSize" bytes
// (256 MiB when not given) are reported once and left where they are.
//
// While the flow is busy with a message or cannot send (saturated), a poll takes no file: a
// file leaves its folder only when the flow can take its message.
//
// Failures of reading, moving and deleting are task events; run-time errors of the script
// and exceptions of later tasks leave PollTimerTick (the timer is re-armed all the same,
// unless the task was stopped meanwhile).
class TFilePollingInterface : public TCustomInterface
{
    Q_OBJECT

public:
    TFilePollingInterface();

    bool Active() const override;
    TVTInterfaceType TaskType() const override { return vitFilePolling; }
    static QString EmptyParams();
    static QString EmptyScript();
    void SetParamText(const QString &AText) override;
    void Start() override;
    void Stop() override;

    // One poll, as the timer runs it.
    void PollTimerTick();

    bool ArchiveAfterImport() const { return FArchiveAfterImport; }
    QString ArchivePath() const { return FArchivePath; }
    bool DeleteAfterImport() const { return FDeleteAfterImport; }
    bool Executing() const { return FExecuting; }
    QString FileFilter() const { return FFileFilter; }
    int MaxFileCount() const { return FMaxFileCount; }
    QString Path() const { return FPath; }
    // The poll period in milliseconds; 0 when "Interval" is not a usable number of seconds.
    int IntervalMS() const { return FTimer.interval(); }
    bool TimerEnabled() const { return FTimer.isActive(); }

protected:
    // Reads, checks and archives or deletes one file; true when Msg is to be handed on. FileName
    // is the name as reported, LocalName the same file as the file system names it.
    bool ProcessFile(const QString &FileName, const QString &LocalName, TVTMessage &Msg);
    // False for a missing file (no event) and, after an etError, for one that cannot be read.
    bool ReadFileText(const QString &FileName, const QString &LocalName, QString &Text);
    void DoAfterOpenFile(const QString &FileName, TVTMessage &Msg, bool &Valid);

private:
    // The names of the files to take in this poll, in order.
    QStringList ListFiles();
    // The file's name in the archive after the move; empty when it could not be moved.
    QString MoveToArchive(const QString &LocalName) const;

    bool FArchiveAfterImport = false;
    QString FArchivePath;
    bool FDeleteAfterImport = false;
    bool FExecuting = false;
    QString FFileFilter;
    int FMaxFileCount = 0;
    int FMaxFileSize = 0;
    QString FPath;
    QTimer FTimer;
    bool FStoppedDuringPoll = false;
    // Too large files already reported, by name.
    QSet<QString> FTooLargeFiles;
};
