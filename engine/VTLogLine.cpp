/*
 * Builds the texts of one log entry: the time stamp, whose text up to the seconds is cached per
 * thread, the padded source name, the cleaned message, and the memory-log line that joins them. A
 * TVTLogSource pads and ANSI-encodes its name once when it is built, so every record that shares
 * the source reuses both texts instead of making them again.
 */
#include "VTLogLine.h"

#include "base/AnsiCodec.h"
#include "base/FormatSettings.h"
#include "base/OrvDateTime.h"
#include "base/OrvLib.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

// The stamp without its milliseconds, kept for the second it was made for.
struct TStampPrefix
{
    // Starts at the lowest qint64, so a thread's first call finds no matching second and builds
    // the prefix.
    qint64 Second = std::numeric_limits<qint64>::min();
    QChar TimeSeparator;
    QString Text;
};

} // namespace

namespace VTLogLine {

QString TimeStampStr(qint64 ALocalMSecs)
{
    // Each thread has its own cache, so callers on different threads need no lock. The prefix is
    // rebuilt when either the second or the time separator changes, because either one changes the
    // text.
    thread_local TStampPrefix Prefix;
    const qint64 Second = LocalMSecsToSecond(ALocalMSecs);
    const QChar Separator = FormatSettings().TimeSeparator;
    if (Second != Prefix.Second || Separator != Prefix.TimeSeparator) {
        Prefix.Text = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss."), LocalMSecsToDateTime(Second * 1000));
        Prefix.Second = Second;
        Prefix.TimeSeparator = Separator;
    }
    // Ms is the rest of the time within its second: 1234567 ms in second 1234 gives Ms 567.
    const int Ms = int(ALocalMSecs - Second * 1000);
    QString Stamp;
    Stamp.reserve(Prefix.Text.size() + 3);
    Stamp.append(Prefix.Text);
    // The three digits are appended one at a time: 567 gives '5', '6' and '7', and 7 gives '0',
    // '0' and '7'.
    Stamp.append(QChar(u'0' + Ms / 100)).append(QChar(u'0' + Ms / 10 % 10)).append(QChar(u'0' + Ms % 10));
    return Stamp;
}

QString PadName(const QString &AName)
{
    return AName.leftJustified(NameWidth, u' ');
}

QString CleanMessage(const QString &AMsg)
{
    const qsizetype N = AMsg.size();
    // This is the fast path. A message is already clean when it is within MaxMsgLength, neither
    // end is a blank or control character (code 0x20 or below), and it holds no CR, LF or U+00FF.
    // An empty message counts as clean.
    const bool Clean = N <= MaxMsgLength
        && (N == 0 || (AMsg.front().unicode() > 0x20 && AMsg.back().unicode() > 0x20))
        && std::none_of(AMsg.begin(), AMsg.end(), [](QChar Ch) {
               return Ch == u'\r' || Ch == u'\n' || Ch == QChar(0x00FF);
           });
    if (Clean)
        return AMsg;
    QString Msg = AMsg.left(MaxMsgLength);
    Msg.replace(u'\r', u' ');
    Msg = Trim(Msg);
    // LF is replaced only after trimming, so a trailing LF is trimmed away instead of being left
    // as a blank.
    Msg.replace(u'\n', u' ');
    Msg.replace(QChar(0x00FF), u' ');
    return Msg;
}

QString AppSourceName(const QString &AExeName)
{
    return QFileInfo(AExeName).fileName();
}

QString FlowSourceName(const QString &AFlowName)
{
    return QStringLiteral(" ") + AFlowName;
}

QString TaskSourceName(const QString &ADescription)
{
    return QStringLiteral("  ") + ADescription;
}

QString EventMessage(const QString &AEventText, const QString &AEventInfo)
{
    return AEventText + QStringLiteral(" ") + AEventInfo;
}

} // namespace VTLogLine

// Padded must be set before PaddedAnsi, since PaddedAnsi is built from it; the members are
// initialized in their declared order, which meets this.
TVTLogSource::TVTLogSource(const QString &AName)
    : Name(AName)
    , Padded(VTLogLine::PadName(AName))
    , PaddedAnsi(AnsiCodec::encode(Padded))
{
}

QString TVTLogRecord::Line() const
{
    QString Line;
    // The extra 4 characters are the two pairs of blanks around the padded name.
    Line.reserve(Stamp.size() + Source->Padded.size() + Msg.size() + 4);
    Line.append(Stamp).append(QLatin1String("  ")).append(Source->Padded).append(QLatin1String("  ")).append(Msg);
    return Line;
}
