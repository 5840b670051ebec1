#pragma once

#include "base/OrvDateTime.h"

#include <QByteArray>
#include <QString>

// The message that travels from task to task, copied by value.
struct TVTMessage
{
    qint32 ID = 0; // -1: the record holds no message
    TDateTime LastIn = 0; // arrival at the task that took it in last; 0 when not stamped
    QString Text;

    static TVTMessage Create(qint32 AId, const QString &AText);
    void Clear();
};

// The same record with the text as bytes in the system's ANSI code page.
struct TVTAnsiMessage
{
    qint32 ID = 0;
    TDateTime LastIn = 0;
    QByteArray Text;

    static TVTAnsiMessage Create(qint32 AId, const QByteArray &AText);
    void Clear();
};

// The last error of a task.
enum TVTErrorCode : quint8 {
    ecNone,
    ecGeneral,
    ecSend,
    ecReceive,
    ecConnect,
    ecDisconnect,
    ecAccept,
    ecInternal,
    ecProcessMsg
};

// How the main window shows the progress of a running flow.
enum TVTProgressStyle : quint8 { psNone, psLastLogEntry, psCountDown };

// The progress settings of one flow; colours as $00BBGGRR, times in seconds.
struct TVTProgressConfig
{
    qint32 CycleTime = 0;
    quint32 DefaultColor = 0;
    TVTProgressStyle Style = psNone;
    quint32 WarningColor = 0;
    qint32 WarningTime = 0;

    friend bool operator==(const TVTProgressConfig &, const TVTProgressConfig &) = default;
};

// Whole seconds from From to To, rounded half to even; negative when To lies before From.
qint64 SecondsDiff(TDateTime From, TDateTime To);
// The enumerator's name, e.g. "ecConnect".
QString ErrorCodeToText(TVTErrorCode Code);
// The Boolean rule of every parameter text: true for "YES" (case and surrounding blanks
// ignored) or integer text above 0.
bool TextToBool(const QString &Text);
// The file's version as "major.minor.release" (with IncludeBuild ".build" too). Empty for an
// empty name, a missing file and any file without version information; the program's own
// executable gives the version it was built with.
QString FileVersionStr(const QString &FileName, bool IncludeBuild = false);
// Five key=value lines joined by CR LF (no CR LF after the last).
QString ProgressConfigToText(const TVTProgressConfig &Config);
// Reads the keys back into Config. A missing or invalid "ActiveProgressStyle" (or a value
// outside 0..2) gives psNone; other missing or invalid keys keep the field's value.
void TextToProgressConfig(TVTProgressConfig &Config, const QString &Text);
