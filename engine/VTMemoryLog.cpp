/*
 * Keeps log records newest first, trims them at each Add, and makes their text lines only when
 * they are asked for. Saving encodes the lines as ANSI text with CR LF line ends through a
 * QSaveFile, so the target file is replaced only when commit succeeds.
 */
#include "VTMemoryLog.h"

#include "base/AnsiCodec.h"

#include <QSaveFile>

QStringList TVTMemoryLog::Lines() const
{
    QStringList Result;
    Result.reserve(qsizetype(FRecords.size()));
    for (const TVTLogRecord &Record : FRecords)
        Result.append(Record.Line());
    return Result;
}

void TVTMemoryLog::Add(TVTLogRecord ARecord)
{
    // push_front keeps index 0 the newest entry, so the trim loop removes from the back, where the
    // oldest entries are.
    FRecords.push_front(std::move(ARecord));
    if (FMaxLogLineCount > 0)
        while (FRecords.size() > std::size_t(FMaxLogLineCount))
            FRecords.pop_back();
}

bool TVTMemoryLog::SaveToFile(const QString &AFileName) const
{
    return SaveLines(Lines(), AFileName);
}

bool TVTMemoryLog::SaveLines(const QStringList &ALines, const QString &AFileName)
{
    QSaveFile File(AFileName);
    if (!File.open(QIODevice::WriteOnly))
        return false;
    QByteArray Bytes;
    for (const QString &Line : ALines) {
        AnsiCodec::encodeAppend(Bytes, Line);
        Bytes.append("\r\n");
    }
    File.write(Bytes);
    return File.commit();
}
