#pragma once

#include <QString>

// Flow files written on Windows name places that do not exist here: a share on the own machine
// for exported files and a fixed drive path for the AK LAN ini file, the defaults of the task
// templates there. Here they stand for folders and files beside the program. Flow files keep
// those texts; the tasks read them as the local places.
namespace VTLocalDefaults {

// "<program folder>/export/": the export task's default folder (created on start).
QString ExportPath();
// "<program folder>/AklanSample.ini".
QString AklanIniFile();
// AValue, or its local place when it is one of those Windows places.
QString LocalPlace(const QString &AValue);

} // namespace VTLocalDefaults
