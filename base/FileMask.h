#pragma once

#include <QString>

// Windows wildcard rules for file names, letter case ignored: "*" matches any run of
// characters, "?" exactly one, every other character only itself ("[" included); a mask ending
// in ".*" also matches a name without that last part, so "*.*" matches every name and "a.*"
// matches "a". An empty mask matches nothing.
bool MatchesFileMask(const QString &AName, const QString &AMask);
