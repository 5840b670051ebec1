/*
 * Tests the path, folder, route and encoding helpers of OrvLib against real files in temporary
 * folders and against tables of inputs with their expected results. Most tests loop over a local
 * case table and tag each failure with its input, so one bad row does not hide the others. File
 * tests build their layout with touch, Qt and POSIX calls, then compare what the helpers return.
 * The public folder tests share checkPublicDir, which builds a folder of a given mode, owner or
 * link inside a TPublicDirScene, captures the base log through SetBaseLogSink and clears the sink
 * again on every exit.
 */
#include "base/BaseLog.h"
#include "base/DefaultRoute.h"
#include "base/Exceptions.h"
#include "base/OrvLib.h"
#include "base/TextEncoding.h"
#include "support/PublicDirScene.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Creates or truncates FileName and writes one byte; an ASSERT failure in this void helper returns
// only from the helper, so the calling test keeps running.
void touch(const QString &FileName)
{
    QFile F(FileName);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("x");
}

} // namespace

TEST(Paths, TrailingDelimiters)
{
    const struct
    {
        const char *In;
        const char *AddBack;
        const char *Include;
        const char *Slash;
    } Cases[] = {
        {"", "", "/", ""},
        {"/x", "/x/", "/x/", "/x/"},
        {"/x/", "/x/", "/x/", "/x/"},
        {"C:\\x\\", "C:\\x\\", "C:\\x\\", "C:\\x\\/"}, // a script's "\" counts as delimiter
        {"a/b//", "a/b//", "a/b//", "a/b/"},
        {"///", "///", "///", "/"},
    };
    // The rows show that AddBackSlash and IncludeBackSlash keep any trailing "\" or "/" as it is,
    // while AddSlash squeezes repeated slashes to one and adds "/" even after a backslash; on
    // empty input only IncludeBackSlash gives "/".
    for (const auto &C : Cases) {
        const QString In = QString::fromLatin1(C.In);
        EXPECT_EQ(AddBackSlash(In), QString::fromLatin1(C.AddBack)) << C.In;
        EXPECT_EQ(IncludeBackSlash(In), QString::fromLatin1(C.Include)) << C.In;
        EXPECT_EQ(AddSlash(In), QString::fromLatin1(C.Slash)) << C.In;
    }
}

TEST(Paths, ParentDirStopsAtTheFirstLevel)
{
    const struct
    {
        const char *In;
        const char *Out;
    } Cases[] = {
        {"/a/b/file.txt", "/a"},
        {"/a/b/", "/a"},
        {"/a/b", "/a"},
        {"/a/file.txt", "/a"},
        {"/file.txt", ""},
        {"", ""},
        {"file.txt", ""},
        {"rel/dir/f", "rel"},
        {"a/b/c", "a/b"},
        {"ab/c/f", "ab/c"},
        {"abc/d/f", "abc"},
        // Windows paths of scripts
        {"C:\\a\\b\\file.txt", "C:\\a"},
        {"C:\\a\\b", "C:\\a"},
        {"C:\\file.txt", "C:"},
        {"\\x\\y\\f.txt", "\\x\\y"},
    };
    // Every row must hold after a change to ParentDir: absolute paths never go above the first
    // level ("/a/b/file.txt" and "/a/b" both give "/a"), and the relative rows pin exact results
    // that differ between "ab/c/f" (two levels kept) and "abc/d/f" (one).
    for (const auto &C : Cases)
        EXPECT_EQ(ParentDir(QString::fromLatin1(C.In)), QString::fromLatin1(C.Out)) << C.In;
}

TEST(Paths, RelativeAndNetworkPaths)
{
    const struct
    {
        const char *Path;
        bool Relative;
    } Cases[] = {
        {"\\x", true},   {"a//b", false}, {"C:x", false},        {"/abs", false},
        {"rel/x", true}, {"", true},      {"\\\\srv\\s", false},
    };
    // Empty and "\x" count as relative; "C:x", "a//b" and "/abs" do not.
    for (const auto &C : Cases)
        EXPECT_EQ(PathIsRelative(QString::fromLatin1(C.Path)), C.Relative) << C.Path;
    // Both delimiter styles of a leading double delimiter count as network; a local path that does
    // not exist yet does not.
    EXPECT_TRUE(IsNetworkFile(QStringLiteral("\\\\srv\\share\\f.txt")));
    EXPECT_TRUE(IsNetworkFile(QStringLiteral("//srv/share/f.txt")));
    EXPECT_FALSE(IsNetworkFile(QStringLiteral("relative.txt")));
    EXPECT_FALSE(IsNetworkFile(QString()));
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    EXPECT_FALSE(IsNetworkFile(Dir.filePath(QStringLiteral("not/yet/there.txt"))));
}

TEST(Paths, RelativeFileNamesAndFileNameCharacters)
{
    // The root is matched without regard to case, and the rest keeps the delimiter style of the
    // file name; an empty or unmatched root gives the name back unchanged.
    EXPECT_EQ(GetRelativeFileName(QStringLiteral("/Root"), QStringLiteral("/root/sub/f.txt")),
              QStringLiteral("sub/f.txt"));
    EXPECT_EQ(GetRelativeFileName(QStringLiteral("c:\\root"), QStringLiteral("C:\\Root\\sub\\f.txt")),
              QStringLiteral("sub\\f.txt"));
    EXPECT_EQ(GetRelativeFileName(QStringLiteral("/b"), QStringLiteral("/a/b/c")), QStringLiteral("/ac"));
    EXPECT_EQ(GetRelativeFileName(QString(), QStringLiteral("/a/f")), QStringLiteral("/a/f"));
    EXPECT_EQ(GetRelativeFileName(QStringLiteral("/x"), QStringLiteral("/a/f")), QStringLiteral("/a/f"));
    EXPECT_EQ(StrToFileName(QStringLiteral("a:b*c?.txt")), QStringLiteral("abc.txt"));
    EXPECT_EQ(StrToFileName(QStringLiteral("\"/<>\\|x\t\u4E2D")), QStringLiteral("x\t\u4E2D"));
}

TEST(Paths, FoldersAndFiles)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Deep = Dir.filePath(QStringLiteral("one/two/three"));
    // CheckDir makes every missing level at once and returns true again when the folder already
    // exists.
    EXPECT_FALSE(PathExists(Deep));
    EXPECT_TRUE(CheckDir(Deep));
    EXPECT_TRUE(PathExists(Deep));
    EXPECT_TRUE(CheckDir(Deep));
    // An empty name raises EInOutError rather than returning false.
    EXPECT_THROW(CheckDir(QString()), EInOutError);
    touch(Dir.filePath(QStringLiteral("file.txt")));
    // PathExists answers for folders only, so the plain file gives false, and a file in the way
    // makes CheckDir fail.
    EXPECT_FALSE(PathExists(Dir.filePath(QStringLiteral("file.txt"))));
    EXPECT_FALSE(CheckDir(Dir.filePath(QStringLiteral("file.txt/sub"))));
    EXPECT_TRUE(PathExists(Dir.path() + QStringLiteral("\\one\\two"))); // scripts' delimiter

    // The stamp is written through Qt and read back through GetFileDate and DateTimeToQDateTime; a
    // missing path and a folder both give 0.
    const QDateTime Stamp(QDate(2024, 5, 17), QTime(8, 30, 15));
    QFile F(Dir.filePath(QStringLiteral("file.txt")));
    ASSERT_TRUE(F.open(QIODevice::ReadWrite));
    ASSERT_TRUE(F.setFileTime(Stamp, QFileDevice::FileModificationTime));
    F.close();
    EXPECT_EQ(DateTimeToQDateTime(GetFileDate(F.fileName())), Stamp);
    EXPECT_EQ(GetFileDate(Dir.filePath(QStringLiteral("missing"))), 0);
    EXPECT_EQ(GetFileDate(Dir.filePath(QStringLiteral("one"))), 0);
}

TEST(Paths, GetFilesListsNamesButNotPlainFolders)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    touch(Dir.filePath(QStringLiteral("b.txt")));
    touch(Dir.filePath(QStringLiteral("a.txt")));
    touch(Dir.filePath(QStringLiteral("noext")));
    touch(Dir.filePath(QStringLiteral(".hidden.txt")));
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("plain.txt")));
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral(".hiddendir")));

    // Names are sorted and joined by "\r\n", and hidden names are listed.
    EXPECT_EQ(GetFiles(Dir.filePath(QStringLiteral("*.txt"))),
              QStringLiteral(".hidden.txt\r\na.txt\r\nb.txt"));
    // "*.*" also matches "noext", which has no dot, and lists ".hiddendir" but not the folder
    // "plain.txt".
    EXPECT_EQ(GetFiles(Dir.filePath(QStringLiteral("*.*"))),
              QStringLiteral(".hidden.txt\r\n.hiddendir\r\na.txt\r\nb.txt\r\nnoext"));
    EXPECT_EQ(GetFiles(Dir.path() + QStringLiteral("\\a.*")), QStringLiteral("a.txt"));
    // No match, a missing folder and the mask "." all give an empty string.
    EXPECT_EQ(GetFiles(Dir.filePath(QStringLiteral("*.none"))), QString());
    EXPECT_EQ(GetFiles(Dir.filePath(QStringLiteral("missing/*"))), QString());
    EXPECT_EQ(GetFiles(Dir.filePath(QStringLiteral("."))), QString());
}

TEST(Paths, IsDirectoryWriteableIgnoresAStaleProbe)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    // A leftover "chk.tmp" must not make the probe fail.
    touch(Dir.filePath(QStringLiteral("chk.tmp"))); // left behind by an earlier probe
    EXPECT_TRUE(IsDirectoryWriteable(Dir.path()));
    // Afterwards the folder holds only the old file, so the probe leaves nothing new behind.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("chk.tmp")}); // nothing left
    EXPECT_FALSE(IsDirectoryWriteable(Dir.filePath(QStringLiteral("missing"))));
}

TEST(Paths, SystemFolders)
{
    // The temp folder ends with '/', while the documents folder has no trailing slash.
    const QString Temp = GetUserTempDir();
    EXPECT_TRUE(Temp.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(PathExists(Temp));
    EXPECT_FALSE(GetDocumentsDir().endsWith(QLatin1Char('/')));
}

// Scripts of every account keep shared data there: each may add files, none may remove another's.
TEST(Paths, GetPublicDirIsMadeForEveryUserOnFirstUse)
{
    // Scene.Shared is the path GetPublicDir is expected to give in this scene.
    const TPublicDirScene Scene;
    ASSERT_TRUE(Scene.isValid());
    const QString Dir = GetPublicDir();
    ASSERT_EQ(Dir, Scene.Shared);
    EXPECT_FALSE(Dir.endsWith(QLatin1Char('/')));
    struct stat Status;
    // stat on the folder shows its real mode; masking with 07777 drops the file type bits, leaving
    // the sticky bit and full access for everyone.
    ASSERT_EQ(::stat(QFile::encodeName(Dir).constData(), &Status), 0);
    EXPECT_TRUE(S_ISDIR(Status.st_mode));
    EXPECT_EQ(Status.st_mode & 07777, 01777u);
    EXPECT_TRUE(CheckDir(Dir));
    touch(Dir + QStringLiteral("/shared.txt"));
    EXPECT_TRUE(QFile::exists(Dir + QStringLiteral("/shared.txt")));
    // A second call gives the same path.
    EXPECT_EQ(GetPublicDir(), Dir);
}

namespace {

// What GetPublicDir gives when a folder of Mode and Owner (0: the running account) is already
// in its place, or a link to such a folder. A refused folder is named in the log with Reason.
struct TPublicDirCase
{
    // Label shown by SCOPED_TRACE for the failures of this case.
    const char *What;
    // Set with chmod after mkdir, so the exact bits hold whatever the umask is.
    mode_t Mode;
    // Changing the owner needs root, which is why the other-account test skips otherwise.
    uid_t Owner;
    // When true, the folder is made in another temporary folder and the expected path becomes a
    // symbolic link to it.
    bool Link;
    // May hold %1, filled with the link's target before it is compared with the log.
    const char *Reason; // empty: taken
};

// Builds the case's folder, calls GetPublicDir twice and checks the path, that it is a folder, and
// that exactly one log line (or none when taken) names the refusal.
void checkPublicDir(const TPublicDirCase &Case)
{
    SCOPED_TRACE(Case.What);
    const TPublicDirScene Scene;
    const QString &Dir = Scene.Shared;
    QTemporaryDir Elsewhere;
    ASSERT_TRUE(Scene.isValid());
    ASSERT_TRUE(Elsewhere.isValid());
    QStringList Logged;
    // Collects every base log message; the scope guard clears the sink even when an ASSERT leaves
    // early.
    SetBaseLogSink([&](const QString &AMsg) { Logged << AMsg; });
    const auto Restore = qScopeGuard([] { SetBaseLogSink({}); });
    const QString Made = Case.Link ? Elsewhere.filePath(QStringLiteral("folder")) : Dir;
    const QByteArray Native = QFile::encodeName(Made);
    // Made with 0700 first and then chmod to Case.Mode, because mkdir's mode is reduced by the
    // umask.
    ASSERT_EQ(::mkdir(Native.constData(), 0700), 0);
    ASSERT_EQ(::chmod(Native.constData(), Case.Mode), 0);
    if (Case.Owner != 0)
        ASSERT_EQ(::chown(Native.constData(), Case.Owner, Case.Owner), 0);
    if (Case.Link)
        ASSERT_TRUE(QFile::link(Made, Dir));

    const QString Reason = QString::fromUtf8(Case.Reason);
    const QString &Own = Scene.Own;
    const QString Got = GetPublicDir();
    // A taken folder is returned as is; a refused one is replaced by Scene.Own.
    EXPECT_EQ(Got, Reason.isEmpty() ? Dir : Own);
    // A refused folder never sends a script's GetPublicDir + '/x' to the root: the account's
    // own folder, made on the spot, takes it.
    EXPECT_TRUE(QFileInfo(Got).isDir());
    EXPECT_EQ(GetPublicDir(), Got);
    if (Reason.isEmpty()) {
        EXPECT_TRUE(Logged.isEmpty()) << Logged.join('\n').toStdString();
        return;
    }
    // Once, however often it is asked.
    ASSERT_EQ(Logged.size(), 1);
    // The expected line names the refused path, the reason (with the link target filled in for a
    // link) and the account's own folder in use.
    EXPECT_EQ(Logged.first(), QStringLiteral("shared folder %1 refused: %2; the folder of this account is used "
                                             "instead: %3")
                                  .arg(Dir, Case.Link ? Reason.arg(Made) : Reason, Own));
}

} // namespace

// Another account may make the folder before the program does: its maker could then remove or
// swap what the program keeps there. Only a sticky folder of root or the own account is taken.
TEST(Paths, GetPublicDirTakesOnlyAStickyFolderOfItsOwn)
{
    // The expected reasons carry the effective uid, as the running account makes the folders here.
    const QString Me = QString::number(::geteuid());
    const QByteArray NotSticky = ("it is not sticky (owner uid " + Me + ", mode 0777)").toUtf8();
    const QByteArray Link = ("it is a symbolic link to %1 (owner uid " + Me + ", mode 0777)").toUtf8();
    // The link case is refused even though its target is sticky and owned by the running account.
    const TPublicDirCase Cases[] = {
        {"sticky", 01777, 0, false, ""},
        {"sticky, closed to others", 01755, 0, false, ""},
        {"not sticky", 0777, 0, false, NotSticky.constData()},
        {"a link to a sticky folder", 01777, 0, true, Link.constData()},
    };
    for (const TPublicDirCase &Case : Cases)
        checkPublicDir(Case);
}

TEST(Paths, GetPublicDirRefusesAnotherAccountsFolder)
{
    // chown to another uid works only as root, so anyone else skips.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another account";
    const TPublicDirCase Cases[] = {
        {"sticky", 01777, 4242, false, "it belongs to another account (owner uid 4242, mode 1777)"},
        {"not sticky", 0777, 4242, false, "it belongs to another account (owner uid 4242, mode 0777)"},
    };
    for (const TPublicDirCase &Case : Cases)
        checkPublicDir(Case);
}

TEST(Paths, IsInternetConnectedFollowsTheDefaultRoute)
{
    // HasDefaultRoute gets the text of an IPv4 and an IPv6 route table laid out as the kernel's
    // /proc/net/route and /proc/net/ipv6_route; the IPv4 rows use this header line.
    const QByteArray Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
    const QByteArray V6Default = QByteArray(32, '0') + " 00 " + QByteArray(32, '0') + " 00 "
                                 + QByteArray(31, '0') + "1 00000064 00000001 00000000 %1 %2\n";
    // Fills the flags and device columns of the IPv6 default route row.
    auto v6 = [&](const char *Flags, const char *Device) {
        return QString::fromLatin1(V6Default).arg(QLatin1String(Flags), QLatin1String(Device)).toLatin1();
    };
    const struct
    {
        const char *What;
        QByteArray V4;
        QByteArray V6;
        bool Connected;
    } Cases[] = {
        {"no tables", "", "", false},
        {"IPv4 default route up", Header + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\n", "", true},
        {"IPv4 default route down", Header + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\n", "",
         false},
        {"IPv4 local network only", Header + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\n", "",
         false},
        {"a header alone is no route", "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\n", "", false},
        {"IPv6 default route up", Header, v6("00000003", "eth0"), true},
        {"IPv6 default route down", Header, v6("00000000", "eth0"), false},
        {"IPv6 default route through loopback", Header, v6("00200001", "lo"), false},
    };
    // The up and down rows differ only in their flags column; a row standing where the header
    // belongs is skipped as the header, and a default route through the loopback device does not
    // count.
    for (const auto &C : Cases)
        EXPECT_EQ(HasDefaultRoute(C.V4, C.V6), C.Connected) << C.What;
}

TEST(Paths, WildcardsAreOnlyStarAndQuestionMark)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    touch(Dir.filePath(QStringLiteral("file[1].txt")));
    touch(Dir.filePath(QStringLiteral("file1.txt")));
    touch(Dir.filePath(QStringLiteral("File2.TXT")));
    const struct
    {
        const char *Mask;
        const char *Found;
    } Cases[] = {
        {"file[1].txt", "file[1].txt"},
        {"file[12].txt", ""},
        {"file?.txt", "File2.TXT\r\nfile1.txt"},
        {"*]*", "file[1].txt"},
        {"FILE1.*", "file1.txt"},
    };
    // Brackets match themselves, "?" matches exactly one character and case is ignored;
    // "File2.TXT" sorts before "file1.txt".
    for (const auto &C : Cases)
        EXPECT_EQ(GetFiles(Dir.filePath(QString::fromLatin1(C.Mask))), QString::fromLatin1(C.Found)) << C.Mask;
}

TEST(Paths, GetEncodingByNameFallsBackToUtf8)
{
    const struct
    {
        const char *Name;
        int CodePage;
    } Cases[] = {
        {"65001", 65001},       {"1252", 1252},        {"$4E4", 1252},   {"utf-8", 65001},
        {"Windows-1252", 1252}, {"unicodeFFFE", 1201}, {"", 65001},      {"no-such-name", 65001},
        {"-5", 65001},          {"0", 65001},          {"12345", 65001},
        {"1250", 1250},         {"1251", 1251},        {"1253", 1253},   {"1254", 1254},
        {"1255", 1255},         {"1256", 1256},        {"1257", 1257},   {"1258", 1258},
        {"437", 437},           {"850", 850},          {"866", 866},     {"windows-1251", 1251},
        {"IBM437", 437},        {"cp866", 866},        {"Windows-1250", 1250},
    };
    // Decimal numbers, "$" hex numbers ("$4E4" is 1252) and names in any case are accepted; empty,
    // unknown, zero, negative and unsupported values fall back to 65001 and never to null.
    for (const auto &C : Cases) {
        const TEncoding *E = GetEncodingByName(QString::fromLatin1(C.Name));
        ASSERT_NE(E, nullptr) << C.Name;
        EXPECT_EQ(E->CodePage(), C.CodePage) << C.Name;
    }
}

TEST(Paths, CodePagesOfTheSystemConvertersTranslateBothWays)
{
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        QString Text;
    } Cases[] = {
        {"1250", "\x8A\xE8", u"\u0160\u010D"_qs},   {"1251", "\xC0\xFF", u"\u0410\u044F"_qs},
        {"1253", "\xC1\xF9", u"\u0391\u03C9"_qs},   {"1254", "\xD0\xFE", u"\u011E\u015F"_qs},
        {"1255", "\xE0\xFA", u"\u05D0\u05EA"_qs},   {"1256", "\xC7\xE1", u"\u0627\u0644"_qs},
        {"1257", "\xC0\xE0", u"\u0104\u0105"_qs},   {"1258", "\xC3\xE3", u"\u0102\u0103"_qs},
        {"437", "\x81\xB0", u"\u00FC\u2591"_qs},    {"850", "\x81\x9B", u"\u00FC\u00F8"_qs},
        {"866", "\x80\xEF", u"\u0410\u044F"_qs},
    };
    // Each pair of bytes must convert both ways, a character the page lacks becomes "?", and none
    // of these pages has a preamble.
    for (const auto &C : Cases) {
        const TEncoding *E = GetEncodingByName(QString::fromLatin1(C.Name));
        EXPECT_EQ(E->GetString(C.Bytes), C.Text) << C.Name;
        EXPECT_EQ(E->GetBytes(C.Text), C.Bytes) << C.Name;
        EXPECT_EQ(E->GetBytes(u"\u4E2D"_qs), QByteArray("?")) << C.Name;
        EXPECT_TRUE(E->GetPreamble().isEmpty()) << C.Name;
    }
}
