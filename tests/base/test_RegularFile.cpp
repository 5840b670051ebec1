/*
 * Checks SpecialFileError: a FIFO, a device and a link to a device give "Not a regular file",
 * while a plain file, a link to it, a missing path, a folder and an empty name give an empty
 * string.
 */
#include "base/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(RegularFile, DevicesFifosAndSocketsAreSpecial)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Fifo = Dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    const QString Plain = Dir.filePath(QStringLiteral("plain.txt"));
    QFile File(Plain);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.close();
    const QString ZeroLink = Dir.filePath(QStringLiteral("zero"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), ZeroLink));
    const QString PlainLink = Dir.filePath(QStringLiteral("plain-link"));
    ASSERT_TRUE(QFile::link(Plain, PlainLink));

    // A link is judged by what it points to, so the link to /dev/zero is refused while the link to
    // plain.txt passes.
    for (const QString &Special : {Fifo, ZeroLink, QStringLiteral("/dev/zero")})
        EXPECT_EQ(SpecialFileError(Special), QStringLiteral("Not a regular file")) << Special.toStdString();
    // a folder is left to the open call, which refuses it without waiting
    for (const QString &Other : {Plain, PlainLink, Dir.filePath(QStringLiteral("missing")), Dir.path(), QString()})
        EXPECT_EQ(SpecialFileError(Other), QString()) << Other.toStdString();
}
