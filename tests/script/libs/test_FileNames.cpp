/*
 * Checks the file-name helpers, which treat both slash kinds as separators, and the folder
 * routines on a temporary directory. The tests split names into name, path, directory and
 * extension, add or remove trailing delimiters, and resolve relative names and "." and ".."
 * against the current directory.
 */
#include "script/libs/SysUtilsFiles.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace rtl;

namespace {

TEST(FileNames, BothSlashesSeparate)
{
  // The extension starts at the last dot of the name part only: /a.b/c has none, c.tar.gz gives
  // .gz, and .profile is all extension. Path keeps the final separator; Dir drops it, except for
  // the root /.
  const struct {
    const char *Name, *FileName, *Path, *Dir, *Ext;
  } Cases[] = {
      {"/a/b/c.txt", "c.txt", "/a/b/", "/a/b", ".txt"},
      {"c:\\a\\b.txt", "b.txt", "c:\\a\\", "c:\\a", ".txt"},
      {"a\\b/c", "c", "a\\b/", "a\\b", ""},
      {"/a.b/c", "c", "/a.b/", "/a.b", ""},
      {"/a/c.tar.gz", "c.tar.gz", "/a/", "/a", ".gz"},
      {"name", "name", "", "", ""},
      {"/x", "x", "/", "/", ""},
      {".profile", ".profile", "", "", ".profile"},
      {"", "", "", "", ""},
  };
  for (const auto &C : Cases) {
    const QString N = QString::fromLatin1(C.Name);
    EXPECT_EQ(ExtractFileName(N), QString::fromLatin1(C.FileName)) << C.Name;
    EXPECT_EQ(ExtractFilePath(N), QString::fromLatin1(C.Path)) << C.Name;
    EXPECT_EQ(ExtractFileDir(N), QString::fromLatin1(C.Dir)) << C.Name;
    EXPECT_EQ(ExtractFileExt(N), QString::fromLatin1(C.Ext)) << C.Name;
  }
  // An empty new extension removes the old one, and a dot in a folder name is never taken as one.
  EXPECT_EQ(ChangeFileExt("/a.b/c", ".x"), "/a.b/c.x");
  EXPECT_EQ(ChangeFileExt("c.txt", ""), "c");
  EXPECT_EQ(ChangeFileExt("c:\\d.e\\f.txt", ".bak"), "c:\\d.e\\f.bak");
}

TEST(FileNames, TrailingDelimiters)
{
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("c:\\a\\"), "c:\\a\\");
  // An empty path becomes /, and Exclude keeps the lone root /.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a\\"), "a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(FileNames, FoldersOnDisk)
{
  QTemporaryDir Tmp;
  ASSERT_TRUE(Tmp.isValid());
  const QString Root = Tmp.path();
  EXPECT_TRUE(DirectoryExists(Root));
  EXPECT_FALSE(DirectoryExists(Root + "/missing"));
  EXPECT_FALSE(DirectoryExists(""));
  // Mixed separators still make every missing level. CreateDir makes one level and fails without
  // the parent; RemoveDir fails on a folder that is not empty.
  EXPECT_TRUE(ForceDirectories(Root + "\\x\\y/z"));
  EXPECT_TRUE(DirectoryExists(Root + "/x/y/z"));
  EXPECT_FALSE(ForceDirectories(""));
  EXPECT_FALSE(CreateDir(Root + "/a/b"));
  EXPECT_TRUE(CreateDir(Root + "/a"));
  EXPECT_FALSE(RemoveDir(Root + "/x"));
  EXPECT_TRUE(RemoveDir(Root + "/x/y/z"));
  // Backslashes become / and .. drops the folder before it.
  EXPECT_EQ(ExpandFileName(Root + "/x/../a\\b.txt"), Root + "/a/b.txt");
  EXPECT_EQ(GetCurrentDir(), QDir::currentPath());
  EXPECT_TRUE(ExpandFileName("rel.txt").startsWith('/'));
}

// Absolute, "." and ".." resolved; ".." at the root stays at the root, as the system takes it.
TEST(FileNames, ExpandFileName)
{
  const QString Cwd = QDir::currentPath();
  const struct {
    QString Name, Expanded;
  } Cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b\\c.txt", "/a/b/c.txt"},
      {"/a/../../b", "/b"},
      {"/..", "/"},
      {"/../../..", "/"},
      {"\\..\\x\\..\\..\\y", "/y"},
      {"/a/b/../../../../c/", "/c"},
      {"rel.txt", Cwd + "/rel.txt"},
      {"", ""},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(ExpandFileName(C.Name), C.Expanded) << C.Name.toStdString();
}

} // namespace
