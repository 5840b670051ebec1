/*
 * Walks a path one component at a time and reads each symbolic link itself, so that the folder
 * holding every link can be inspected before the walk goes on. A link planted in a sticky
 * world-writable folder by a third account stops the walk with an error. OpenFileForWriting then
 * opens the resolved path with O_NOFOLLOW, so a link put at the final name after resolving makes
 * the open fail instead of being followed.
 */
#include "SharedFolderLinks.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when the link's folder is sticky and world-writable and the link belongs to neither the
// effective user nor the folder's owner; an empty folder path means the root, and a folder that
// cannot be stat'ed counts as not shared.
bool plantedLink(const QByteArray &AFolder, const struct stat &ALink)
{
    struct stat Folder{};
    if (::stat(AFolder.isEmpty() ? "/" : AFolder.constData(), &Folder) != 0)
        return false;
    const bool Shared = (Folder.st_mode & S_ISVTX) && (Folder.st_mode & S_IWOTH);
    return Shared && ALink.st_uid != ::geteuid() && ALink.st_uid != Folder.st_uid;
}

} // namespace

bool ResolveFileName(const QString &AFileName, QByteArray &AResolved, QString &AErrorText)
{
    // The leading empty piece of the absolute path and any doubled slashes give empty parts, which
    // the loop skips.
    QList<QByteArray> Left = QFile::encodeName(QFileInfo(AFileName).absoluteFilePath()).split('/');
    QByteArray Done; // without a trailing "/"; empty for the root
    int Links = 0;
    while (!Left.isEmpty()) {
        const QByteArray Part = Left.takeFirst();
        if (Part.isEmpty() || Part == ".")
            continue;
        if (Part == "..") {
            // ".." drops the last component of what is already resolved, after links, so
            // "/a/link/.." lands on the parent of the link's target; at the root Done stays empty.
            Done.truncate(qMax(0, Done.lastIndexOf('/')));
            continue;
        }
        const QByteArray Next = Done + '/' + Part;
        struct stat Status{};
        // A component that is not a link, or does not exist, is kept as it stands, so a missing
        // end still resolves.
        if (::lstat(Next.constData(), &Status) != 0 || !S_ISLNK(Status.st_mode)) {
            Done = Next;
            continue;
        }
        if (plantedLink(Done, Status)) {
            AErrorText =
                QStringLiteral("%1 is a symbolic link of another account in a shared folder; it is not followed")
                    .arg(QFile::decodeName(Next));
            return false;
        }
        QByteArray Target(PATH_MAX, '\0');
        const ssize_t Size = ::readlink(Next.constData(), Target.data(), size_t(Target.size()));
        // Links counts every link followed over the whole walk, so the 41st gives ELOOP.
        if (Size < 0 || ++Links > 40) {
            AErrorText = qt_error_string(Size < 0 ? errno : ELOOP);
            return false;
        }
        Target.truncate(Size);
        // A relative target continues from the link's folder, since Done does not yet hold the
        // link's name; the target's parts go before whatever is left of the path.
        if (Target.startsWith('/'))
            Done.clear();
        Left = Target.split('/') + Left;
    }
    AResolved = Done.isEmpty() ? QByteArray("/") : Done;
    return true;
}

int OpenFileForWriting(const QString &AFileName, int AFlags, QString &AErrorText)
{
    QByteArray Native;
    if (!ResolveFileName(AFileName, Native, AErrorText))
        return -1;
    const int Fd = ::open(Native.constData(), AFlags | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (Fd < 0)
        AErrorText = qt_error_string(errno);
    return Fd;
}
