#pragma once

#include <QString>

// Flow files written on Windows name places that do not exist here: a share on the own machine
// for polled and exported files and a fixed drive path for the AK LAN ini file, the defaults of
// the task templates there. Here they stand for folders and files beside the program. Flow
// files keep those texts; the tasks read them as the local places.
namespace VTLocalDefaults {

// "<program folder>/export/": the export task's default folder (created on start).
QString ExportPath();
// "<program folder>/import/" and its "Archive/": the polling task's default folders.
QString ImportPath();
QString ImportArchivePath();
// "<program folder>/AklanSample.ini".
QString AklanIniFile();
// AValue, or its local place when it is one of those Windows places: the share, and every
// folder and file under it, lie under the export folder.
QString LocalPlace(const QString &AValue);
// The same for the polling task: the share and what lies under it (its "Archive" too) lie
// under the import folder.
QString LocalPollingPlace(const QString &AValue);

} // namespace VTLocalDefaults
