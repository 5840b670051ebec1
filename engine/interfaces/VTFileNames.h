#pragma once

#include "base/FileMask.h"

#include <QByteArrayList>
#include <QString>

// File names as flow parameters and scripts write them: "/" or "\" as the delimiter (the
// folder and name parts come from the script library's rtl::ExtractFilePath/ExtractFileName),
// and the wildcard rules of Windows for file filters.
namespace VTFileNames {

// AName with every "\" turned into "/", as the file system wants it.
QString LocalFileName(const QString &AName);
// The wildcard rules of file filters (base/FileMask.h).
using ::MatchesFileMask;
// The N-th name for a file whose name AName is taken: "order.txt" gives "order (N).txt";
// AName itself for N below 2. A leading dot starts no extension.
QString NumberedName(const QString &AName, int N);
// The entries of the folder AFolder (not folders) whose names are no valid text of the
// system's file-name encoding: Qt lists no such entry. Empty when the folder cannot be read.
QByteArrayList UndecodableNames(const QString &AFolder);
// ABytes as text: printable ASCII as it is, every other byte as "\xNN".
QString EscapedName(const QByteArray &ABytes);

} // namespace VTFileNames
