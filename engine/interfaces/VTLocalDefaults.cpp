#include "engine/interfaces/VTLocalDefaults.h"

#include <QCoreApplication>
#include <QDir>

namespace VTLocalDefaults {

namespace {

QString besideProgram(const QString &AName)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(AName);
}

// True when AValue is the share "public" of the own machine, followed by ASub, with or
// without a trailing delimiter, written as on Windows ("\\localhost\public") or with "/".
bool isOldShare(const QString &AValue, const QString &ASub = QString())
{
    QString Place = AValue.trimmed();
    Place.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (Place.endsWith(QLatin1Char('/')))
        Place.chop(1);
    return Place.compare(QStringLiteral("//localhost/public") + ASub, Qt::CaseInsensitive) == 0;
}

} // namespace

QString ExportPath()
{
    return besideProgram(QStringLiteral("export/"));
}

QString ImportPath()
{
    return besideProgram(QStringLiteral("import/"));
}

QString ImportArchivePath()
{
    return besideProgram(QStringLiteral("import/Archive/"));
}

QString AklanIniFile()
{
    return besideProgram(QStringLiteral("AklanSample.ini"));
}

QString LocalPlace(const QString &AValue)
{
    if (isOldShare(AValue))
        return ExportPath();
    if (AValue.trimmed().compare(QStringLiteral("C:\\Ident\\AklanSample.ini"), Qt::CaseInsensitive) == 0)
        return AklanIniFile();
    return AValue;
}

QString LocalPollingPlace(const QString &AValue)
{
    if (isOldShare(AValue))
        return ImportPath();
    if (isOldShare(AValue, QStringLiteral("/Archive")))
        return ImportArchivePath();
    return AValue;
}

} // namespace VTLocalDefaults
