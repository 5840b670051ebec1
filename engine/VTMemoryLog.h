#pragma once

#include "VTLogLine.h"

#include <QString>
#include <QStringList>

#include <deque>

// The log entries kept in memory, newest first. The limit applies when an entry is added, so
// lowering it shortens the log at the next entry. Entries are kept as records; their lines are
// made only when asked for.
class TVTMemoryLog
{
public:
    static constexpr int DefaultMaxLogLineCount = 10000;

    int Count() const { return int(FRecords.size()); }
    // Newest line at index 0.
    QString Line(int AIndex) const { return FRecords.at(std::size_t(AIndex)).Line(); }
    QStringList Lines() const;

    // 0 or less: no limit.
    int MaxLogLineCount() const { return FMaxLogLineCount; }
    void SetMaxLogLineCount(int Value) { FMaxLogLineCount = Value; }

    // Puts ARecord first and drops the oldest entries beyond the limit.
    void Add(TVTLogRecord ARecord);

    // Writes every line, newest first, as SaveLines does.
    bool SaveToFile(const QString &AFileName) const;
    // Writes ALines in their order, each ended by CR LF, as ANSI text; replaces the file.
    // False when it could not be written (an existing file is then kept unchanged).
    static bool SaveLines(const QStringList &ALines, const QString &AFileName);

private:
    std::deque<TVTLogRecord> FRecords;
    int FMaxLogLineCount = DefaultMaxLogLineCount;
};
