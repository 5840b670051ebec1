#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// How one log entry reads: the time stamp, the source name padded to a column, the cleaned
// message; and the source names of the application's own entries, flow events and task events.
namespace VTLogLine {

// Width of the source-name column; longer names are kept whole.
constexpr int NameWidth = 25;
// Messages are cut to this many characters before they are cleaned.
constexpr int MaxMsgLength = 200;

// "yyyy-mm-dd hh:nn:ss.zzz" of a local time in milliseconds since 1970-01-01 00:00, 24-hour
// clock; ":" is the program-wide time separator. The text up to the milliseconds is made once
// per second.
QString TimeStampStr(qint64 ALocalMSecs);
// AName padded on the right with blanks to NameWidth characters.
QString PadName(const QString &AName);
// In this order: cut to MaxMsgLength, CR -> blank, trim blanks and control characters at both
// ends, LF -> blank, U+00FF -> blank. So a CR LF inside the text becomes two blanks and a
// trailing CR LF is dropped. A message with nothing to clean is returned as it is.
QString CleanMessage(const QString &AMsg);

// The application's own entries: the program's file name without its folder.
QString AppSourceName(const QString &AExeName);
// Flow events: a blank and the flow's name.
QString FlowSourceName(const QString &AFlowName);
// Task events: two blanks and the task's description.
QString TaskSourceName(const QString &ADescription);
// An event's message: the event type's text, a blank and the event's detail (an empty type
// text leaves the detail alone once the message is cleaned).
QString EventMessage(const QString &AEventText, const QString &AEventInfo);

} // namespace VTLogLine

// The source of log entries: its name, padded once and encoded once, shared by its entries.
struct TVTLogSource
{
    explicit TVTLogSource(const QString &AName);

    QString Name;
    QString Padded;
    QByteArray PaddedAnsi;
};

// One log entry, its texts made once; the memory log and the daily file both take it.
struct TVTLogRecord
{
    // Local time in milliseconds since 1970-01-01 00:00.
    qint64 Time = 0;
    QString Stamp;
    std::shared_ptr<const TVTLogSource> Source;
    QString Msg;

    // The memory-log line: time stamp, two blanks, padded name, two blanks, message.
    QString Line() const;
};
