#pragma once

#include <QString>

// Delphi's file-name routines. "\" and "/" both separate folders (scripts written for
// Windows keep working); routines that add a delimiter add "/".
namespace rtl {

QString ExtractFileName(const QString &FileName);
// Up to and including the last delimiter.
QString ExtractFilePath(const QString &FileName);
// As ExtractFilePath without the trailing delimiter (kept for the root "/").
QString ExtractFileDir(const QString &FileName);
// From the last "." of the name part on, "" when the name has none.
QString ExtractFileExt(const QString &FileName);
QString ChangeFileExt(const QString &FileName, const QString &Extension);
// Appends "/" unless the text ends with a delimiter; "" gives "/".
QString IncludeTrailingPathDelimiter(const QString &S);
// Drops one trailing delimiter.
QString ExcludeTrailingPathDelimiter(const QString &S);
// Absolute, with "/" delimiters, "." and ".." resolved against the current folder.
QString ExpandFileName(const QString &FileName);

bool DirectoryExists(const QString &Directory);
// Creates every missing level; false when Dir is empty or a level cannot be made.
bool ForceDirectories(const QString &Dir);
bool CreateDir(const QString &Dir);
// Only an empty folder.
bool RemoveDir(const QString &Dir);
QString GetCurrentDir();
bool SetCurrentDir(const QString &Dir);
QString GetEnvironmentVariable(const QString &Name);

// File attributes of FindFirst (Delphi's fa* values).
enum TFileAttr { faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faVolumeID = 0x08, faDirectory = 0x10,
                 faArchive = 0x20, faNormal = 0x80, faAnyFile = 0x3F };

struct TSearchEntry {
  QString Name;
  qint64 Size = 0;
  int Attr = 0;
  double TimeStamp = 0;    // last write, TDateTime in local time
};

// What FindFirst / FindNext walk through: the entries of the folder of Path whose names match
// its last part (wildcards * and ?, letter case ignored), sorted by name. Plain files always
// qualify; folders only with faDirectory in Attr, hidden entries only with faHidden;
// "." and ".." are left out.
QList<TSearchEntry> FindFiles(const QString &Path, int Attr);

} // namespace rtl
