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
// file that fails any step stays and is read again later, after the files that did not fail,
// so one bad file cannot hold back the others. Files larger than "MaxFileSize" bytes (256 MiB
// when not given) and files whose names are no valid text are reported once and left where
// they are.
//
// While the flow is busy with a message or cannot send (saturated), a poll takes no file: a
// file leaves its folder only when the flow can take its message.
//
// Failures of reading, moving and deleting are task events. A run-time error of the script or
// an exception of a later task ends the handling of that file only: it goes to the program's
// exception handler and the poll goes on with the next file.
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
    // The hook sees the file under a name that the script's file routines resolve to it.
    void DoAfterOpenFile(const QString &FileName, const QString &LocalName, TVTMessage &Msg, bool &Valid);

private:
    // The names of the files to take in this poll, in order.
    QStringList ListFiles();
    // Reports, once while they stay, the files whose names cannot be read as text.
    void ReportUndecodableNames();
    // Takes one file in; what it throws goes to the exception handler.
    void TakeFile(const QString &Name);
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
    // Names of listed files that could not be taken; they come after the others.
    QSet<QString> FFailedFiles;
    // Files with undecodable names already reported, by their bytes.
    QSet<QByteArray> FUndecodableNames;
};
