#pragma once

// Shared by the log tests: log files read as text that shows a missing file, and written.

#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QString>

#include <string>

namespace LogTest {

// The bytes of a log file, or "<missing>" when there is none.
inline std::string ReadBytes(const QString &FileName)
{
    return QFile::exists(FileName) ? TestFiles::readBytes(FileName).toStdString() : std::string("<missing>");
}

inline void WriteBytes(const QString &FileName, const QByteArray &Bytes)
{
    TestFiles::writeBytes(FileName, Bytes);
}

} // namespace LogTest
