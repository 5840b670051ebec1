#pragma once

#include <QString>

// The desktop's default application for a MIME type, by the freedesktop.org rules: the first
// entry of "[Default Applications]" in the mimeapps.list files of the user's and the system's
// configuration and data folders whose desktop file exists, tried for the type and then for
// its ancestors. The result is the full path of that application's program; empty when
// nothing is associated or the program is not installed.
QString DefaultProgramForMimeType(const QString &MimeType);
