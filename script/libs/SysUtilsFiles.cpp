/*
 * Implements Delphi's file-name and folder routines. Names are split with LastDelimiter on '/' and
 * '\', whose result the code uses as a 1-based position with 0 for none, so left keeps the
 * delimiter and mid drops it. Folder routines turn backslashes into slashes before calling QDir or
 * QFileInfo, and most of them refuse an empty name. FindFiles lists a single folder, filters it by
 * mask and reports Delphi attribute bits.
 */
#include "script/libs/SysUtilsFiles.h"

#include "script/libs/SysUtilsStrings.h"

#include "base/FileMask.h"
#include "base/OrvLib.h"

#include <QDir>
#include <QFileInfo>

namespace rtl {

namespace {

const QString Delimiters = QStringLiteral("/\\");

bool isDelimiter(QChar C)
{
  return C == QLatin1Char('/') || C == QLatin1Char('\\');
}

QString withSlashes(QString S)
{
  return S.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

QString ExtractFileName(const QString &FileName)
{
  // For '/a/b.txt' the last delimiter is at position 3, so mid(3) gives 'b.txt' and left(3) gives
  // '/a/'.
  return FileName.mid(LastDelimiter(Delimiters, FileName));
}

QString ExtractFilePath(const QString &FileName)
{
  return FileName.left(LastDelimiter(Delimiters, FileName));
}

QString ExtractFileDir(const QString &FileName)
{
  int I = LastDelimiter(Delimiters, FileName);
  // The trailing delimiter is dropped unless it is the first character, so '/a/b' gives '/a' while
  // '/b' keeps '/'.
  if (I > 1)
    --I;
  return FileName.left(I);
}

QString ExtractFileExt(const QString &FileName)
{
  // A dot counts only when no delimiter follows it, so 'a.b/c' has no extension; the result keeps
  // the dot, as in '.txt'.
  const int I = LastDelimiter(QStringLiteral(".") + Delimiters, FileName);
  return (I > 0 && FileName[I - 1] == QLatin1Char('.')) ? FileName.mid(I - 1) : QString();
}

QString ChangeFileExt(const QString &FileName, const QString &Extension)
{
  int I = LastDelimiter(QStringLiteral(".") + Delimiters, FileName);
  if (I == 0 || FileName[I - 1] != QLatin1Char('.'))
    I = int(FileName.size()) + 1;
  return FileName.left(I - 1) + Extension;
}

QString IncludeTrailingPathDelimiter(const QString &S)
{
  return IncludeBackSlash(S);
}

QString ExcludeTrailingPathDelimiter(const QString &S)
{
  // A lone delimiter is kept, so the root stays a path.
  return (S.size() > 1 && isDelimiter(S.back())) ? S.chopped(1) : S;
}

QString ExpandFileName(const QString &FileName)
{
  if (FileName.isEmpty())
    return QString();
  // Relative names resolve against the current folder, and cleanPath folds '.' and inner '..'
  // parts.
  QString Path = QDir::cleanPath(QDir::current().absoluteFilePath(withSlashes(FileName)));
  // The root's ".." is the root itself; cleanPath keeps it.
  while (Path.startsWith(QLatin1String("/../")))
    Path.remove(0, 3);
  if (Path == QLatin1String("/.."))
    Path = QStringLiteral("/");
  return Path;
}

bool DirectoryExists(const QString &Directory)
{
  return !Directory.isEmpty() && QFileInfo(withSlashes(Directory)).isDir();
}

bool ForceDirectories(const QString &Dir)
{
  return !Dir.isEmpty() && QDir().mkpath(withSlashes(Dir));
}

bool CreateDir(const QString &Dir)
{
  return !Dir.isEmpty() && QDir().mkdir(withSlashes(Dir));
}

bool RemoveDir(const QString &Dir)
{
  return !Dir.isEmpty() && QDir().rmdir(withSlashes(Dir));
}

QString GetCurrentDir()
{
  return QDir::currentPath();
}

bool SetCurrentDir(const QString &Dir)
{
  return QDir::setCurrent(withSlashes(Dir));
}

QString GetEnvironmentVariable(const QString &Name)
{
  // The variable's name is passed in the local 8-bit encoding.
  return qEnvironmentVariable(Name.toLocal8Bit().constData());
}

QList<TSearchEntry> FindFiles(const QString &Path, int Attr)
{
  const QString P = withSlashes(Path);
  const QString Folder = ExtractFilePath(P);
  const QString Pattern = ExtractFileName(P);
  // Files and system entries are always listed; folders and hidden entries are listed only when
  // Attr asks for them.
  QDir::Filters Filters = QDir::Files | QDir::NoDotAndDotDot | QDir::System;
  if (Attr & faDirectory)
    Filters |= QDir::Dirs;
  if (Attr & faHidden)
    Filters |= QDir::Hidden;
  // An empty folder part means the current folder.
  const QDir Dir(Folder.isEmpty() ? QStringLiteral(".") : Folder);
  QList<TSearchEntry> Found;
  for (const QFileInfo &Info : Dir.entryInfoList(Filters, QDir::Name | QDir::IgnoreCase)) {
    // Entries arrive sorted by name, ignoring case, and each is matched against the mask part.
    if (!MatchesFileMask(Info.fileName(), Pattern))
      continue;
    TSearchEntry E;
    E.Name = Info.fileName();
    E.Size = Info.isDir() ? 0 : Info.size();
    // Files report faArchive and their size, and folders report faDirectory with size 0.
    // faReadOnly is set when the entry is not writable by this process.
    E.Attr = (Info.isDir() ? faDirectory : faArchive) | (Info.isWritable() ? 0 : faReadOnly)
             | (Info.isHidden() ? faHidden : 0);
    E.TimeStamp = QDateTimeToDateTime(Info.lastModified());
    Found << E;
  }
  return Found;
}

} // namespace rtl
