#include "VTLogFile.h"

#include "VTLogLine.h"
#include "base/AnsiCodec.h"
#include "base/OrvDateTime.h"
#include "base/OrvLib.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// True when the file exists, is not empty and its last byte does not end a line: an entry
// torn by an earlier failure, which a new line must not be glued to.
bool EndsInsideLine(const QString &AFilePath)
{
    QFile File(AFilePath);
    if (!File.open(QIODevice::ReadOnly) || File.size() == 0)
        return false;
    return File.seek(File.size() - 1) && File.read(1) != "\n";
}

} // namespace

QString TVTLogFile::DailyFileName(const QDate &ADate)
{
    return ADate.toString(QStringLiteral("yyMMdd")) + QStringLiteral(".log");
}

QDate TVTLogFile::DailyFileDate(const QString &AFileName, const QDate &AToday)
{
    static const QRegularExpression Pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{2})([0-9]{2})([0-9]{2})\\.log")));
    const QRegularExpressionMatch Match = Pattern.match(AFileName);
    if (!Match.hasMatch())
        return {};
    int Year = AToday.year() - AToday.year() % 100 + Match.captured(1).toInt();
    if (Year > AToday.year() + 49)
        Year -= 100;
    else if (Year < AToday.year() - 50)
        Year += 100;
    return QDate(Year, Match.captured(2).toInt(), Match.captured(3).toInt());
}

void TVTLogFile::SetDirectory(const QString &ADirectory)
{
    Close();
    FDirectory = ADirectory;
}

bool TVTLogFile::Close()
{
    const bool Written = Flush();
    FFile.close();
    return Written;
}

bool TVTLogFile::Open(const QString &AFilePath, bool &AEndsInsideLine)
{
    FFile.close();
    FFile.setFileName(AFilePath);
    if (!FDirectory.isEmpty())
        CheckDir(FDirectory);
    AEndsInsideLine = EndsInsideLine(AFilePath);
    // Unbuffered: each Flush is one write straight to the file.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    QByteArray Start;
    if (FFile.size() == 0)
        Start = "[Events]\r\n";
    else if (AEndsInsideLine && !FTornEntry)
        Start = "\r\n";
    if (!Start.isEmpty() && FFile.write(Start) != Start.size()) {
        FFile.close();
        return false;
    }
    return true;
}

bool TVTLogFile::Append(const TVTLogRecord &ARecord)
{
    FNewestTime = ARecord.Time;
    if (FPendingSize >= MaxPendingSize) {
        ++FLostEntries;
        return false;
    }
    AppendEntry(ARecord.Time, ARecord.Stamp, *ARecord.Source, ARecord.Msg);
    if (FPendingSize >= FFlushAt)
        Flush();
    return !FFailing;
}

void TVTLogFile::AppendEntry(qint64 ATime, const QString &AStamp, const TVTLogSource &ASource, const QString &AMsg)
{
    const qint64 Day = LocalMSecsToDay(ATime);
    // The day's file is finished before the next day's starts.
    if (!FPending.isEmpty() && FPending.last().Day != Day)
        Flush();
    if (FPending.isEmpty() || FPending.last().Day != Day) {
        // A block holds up to FlushSize bytes and an entry, so it is never copied to grow.
        FSpare.reserve(FlushSize + 4096);
        FPending.append({Day, std::move(FSpare)});
        FSpare = QByteArray();
    }
    QByteArray &Bytes = FPending.last().Bytes;
    const qsizetype Before = Bytes.size();
    AnsiCodec::encodeAppend(Bytes, AStamp);
    Bytes.append(" = ");
    Bytes.append(ASource.PaddedAnsi);
    Bytes.append("  ");
    AnsiCodec::encodeAppend(Bytes, AMsg);
    Bytes.append("\r\n");
    FPendingSize += Bytes.size() - Before;
}

bool TVTLogFile::Flush()
{
    bool Written = WritePending();
    if (Written && FLostEntries > 0) {
        AppendEntry(FNewestTime, VTLogLine::TimeStampStr(FNewestTime), *FOwnSource,
                    QStringLiteral("Unable to write to %1 since %2; entries lost: %3")
                        .arg(FFailingFile, VTLogLine::TimeStampStr(FFailingSince))
                        .arg(FLostEntries));
        FLostEntries = 0;
        Written = WritePending();
    }
    if (!Written) {
        if (!FFailing) {
            FFailingSince = FNewestTime;
            FFailingFile = FFile.fileName();
        }
        // While the file fails, a full buffer is tried again only every FlushSize bytes.
        FFlushAt = FPendingSize + FlushSize;
        FFailing = true;
        return false;
    }
    FFlushAt = FlushSize;
    FFailing = false;
    return true;
}

bool TVTLogFile::WritePending()
{
    while (!FPending.isEmpty()) {
        if (!WriteDay(FPending.first()))
            return false;
        FSpare = std::move(FPending.first().Bytes);
        FSpare.truncate(0);
        FPending.removeFirst();
    }
    return true;
}

bool TVTLogFile::WriteDay(TDayBytes &ADay)
{
    bool Current = FFile.isOpen() && FFileDay == ADay.Day;
    const qint64 NewestSecond = LocalMSecsToSecond(FNewestTime);
    if (Current && FCheckedSecond != NewestSecond) {
        // A file removed while open is made anew rather than written into the void.
        FCheckedSecond = NewestSecond;
        Current = FFile.exists();
    }
    if (!Current) {
        bool EndsInside = false;
        if (!Open(QDir(FDirectory).filePath(DailyFileName(LocalDayToDate(ADay.Day))), EndsInside))
            return false;
        FFileDay = ADay.Day;
        FCheckedSecond = NewestSecond;
        if (FTornEntry && !EndsInside) {
            // The entry's beginning went with the file it was written to: its rest is no line.
            const qsizetype Rest = ADay.Bytes.indexOf('\n') + 1;
            ADay.Bytes.remove(0, Rest);
            FPendingSize -= Rest;
            ++FLostEntries;
            FTornEntry = false;
        }
    }
    const qint64 Written = FFile.write(ADay.Bytes);
    if (Written == ADay.Bytes.size()) {
        FPendingSize -= Written;
        FTornEntry = false;
        return true;
    }
    // The bytes not written wait for the next try; an entry cut short is finished there.
    if (Written > 0) {
        FTornEntry = ADay.Bytes.at(Written - 1) != '\n';
        FPendingSize -= Written;
        ADay.Bytes.remove(0, Written);
    }
    FFile.close();
    return false;
}
