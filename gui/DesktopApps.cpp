/*
 * Finds the default program for a MIME type by reading the mimeapps.list files directly.
 * DefaultProgramForMimeType builds the candidate types, and defaultFor walks the list files for
 * each one. readEntry pulls the key from the [Default Applications] section, and programOf turns
 * the matching desktop file's Exec line into an executable path. Nothing is cached, so each
 * candidate re-reads every list file.
 */
#include "DesktopApps.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// The mimeapps.list files, most important first.
QStringList mimeAppsLists()
{
    QStringList Files;
    // Config folders come before data folders, and QStandardPaths lists the user's own folder
    // first in each, so the user's choice is found before the system's.
    for (const QString &Dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        Files << Dir + QStringLiteral("/mimeapps.list");
    for (const QString &Dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        Files << Dir + QStringLiteral("/applications/mimeapps.list");
    return Files;
}

// The value of Key in Section of a desktop-entry style file (the first occurrence wins).
QString readEntry(const QString &FileName, const QString &Section, const QString &Key)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream In(&File);
    bool InSection = false;
    while (!In.atEnd()) {
        const QString Line = In.readLine().trimmed();
        if (Line.startsWith(QLatin1Char('['))) {
            // Any section header resets InSection, so a key only counts while its own section is
            // current.
            InSection = Line == QLatin1Char('[') + Section + QLatin1Char(']');
            continue;
        }
        if (!InSection)
            continue;
        const qsizetype Eq = Line.indexOf(QLatin1Char('='));
        // Eq > 0 skips lines that have no '=' or start with one; for example, 'text/plain =
        // a.desktop;' matches key text/plain and yields 'a.desktop;'.
        if (Eq > 0 && Line.left(Eq).trimmed() == Key)
            return Line.mid(Eq + 1).trimmed();
    }
    return {};
}

QString desktopFilePath(const QString &DesktopId)
{
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("applications/") + DesktopId);
}

// The program of a desktop file's Exec line, as a full path; empty when not installed.
QString programOf(const QString &DesktopFile)
{
    const QStringList Command = QProcess::splitCommand(readEntry(DesktopFile, QStringLiteral("Desktop Entry"), QStringLiteral("Exec")));
    if (Command.isEmpty())
        return {};
    const QString Program = Command.first();
    // An absolute program must be executable; a bare name is searched on PATH, so an Exec of
    // 'editor %U' gives whatever findExecutable finds for 'editor'.
    if (QFileInfo(Program).isAbsolute())
        return QFileInfo(Program).isExecutable() ? Program : QString();
    return QStandardPaths::findExecutable(Program);
}

QString defaultFor(const QString &MimeType)
{
    for (const QString &List : mimeAppsLists()) {
        const QString Entry = readEntry(List, QStringLiteral("Default Applications"), MimeType);
        for (const QString &DesktopId : Entry.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString DesktopFile = desktopFilePath(DesktopId.trimmed());
            // The first listed desktop file that exists decides: if its program is missing the
            // result is empty, and no later entry or list file is tried.
            if (!DesktopFile.isEmpty())
                return programOf(DesktopFile);
        }
    }
    return {};
}

} // namespace

QString DefaultProgramForMimeType(const QString &MimeType)
{
    const QMimeType Type = QMimeDatabase().mimeTypeForName(MimeType);
    if (!Type.isValid())
        return {};
    QStringList Candidates{Type.name()};
    Candidates += Type.aliases();
    // The type's own name comes first, then its aliases, then its ancestors, so an association of
    // the type itself beats one of its parents.
    Candidates += Type.allAncestors();
    // Every type descends from the generic one; its default is no association of this type.
    Candidates.removeAll(QStringLiteral("application/octet-stream"));
    for (const QString &Candidate : Candidates) {
        const QString Program = defaultFor(Candidate);
        if (!Program.isEmpty())
            return Program;
    }
    return {};
}
