/*
 * Settings path beside the executable: /opt/vt/app.bin gives /opt/vt/app.ini.
 */
#include "ui/VTSettingsFile.h"

#include <QDir>
#include <QFileInfo>

QString SettingsFileName(const QString &AExeName)
{
    const QFileInfo Info(AExeName);
    return Info.dir().filePath(Info.completeBaseName() + QStringLiteral(".ini"));
}
