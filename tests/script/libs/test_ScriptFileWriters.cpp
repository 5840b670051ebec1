#include "ScriptFixture.h"

#include "support/OtherAccount.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using TestFiles::readBytes;
using TestFiles::writeBytes;

// Every script routine that writes a named file, as a call on the name %1 that writes "new".
struct TWriter
{
  const char *What;
  const char *Call;
  const char *Error; // the message of a refusal: %1 the name, %2 the reason
};

const TWriter Writers[] = {
    {"TStringList.SaveToFile", "L := TStringList.Create; try L.Text := 'new'; L.SaveToFile('%1'); finally L.Free; end;",
     "EFCreateError: Cannot create file \"%1\". %2"},
    {"TFileStream fmCreate",
     "F := TFileStream.Create('%1', fmCreate); try T := TStringStream.Create('new'); F.CopyFrom(T, 0); T.Free; "
     "finally F.Free; end;",
     "EFCreateError: Cannot create file \"%1\". %2"},
    {"TFileStream fmOpenWrite",
     "F := TFileStream.Create('%1', fmOpenWrite); try T := TStringStream.Create('new'); F.CopyFrom(T, 0); T.Free; "
     "finally F.Free; end;",
     "EFOpenError: Cannot open file \"%1\". %2"},
    {"TFileStream fmOpenReadWrite",
     "F := TFileStream.Create('%1', fmOpenReadWrite or fmShareDenyNone); try T := TStringStream.Create('new'); "
     "F.CopyFrom(T, 0); T.Free; finally F.Free; end;",
     "EFOpenError: Cannot open file \"%1\". %2"},
    {"TMemoryStream.SaveToFile",
     "M := TMemoryStream.Create; try T := TStringStream.Create('new'); M.CopyFrom(T, 0); T.Free; M.SaveToFile('%1'); "
     "finally M.Free; end;",
     "EFCreateError: Cannot create file \"%1\". %2"},
    {"TStringStream.SaveToFile", "T := TStringStream.Create('new'); try T.SaveToFile('%1'); finally T.Free; end;",
     "EFCreateError: Cannot create file \"%1\". %2"},
    {"TIniFile.WriteString", "I := TIniFile.Create('%1'); try I.WriteString('s', 'k', 'new'); finally I.Free; end;",
     "EIniFileException: Unable to write to %1. %2"},
    {"TMemIniFile.UpdateFile",
     "N := TMemIniFile.Create('%1'); try N.WriteString('s', 'k', 'new'); N.UpdateFile; finally N.Free; end;",
     "EIniFileException: Unable to write to %1. %2"},
};

const QByteArray Old = "only the owner's";

// A shared folder (sticky, world-writable, like /var/tmp) beside a private folder with a file
// in it, and two links in the shared folder: "state.txt" to that file, "sub" to the private
// folder on the way to it.
class ScriptFileWriters : public ScriptFixture
{
protected:
  void SetUp() override
  {
    ScriptFixture::SetUp();
    ASSERT_TRUE(Tmp.isValid());
    // The folders must be open to the ordinary account that runs some of the cases.
    ASSERT_EQ(::chmod(QFile::encodeName(Tmp.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(Shared));
    ASSERT_TRUE(QDir().mkpath(Private));
    ASSERT_EQ(::chmod(QFile::encodeName(Shared).constData(), 01777), 0);
    writeBytes(Target, Old);
    ASSERT_TRUE(QFile::link(Target, EndLink));
    ASSERT_TRUE(QFile::link(Private, WayLink));
  }

  // Gives the links to the account Owner; only root can.
  void plantLinks(uid_t Owner)
  {
    for (const QString &Link : {EndLink, WayLink})
      ASSERT_EQ(::lchown(QFile::encodeName(Link).constData(), Owner, Owner), 0);
  }

  // What each writer says when it writes to Name (the file must hold Old before each).
  QStringList writeThrough(const QString &Name)
  {
    QStringList Said;
    for (const TWriter &W : Writers) {
      writeBytes(Target, Old);
      Said << text("Result := 'written';\ntry\n" + QString::fromLatin1(W.Call).arg(Name)
                       + "\nexcept on E: Exception do Result := E.ClassName + ': ' + E.Message; end;\n"
                         "L := TStringList.Create; L.LoadFromFile('" + Target + "');\n"
                         "if Pos('new', L.Text) > 0 then Result := Result + ' (target changed)';\n"
                         "L.Free;",
                   "L: TStringList; F: TFileStream; T: TStringStream; M: TMemoryStream; I: TIniFile; N: TMemIniFile;");
    }
    return Said;
  }

  // What each writer should say when Link, on the way to Name, is refused.
  static QStringList refusals(const QString &Name, const QString &Link)
  {
    const QString Reason = Link + " is a symbolic link of another account in a shared folder; it is not followed";
    QStringList Said;
    for (const TWriter &W : Writers)
      Said << QString::fromLatin1(W.Error).arg(Name, Reason);
    return Said;
  }

  void expectUntouched()
  {
    EXPECT_EQ(readBytes(Target), Old);
    EXPECT_TRUE(QFileInfo(EndLink).isSymLink());
    EXPECT_TRUE(QFileInfo(WayLink).isSymLink());
  }

  QTemporaryDir Tmp;
  const QString Shared = Tmp.filePath("shared");
  const QString Private = Tmp.filePath("private");
  const QString Target = Private + "/state.txt";
  const QString EndLink = Shared + "/state.txt";
  const QString WayLink = Shared + "/sub";
  const QString ThroughWayLink = WayLink + "/state.txt";
};

// A link of the own account in a shared folder is the account's own choice: every writer
// follows it.
TEST_F(ScriptFileWriters, OwnLinkInASharedFolderIsFollowed)
{
  for (const QString &Name : {EndLink, ThroughWayLink}) {
    SCOPED_TRACE(Name.toStdString());
    const QStringList Said = writeThrough(Name);
    for (qsizetype I = 0; I < Said.size(); ++I)
      EXPECT_EQ(Said[I], "written (target changed)") << Writers[I].What;
  }
}

TEST_F(ScriptFileWriters, AFileStreamKeepsTheNameItWasGivenInEveryMode)
{
  for (const char *Mode : {"fmCreate", "fmOpenWrite", "fmOpenReadWrite", "fmOpenRead"})
    EXPECT_EQ(text(QStringLiteral("F := TFileStream.Create('%1', %2); Result := F.FileName; F.Free;")
                       .arg(EndLink, QLatin1String(Mode)),
                   "F: TFileStream;"),
              EndLink)
        << Mode;
}

// Another account's link would let it choose which of the running account's files a script
// overwrites. Every writer refuses it, with the same reason, as root and as an ordinary account.
TEST_F(ScriptFileWriters, AnotherAccountsLinkInASharedFolderIsRefusedByEveryWriter)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can give a link to another account";
  plantLinks(4242);
  for (const QString &Name : {EndLink, ThroughWayLink}) {
    SCOPED_TRACE(Name.toStdString());
    const QString Link = Name == EndLink ? EndLink : WayLink;
    const QStringList Said = writeThrough(Name);
    const QStringList Expected = refusals(Name, Link);
    for (qsizetype I = 0; I < Said.size(); ++I)
      EXPECT_EQ(Said.value(I), Expected.value(I)) << Writers[I].What;
    expectUntouched();
  }

  // An ordinary account whose own file the links point to, the folder being root's.
  const uid_t Nobody = OtherAccount::nobodyUid();
  for (const QString &Owned : {Private, Target})
    ASSERT_EQ(::chown(QFile::encodeName(Owned).constData(), Nobody, Nobody), 0);
  for (const QString &Name : {EndLink, ThroughWayLink}) {
    SCOPED_TRACE(Name.toStdString());
    const QString Link = Name == EndLink ? EndLink : WayLink;
    const QString Said = OtherAccount::runAs(Nobody, [&] { return writeThrough(Name).join('\n'); });
    EXPECT_EQ(Said, refusals(Name, Link).join('\n'));
    expectUntouched();
  }
}

} // namespace
