#pragma once

#include <QString>

// The task templates of the original program name Windows places that do not exist here: a
// share on the own machine for exported files and a fixed drive path for the AK LAN ini file.
// Here they stand for folders and files beside the program. Flow files written with the old
// texts keep them; the tasks read those texts as the local places.
namespace VTLocalDefaults {

// "<program folder>/export/": the export task's default folder (created on start).
QString ExportPath();
// "<program folder>/AklanSample.ini".
QString AklanIniFile();
// AValue, or its local place when it is one of the original templates' Windows places.
QString LocalPlace(const QString &AValue);

} // namespace VTLocalDefaults
