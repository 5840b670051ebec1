#include "base/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(RegularFile, OnlyExistingFilesThatAreNotRegularAreSpecial)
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

    for (const QString &Special : {Fifo, ZeroLink, QStringLiteral("/dev/zero"), Dir.path()})
        EXPECT_EQ(SpecialFileError(Special), QStringLiteral("Not a regular file")) << Special.toStdString();
    for (const QString &Usable : {Plain, PlainLink, Dir.filePath(QStringLiteral("missing")), QString()})
        EXPECT_EQ(SpecialFileError(Usable), QString()) << Usable.toStdString();
}
