#pragma once

#include <QString>

// File names as flow parameters and scripts write them: "/" or "\" as the delimiter (the
// folder and name parts come from the script library's rtl::ExtractFilePath/ExtractFileName),
// and the wildcard rules of Windows for file filters.
namespace VTFileNames {

// AName with every "\" turned into "/", as the file system wants it.
QString LocalFileName(const QString &AName);
// Windows wildcard rules, letter case ignored: "*" matches any run of characters, "?" exactly
// one; a mask ending in ".*" also matches a name without that last part, so "*.*" matches
// every name and "a.*" matches "a". An empty mask matches nothing.
bool MatchesFileMask(const QString &AName, const QString &AMask);

} // namespace VTFileNames
