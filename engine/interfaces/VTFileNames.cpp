/*
 * Turns script-style names into file-system names, builds numbered variants for taken names, and
 * finds and shows folder entries whose byte names Qt cannot represent. The scan reads raw bytes
 * through POSIX calls so that such names are seen at all.
 */
#include "engine/interfaces/VTFileNames.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace VTFileNames {

QString LocalFileName(const QString &AName)
{
    QString Result = AName;
    Result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return Result;
}

QString NumberedName(const QString &AName, int N)
{
    if (N < 2)
        return AName;
    const qsizetype Dot = AName.lastIndexOf(QLatin1Char('.'));
    // Dot > 0 keeps a leading dot in the base: ".profile" gives ".profile (2)", and "a.b.txt" with
    // N 3 gives "a.b (3).txt".
    const QString Base = Dot > 0 ? AName.left(Dot) : AName;
    const QString Ext = Dot > 0 ? AName.mid(Dot) : QString();
    return Base + QStringLiteral(" (") + QString::number(N) + QLatin1Char(')') + Ext;
}

QByteArrayList UndecodableNames(const QString &AFolder)
{
    QByteArrayList Result;
    const std::unique_ptr<DIR, int (*)(DIR *)> Dir(opendir(QFile::encodeName(LocalFileName(AFolder)).constData()),
                                                   closedir);
    if (!Dir)
        return Result;
    while (const dirent *Entry = readdir(Dir.get())) {
        const QByteArray Name(Entry->d_name);
        // Bytes that survive a decode and encode round trip form a representable name.
        if (QFile::encodeName(QFile::decodeName(Name)) == Name)
            continue;
        struct stat Info;
        // Flag 0 follows links, so a link to a folder is skipped too; an entry whose stat fails is
        // still listed.
        if (fstatat(dirfd(Dir.get()), Entry->d_name, &Info, 0) == 0 && S_ISDIR(Info.st_mode))
            continue;
        Result.append(Name);
    }
    return Result;
}

QString EscapedName(const QByteArray &ABytes)
{
    QString Result;
    for (const char C : ABytes) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte >= 0x20 && Byte < 0x7F)
            Result.append(QLatin1Char(C));
        else
            Result.append(QStringLiteral("\\x") + QString::number(Byte, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }
    return Result;
}

} // namespace VTFileNames
