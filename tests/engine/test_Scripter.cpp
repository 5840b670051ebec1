/*
 * Tests TorvScripter, which takes script source text, compiles it and runs a routine by name.
 * Arguments can be passed by value or by reference. These tests cover routine lookup, passing
 * arguments and string routines. They also cover the file routines, including links planted in a
 * shared folder, objects the script creates and frees, the command line, and the read-only
 * VTConfigName. Script libraries are registered once for the whole suite.
 */
#include "TaskTestSupport.h"

#include "engine/VTScripter.h"
#include "script/Errors.h"

#include "support/OtherAccount.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace TaskTest;

namespace {

class ScripterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterScriptLibraries(); }

    // Compiles a function F returning a string and runs it.
    QString Eval(const QString &Body)
    {
        // Wraps an expression as the result of a function F, so one call compiles and runs it.
        S.setSourceText(QStringLiteral("function F: string;\r\nbegin\r\n  Result := %1;\r\nend;").arg(Body));
        S.compile();
        return S.ExecuteMethod(QStringLiteral("F")).toString();
    }

    TorvScripter S;
};

TEST_F(ScripterTest, EmptyScriptRunsNothing)
{
    // With no source at all, no routine exists, running one gives an empty value, and nothing gets
    // compiled.
    EXPECT_FALSE(S.ExistsScriptRoutine(QStringLiteral("AfterMessageIn")));
    EXPECT_TRUE(S.ExecuteMethod(QStringLiteral("AfterMessageIn")).isEmpty());
    EXPECT_FALSE(S.compiled());
}

TEST_F(ScripterTest, ExistsScriptRoutineCompilesAndIgnoresCase)
{
    S.setSourceText(QStringLiteral("procedure OnStart; begin end;"));
    // Asking for a routine compiles the source first, and the name matches regardless of case.
    EXPECT_TRUE(S.ExistsScriptRoutine(QStringLiteral("onstart")));
    EXPECT_TRUE(S.compiled());
    EXPECT_FALSE(S.ExistsScriptRoutine(QStringLiteral("InitScript")));
    // A routine that is not there gives an empty result, not an error.
    EXPECT_TRUE(S.ExecuteMethod(QStringLiteral("InitScript")).isEmpty());
}

TEST_F(ScripterTest, ByReferenceParametersComeBackValueParametersDoNot)
{
    S.setSourceText(QStringLiteral(
        "procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
        "begin MsgId := MsgId * 2; Msg := Msg + '!'; Valid := False; end;\r\n"
        "function Echo(Msg: string): string; begin Msg := Msg + '?'; Result := Msg; end;"));
    // Values passed by reference receive what the script assigned: 21 doubled is 42.
    scr::Value Id(21), Text(QStringLiteral("hi")), Valid(true);
    const scr::Arg Args[] = {scr::Arg::byRef(Id), scr::Arg::byRef(Text), scr::Arg::byRef(Valid)};
    EXPECT_TRUE(S.ExecuteMethod(QStringLiteral("AfterMessageIn"), Args).isEmpty());
    EXPECT_EQ(Id.toInt(), 42);
    EXPECT_EQ(Text.toString(), QStringLiteral("hi!"));
    EXPECT_FALSE(Valid.toBool());

    const QString Original = QStringLiteral("x");
    // A value argument is changed only inside the script: the caller's string stays "x".
    const scr::Arg ByValue[] = {scr::Arg(Original)};
    EXPECT_EQ(S.ExecuteMethod(QStringLiteral("Echo"), ByValue).toString(), QStringLiteral("x?"));
    EXPECT_EQ(Original, QStringLiteral("x"));
}

// Only the first character of the pattern counts, as "-xyz" shows. Flag 1 replaces every match and
// flag 2 ignores case; 3 does both.
TEST_F(ScripterTest, StringReplaceTakesOneCharacterAndFlags)
{
    const struct
    {
        const char *Call;
        const char *Result;
    } Cases[] = {
        {"StringReplace('banana', 'a', 'o', 0)", "bonana"},
        {"StringReplace('banana', 'a', 'o', 1)", "bonono"},
        {"StringReplace('bAnana', 'a', 'o', 2)", "bonana"},
        {"StringReplace('bAnAna', 'a', 'o', 3)", "bonono"},
        {"StringReplace('bAnana', 'a', 'o', 0)", "bAnona"},
        {"StringReplace('a-b-c', '-xyz', '+', 1)", "a+b+c"},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(Eval(QString::fromLatin1(C.Call)), QString::fromLatin1(C.Result)) << C.Call;
}

TEST_F(ScripterTest, SetStringWritesTheVariable)
{
    S.setSourceText(QStringLiteral(
        "function F(Len: Integer): string; var S: string; begin S := 'old'; SetString(S, 'abcdef', Len); Result := S; end;"));
    const struct
    {
        int Len;
        const char *Result;
    } Cases[] = {{3, "abc"}, {6, "abcdef"}, {10, "abcdef"}, {0, ""}, {-2, ""}};
    for (const auto &C : Cases) {
        const scr::Arg Args[] = {scr::Arg(C.Len)};
        EXPECT_EQ(S.ExecuteMethod(QStringLiteral("F"), Args).toString(), QString::fromLatin1(C.Result)) << C.Len;
    }
}

TEST_F(ScripterTest, FileRoutines)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString A = Dir.filePath(QStringLiteral("a.txt"));
    const QString B = Dir.filePath(QStringLiteral("b.txt"));
    // Creates empty a.txt and b.txt.
    for (const QString &Name : {A, B}) {
        QFile File(Name);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    S.setSourceText(QStringLiteral(
        "function Exists(N: string): Boolean; begin Result := FileExists(N); end;\r\n"
        "function Move(A, B: string): Boolean; begin Result := RenameFile(A, B); end;\r\n"
        "procedure Remove(N: string); begin DeleteFile(N); end;"));
    // Passes arguments as a brace list to the executeMethod overload.
    auto Call = [this](const char *Name, std::initializer_list<scr::Arg> Args) {
        return S.executeMethod(QString::fromLatin1(Name), Args);
    };
    EXPECT_TRUE(Call("Exists", {A}).toBool());
    // A folder is not a file for FileExists.
    EXPECT_FALSE(Call("Exists", {Dir.path()}).toBool());
    // Renaming onto an existing file fails and leaves the source where it was.
    EXPECT_FALSE(Call("Move", {A, B}).toBool());
    EXPECT_TRUE(QFile::exists(A));
    // Onto its own name, however written, the move succeeds and changes nothing.
    for (const QString &Same : {A, Dir.path() + QStringLiteral("/./x/../a.txt"),
                                QString(A).replace(QLatin1Char('/'), QLatin1Char('\\'))})
        EXPECT_TRUE(Call("Move", {A, Same}).toBool()) << Same.toStdString();
    EXPECT_TRUE(QFile::exists(A));
    // A missing file cannot be moved, even onto its own name.
    EXPECT_FALSE(Call("Move", {Dir.filePath(QStringLiteral("none.txt")), Dir.filePath(QStringLiteral("none.txt"))})
                     .toBool());
    const QString C = Dir.filePath(QStringLiteral("c.txt"));
    // Backslashes are taken as separators in the source path.
    EXPECT_TRUE(Call("Move", {QString(A).replace(QLatin1Char('/'), QLatin1Char('\\')), C}).toBool());
    EXPECT_FALSE(Call("Exists", {A}).toBool());
    EXPECT_TRUE(Call("Exists", {C}).toBool());
    Call("Remove", {C});
    // Deleting a file that is already gone leaves things as they are.
    Call("Remove", {C});
    EXPECT_FALSE(QFile::exists(C));
}

// A link planted by another account in a shared folder must not let a script delete or move a
// file it leads to: as far as the script can tell, such a file cannot be deleted or moved. The
// script's own links are followed.
TEST_F(ScripterTest, DeleteAndRenameDoNotFollowAnotherAccountsLinkInASharedFolder)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    // The temporary folder is readable by other accounts, so an account switched to later can
    // reach it.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
    const QString Shared = Dir.filePath(QStringLiteral("shared"));
    const QString Private = Dir.filePath(QStringLiteral("private"));
    ASSERT_TRUE(QDir().mkpath(Shared));
    ASSERT_TRUE(QDir().mkpath(Private));
    // Sticky and writable by all, like a shared temporary folder.
    ASSERT_EQ(::chmod(QFile::encodeName(Shared).constData(), 01777), 0);
    ASSERT_TRUE(QFile::link(Private, Shared + QStringLiteral("/sub")));
    // Only root can hand the link to another account, here id 4242.
    const bool Planted = ::geteuid() == 0;
    if (Planted) {
        ASSERT_EQ(::lchown(QFile::encodeName(Shared + QStringLiteral("/sub")).constData(), 4242, 4242), 0);
    }
    S.setSourceText(QStringLiteral(
        "function Move(A, B: string): Boolean; begin Result := RenameFile(A, B); end;\r\n"
        "procedure Remove(N: string); begin DeleteFile(N); end;"));
    const QString Kept = Private + QStringLiteral("/kept.txt");
    const QString Mine = Shared + QStringLiteral("/mine.txt");
    // What happened, one line each: whether a file was kept, what a move answered.
    auto runAll = [&] {
        auto makeFiles = [&] {
            for (const QString &Name : {Kept, Mine}) {
                QFile File(Name);
                File.open(QIODevice::WriteOnly);
            }
        };
        auto where = [](const QString &Name) { return QFile::exists(Name) ? "there" : "gone"; };
        auto move = [&](const QString &From, const QString &To) {
            const scr::Arg Args[] = {scr::Arg(From), scr::Arg(To)};
            return S.ExecuteMethod(QStringLiteral("Move"), Args).toBool() ? "true" : "false";
        };
        QStringList Seen;
        makeFiles();
        // Backslashes in the path also lead through the link.
        const scr::Arg Through[] = {scr::Arg(Shared + QStringLiteral("\\sub\\kept.txt"))};
        S.ExecuteMethod(QStringLiteral("Remove"), Through);
        Seen << QStringLiteral("delete through the link: %1").arg(where(Kept));
        makeFiles();
        const QString Out = move(Shared + QStringLiteral("/sub/kept.txt"), Shared + QStringLiteral("/out.txt"));
        Seen << QStringLiteral("move out through the link: %1, %2").arg(Out, where(Kept));
        const QString In = Private + QStringLiteral("/in.txt");
        const QString MovedIn = move(Mine, Shared + QStringLiteral("/sub/in.txt"));
        Seen << QStringLiteral("move in through the link: %1, %2").arg(MovedIn, where(In));
        QFile::remove(In);
        QFile::remove(Shared + QStringLiteral("/out.txt"));
        return Seen.join(QLatin1Char('\n'));
    };
    const QString Own = QStringLiteral("delete through the link: gone\n"
                                       "move out through the link: true, gone\n"
                                       "move in through the link: true, there");
    const QString Refused = QStringLiteral("delete through the link: there\n"
                                           "move out through the link: false, there\n"
                                           "move in through the link: false, gone");
    // Without root, the link belongs to the account running the test, so it is followed.
    if (!Planted) {
        // An ordinary account cannot give a link away: its own link is followed.
        EXPECT_EQ(runAll(), Own);
        return;
    }
    // Run as root, a link owned by another account in the sticky shared folder is refused.
    EXPECT_EQ(runAll(), Refused);
    // An ordinary account, the private folder its own and the shared folder root's.
    const uid_t Nobody = OtherAccount::nobodyUid();
    ASSERT_EQ(::chown(QFile::encodeName(Private).constData(), Nobody, Nobody), 0);
    ASSERT_EQ(::chown(QFile::encodeName(Kept).constData(), Nobody, Nobody), 0);
    ASSERT_EQ(::chown(QFile::encodeName(Mine).constData(), Nobody, Nobody), 0);
    // Run as that ordinary account, the link is still refused.
    EXPECT_EQ(OtherAccount::runAs(Nobody, runAll), Refused);
}

TEST_F(ScripterTest, CreateStringListGivesAListTheScriptOwns)
{
    S.setSourceText(QStringLiteral(
        "function F: string; var L: TStringList;\r\n"
        "begin L := CreateStringList; try L.Add('a'); L.Add('b'); Result := L.CommaText; finally L.Free; end; end;"));
    EXPECT_EQ(S.ExecuteMethod(QStringLiteral("F")).toString(), QStringLiteral("a,b"));
    // After the script frees its list, no object it made is still alive.
    EXPECT_EQ(S.liveScriptObjects(), 0);
}

TEST_F(ScripterTest, ParamStrAndParamCountGiveTheCommandLine)
{
    const QStringList Arguments = QCoreApplication::arguments();
    // ParamCount leaves out the program itself, so it is one less than the argument count.
    EXPECT_EQ(Eval(QStringLiteral("IntToStr(ParamCount)")), QString::number(Arguments.size() - 1));
    // ParamStr(0) is the application's file path.
    EXPECT_EQ(Eval(QStringLiteral("ParamStr(0)")), QCoreApplication::applicationFilePath());
    for (qsizetype I = 1; I < Arguments.size(); ++I)
        EXPECT_EQ(Eval(QStringLiteral("ParamStr(%1)").arg(I)), Arguments[I]);
    // An index past the last argument, or below zero, gives an empty string.
    EXPECT_EQ(Eval(QStringLiteral("ParamStr(ParamCount + 1)")), QString());
    EXPECT_EQ(Eval(QStringLiteral("ParamStr(-1)")), QString());
}

TEST_F(ScripterTest, VTConfigNameIsReadOnly)
{
    S.SetVTConfigName(QStringLiteral("Demo"));
    EXPECT_EQ(Eval(QStringLiteral("VTConfigName")), QStringLiteral("Demo"));
    S.setSourceText(QStringLiteral("procedure P; begin VTConfigName := 'x'; end;"));
    // Scripts can read VTConfigName but not assign it; trying fails at compile time with
    // CompileError.
    EXPECT_THROW(S.compile(), scr::CompileError);
}

} // namespace
