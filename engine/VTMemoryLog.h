#pragma once

#include <QString>
#include <QStringList>

// The log lines kept in memory, newest first. The limit applies when a line is added, so
// lowering it shortens the log at the next line.
class TVTMemoryLog
{
public:
    static constexpr int DefaultMaxLogLineCount = 10000;

    // Newest line at index 0.
    const QStringList &Lines() const { return FLines; }

    // 0 or less: no limit.
    int MaxLogLineCount() const { return FMaxLogLineCount; }
    void SetMaxLogLineCount(int Value) { FMaxLogLineCount = Value; }

    // Puts ALine first and drops the oldest lines beyond the limit.
    void Add(const QString &ALine);

    // Writes every line, newest first, each ended by CR LF, as ANSI text; replaces the file.
    // False when it could not be written (an existing file is then kept unchanged).
    bool SaveToFile(const QString &AFileName) const;

private:
    QStringList FLines;
    int FMaxLogLineCount = DefaultMaxLogLineCount;
};
