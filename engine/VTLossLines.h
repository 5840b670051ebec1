#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The log lines that name lost messages, made so that a reader of the log can account for
// every one: the count first, then the numbers, consecutive ones as ranges, in the order
// given, over as many lines as it takes so that no line is cut by the log
// (VTLogLine::MaxMsgLength):
//
//   <head>3 messages<tail>: 5-6, 9
//   <head>753 messages<tail> (1/9): 1494, 1496, 1498, ...
//   <head>753 messages<tail> (2/9): 1530, 1532, ...
//
// Every part of a report repeats the count and says which part it is, so a missing part
// shows, and the numbers of all parts together are as many as the count.
namespace VTLossLines {

// The characters left for the detail of a task event of type AEventType in one log line.
int Width(int AEventType);

// The lines for the numbers AIds (empty without numbers), each at most AWidth characters
// long as long as AHead and ATail leave room for one number.
QStringList Lines(const QString &AHead, const QList<qint32> &AIds, const QString &ATail, int AWidth);

} // namespace VTLossLines
