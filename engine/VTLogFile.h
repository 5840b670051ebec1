#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>

// The daily log files: one ini file per calendar day, "yymmdd.log" in the log folder, section
// "Events", one line per entry (key: the time stamp and a blank; value: a blank, the padded
// source name, two blanks and the message), ANSI text, CR LF lines.
//
// Each entry is appended to the open file, so the cost of an entry does not grow with the day;
// entries with the same time stamp are all kept (an ini reader takes the first).
class TVTLogFile
{
public:
    // "yymmdd.log".
    static QString DailyFileName(const QDate &ADate);
    // The date of a name made by DailyFileName (exactly six digits and ".log", a valid date);
    // an invalid date for any other name. The two-digit year is read as the year nearest to
    // AToday (from 50 years before it to 49 years after it), so dates compare across centuries.
    static QDate DailyFileDate(const QString &AFileName, const QDate &AToday);

    // The folder of the daily files, without a trailing delimiter. Closes the open file.
    QString Directory() const { return FDirectory; }
    void SetDirectory(const QString &ADirectory);

    // Appends one entry to the file of ATimeStamp's date, first switching to that file when
    // another one is open (an entry after midnight goes to the new day's file). A new file
    // starts with the section line; the folder is created when missing.
    // False when the entry could not be written; the file is then closed and the next Write
    // tries again. Never throws.
    bool Write(const QDateTime &ATimeStamp, const QString &AName, const QString &ACleanMsg);

    // The file of the last Write, written or not; empty before the first.
    QString FileName() const { return FFile.fileName(); }
    void Close();

private:
    bool Open(const QString &AFilePath);

    QString FDirectory;
    QFile FFile;
};
