#include "FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemErrorText(int AErrno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

// Anyone may put a link into a sticky world-writable folder (/var/tmp, a shared data folder).
// Such a link is followed only when it belongs to the running account or to the folder's owner,
// as the kernel's protected_symlinks does for opening, which a rename over the link's target
// does not pass through.
bool plantedLink(const QByteArray &AFolder, const struct stat &ALink)
{
    struct stat Folder{};
    if (::stat(AFolder.isEmpty() ? "/" : AFolder.constData(), &Folder) != 0)
        return false;
    const bool Shared = (Folder.st_mode & S_ISVTX) && (Folder.st_mode & S_IWOTH);
    return Shared && ALink.st_uid != ::geteuid() && ALink.st_uid != Folder.st_uid;
}

// The file a name stands for, with every symbolic link on the way resolved, even when the end
// does not exist yet. False with AErrorText on a link planted by another account or a loop.
bool resolveName(const QString &AFileName, QByteArray &AResolved, QString &AErrorText)
{
    QList<QByteArray> Left = QFile::encodeName(QFileInfo(AFileName).absoluteFilePath()).split('/');
    QByteArray Done; // without a trailing "/"; empty for the root
    int Links = 0;
    while (!Left.isEmpty()) {
        const QByteArray Part = Left.takeFirst();
        if (Part.isEmpty() || Part == ".")
            continue;
        if (Part == "..") {
            Done.truncate(qMax(0, Done.lastIndexOf('/')));
            continue;
        }
        const QByteArray Next = Done + '/' + Part;
        struct stat Status{};
        if (::lstat(Next.constData(), &Status) != 0 || !S_ISLNK(Status.st_mode)) {
            Done = Next;
            continue;
        }
        if (plantedLink(Done, Status)) {
            AErrorText = QStringLiteral("%1 is a symbolic link of another account in a shared folder; it is not followed")
                             .arg(QFile::decodeName(Next));
            return false;
        }
        QByteArray Target(PATH_MAX, '\0');
        const ssize_t Size = ::readlink(Next.constData(), Target.data(), size_t(Target.size()));
        if (Size < 0 || ++Links > 40) {
            AErrorText = systemErrorText(Size < 0 ? errno : ELOOP);
            return false;
        }
        Target.truncate(Size);
        if (Target.startsWith('/'))
            Done.clear();
        Left = Target.split('/') + Left;
    }
    AResolved = Done.isEmpty() ? QByteArray("/") : Done;
    return true;
}

// A new file would belong to us; replacing someone else's file must keep its owner.
bool ownedByOthers(const QFileInfo &AInfo)
{
    return AInfo.exists() && (AInfo.ownerId() != ::geteuid() || AInfo.groupId() != ::getegid());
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
    // The name was resolved: a link found here now was put there since.
    const int Fd = ::open(ANative.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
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
    QByteArray Native;
    if (!resolveName(AFileName, Native, AErrorText))
        return false;
    if (!ownedByOthers(QFileInfo(QFile::decodeName(Native)))) {
        switch (replaceAtomically(Native, AContent, AErrorText)) {
        case TOutcome::Replaced: return true;
        case TOutcome::Failed: return false;
        case TOutcome::NoTemporaryFile: break;
        }
    }
    return writeInPlace(Native, AContent, AErrorText);
}
