#include "FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

namespace {

// The file a name stands for: the end of a chain of symbolic links, even when that end does
// not exist yet.
QString resolvedName(const QString &AFileName)
{
    QFileInfo Info(AFileName);
    for (int Depth = 0; Info.isSymLink() && Depth < 40; ++Depth)
        Info.setFile(Info.symLinkTarget());
    return Info.filePath();
}

// A new file would belong to us; replacing someone else's file must keep its owner.
bool ownedByOthers(const QFileInfo &AInfo)
{
    return AInfo.exists() && (AInfo.ownerId() != ::geteuid() || AInfo.groupId() != ::getegid());
}

bool replaceAtomically(const QString &AFileName, const QByteArray &AContent, QString &AErrorText)
{
    QSaveFile File(AFileName);
    if (!File.open(QIODevice::WriteOnly)) {
        AErrorText = File.errorString();
        return false;
    }
    if (File.write(AContent) != AContent.size() || !File.commit()) {
        AErrorText = File.errorString();
        File.cancelWriting();
        return false;
    }
    return true;
}

bool writeInPlace(const QString &AFileName, const QByteArray &AContent, QString &AErrorText)
{
    QFile File(AFileName);
    QByteArray Old;
    if (File.open(QIODevice::ReadOnly)) {
        Old = File.readAll();
        File.close();
    }
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        AErrorText = File.errorString();
        return false;
    }
    if (File.write(AContent) == AContent.size() && File.flush())
        return true;
    AErrorText = File.errorString();
    // Put back what was there: a short file is worse than an old one.
    File.resize(0);
    File.seek(0);
    File.write(Old);
    return false;
}

} // namespace

bool ReplaceFileContent(const QString &AFileName, const QByteArray &AContent, QString &AErrorText)
{
    const QString Target = resolvedName(AFileName);
    const QFileInfo Info(Target);
    if (!ownedByOthers(Info) && replaceAtomically(Target, AContent, AErrorText))
        return true;
    // No temporary file beside it (name too long, folder closed to new files): the file itself
    // may still be writable.
    return !Info.isDir() && writeInPlace(Target, AContent, AErrorText);
}
