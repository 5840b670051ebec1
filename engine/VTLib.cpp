/*
 * Implements the message records, the rounding of time differences, the names of error codes, the
 * Boolean reading of parameter text, file version text, and the text form of progress settings.
 * ProgressConfigToText and TextToProgressConfig use the same five keys, so one reads what the
 * other writes.
 */
#include "VTLib.h"

#include "base/OrvLib.h"
#include "base/StringList.h"

#include <cmath>

TVTMessage TVTMessage::Create(qint32 AId, const QString &AText)
{
    // LastIn 0 marks a message not yet stamped by any task.
    return TVTMessage{AId, 0, AText};
}

void TVTMessage::Clear()
{
    // -1 marks an empty record, unlike the struct's default ID of 0.
    ID = -1;
    LastIn = 0;
    Text.clear();
}

TVTAnsiMessage TVTAnsiMessage::Create(qint32 AId, const QByteArray &AText)
{
    return TVTAnsiMessage{AId, 0, AText};
}

void TVTAnsiMessage::Clear()
{
    ID = -1;
    LastIn = 0;
    Text.clear();
}

qint64 SecondsDiff(TDateTime From, TDateTime To)
{
    // std::nearbyint rounds in the default mode, to nearest with halves to even.
    return static_cast<qint64>(std::nearbyint((To - From) * 86400.0));
}

QString ErrorCodeToText(TVTErrorCode Code)
{
    switch (Code) {
    case ecNone:
        return QStringLiteral("ecNone");
    case ecGeneral:
        return QStringLiteral("ecGeneral");
    case ecSend:
        return QStringLiteral("ecSend");
    case ecReceive:
        return QStringLiteral("ecReceive");
    case ecConnect:
        return QStringLiteral("ecConnect");
    case ecDisconnect:
        return QStringLiteral("ecDisconnect");
    case ecAccept:
        return QStringLiteral("ecAccept");
    case ecInternal:
        return QStringLiteral("ecInternal");
    case ecProcessMsg:
        return QStringLiteral("ecProcessMsg");
    }
    // A value that is not an enumerator, such as 12, comes back as its number "12".
    return QString::number(int(Code));
}

bool TextToBool(const QString &Text)
{
    // " yes " and "1" give true; "no", "0", "-3" and the empty text give false.
    const QString S = Trim(UpperCase(Text));
    if (S == QLatin1String("YES"))
        return true;
    qint32 Value = 0;
    return TryStrToInt(S, Value) && Value > 0;
}

QString FileVersionStr(const QString &FileName, bool IncludeBuild)
{
    const TProductVersion Version = GetAppVersion(FileName);
    // A default-built version stands for a file without version information.
    if (Version == TProductVersion{})
        return QString();
    return ProdVersionToStr(Version, IncludeBuild);
}

QString ProgressConfigToText(const TVTProgressConfig &Config)
{
    // Eight upper-case hexadecimal digits with leading zeros, so 0xFF is written as "$000000FF".
    auto hex8 = [](quint32 V) { return QStringLiteral("%1").arg(V, 8, 16, QLatin1Char('0')).toUpper(); };
    return QStringLiteral("ActiveProgressStyle=%1\r\nCycleTime=%2\r\nDefaultColor=$%3\r\nWarningColor=$%"
                          "4\r\nWarningTime=%5")
        .arg(int(Config.Style))
        .arg(Config.CycleTime)
        .arg(hex8(Config.DefaultColor), hex8(Config.WarningColor))
        .arg(Config.WarningTime);
}

void TextToProgressConfig(TVTProgressConfig &Config, const QString &Text)
{
    TStringList Lines;
    Lines.SetText(Text);
    // True only when the key exists and its value reads as an integer; Value is shared between
    // calls and means something only after true.
    auto read = [&Lines](const QString &Key, qint32 &Value) {
        const int I = Lines.IndexOfName(Key);
        return I >= 0 && TryStrToInt(Lines.ValueFromIndex(I), Value);
    };
    qint32 Value = 0;
    // Unlike the other fields, Style is reset to psNone when its key is missing, not an integer,
    // or outside the enumerators, e.g. 3.
    Config.Style =
        (read(QStringLiteral("ActiveProgressStyle"), Value) && Value >= psNone && Value <= psCountDown)
            ? TVTProgressStyle(Value)
            : psNone;
    if (read(QStringLiteral("CycleTime"), Value))
        Config.CycleTime = Value;
    if (read(QStringLiteral("DefaultColor"), Value))
        Config.DefaultColor = quint32(Value);
    if (read(QStringLiteral("WarningColor"), Value))
        Config.WarningColor = quint32(Value);
    if (read(QStringLiteral("WarningTime"), Value))
        Config.WarningTime = Value;
}
