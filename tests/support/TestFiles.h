#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// Whole files in and out.
namespace TestFiles {

// The bytes of a file; empty when it cannot be read.
inline QByteArray readBytes(const QString &FileName)
{
    QFile File(FileName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Replaces the file's content with Bytes; a failure fails the test.
inline void writeBytes(const QString &FileName, const QByteArray &Bytes)
{
    QFile File(FileName);
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size())
        ADD_FAILURE() << "cannot write " << FileName.toStdString();
}

} // namespace TestFiles
