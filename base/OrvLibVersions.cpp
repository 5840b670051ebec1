/*
 * Builds, prints and parses four-part product versions (major, minor, release, build).
 * GetAppVersion answers only for the running executable, found by comparing canonical paths, and
 * gives the version compiled in with a zero build. An empty name or one that is not a file gives
 * an all-zero version, and any other existing file throws EOSError with ENODATA. ProdVersionToStr
 * and StrToProdVersion turn versions into dotted text and back.
 */
#include "OrvLib.h"

#include "Exceptions.h"
#include "MorvoVersion.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>

namespace {

// Canonical paths resolve links and relative parts, so a link to the program or a path through
// ".." still matches; without a QCoreApplication there is no path to compare with.
bool isOwnExecutable(const QString &FileName)
{
    if (!QCoreApplication::instance())
        return false;
    const QString Own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so two empty paths are never
    // taken as equal.
    return !Own.isEmpty() && QFileInfo(FileName).canonicalFilePath() == Own;
}

} // namespace

TProductVersion EncodeProdVersion(quint32 Major, quint32 Minor, quint32 Release, quint32 Build)
{
    return TProductVersion{Major, Minor, Release, Build};
}

TProductVersion GetAppVersion(const QString &ExeName)
{
    const QString FileName = NativePath(ExeName);
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile())
        return TProductVersion{};
    // Only this program carries a version, compiled in; no other file has one to read.
    if (!isOwnExecutable(FileName))
        throw EOSError(QStringLiteral("The file \"%1\" has no version information").arg(ExeName), ENODATA);
    return EncodeProdVersion(MORVO_VERSION_MAJOR, MORVO_VERSION_MINOR, MORVO_VERSION_RELEASE, 0);
}

QString ProdVersionToStr(const TProductVersion &Version, bool IncludeBuild)
{
    QString Result = QStringLiteral("%1.%2.%3").arg(Version.Major).arg(Version.Minor).arg(Version.Release);
    if (IncludeBuild)
        Result += QLatin1Char('.') + QString::number(Version.Build);
    return Result;
}

TProductVersion StrToProdVersion(const QString &S)
{
    // Split at the first three points; the fourth piece keeps any further point (and then
    // is no integer text).
    const QStringList Parts = S.split(QLatin1Char('.'));
    // A missing piece reads as 0: "1.2" gives 1.2.0.0.
    auto piece = [&Parts](int Index) -> quint32 {
        if (Index >= Parts.size())
            return 0;
        const QString Text = Index < 3 ? Parts.at(Index) : Parts.mid(3).join(QLatin1Char('.'));
        return quint32(StrToIntDef(Text, 0));
    };
    return EncodeProdVersion(piece(0), piece(1), piece(2), piece(3));
}
