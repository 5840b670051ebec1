/*
 * Tests the two ini-file classes against a writable copy of a fixture settings file, made fresh in
 * a temporary directory for each test. TMemIniFile reads the file once and keeps changes in
 * memory. It writes them only at UpdateFile, which reports failure through its return value and
 * UpdateError. TIniFile writes each change through at once: a failed write throws
 * EIniFileException and the change is dropped. Each TIniFile access also goes back to the file, so
 * two objects on one file see each other's changes. Further tests cover the byte order mark,
 * missing files, files that are not regular, and a read-size limit.
 */
#include "base/Exceptions.h"
#include "base/IniFile.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include <new>

#include <sys/stat.h>

namespace {

using TestFiles::readBytes;
using TestFiles::writeBytes;

// Each test gets its own directory and copy, so a test may change or replace Settings without
// touching the data file or any other test.
class IniFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Settings = Dir.filePath(QStringLiteral("settings.ini"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MORVO_TEST_DATA "/settings.ini"), Settings));
        // Owner read and write are set so the write tests can replace the copy, whatever
        // permissions it received from the source.
        QFile::setPermissions(Settings, QFile::ReadOwner | QFile::WriteOwner);
    }

    // QTemporaryDir removes the directory and its contents when the fixture is destroyed.
    QTemporaryDir Dir;
    QString Settings;
};

} // namespace

TEST_F(IniFileTest, ReadsLikeThePrivateProfileRoutines)
{
    // The fixture layout, as the expected bytes further down show, is a comment line, then
    // [Recent] holding WindowLeft twice (100, then 5), then [log] with Lines=200 and ToFile=1,
    // then a second [RECENT] holding WindowTop=7.
    const TMemIniFile Ini(Settings);
    const struct
    {
        const char *Section;
        const char *Key;
        const char *Value; // nullptr: the default
    } Cases[] = {
        {"Recent", "WindowLeft", "100"}, // blanks around key and value dropped
        {"RECENT", "windowLEFT", "100"}, // first key wins, any case
        {"recent", "WindowTop", nullptr}, // only the first section of a name counts
        {"Log", "Lines", "200"},          {"Log", "Missing", nullptr},
        {"Nowhere", "Lines", nullptr},    {"Recent", "; settings of an older version", nullptr},
    };
    // The comment line before the first section must never read as a key, which the last case
    // checks.
    for (const auto &C : Cases) {
        // A miss is compared with the default text passed in, so a found value and a default can't
        // be mistaken for each other.
        const QString Expected = C.Value ? QString::fromLatin1(C.Value) : QStringLiteral("<default>");
        EXPECT_EQ(Ini.ReadString(QString::fromLatin1(C.Section), QString::fromLatin1(C.Key),
                                 QStringLiteral("<default>")),
                  Expected)
            << C.Section << "/" << C.Key;
    }
    EXPECT_EQ(Ini.ReadInteger(QStringLiteral("Log"), QStringLiteral("Lines"), 0), 200);
    EXPECT_EQ(Ini.ReadInteger(QStringLiteral("Log"), QStringLiteral("Missing"), -4), -4);
    // ToFile is stored as 1 in the file and reads as true.
    EXPECT_TRUE(Ini.ReadBool(QStringLiteral("Log"), QStringLiteral("ToFile"), false));
    EXPECT_TRUE(Ini.ReadBool(QStringLiteral("Log"), QStringLiteral("Missing"), true));
    EXPECT_TRUE(Ini.SectionExists(QStringLiteral("LOG")));
    EXPECT_FALSE(Ini.SectionExists(QStringLiteral("Window")));
    EXPECT_TRUE(Ini.ValueExists(QStringLiteral("log"), QStringLiteral("tofile")));
    // Sections come in file order, under the spelling of their first occurrence, and the second
    // [RECENT] is not listed again.
    EXPECT_EQ(Ini.ReadSections(), (QStringList{QStringLiteral("Recent"), QStringLiteral("log")}));
    // The duplicate WindowLeft is listed once, under its first spelling.
    EXPECT_EQ(Ini.ReadSection(QStringLiteral("Recent")), QStringList{QStringLiteral("WindowLeft")});
    EXPECT_EQ(Ini.ReadSectionValues(QStringLiteral("Log")),
              (QStringList{QStringLiteral("Lines=200"), QStringLiteral("ToFile=1")}));
}

TEST_F(IniFileTest, MemIniWritesOnlyAtUpdateFileAndKeepsOtherLines)
{
    // The bytes before any write, used to show that changes stay in memory until UpdateFile.
    const QByteArray Before = readBytes(Settings);
    TMemIniFile Ini(Settings);
    // Writing an existing key in another case replaces the first occurrence, both its value and
    // its key spelling, which becomes WINDOWLEFT=1, while the later windowleft=5 stays.
    Ini.WriteString(QStringLiteral("recent"), QStringLiteral("WINDOWLEFT"), QStringLiteral("1"));
    Ini.WriteInteger(QStringLiteral("Log"), QStringLiteral("Days"), 30);
    // The value is stored unchanged with its blanks, but reading it back trims them, as the check
    // at the end shows.
    Ini.WriteString(QStringLiteral("Window"), QStringLiteral("Left"), QStringLiteral(" raw value "));
    EXPECT_EQ(readBytes(Settings), Before);
    ASSERT_TRUE(Ini.UpdateFile());
    // The comment line, the blank lines and the duplicate section all survive. A new key (Days)
    // goes to the end of its section, before its blank line, and a new section ([Window]) goes to
    // the end of the file. Every line ends in CR LF.
    EXPECT_EQ(readBytes(Settings),
              QByteArray("; settings of an older version\r\n[Recent]\r\nWINDOWLEFT=1\r\nwindowleft=5\r\n\r\n"
                         "[log]\r\nLines=200\r\nToFile=1\r\nDays=30\r\n\r\n[RECENT]\r\nWindowTop=7\r\n"
                         "[Window]\r\nLeft= raw value \r\n"));
    const TMemIniFile Back(Settings);
    EXPECT_EQ(Back.ReadInteger(QStringLiteral("RECENT"), QStringLiteral("windowleft"), 0), 1);
    EXPECT_EQ(Back.ReadString(QStringLiteral("Window"), QStringLiteral("Left"), QString()),
              QStringLiteral("raw value"));
}

TEST_F(IniFileTest, DeletingKeysAndSections)
{
    TMemIniFile Ini(Settings);
    // Only the first WindowLeft is removed, so the duplicate below it (value 5) now answers.
    Ini.DeleteKey(QStringLiteral("Recent"), QStringLiteral("WindowLeft"));
    EXPECT_EQ(Ini.ReadString(QStringLiteral("Recent"), QStringLiteral("WindowLeft"), QString()),
              QStringLiteral("5"));
    // Section names match in any case when erasing too.
    Ini.EraseSection(QStringLiteral("LOG"));
    EXPECT_FALSE(Ini.SectionExists(QStringLiteral("Log")));
    Ini.EraseSection(QStringLiteral("Recent"));
    // The second section of that name now is the first.
    EXPECT_EQ(Ini.ReadInteger(QStringLiteral("Recent"), QStringLiteral("WindowTop"), 0), 7);
    // This erases the section that was the second [RECENT], leaving no sections at all.
    Ini.EraseSection(QStringLiteral("Recent"));
    EXPECT_TRUE(Ini.ReadSections().isEmpty());
    ASSERT_TRUE(Ini.UpdateFile());
    // The comment line before the first section is not part of any section, so it outlives every
    // erase.
    EXPECT_EQ(readBytes(Settings), QByteArray("; settings of an older version\r\n"));
}

TEST_F(IniFileTest, IniFileWritesThroughAtEveryChange)
{
    const QString Log = Dir.filePath(QStringLiteral("260307.log"));
    {
        TIniFile Ini(Log);
        // The key carries a trailing blank and the value a leading one. The written line keeps
        // both, so writing trims nothing.
        Ini.WriteString(QStringLiteral("Events"), QStringLiteral("2026-03-07 10:00:00.000 "),
                        QStringLiteral(" App  first"));
        // The file already holds the entry while the object is still alive, with no UpdateFile
        // call: each write goes straight to disk.
        EXPECT_EQ(readBytes(Log), QByteArray("[Events]\r\n2026-03-07 10:00:00.000 = App  first\r\n"));
        // Because the key for the older time stamp is then replaced in place, the entries stay in
        // the order they were first written.
        Ini.WriteString(QStringLiteral("Events"), QStringLiteral("2026-03-07 10:00:00.001 "),
                        QStringLiteral(" next"));
        // The same time stamp replaces the entry.
        Ini.WriteString(QStringLiteral("Events"), QStringLiteral("2026-03-07 10:00:00.000 "),
                        QStringLiteral(" again"));
        EXPECT_EQ(readBytes(Log), QByteArray("[Events]\r\n2026-03-07 10:00:00.000 = again\r\n"
                                             "2026-03-07 10:00:00.001 = next\r\n"));
        Ini.WriteBool(QStringLiteral("Flags"), QStringLiteral("On"), true);
        Ini.WriteFloat(QStringLiteral("Flags"), QStringLiteral("Ratio"), 0.25);
    }
    // Back is opened after the block, and it sees every value because each was written at its
    // write.
    const TMemIniFile Back(Log);
    EXPECT_TRUE(Back.ReadBool(QStringLiteral("Flags"), QStringLiteral("On"), false));
    EXPECT_DOUBLE_EQ(Back.ReadFloat(QStringLiteral("Flags"), QStringLiteral("Ratio"), 0), 0.25);
    // A bool written as true reads as the float 1, so bools are stored as 1, like the fixture's
    // ToFile=1.
    EXPECT_DOUBLE_EQ(Back.ReadFloat(QStringLiteral("Flags"), QStringLiteral("On"), 0), 1);
    EXPECT_DOUBLE_EQ(Back.ReadFloat(QStringLiteral("Flags"), QStringLiteral("None"), 2.5), 2.5);
}

TEST_F(IniFileTest, AFailedWriteIsReported)
{
    // The parent folder does not exist, so both classes fail to create the file.
    const QString File = Dir.filePath(QStringLiteral("missing/folder.ini"));
    TMemIniFile Mem(File);
    Mem.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(Mem.UpdateFile());
    // The report says why.
    const QString Why = QStringLiteral("Unable to write to %1. No such file or directory").arg(File);
    // UpdateError keeps the text of the failed UpdateFile.
    EXPECT_EQ(Mem.UpdateError(), Why);
    TIniFile Through(File);
    try {
        Through.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException &E) {
        EXPECT_EQ(E.Message(), Why);
    }
    // The change that could not be written is dropped, as with the Windows routines.
    EXPECT_EQ(Through.ReadString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("none")),
              QStringLiteral("none"));
}

TEST_F(IniFileTest, IniFilesOnOneFileSeeEachOthersWrites)
{
    // The three objects share nothing but the file name.
    TIniFile First(Settings);
    TIniFile Second(Settings);
    const TMemIniFile Snapshot(Settings);
    First.WriteString(QStringLiteral("Window"), QStringLiteral("Left"), QStringLiteral("10"));
    Second.WriteString(QStringLiteral("Window"), QStringLiteral("Top"), QStringLiteral("20"));
    // First sees Second's write because each read goes back to the file.
    EXPECT_EQ(First.ReadString(QStringLiteral("Window"), QStringLiteral("Top"), QString()),
              QStringLiteral("20"));
    First.DeleteKey(QStringLiteral("Log"), QStringLiteral("Lines"));
    // A delete by one write-through object is just as visible to the other.
    EXPECT_FALSE(Second.ValueExists(QStringLiteral("Log"), QStringLiteral("Lines")));
    EXPECT_EQ(Second.ReadSection(QStringLiteral("Window")),
              (QStringList{QStringLiteral("Left"), QStringLiteral("Top")}));
    // A memory ini keeps what it read.
    EXPECT_FALSE(Snapshot.SectionExists(QStringLiteral("Window")));
    // Snapshot still answers from what it read before any of these writes.
    EXPECT_TRUE(Snapshot.ValueExists(QStringLiteral("Log"), QStringLiteral("Lines")));
}

TEST_F(IniFileTest, AFailedWriteKeepsTheOldFile)
{
    const QString File = Dir.filePath(QStringLiteral("x.ini"));
    // The file starts with k=old, which must still be there after both failed writes.
    writeBytes(File, "[A]\r\nk=old\r\n");
    // A value the disk has no room for.
    const QString Large(8192, QLatin1Char('v'));
    // While Full lives, writes past 4096 bytes are expected to fail with EFBIG, as the message
    // check below shows. The 8192-character value can't fit.
    const TestUtil::FileSizeLimit Full(4096);
    ASSERT_TRUE(Full.isSet());
    TMemIniFile Mem(File);
    Mem.WriteString(QStringLiteral("A"), QStringLiteral("k"), Large);
    EXPECT_FALSE(Mem.UpdateFile());
    TIniFile Through(File);
    try {
        Through.WriteString(QStringLiteral("A"), QStringLiteral("k"), Large);
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException &E) {
        EXPECT_EQ(E.Message(),
                  QStringLiteral("Unable to write to %1. %2").arg(File, QString::fromLocal8Bit(std::strerror(EFBIG))));
    }
    // Neither failed write changed a byte, so a write that fails leaves the old content in place.
    EXPECT_EQ(readBytes(File), QByteArray("[A]\r\nk=old\r\n"));
}

TEST_F(IniFileTest, EncodingFromTheByteOrderMarkElseAnsi)
{
    const QString Ansi = Dir.filePath(QStringLiteral("ansi.ini"));
    // Without a byte order mark the file is read as ANSI text, one byte per character.
    writeBytes(Ansi, "[S]\nName=Caf\xE9\n");
    TMemIniFile A(Ansi);
    EXPECT_EQ(A.ReadString(QStringLiteral("s"), QStringLiteral("name"), QString()),
              QStringLiteral("Caf\u00E9"));
    A.WriteString(QStringLiteral("S"), QStringLiteral("Sign"), QStringLiteral("\u20AC"));
    ASSERT_TRUE(A.UpdateFile());
    // The write keeps the ANSI encoding and turns the source's LF line ends into CR LF.
    EXPECT_EQ(readBytes(Ansi), QByteArray("[S]\r\nName=Caf\xE9\r\nSign=\x80\r\n"));

    const QString Utf8 = Dir.filePath(QStringLiteral("utf8.ini"));
    // With the UTF-8 byte order mark the file is read as UTF-8, and the write keeps both the mark
    // and the encoding.
    writeBytes(Utf8, "\xEF\xBB\xBF[S]\r\nName=\xE4\xB8\xAD\r\n");
    TMemIniFile U(Utf8);
    EXPECT_EQ(U.ReadString(QStringLiteral("S"), QStringLiteral("Name"), QString()), QStringLiteral("\u4E2D"));
    U.WriteString(QStringLiteral("S"), QStringLiteral("Name"), QStringLiteral("\u4E2E"));
    ASSERT_TRUE(U.UpdateFile());
    EXPECT_EQ(readBytes(Utf8), QByteArray("\xEF\xBB\xBF[S]\r\nName=\xE4\xB8\xAE\r\n"));
}

TEST_F(IniFileTest, AMissingFileIsAnEmptyIni)
{
    const QString Missing = Dir.filePath(QStringLiteral("new.ini"));
    // A missing file reads as an empty ini, and the file name is still recorded.
    TMemIniFile Ini(Missing);
    EXPECT_EQ(Ini.FileName(), Missing);
    EXPECT_TRUE(Ini.ReadSections().isEmpty());
    EXPECT_EQ(Ini.ReadString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")),
              QStringLiteral("d"));
    // Neither construction nor reading creates the file.
    EXPECT_FALSE(QFile::exists(Missing));
}

// A device never ends and a FIFO blocks until a writer comes: an ini file on either is refused
// when it is read, and nothing replaces it when one is written.
TEST_F(IniFileTest, WhatIsNoRegularFileIsRefused)
{
    const QString Fifo = Dir.filePath(QStringLiteral("fifo"));
    // The FIFO has no writer, so reading it would block.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    // Both classes refuse both names already at construction.
    for (const QString &Name : {QStringLiteral("/dev/zero"), Fifo}) {
        EXPECT_THROW(TMemIniFile Ini(Name), EFOpenError) << Name.toStdString();
        EXPECT_THROW(TIniFile Ini(Name), EFOpenError) << Name.toStdString();
    }
    // A regular file that a FIFO replaces later: the next read refuses it too.
    TIniFile Ini(Settings);
    ASSERT_TRUE(QFile::remove(Settings));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Settings).constData(), 0600), 0);
    // The next read notices the FIFO that now has the name, and throws instead of blocking.
    EXPECT_THROW(Ini.ReadString(QStringLiteral("a"), QStringLiteral("b"), QString()), EFOpenError);
    TMemIniFile Mem(Dir.filePath(QStringLiteral("new.ini")));
    Mem.WriteString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    // The FIFO takes the name Mem will write to, after Mem made its in-memory change.
    ASSERT_TRUE(QFile::rename(Fifo, Dir.filePath(QStringLiteral("new.ini"))));
    // UpdateFile reports failure and leaves the FIFO in place, as stat confirms.
    EXPECT_FALSE(Mem.UpdateFile());
    struct stat Info;
    ASSERT_EQ(::stat(QFile::encodeName(Dir.filePath(QStringLiteral("new.ini"))).constData(), &Info), 0);
    EXPECT_TRUE(S_ISFIFO(Info.st_mode));
}

// An ini file read within a limit: one beyond it is refused when it is read, and keeps being
// refused at every access, so that a write never replaces it by the little that was read.
TEST_F(IniFileTest, FilesBeyondALimitAreRefusedAtEveryRead)
{
    // Small is 10 bytes and Large 2010, so they fall on either side of the limit of 1000.
    const TTextLimit Limit(1000);
    const QString File = Dir.filePath(QStringLiteral("x.ini"));
    const QByteArray Small("[A]\r\nk=v\r\n");
    const QByteArray Large = "[A]\r\nk=v\r\n" + QByteArray(2000, '\n');
    writeBytes(File, Large);
    // A file beyond the limit makes both constructors throw std::bad_alloc.
    EXPECT_THROW(TMemIniFile Ini(File, Limit), std::bad_alloc);
    EXPECT_THROW(TIniFile Ini(File, Limit), std::bad_alloc);

    writeBytes(File, Small);
    TIniFile Ini(File, Limit);
    EXPECT_EQ(Ini.ReadString(QStringLiteral("A"), QStringLiteral("k"), QString()), QStringLiteral("v"));
    // The file grows past the limit after the object was opened within it.
    writeBytes(File, Large);
    // Two passes show that the refusal is not a one-off. Every read and every write re-checks the
    // file and throws again, and the write throws before anything is written.
    for (int Access = 0; Access < 2; ++Access) {
        EXPECT_THROW(Ini.ReadString(QStringLiteral("A"), QStringLiteral("k"), QString()), std::bad_alloc) << Access;
        EXPECT_THROW(Ini.WriteString(QStringLiteral("A"), QStringLiteral("n"), QStringLiteral("1")), std::bad_alloc)
            << Access;
    }
    EXPECT_TRUE(readBytes(File) == Large) << "the file was written";
    writeBytes(File, Small);
    // Once the file is small again, the same object reads normally.
    EXPECT_EQ(Ini.ReadString(QStringLiteral("A"), QStringLiteral("k"), QString()), QStringLiteral("v"));
    // Without a limit (the program's own ini files) the large file is read.
    writeBytes(File, Large);
    // Without a TTextLimit the 2010-byte file is read, and its trailing empty lines don't hide the
    // key.
    EXPECT_EQ(TMemIniFile(File).ReadString(QStringLiteral("A"), QStringLiteral("k"), QString()), QStringLiteral("v"));
}
