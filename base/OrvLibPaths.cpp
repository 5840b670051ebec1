#include "OrvLib.h"

#include "BaseLog.h"
#include "DefaultRoute.h"
#include "Exceptions.h"
#include "FileMask.h"
#include "TextEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDelimiter(QChar Ch)
{
    return Ch == QLatin1Char('/') || Ch == QLatin1Char('\\');
}

qsizetype lastDelimiter(const QString &S)
{
    return std::max(S.lastIndexOf(QLatin1Char('/')), S.lastIndexOf(QLatin1Char('\\')));
}

bool isRemoteFileSystem(const QByteArray &Type)
{
    static const QList<QByteArray> Remote = {"nfs",   "nfs4",        "cifs", "smbfs",      "smb3",
                                             "ncpfs", "afs",         "9p",   "fuse.sshfs", "sshfs",
                                             "davfs", "fuse.davfs2", "ceph", "glusterfs",  "fuse.glusterfs"};
    return Remote.contains(Type);
}

// Why the shared folder Dir, made here when missing, cannot be taken; empty when it can.
QString publicDirRefusal(const QString &Dir)
{
    const QByteArray Native = QFile::encodeName(Dir);
    if (::mkdir(Native.constData(), 01777) == 0)
        ::chmod(Native.constData(), 01777); // mkdir's mode passes the umask
    struct stat Status;
    if (::lstat(Native.constData(), &Status) != 0)
        return QStringLiteral("it cannot be made: ") + qt_error_string(errno);
    const QString Owner = QStringLiteral("owner uid %1, mode %2")
                              .arg(Status.st_uid)
                              .arg(Status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (S_ISLNK(Status.st_mode))
        return QStringLiteral("it is a symbolic link to %1 (%2)").arg(QFileInfo(Dir).symLinkTarget(), Owner);
    if (!S_ISDIR(Status.st_mode))
        return QStringLiteral("it is no folder (%1)").arg(Owner);
    if (Status.st_uid != 0 && Status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another account (%1)").arg(Owner);
    if (!(Status.st_mode & S_ISVTX))
        return QStringLiteral("it is not sticky (%1)").arg(Owner);
    return QString();
}

} // namespace

QString NativePath(const QString &APath)
{
    return QString(APath).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString AddBackSlash(const QString &AFileName)
{
    if (AFileName.isEmpty() || isDelimiter(AFileName.back()))
        return AFileName;
    return AFileName + QLatin1Char('/');
}

QString AddSlash(const QString &AFileName)
{
    if (AFileName.isEmpty())
        return AFileName;
    qsizetype N = AFileName.size();
    while (N > 0 && AFileName.at(N - 1) == QLatin1Char('/'))
        --N;
    return AFileName.left(N) + QLatin1Char('/');
}

QString IncludeBackSlash(const QString &Path)
{
    return Path.isEmpty() ? QStringLiteral("/") : AddBackSlash(Path);
}

QString ParentDir(const QString &AFileName)
{
    QString F = AFileName.left(lastDelimiter(AFileName) + 1);
    if (!F.isEmpty() && isDelimiter(F.back()))
        F.chop(1);
    // The walk stops at a first-level folder: "/a" of a rooted path; otherwise a delimiter at
    // position 2 or less, as after a drive ("C:\a") or a short first name ("ab/c").
    const qsizetype RootDelimiter = F.startsWith(QLatin1Char('/')) ? 0 : 2;
    const qsizetype P = lastDelimiter(F);
    if (P <= RootDelimiter)
        return F;
    return F.left(P);
}

bool CheckDir(const QString &ADir)
{
    if (ADir.isEmpty())
        throw EInOutError(QStringLiteral("Unable to create directory"));
    const QString Dir = NativePath(ADir);
    if (QFileInfo(Dir).isDir())
        return true;
    return QDir().mkpath(Dir);
}

bool PathExists(const QString &Name)
{
    return !Name.isEmpty() && QFileInfo(NativePath(Name)).isDir();
}

bool PathIsRelative(const QString &APath)
{
    return !APath.startsWith(QLatin1Char('/')) && !APath.contains(QLatin1Char(':'))
           && !APath.contains(QLatin1String("//")) && !APath.contains(QLatin1String("\\\\"));
}

bool IsNetworkFile(const QString &AFileName)
{
    if (AFileName.startsWith(QLatin1String("\\\\")) || AFileName.startsWith(QLatin1String("//")))
        return true;
    const QString Path = NativePath(AFileName);
    if (!Path.startsWith(QLatin1Char('/')))
        return false;
    // The storage of the nearest existing folder on the way up.
    QFileInfo Info(Path);
    while (!Info.exists() && Info.absolutePath() != Info.absoluteFilePath())
        Info = QFileInfo(Info.absolutePath());
    const QStorageInfo Storage(Info.absoluteFilePath());
    return Storage.isValid() && isRemoteFileSystem(Storage.fileSystemType());
}

QString GetRelativeFileName(const QString &RootDir, const QString &FileName)
{
    if (RootDir.isEmpty())
        return FileName;
    // The root with a trailing delimiter; a script's root without one may be followed by "\".
    QStringList Roots{AddBackSlash(RootDir)};
    if (!isDelimiter(RootDir.back()))
        Roots.append(RootDir + QLatin1Char('\\'));
    qsizetype Best = -1;
    qsizetype Length = 0;
    for (const QString &Root : Roots) {
        const qsizetype P = FileName.indexOf(Root, 0, Qt::CaseInsensitive);
        if (P >= 0 && (Best < 0 || P < Best)) {
            Best = P;
            Length = Root.size();
        }
    }
    if (Best < 0)
        return FileName;
    return FileName.left(Best) + FileName.mid(Best + Length);
}

QString StrToFileName(const QString &S)
{
    static const QString Forbidden = QStringLiteral("\"*/:<>?\\|");
    QString Result;
    Result.reserve(S.size());
    for (const QChar Ch : S)
        if (!Forbidden.contains(Ch))
            Result += Ch;
    return Result;
}

QString GetFiles(const QString &AFilter)
{
    const QString Filter = NativePath(AFilter);
    const qsizetype P = Filter.lastIndexOf(QLatin1Char('/'));
    const QString Dir = P < 0 ? QStringLiteral(".") : (P == 0 ? QStringLiteral("/") : Filter.left(P));
    const QString Mask = Filter.mid(P + 1);
    const QFileInfoList Entries = QDir(Dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList Names;
    for (const QFileInfo &Entry : Entries) {
        if (!MatchesFileMask(Entry.fileName(), Mask))
            continue;
        // A folder with no further attribute (hidden, read-only) is left out.
        if (Entry.isDir() && !Entry.isHidden() && Entry.isWritable())
            continue;
        Names.append(Entry.fileName());
    }
    return Names.join(QLatin1String("\r\n"));
}

TDateTime GetFileDate(const QString &AFileName)
{
    const QFileInfo Info(NativePath(AFileName));
    if (AFileName.isEmpty() || !Info.isFile())
        return 0;
    return QDateTimeToDateTime(Info.lastModified());
}

bool IsDirectoryWriteable(const QString &ADir)
{
    // A unique probe name: a file left behind by someone else cannot make the folder look
    // read-only, and the probe is removed when it goes out of scope.
    QTemporaryFile Probe(AddBackSlash(NativePath(ADir)) + QStringLiteral("chk.XXXXXX.tmp"));
    return Probe.open();
}

QString GetUserTempDir()
{
    const QString Dir = QDir::tempPath();
    if (Dir.isEmpty() || !QFileInfo(Dir).isDir())
        throw EOSError(QStringLiteral("The system cannot find the temporary folder"), ENOENT);
    return AddBackSlash(Dir);
}

QString GetDocumentsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString GetPublicDir()
{
    // /var/tmp/<program>: /var/tmp outlives a restart and lets every account make the folder
    // on first use, where a folder beside the program or under /var/lib is root's alone. The
    // folder is made world-writable and sticky like /var/tmp itself, so any user adds files
    // and each file stays its owner's. Anyone may have made it first, or put a link in its
    // place: only a folder of root or the running account, and sticky, is taken, else its
    // maker could remove or swap the files of others.
    const QString Name = StrToFileName(QCoreApplication::applicationName());
    const QString Dir = QStringLiteral("/var/tmp/") + Name;
    const QString Refusal = Name.isEmpty() ? QStringLiteral("the program has no name") : publicDirRefusal(Dir);
    if (Refusal.isEmpty())
        return Dir;
    // An empty answer would turn a script's GetPublicDir + '/x' into a file at the root: the
    // account's own data folder takes the files instead.
    const QString Own = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(Own);
    static QMutex Lock;
    static QString Logged;
    const QString Msg = QStringLiteral("shared folder %1 refused: %2; the folder of this account is used instead: %3")
                            .arg(Dir, Refusal, Own);
    const QMutexLocker Locked(&Lock);
    if (Msg != Logged) {
        Logged = Msg;
        BaseLog(Msg);
    }
    return Own;
}

TEncoding *GetEncodingByName(const QString &AEncodingName)
{
    qint32 CodePage = -1;
    if (!TryStrToInt(AEncodingName, CodePage))
        CodePage = -1;
    TEncoding *Found = nullptr;
    if (CodePage < 0) {
        if (!AEncodingName.isEmpty())
            Found = TEncoding::GetEncoding(AEncodingName);
    } else {
        Found = TEncoding::GetEncoding(CodePage);
    }
    return Found ? Found : TEncoding::UTF8();
}

bool IsInternetConnected()
{
    auto read = [](const QString &Name) {
        QFile File(Name);
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    };
    return HasDefaultRoute(read(QStringLiteral("/proc/net/route")), read(QStringLiteral("/proc/net/ipv6_route")));
}
