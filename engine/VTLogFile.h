#pragma once

#include "VTLogLine.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>

// The daily log files: one ini file per calendar day, "yymmdd.log" in the log folder, section
// "Events", one line per entry (key: the time stamp and a blank; value: a blank, the padded
// source name, two blanks and the message), ANSI text, CR LF lines.
//
// Entries are formatted into a buffer and written by Flush (by Append itself once FlushSize
// bytes are waiting and at the first entry of a new day), so a burst of entries costs one
// write. The file stays open between
// writes; entries with the same time stamp are all kept (an ini reader takes the first).
class TVTLogFile
{
public:
    static constexpr qsizetype FlushSize = 64 * 1024;
    // While the file cannot be written, entries beyond this many bytes are not kept; once it
    // can again, one entry of the file's own source tells since when writing failed and how
    // many entries were lost.
    static constexpr qsizetype MaxPendingSize = 16 * 1024 * 1024;

    // "yymmdd.log".
    static QString DailyFileName(const QDate &ADate);
    // The date of a name made by DailyFileName (exactly six digits and ".log", a valid date);
    // an invalid date for any other name. The two-digit year is read as the year nearest to
    // AToday (from 50 years before it to 49 years after it), so dates compare across centuries.
    static QDate DailyFileDate(const QString &AFileName, const QDate &AToday);

    // The folder of the daily files, without a trailing delimiter. Flushes and closes the
    // open file first.
    QString Directory() const { return FDirectory; }
    void SetDirectory(const QString &ADirectory);
    // The source of the file's own entries.
    void SetOwnSource(const std::shared_ptr<const TVTLogSource> &ASource) { FOwnSource = ASource; }

    // Buffers one entry for the file of its date (an entry after midnight goes to the new
    // day's file). False while the file cannot be written (the last write failed); the entry
    // is then kept unless MaxPendingSize bytes already wait.
    bool Append(const TVTLogRecord &ARecord);
    // Writes the buffered entries, each to its day's file, opening or switching the file as
    // needed: a new file starts with the section line, the folder is created when missing, and
    // a file removed while open (looked for at most once per second of the entries' time) is
    // made anew. False when not all could be written: the rest stays buffered for the next
    // try and the file is closed; an entry written in part is finished on its own line, or
    // dropped when its file is gone. Never throws.
    bool Flush();
    bool HasPending() const { return !FPending.isEmpty(); }

    // The file of the last write, written or not; empty before the first.
    QString FileName() const { return FFile.fileName(); }
    // Flushes, then closes the file; the result of the flush.
    bool Close();

private:
    struct TDayBytes
    {
        qint64 Day = 0;
        QByteArray Bytes;
    };

    bool Open(const QString &AFilePath, bool &AEndsInsideLine);
    bool WriteDay(TDayBytes &ADay);
    bool WritePending();
    void AppendEntry(qint64 ATime, const QString &AStamp, const TVTLogSource &ASource, const QString &AMsg);

    QString FDirectory;
    QFile FFile;
    // The day of the open file, in days since 1970-01-01.
    qint64 FFileDay = 0;
    // The time of the newest entry; the second the file's presence was last checked in.
    qint64 FNewestTime = 0;
    qint64 FCheckedSecond = 0;
    // Oldest day first; entries of one day in one block.
    QList<TDayBytes> FPending;
    qsizetype FPendingSize = 0;
    // Append flushes once this many bytes wait.
    qsizetype FFlushAt = FlushSize;
    // The last write failed.
    bool FFailing = false;
    // Since when writing fails (the newest entry's time then), to which file, and how many
    // entries were not kept since.
    qint64 FFailingSince = 0;
    QString FFailingFile;
    qint64 FLostEntries = 0;
    // The first waiting block starts with the rest of an entry whose beginning ends its file.
    bool FTornEntry = false;
    std::shared_ptr<const TVTLogSource> FOwnSource = std::make_shared<const TVTLogSource>(QString());
    // The emptied buffer of the last block written, reused by the next block.
    QByteArray FSpare;
};
