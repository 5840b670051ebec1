#include "VTLogLine.h"

#include "base/OrvLib.h"

#include <QFileInfo>

namespace VTLogLine {

QString TimeStampStr(const QDateTime &ATimeStamp)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"),
                          QDateTimeToDateTime(ATimeStamp));
}

QString PadName(const QString &AName)
{
    return AName.leftJustified(NameWidth, u' ');
}

QString CleanMessage(const QString &AMsg)
{
    QString Msg = AMsg.left(MaxMsgLength);
    Msg.replace(u'\r', u' ');
    Msg = Trim(Msg);
    Msg.replace(u'\n', u' ');
    Msg.replace(QChar(0x00FF), u' ');
    return Msg;
}

QString Line(const QDateTime &ATimeStamp, const QString &AName, const QString &ACleanMsg)
{
    return TimeStampStr(ATimeStamp) + QStringLiteral("  ") + PadName(AName) + QStringLiteral("  ")
        + ACleanMsg;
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
