#include "FileReplace.h"

#include "Exceptions.h"
#include "RegularFile.h"
#include "SharedFolderLinks.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
        AErrorText = qt_error_string(Error);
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
    AErrorText = qt_error_string(Error);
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
        AErrorText = qt_error_string(errno);
        return false;
    }
    bool Ok = ::ftruncate(Fd, 0) == 0 && writeAll(Fd, AContent) && ::fsync(Fd) == 0;
    const int Error = errno;
    if (!Ok) {
        // Put back what was there: a short file is worse than an old one.
        if (::ftruncate(Fd, 0) == 0 && ::lseek(Fd, 0, SEEK_SET) == 0)
            writeAll(Fd, Old);
        AErrorText = qt_error_string(Error);
    }
    if (::close(Fd) != 0 && Ok) {
        AErrorText = qt_error_string(errno);
        Ok = false;
    }
    return Ok;
}

} // namespace

bool ReplaceFileContent(const QString &AFileName, const QByteArray &AContent, QString &AErrorText)
{
    if (AErrorText = SpecialFileError(AFileName); !AErrorText.isEmpty())
        return false;
    QByteArray Native;
    if (!ResolveFileName(AFileName, Native, AErrorText))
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

void SaveFileContent(const QString &AFileName, const QByteArray &AContent)
{
    QString Error;
    if (!ReplaceFileContent(AFileName, AContent, Error))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, Error));
}
