/*
 * Tests the OrvWin script library: which host routines it registers, in what order and with what
 * declarations, that only a scripter that loaded it can call them, and what each routine hands
 * back. Each test builds a ScriptFixture, runs or evaluates script text, and compares the typed
 * result string it returns: "s:", "i:" or "b:" followed by the value, "empty" for a routine
 * without a result, or "error: ..." and "compile error: ..." messages. The ping tests hold a local
 * QTcpServer open. The ShellExec tests watch a temporary folder. The object tests hand a host
 * TPicture and QWidget to the script through addObject before calling the routines on them.
 */
#include "ScriptLibTestUtil.h"

#include "support/TestUtil.h"

#include "base/IniFile.h"
#include "gui/OrvWin.h"
#include "gui/Picture.h"

#include "script/Env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWidget>

using namespace ScriptLibTest;

namespace {

// Wraps S in single quotes so it can stand as a string literal in script text; S is inserted as it
// is, so it must not itself hold a single quote.
QString quoted(const QString &S)
{
    return QLatin1Char('\'') + S + QLatin1Char('\'');
}

// For every OrvWin routine, checks the name, argument count and declared parameter text, that no
// arguments are optional and that none is passed by reference.
TEST(OrvWinRegistration, RoutinesInOrder)
{
    // Names and argument counts in registration order; DeclTexts gives the declared parameter text
    // for the same index, empty where the routine takes no parameter.
    const std::vector<std::pair<const char *, int>> Expected = {
        {"GraphicToBitmap", 1},
        {"ReadWindowPlacementFromRegistry", 2},
        {"WriteWindowPlacementToRegistry", 2},
        {"GetAssociatedProgram", 1},
        {"GetComputerName", 0},
        {"GetWindowsUserName", 0},
        {"ShellExec", 6},
        {"PingTCPPort", 2},
    };
    const QStringList DeclTexts = {
        "APicture: TPicture",
        "AForm: TForm; AppRegKey: string",
        "AForm: TForm; AppRegKey: string",
        "FileExt: string",
        "",
        "",
        "HWnd: HWND; Operation: PWideChar; FileName: PWideChar; Parameters: PWideChar; Directory: PWideChar; "
        "ShowCmd: Integer",
        "IPAddress: AnsiString; Port: Word",
    };

    ScriptFixture F({"OrvWin"});
    const auto &Routines = F.S.env().routines;
    ASSERT_GE(Routines.size(), Expected.size());
    // The library's routines are the last entries of the scripter's list, so the check starts at
    // First = size - 8; with 20 routines registered, it compares entries 12 to 19 in order.
    const size_t First = Routines.size() - Expected.size();
    for (size_t I = 0; I < Expected.size(); ++I) {
        const scr::HostMethod &R = *Routines[First + I];
        EXPECT_EQ(R.name, QString::fromLatin1(Expected[I].first)) << I;
        EXPECT_EQ(R.argCount, Expected[I].second) << Expected[I].first;
        EXPECT_EQ(R.optionalTrailing, 0) << Expected[I].first;
        EXPECT_EQ(R.declText, DeclTexts[int(I)]) << Expected[I].first;
        EXPECT_TRUE(R.byRef.isEmpty()) << Expected[I].first;
    }
}

// A scripter whose library list lacks OrvWin fails to compile the call, while the lower-case
// "orvwin" still loads it.
TEST(OrvWinRegistration, OnlyAScripterThatLoadedItKnowsIt)
{
    ScriptFixture Without({"System", "OrvLib"});
    EXPECT_TRUE(Without.eval("GetComputerName").startsWith("compile error: "));
    ScriptFixture With({"System", "orvwin"});
    // The script result must equal the host's own GetComputerName, quoted after the string prefix.
    EXPECT_EQ(With.eval("GetComputerName"), "s:'" + GetComputerName() + "'");
    // No arguments are taken where none are declared.
    EXPECT_TRUE(With.eval("GetComputerName(1)").startsWith("compile error: "));
    EXPECT_TRUE(With.eval("GetWindowsUserName('x')").startsWith("compile error: "));
}

TEST(OrvWin, NameRoutines)
{
    ScriptFixture F;
    EXPECT_EQ(F.eval("GetWindowsUserName"), "s:'" + GetWindowsUserName() + "'");
    // An extension with or without its leading dot gives the same program; an unknown extension
    // gives an empty string rather than an error.
    EXPECT_EQ(F.eval("GetAssociatedProgram('txt')"), F.eval("GetAssociatedProgram('.txt')"));
    EXPECT_EQ(F.eval("GetAssociatedProgram('no-such-extension-here')"), "s:''");
}

// Each test gets a fresh default fixture; ping builds the PingTCPPort call with the address quoted
// and the port written as a number.
class OrvWinPing : public ::testing::Test
{
protected:
    QString ping(const QString &Address, quint16 Port)
    {
        return F.eval(QStringLiteral("PingTCPPort(%1, %2)").arg(quoted(Address)).arg(Port));
    }
    ScriptFixture F;
};

TEST_F(OrvWinPing, TrueForAListeningPort)
{
    QTcpServer Server;
    // Port 0 lets the system choose a free port, which serverPort reads back.
    ASSERT_TRUE(Server.listen(QHostAddress::LocalHost, 0));
    EXPECT_EQ(ping("127.0.0.1", Server.serverPort()), "b:True");
}

TEST_F(OrvWinPing, FalseForAClosedPortAndForAHostName)
{
    QTcpServer Server;
    ASSERT_TRUE(Server.listen(QHostAddress::LocalHost, 0));
    const quint16 Port = Server.serverPort();
    // Even while the port listens, the host name "localhost" is expected to give False; only the
    // numeric address below reaches the server.
    EXPECT_EQ(ping("localhost", Port), "b:False");
    Server.close();
    // After close the same port gives False, and an empty address gives False as well, not an
    // error.
    EXPECT_EQ(ping("127.0.0.1", Port), "b:False");
    EXPECT_EQ(ping("", Port), "b:False");
}

TEST(OrvWinShellExec, ParametersNeverReachAShell)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString D = Dir.path();
    ScriptFixture F;
    // Unquoted, "x; touch FILE" would run touch in a shell. Passed as arguments, mkdir makes a
    // folder named "<D>/done;" (which shows the program ran) and no file "<D>/injected".
    const QString Call = QStringLiteral("ShellExec(0, 'open', 'mkdir', %1, %2, 1)")
                             .arg(quoted(D + "/done; touch " + D + "/injected"), quoted(D));
    const QString Code = F.eval(Call);
    ASSERT_TRUE(Code.startsWith("i:")) << Code.toStdString();
    // The test requires only a code above 32 here; whether the program ran is shown by the folder
    // below.
    EXPECT_GT(Code.mid(2).toLongLong(), 32);
    // The program runs on its own, so the folder is polled until it appears or waitUntil's limit
    // passes.
    ASSERT_TRUE(TestUtil::waitUntil([&] { return QFileInfo(D + "/done;").isDir(); }));
    EXPECT_FALSE(QFileInfo(D + "/injected").isFile());
}

TEST(OrvWinShellExec, ResultCodeIsHandedBackUnchanged)
{
    ScriptFixture F;
    // Empty texts are passed as empty texts: no program, "file not found".
    EXPECT_EQ(F.eval("ShellExec(0, '', '', '', '', 0)"), "i:2");
    EXPECT_EQ(F.eval("ShellExec(0, 'open', 'no-such-program-anywhere', '', '', 0)"), "i:2");
    // For the "print" operation on "x" the code 31 is expected, passed back as the routine
    // received it.
    EXPECT_EQ(F.eval("ShellExec(0, 'print', 'x', '', '', 0)"), "i:31");
}

// Pictures and forms reach a script only when a host hands them over; without one the
// routines still refuse nil and foreign objects cleanly.
TEST(OrvWinObjects, NilAndForeignObjectsAreRunTimeErrors)
{
    ScriptFixture F;
    // Each object parameter is checked when the call runs; the message names the argument index
    // (counted from 0), the wanted class and what came instead: nil, another class, or a basic
    // type such as Integer.
    EXPECT_EQ(F.run("GraphicToBitmap(nil);"), "error: Argument 0 must be a TPicture, not nil");
    EXPECT_EQ(F.run("ReadWindowPlacementFromRegistry(nil, 'x');"), "error: Argument 0 must be a TForm, not nil");
    EXPECT_EQ(F.run("WriteWindowPlacementToRegistry(nil, 'x');"), "error: Argument 0 must be a TForm, not nil");
    // L is declared for the script and freed in the finally part even though the call raises.
    EXPECT_EQ(F.run("L := TStringList.Create; try GraphicToBitmap(L); finally L.Free; end;", "L: TStringList;"),
              "error: Argument 0 must be a TPicture, not TStringList");
    EXPECT_EQ(F.run("WriteWindowPlacementToRegistry(7, 'x');"), "error: Argument 0 must be a TForm, not Integer");
}

TEST(OrvWinObjects, HostPicturesAndFormsAreUsed)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    // The placement file is created empty before the script writes into it; its path is passed as
    // the AppRegKey argument.
    const QString IniName = Dir.filePath("placement.ini");
    {
        QFile Ini(IniName);
        ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
    }

    TPicture Picture;
    // The graphic is an 8 by 6 red rectangle, so the bitmap made from it must be 8 by 6.
    QPicture Graphic;
    {
        QPainter Painter(&Graphic);
        Painter.fillRect(QRect(0, 0, 8, 6), Qt::red);
    }
    Picture.SetGraphic(Graphic);
    QWidget Form;
    Form.setGeometry(40, 50, 300, 200);

    ScriptFixture F;
    // Host objects are registered under script names with classes looked up by name; the picture
    // goes in as a void pointer.
    F.S.addObject("Picture", *F.S.findClass("TPicture"), static_cast<void *>(&Picture));
    F.S.addObject("Form", *F.S.findClass("TForm"), &Form);

    // Both routines return nothing, which the fixture reports as "empty".
    EXPECT_EQ(F.run("GraphicToBitmap(Picture);"), "empty");
    EXPECT_TRUE(Picture.HasBitmap());
    EXPECT_EQ(Picture.Bitmap().size(), QSize(8, 6));

    EXPECT_EQ(F.run("WriteWindowPlacementToRegistry(Form, " + quoted(IniName) + ");"), "empty");
    const TMemIniFile Ini(IniName);
    // The Window section must hold the width of the frame geometry, which includes any window
    // frame, and a WindowState of 0 for this widget.
    EXPECT_EQ(Ini.ReadInteger("Window", "Width", -1), Form.frameGeometry().width());
    EXPECT_EQ(Ini.ReadInteger("Window", "WindowState", -1), 0);

    // A registered form passed where a picture is wanted is refused by its class name.
    EXPECT_EQ(F.run("GraphicToBitmap(Form);"), "error: Argument 0 must be a TPicture, not TForm");
}

} // namespace
