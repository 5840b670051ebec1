#pragma once

#include "base/FileMask.h"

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

} // namespace VTFileNames
