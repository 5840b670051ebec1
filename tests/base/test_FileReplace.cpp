#include "base/FileReplace.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

namespace {

using TestFiles::readBytes;
using TestFiles::writeBytes;

// Closes a folder to new entries, or a file to changes (or reopens it). Root passes by
// permission bits, so for root the entry is made immutable, which only a file system with that
// flag supports.
bool closeFolder(const QString &Folder, bool Closed)
{
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(Folder).constData(), Closed ? 0555 : 0755) == 0;
    const int Fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY);
    if (Fd < 0)
        return false;
    int Flags = 0;
    bool Ok = ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
    if (Ok) {
        Flags = Closed ? (Flags | FS_IMMUTABLE_FL) : (Flags & ~FS_IMMUTABLE_FL);
        Ok = ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0;
    }
    ::close(Fd);
    return Ok;
}

} // namespace

TEST(FileReplace, NameNearTheLengthLimitIsReplacedAgain)
{
    QTemporaryDir Dir;
    const QString Name = Dir.filePath(QString(246, QLatin1Char('n')) + QLatin1String(".txt"));
    QString Error;
    ASSERT_TRUE(ReplaceFileContent(Name, "first", Error)) << Error.toStdString();
    ASSERT_TRUE(ReplaceFileContent(Name, "second", Error)) << Error.toStdString();
    EXPECT_EQ(readBytes(Name), QByteArray("second"));
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 1);
}

// A disk that fills up during the write: through the temporary file the old file is not touched;
// in place (a name too long for a temporary one) the old content is written back.
TEST(FileReplace, FullDiskKeepsTheOldContentAndSaysWhy)
{
    struct Case
    {
        const char *What;
        QString BaseName;
        bool Untouched;
    };
    const Case Cases[] = {
        {"through a temporary file", QStringLiteral("data.txt"), true},
        {"in place", QString(246, QLatin1Char('n')) + QLatin1String(".txt"), false},
    };
    const QByteArray Old = "old content";
    const QByteArray New(64 * 1024, 'x');
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        QTemporaryDir Dir;
        ASSERT_TRUE(Dir.isValid());
        const QString Name = Dir.filePath(C.BaseName);
        writeBytes(Name, Old);
        const utimbuf Past{1000000000, 1000000000};
        ASSERT_EQ(::utime(QFile::encodeName(Name).constData(), &Past), 0);
        QString Error;
        bool Ok = true;
        {
            const TestUtil::FileSizeLimit Limit(4096);
            ASSERT_TRUE(Limit.isSet());
            Ok = ReplaceFileContent(Name, New, Error);
        }
        EXPECT_FALSE(Ok);
        EXPECT_EQ(Error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_EQ(readBytes(Name), Old);
        EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{C.BaseName});
        if (C.Untouched) {
            EXPECT_EQ(QFileInfo(Name).lastModified().toSecsSinceEpoch(), Past.modtime);
        }
    }
}

// A file with old content in a folder of its own, which the tests close to new entries.
class FileReplaceInClosedFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir().mkpath(Folder));
        writeBytes(Name, "old content");
    }

    QTemporaryDir Dir;
    const QString Folder = Dir.filePath(QStringLiteral("closed"));
    const QString Name = Folder + QLatin1String("/data.txt");
};

TEST_F(FileReplaceInClosedFolder, WritableFileIsWrittenInPlace)
{
    if (!closeFolder(Folder, true))
        GTEST_SKIP() << "this file system cannot close a folder to root";
    QString Error;
    const bool Ok = ReplaceFileContent(Name, "new", Error);
    const QByteArray Content = readBytes(Name);
    const QStringList Entries = QDir(Folder).entryList(QDir::Files | QDir::Hidden);
    closeFolder(Folder, false);
    EXPECT_TRUE(Ok) << Error.toStdString();
    EXPECT_EQ(Content, QByteArray("new"));
    EXPECT_EQ(Entries, QStringList{QStringLiteral("data.txt")});
}

TEST_F(FileReplaceInClosedFolder, FailedWriteKeepsTheOldContentAndSaysWhy)
{
    ASSERT_EQ(::chmod(QFile::encodeName(Name).constData(), 0444), 0);
    if (!closeFolder(Folder, true))
        GTEST_SKIP() << "this file system cannot close a folder to root";
    // Root writes a read-only file anyway; an immutable one it cannot.
    const bool FileClosed = ::geteuid() != 0 || closeFolder(Name, true);
    QString Error;
    const bool Ok = FileClosed && ReplaceFileContent(Name, "new", Error);
    if (::geteuid() == 0)
        closeFolder(Name, false);
    closeFolder(Folder, false);
    ASSERT_TRUE(FileClosed);
    EXPECT_FALSE(Ok);
    EXPECT_FALSE(Error.isEmpty());
    EXPECT_EQ(readBytes(Name), QByteArray("old content"));
}

TEST(FileReplace, SymbolicLinkKeepsPointingToItsTarget)
{
    QTemporaryDir Dir;
    const QString Target = Dir.filePath(QStringLiteral("target.txt"));
    const QString Link = Dir.filePath(QStringLiteral("link.txt"));
    writeBytes(Target, "old");
    ASSERT_TRUE(QFile::link(Target, Link));
    QString Error;
    ASSERT_TRUE(ReplaceFileContent(Link, "new", Error)) << Error.toStdString();
    EXPECT_TRUE(QFileInfo(Link).isSymLink());
    EXPECT_EQ(QFileInfo(Link).symLinkTarget(), Target);
    EXPECT_EQ(readBytes(Target), QByteArray("new"));
}

TEST(FileReplace, OldFileKeepsItsPermissionsAndOwner)
{
    QTemporaryDir Dir;
    const QString Name = Dir.filePath(QStringLiteral("data.txt"));
    writeBytes(Name, "old");
    const QByteArray Native = QFile::encodeName(Name);
    ASSERT_EQ(::chmod(Native.constData(), 0640), 0);
    // Only root can give a file away; others check the permissions alone.
    const uid_t Owner = ::geteuid() == 0 ? 4242 : ::geteuid();
    const gid_t Group = ::geteuid() == 0 ? 4343 : ::getegid();
    ASSERT_EQ(::chown(Native.constData(), Owner, Group), 0);
    QString Error;
    ASSERT_TRUE(ReplaceFileContent(Name, "new", Error)) << Error.toStdString();
    struct stat St{};
    ASSERT_EQ(::stat(Native.constData(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    EXPECT_EQ(St.st_uid, Owner);
    EXPECT_EQ(St.st_gid, Group);
    EXPECT_EQ(readBytes(Name), QByteArray("new"));
}

namespace {

// A link planted in a shared (sticky, world-writable) folder, pointing at a file elsewhere, or
// at a folder that holds it when the link stands on the way.
struct TPlantedLinkCase
{
    const char *What;
    mode_t FolderMode;
    uid_t FolderOwner; // 0: the running account
    uid_t LinkOwner;   // 0: the running account
    bool OnTheWay;
    bool Followed;
};

void checkPlantedLink(const TPlantedLinkCase &Case)
{
    SCOPED_TRACE(Case.What);
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Shared = Dir.filePath(QStringLiteral("shared"));
    const QString Private = Dir.filePath(QStringLiteral("private"));
    const QString Target = Private + QStringLiteral("/state.txt");
    ASSERT_TRUE(QDir().mkpath(Private));
    ASSERT_TRUE(QDir().mkpath(Shared));
    writeBytes(Target, "only the owner's");
    const QString Link = Shared + (Case.OnTheWay ? QStringLiteral("/sub") : QStringLiteral("/state.txt"));
    ASSERT_TRUE(QFile::link(Case.OnTheWay ? Private : Target, Link));
    const QByteArray NativeShared = QFile::encodeName(Shared);
    if (Case.LinkOwner != 0)
        ASSERT_EQ(::lchown(QFile::encodeName(Link).constData(), Case.LinkOwner, Case.LinkOwner), 0);
    if (Case.FolderOwner != 0)
        ASSERT_EQ(::chown(NativeShared.constData(), Case.FolderOwner, Case.FolderOwner), 0);
    ASSERT_EQ(::chmod(NativeShared.constData(), Case.FolderMode), 0);

    const QString Name = Case.OnTheWay ? Link + QStringLiteral("/state.txt") : Link;
    QString Error;
    const bool Ok = ReplaceFileContent(Name, "new", Error);
    EXPECT_EQ(Ok, Case.Followed) << Error.toStdString();
    EXPECT_EQ(readBytes(Target), Case.Followed ? QByteArray("new") : QByteArray("only the owner's"));
    EXPECT_TRUE(QFileInfo(Link).isSymLink());
    if (!Case.Followed)
        EXPECT_EQ(Error, Link + QStringLiteral(" is a symbolic link of another account in a shared folder; "
                                               "it is not followed"));
}

} // namespace

// Anyone can put a link into a shared folder: one of the own account is still followed.
TEST(FileReplace, OwnLinkInASharedFolderIsFollowed)
{
    checkPlantedLink({"own link", 01777, 0, 0, false, true});
    checkPlantedLink({"own link on the way", 01777, 0, 0, true, true});
}

// Another account's link there would let it choose which of our files is replaced, as the
// kernel's protected_symlinks guards against for opening but not for a rename over the target.
TEST(FileReplace, AnotherAccountsLinkInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another account";
    const TPlantedLinkCase Cases[] = {
        {"another account's link", 01777, 0, 4242, false, false},
        {"another account's link on the way", 01777, 0, 4242, true, false},
        {"the folder owner's link", 01777, 4242, 4242, false, true},
        {"another account's link in a folder that is not sticky", 0777, 0, 4242, false, true},
        {"another account's link in a sticky folder closed to others", 01755, 0, 4242, false, true},
    };
    for (const TPlantedLinkCase &Case : Cases)
        checkPlantedLink(Case);
}
