#include "FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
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

QString systemErrorText(int AErrno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

// False with errno set when not all of AContent could be written.
bool writeAll(int AFd, const QByteArray &AContent)
{
    const char *Data = AContent.constData();
    qsizetype Left = AContent.size();
    while (Left > 0) {
        const ssize_t Written = ::write(AFd, Data, size_t(Left));
        if (Written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Data += Written;
        Left -= Written;
    }
    return true;
}

enum class TOutcome { Replaced, Failed, NoTemporaryFile };

// A temporary file cannot be made beside the file, but the file itself may still be writable:
// the name is too long for a temporary one, or the folder is closed to new entries.
bool onlyTheTemporaryIsRefused(int AErrno)
{
    return AErrno == ENAMETOOLONG || AErrno == EACCES || AErrno == EPERM;
}

TOutcome replaceAtomically(const QByteArray &ANative, const QByteArray &AContent, QString &AErrorText)
{
    struct stat Old{};
    const bool Exists = ::stat(ANative.constData(), &Old) == 0;
    QByteArray Temporary;
    int Fd = -1;
    for (int Attempt = 0; Fd < 0 && Attempt < 100; ++Attempt) {
        Temporary = ANative + '.'
            + QByteArray::number(QRandomGenerator::global()->generate64() % 2176782336u, 36).rightJustified(6, '0');
        Fd = ::open(Temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd < 0 && errno != EEXIST)
            break;
    }
    if (Fd < 0) {
        const int Error = errno;
        if (onlyTheTemporaryIsRefused(Error))
            return TOutcome::NoTemporaryFile;
        AErrorText = systemErrorText(Error);
        return TOutcome::Failed;
    }
    bool Ok = (!Exists || ::fchmod(Fd, Old.st_mode & 07777) == 0) && writeAll(Fd, AContent) && ::fsync(Fd) == 0;
    int Error = errno;
    if (::close(Fd) != 0 && Ok) {
        Ok = false;
        Error = errno;
    }
    if (Ok && ::rename(Temporary.constData(), ANative.constData()) != 0) {
        Ok = false;
        Error = errno;
    }
    if (Ok)
        return TOutcome::Replaced;
    ::unlink(Temporary.constData());
    AErrorText = systemErrorText(Error);
    return TOutcome::Failed;
}

bool writeInPlace(const QByteArray &ANative, const QByteArray &AContent, QString &AErrorText)
{
    QByteArray Old;
    if (QFile OldFile(QFile::decodeName(ANative)); OldFile.open(QIODevice::ReadOnly))
        Old = OldFile.readAll();
    const int Fd = ::open(ANative.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (Fd < 0) {
        AErrorText = systemErrorText(errno);
        return false;
    }
    bool Ok = ::ftruncate(Fd, 0) == 0 && writeAll(Fd, AContent) && ::fsync(Fd) == 0;
    const int Error = errno;
    if (!Ok) {
        // Put back what was there: a short file is worse than an old one.
        if (::ftruncate(Fd, 0) == 0 && ::lseek(Fd, 0, SEEK_SET) == 0)
            writeAll(Fd, Old);
        AErrorText = systemErrorText(Error);
    }
    if (::close(Fd) != 0 && Ok) {
        AErrorText = systemErrorText(errno);
        Ok = false;
    }
    return Ok;
}

} // namespace

bool ReplaceFileContent(const QString &AFileName, const QByteArray &AContent, QString &AErrorText)
{
    const QString Target = resolvedName(AFileName);
    const QByteArray Native = QFile::encodeName(Target);
    if (!ownedByOthers(QFileInfo(Target))) {
        switch (replaceAtomically(Native, AContent, AErrorText)) {
        case TOutcome::Replaced: return true;
        case TOutcome::Failed: return false;
        case TOutcome::NoTemporaryFile: break;
        }
    }
    return writeInPlace(Native, AContent, AErrorText);
}
