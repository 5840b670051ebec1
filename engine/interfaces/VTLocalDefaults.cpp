#include "engine/interfaces/VTLocalDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace VTLocalDefaults {

namespace {

QString besideProgram(const QString &AName)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(AName);
}

// True when AValue names the share "public" of the own machine ("\\localhost\public" as on
// Windows, or with "/"; any letter case) or a place under it. AInside is then that place
// inside the share, with "/" as the delimiter, empty for the share itself; like Windows, it
// never climbs above the share.
bool insideShare(const QString &AValue, QString &AInside)
{
    QString Place = AValue.trimmed();
    Place.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString Share = QStringLiteral("//localhost/public");
    if (!Place.startsWith(Share, Qt::CaseInsensitive))
        return false;
    const QString Rest = Place.mid(Share.size());
    if (!Rest.isEmpty() && !Rest.startsWith(QLatin1Char('/')))
        return false; // another share, such as "public2"
    QStringList Parts;
    for (const QString &Part : Rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (Part == QLatin1String("..")) {
            if (!Parts.isEmpty()) // at the share itself ".." stays there
                Parts.removeLast();
        } else if (Part != QLatin1String(".")) {
            Parts << Part;
        }
    }
    AInside = Parts.join(QLatin1Char('/'));
    if (!AInside.isEmpty() && Rest.endsWith(QLatin1Char('/')))
        AInside += QLatin1Char('/');
    return true;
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
    if (AValue.trimmed().compare(QStringLiteral("C:\\Ident\\AklanSample.ini"), Qt::CaseInsensitive) == 0)
        return AklanIniFile();
    QString Inside;
    return insideShare(AValue, Inside) ? ExportPath() + Inside : AValue;
}

QString LocalPollingPlace(const QString &AValue)
{
    QString Inside;
    if (!insideShare(AValue, Inside))
        return AValue;
    // The template's archive folder, in any letter case, as Windows reads it.
    if (QDir::cleanPath(Inside).compare(QStringLiteral("Archive"), Qt::CaseInsensitive) == 0)
        return ImportArchivePath();
    return ImportPath() + Inside;
}

} // namespace VTLocalDefaults
