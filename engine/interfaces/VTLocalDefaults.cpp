#include "engine/interfaces/VTLocalDefaults.h"

#include <QCoreApplication>
#include <QDir>

namespace VTLocalDefaults {

namespace {

QString besideProgram(const QString &AName)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(AName);
}

} // namespace

QString ExportPath()
{
    return besideProgram(QStringLiteral("export/"));
}

QString AklanIniFile()
{
    return besideProgram(QStringLiteral("AklanSample.ini"));
}

QString LocalPlace(const QString &AValue)
{
    const QString Place = AValue.trimmed();
    if (Place.compare(QStringLiteral("//localhost/public/"), Qt::CaseInsensitive) == 0
        || Place.compare(QStringLiteral("//localhost/public"), Qt::CaseInsensitive) == 0)
        return ExportPath();
    if (Place.compare(QStringLiteral("C:\\Ident\\AklanSample.ini"), Qt::CaseInsensitive) == 0)
        return AklanIniFile();
    return AValue;
}

} // namespace VTLocalDefaults
