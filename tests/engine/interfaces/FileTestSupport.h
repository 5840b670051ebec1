#pragma once

// Shared by the file task tests: files with a chosen last-write time, and file contents.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include "support/QtPrinters.h"
#include "support/TestFiles.h"

namespace FileTest {

// A time well in the past, so that no file counts as just written; Seconds apart each.
inline QDateTime PastTime(int Seconds = 0)
{
    return QDateTime(QDate(2024, 3, 1), QTime(8, 30, 0)).addSecs(Seconds);
}

// Writes Bytes to Dir/Name and sets its last-write time; false on any failure.
inline bool WriteFile(const QString &Dir, const QString &Name, const QByteArray &Bytes,
                      const QDateTime &Modified = PastTime())
{
    QFile File(QDir(Dir).filePath(Name));
    // Flushed first: a write still in the buffer would stamp the file when it is closed.
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size() || !File.flush())
        return false;
    return File.setFileTime(Modified, QFileDevice::FileModificationTime);
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray ReadBytes(const QString &FileName)
{
    return TestFiles::readBytes(FileName);
}

// The bytes of a fixture file of the test data folder.
inline QByteArray Fixture(const QString &Name)
{
    return ReadBytes(QStringLiteral(MORVO_TEST_DATA "/") + Name);
}

} // namespace FileTest
