/*
 * Exercises the platform helpers from gui/OrvWin.h in a real desktop session. Window placement is
 * written and read through a settings file, or through QSettings' native store when that file does
 * not exist yet, with positions relative to the monitor and sizes that include the frame.
 * ShellExec is checked with a script that records its arguments, and with URL handlers that catch
 * what would go to the desktop. Further tests cover file associations read from XDG files in a
 * temporary home, the computer and user names, TCP port probing and turning a picture into a
 * bitmap.
 */
#include "support/TestUtil.h"
#include "support/UrlCatcher.h"

#include "base/IniFile.h"
#include "gui/OrvWin.h"
#include "gui/Picture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Available geometry leaves out panels and docks, so windows placed from it start fully usable.
QRect primaryArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Owner-only read, write and execute lets the test scripts run; permissions are set after closing,
// once the content is complete.
QString writeFile(const QString &Path, const QByteArray &Content, bool Executable = false)
{
    QFile File(Path);
    EXPECT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Content);
    File.close();
    if (Executable)
        File.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return Path;
}

// Each test gets its own temporary directory, a native settings store inside it, and the frame
// margins of a shown window.
class WindowPlacement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The native store of a settings file that does not exist yet lives here.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.filePath("config"));
        // A shown window gives the frame every other window gets.
        Main.setGeometry(primaryArea().left() + 20, primaryArea().top() + 30, 300, 200);
        Main.show();
        TestUtil::waitUntil([this] { return Main.isVisible(); });
        // Frame margins exist only once the window manager has framed the shown window, hence the
        // wait. Tests add them to client sizes, so a 330-pixel client with 4-pixel side frames is
        // stored as 338.
        Frame = Main.windowHandle()->frameMargins();
    }

    // Every file starts with a Recent section so tests can check that writing the placement leaves
    // other sections alone; Lines becomes the body of the Window section.
    QString iniWithWindow(const QByteArray &Lines)
    {
        return writeFile(Dir.filePath("MorvoVantrel.ini"), "[Recent]\r\nCONFIG=demo\r\n[Window]\r\n" + Lines);
    }

    QTemporaryDir Dir;
    QWidget Main;
    QMargins Frame;
};

// The settings file is in a directory that does not exist, so the placement must go to the native
// store without creating the file. Reading with the same name must give back both the outer bounds
// and the client size.
TEST_F(WindowPlacement, RoundTripThroughTheNativeStoreBeforeTheSettingsFileExists)
{
    const QString SettingsFile = Dir.filePath("app/MorvoVantrel.ini");
    QWidget Editor;
    Editor.setGeometry(primaryArea().left() + 110, primaryArea().top() + 70, 320, 240);
    Editor.show();
    const QRect Written = Editor.frameGeometry();
    WriteWindowPlacementToRegistry(&Editor, SettingsFile);
    Editor.hide();
    EXPECT_FALSE(QFile::exists(SettingsFile));

    QWidget Restored;
    Restored.resize(100, 100);
    ReadWindowPlacementFromRegistry(&Restored, SettingsFile);
    Restored.show();
    EXPECT_EQ(Restored.frameGeometry(), Written);
    EXPECT_EQ(Restored.size(), QSize(320, 240));
}

// Left and Top are the frame's offset from the monitor's full geometry, not from its available
// area. Width and Height are outer sizes, client plus frame. The keys appear in the order Left,
// Top, Height, Width, WindowState, Monitor.
TEST_F(WindowPlacement, TheSettingsFileHoldsPositionRelativeToTheMonitorAndOuterSize)
{
    const QString SettingsFile = iniWithWindow("");
    const QRect Monitor = QGuiApplication::primaryScreen()->geometry();
    QWidget Editor;
    Editor.setGeometry(Monitor.left() + 100, Monitor.top() + 90, 330, 250);
    Editor.show();
    WriteWindowPlacementToRegistry(&Editor, SettingsFile);

    const TMemIniFile Ini(SettingsFile);
    EXPECT_EQ(Ini.ReadInteger("Window", "Left", -1), Editor.frameGeometry().left() - Monitor.left());
    EXPECT_EQ(Ini.ReadInteger("Window", "Top", -1), Editor.frameGeometry().top() - Monitor.top());
    EXPECT_EQ(Ini.ReadInteger("Window", "Width", -1), 330 + Frame.left() + Frame.right());
    EXPECT_EQ(Ini.ReadInteger("Window", "Height", -1), 250 + Frame.top() + Frame.bottom());
    EXPECT_EQ(Ini.ReadInteger("Window", "WindowState", -1), 0);
    EXPECT_EQ(Ini.ReadInteger("Window", "Monitor", -1), 0);
    EXPECT_EQ(Ini.ReadSection("Window"), QStringList({"Left", "Top", "Height", "Width", "WindowState", "Monitor"}));
    EXPECT_EQ(Ini.ReadString("Recent", "CONFIG", ""), "demo");

    // Writing again and reading back keeps the window's size: it does not grow by its frame.
    Editor.hide();
    // Reading must take the frame off again: if the stored outer width became the client width,
    // each round trip would widen the window by its frame.
    ReadWindowPlacementFromRegistry(&Editor, SettingsFile);
    Editor.show();
    WriteWindowPlacementToRegistry(&Editor, SettingsFile);
    EXPECT_EQ(Editor.size(), QSize(330, 250));
    EXPECT_EQ(TMemIniFile(SettingsFile).ReadInteger("Window", "Width", -1), 330 + Frame.left() + Frame.right());
}

// The key may be written with "\\" like every other path: it still names the settings file.
TEST_F(WindowPlacement, ASettingsFileNamedWithBackslashesIsTheOneUsed)
{
    const QString SettingsFile = iniWithWindow("");
    // Only the separators change; the write and the read are expected to land in the same file.
    const QString Key = QString(SettingsFile).replace('/', '\\');
    QWidget Editor;
    Editor.setGeometry(primaryArea().left() + 100, primaryArea().top() + 90, 330, 250);
    Editor.show();
    const QRect Written = Editor.frameGeometry();
    WriteWindowPlacementToRegistry(&Editor, Key);
    EXPECT_EQ(TMemIniFile(SettingsFile).ReadInteger("Window", "Width", -1), Written.width());

    QWidget Restored;
    Restored.resize(100, 100);
    ReadWindowPlacementFromRegistry(&Restored, Key);
    Restored.show();
    EXPECT_EQ(Restored.frameGeometry(), Written);
}

// One Window section body, and the outer bounds that reading it should give.
struct TStoredCase
{
    const char *Lines;
    // Expected outer bounds, relative to the primary screen's available area; Reachable
    // means "anywhere fully on that area".
    QRect Expected;
    bool Reachable;
    bool Maximized;
};

TEST_F(WindowPlacement, StoredValuesAreBroughtOntoAScreen)
{
    const QRect Monitor = QGuiApplication::primaryScreen()->geometry();
    const TStoredCase Cases[] = {
        {"Left=40\r\nTop=50\r\nHeight=200\r\nWidth=300\r\nWindowState=0\r\nMonitor=0\r\n",
         QRect(40, 50, 300, 200), false, false},
        // A monitor that is gone: the primary one.
        {"Left=40\r\nTop=50\r\nHeight=200\r\nWidth=300\r\nWindowState=0\r\nMonitor=5\r\n",
         QRect(40, 50, 300, 200), false, false},
        {"Left=40\r\nTop=50\r\nHeight=200\r\nWidth=300\r\nWindowState=0\r\nMonitor=-1\r\n",
         QRect(40, 50, 300, 200), false, false},
        // Off every screen.
        {"Left=50000\r\nTop=40000\r\nHeight=200\r\nWidth=300\r\nWindowState=0\r\nMonitor=0\r\n",
         QRect(0, 0, 300, 200), true, false},
        {"Left=-9000\r\nTop=-700\r\nHeight=200\r\nWidth=300\r\nWindowState=0\r\nMonitor=0\r\n",
         QRect(0, 0, 300, 200), true, false},
        // Minimised comes back normal; maximised is restored.
        {"Left=40\r\nTop=50\r\nHeight=200\r\nWidth=300\r\nWindowState=1\r\nMonitor=0\r\n",
         QRect(40, 50, 300, 200), false, false},
        {"Left=40\r\nTop=50\r\nHeight=200\r\nWidth=300\r\nWindowState=2\r\nMonitor=0\r\n",
         QRect(40, 50, 300, 200), false, true},
    };
    for (const TStoredCase &Case : Cases) {
        const QString SettingsFile = iniWithWindow(Case.Lines);
        QWidget Editor;
        // Each window starts minimised so the test can see that reading clears that state.
        Editor.setWindowState(Qt::WindowMinimized);
        ReadWindowPlacementFromRegistry(&Editor, SettingsFile);
        EXPECT_EQ(Editor.windowState().testFlag(Qt::WindowMaximized), Case.Maximized) << Case.Lines;
        EXPECT_FALSE(Editor.windowState().testFlag(Qt::WindowMinimized)) << Case.Lines;
        // A maximised frame no longer shows the stored bounds, so those cases stop after the state
        // check.
        if (Case.Maximized)
            continue;
        Editor.show();
        const QRect Outer = Editor.frameGeometry();
        EXPECT_EQ(Outer.size(), Case.Expected.size()) << Case.Lines;
        // For off-screen values only the size and full containment in the available area are
        // checked, because where the window lands is left to the read.
        if (Case.Reachable)
            EXPECT_TRUE(primaryArea().contains(Outer)) << Case.Lines;
        else
            EXPECT_EQ(Outer.topLeft(), Monitor.topLeft() + Case.Expected.topLeft()) << Case.Lines;
    }
}

// Store, restore into a new window, store again: the same six numbers, for a normal and a
// maximised window (which keeps its normal bounds for later).
TEST_F(WindowPlacement, APlacementSurvivesItsRoundTrip)
{
    // A default of -100 makes a missing key show up as a mismatch rather than as a plausible
    // value.
    const QString Keys[] = {"Left", "Top", "Height", "Width", "WindowState", "Monitor"};
    const auto Stored = [&](const QString &File) {
        QList<int> Values;
        const TMemIniFile Ini(File);
        for (const QString &Key : Keys)
            Values << Ini.ReadInteger("Window", Key, -100);
        return Values;
    };
    for (const bool Maximized : {false, true}) {
        SCOPED_TRACE(Maximized ? "maximised" : "normal");
        const QString SettingsFile = iniWithWindow("");
        QWidget First;
        First.setGeometry(primaryArea().left() + 70, primaryArea().top() + 60, 340, 260);
        First.show();
        if (Maximized)
            First.setWindowState(Qt::WindowMaximized);
        // The window manager applies maximising after the call, so the test waits for the state
        // before writing.
        ASSERT_TRUE(TestUtil::waitUntil([&] { return First.isMaximized() == Maximized; }));
        WriteWindowPlacementToRegistry(&First, SettingsFile);
        const QList<int> Written = Stored(SettingsFile);
        EXPECT_EQ(Written[4], Maximized ? 2 : 0);
        // Height stays 260 plus frame even when maximised, so the stored normal bounds are there
        // for a later restore.
        EXPECT_EQ(Written[2], 260 + Frame.top() + Frame.bottom());

        QWidget Second;
        ReadWindowPlacementFromRegistry(&Second, SettingsFile);
        Second.show();
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Second.isMaximized() == Maximized; }));
        // Writing from the restored window must repeat all six numbers exactly.
        WriteWindowPlacementToRegistry(&Second, SettingsFile);
        EXPECT_EQ(Stored(SettingsFile), Written);
    }
}

// A file without a Window section, or a path in a missing directory, leaves the geometry
// untouched.
TEST_F(WindowPlacement, WithoutStoredPlacementTheFormStaysWhereItIs)
{
    const QString SettingsFile = writeFile(Dir.filePath("MorvoVantrel.ini"), "[Recent]\r\nCONFIG=demo\r\n");
    QWidget Editor;
    Editor.setGeometry(primaryArea().left() + 60, primaryArea().top() + 40, 250, 150);
    const QRect Before = Editor.geometry();
    ReadWindowPlacementFromRegistry(&Editor, SettingsFile);
    EXPECT_EQ(Editor.geometry(), Before);

    QWidget Other;
    Other.setGeometry(Before);
    ReadWindowPlacementFromRegistry(&Other, Dir.filePath("missing/MorvoVantrel.ini"));
    EXPECT_EQ(Other.geometry(), Before);

    // A form made maximised for its first opening stays so.
    QWidget Maximized;
    Maximized.setWindowState(Qt::WindowMaximized);
    ReadWindowPlacementFromRegistry(&Maximized, SettingsFile);
    EXPECT_TRUE(Maximized.windowState().testFlag(Qt::WindowMaximized));
}

class ShellExecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Records its arguments, one per line, beside itself.
        Recorder = writeFile(Dir.filePath("recorder"),
                             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                             "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n",
                             true);
    }

    // Polls for args.txt. A timeout gives the single entry "<not run>" so the comparison fails
    // readably. Empty lines are dropped, so empty arguments cannot be told apart from no
    // arguments.
    QStringList recordedArguments()
    {
        if (!TestUtil::waitUntil([this] { return QFile::exists(Dir.filePath("args.txt")); }))
            return {"<not run>"};
        QFile Args(Dir.filePath("args.txt"));
        EXPECT_TRUE(Args.open(QIODevice::ReadOnly));
        return QString::fromUtf8(Args.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir Dir;
    QString Recorder;
};

// Parameters are split at spaces, with double quotes grouping words, and each piece reaches the
// program as one literal argument. Semicolons, &&, pipes, $() and backticks run nothing, so the
// marker file must not exist. A result above 32 counts as success.
TEST_F(ShellExecTest, ParametersAreArgumentsNeverShellText)
{
    const QString Marker = Dir.filePath("marker");
    const QString Parameters = QString("x; touch %1 && touch %1 | $(touch %1) `touch %1` \"two words\"").arg(Marker);
    EXPECT_GT(ShellExec(0, "open", Recorder, Parameters, Dir.path(), 1), 32);
    EXPECT_EQ(recordedArguments(),
              QStringList({"x;", "touch", Marker, "&&", "touch", Marker, "|", "$(touch", Marker + ")",
                           "`touch", Marker + "`", "two words"}));
    EXPECT_FALSE(QFile::exists(Marker));
}

TEST_F(ShellExecTest, RelativeProgramInDirectoryAndBackslashes)
{
    // An empty verb still runs the program, and a bare name is found in the working directory even
    // when that directory is written with backslashes.
    EXPECT_GT(ShellExec(0, "", "recorder", "a", QString(Dir.path()).replace('/', '\\'), 1), 32);
    EXPECT_EQ(recordedArguments(), QStringList({"a"}));
}

// The test pins the codes: 2 for a missing or empty program and 31 for the print verb.
TEST_F(ShellExecTest, FailuresComeBackAsShellCodes)
{
    EXPECT_EQ(ShellExec(0, "open", Dir.filePath("no-such-program"), "", "", 1), 2);
    EXPECT_EQ(ShellExec(0, "open", "", "", "", 1), 2);
    EXPECT_EQ(ShellExec(0, "print", Recorder, "", "", 1), 31);
}

TEST_F(ShellExecTest, DocumentsFoldersAndUrlsOpenWithTheDesktop)
{
    const QString Document = writeFile(Dir.filePath("notes.txt"), "text");
    // The handlers send QDesktopServices::openUrl requests for file and https to the catcher's
    // open slot instead of the desktop; they are removed after the calls so later tests open
    // normally.
    TUrlCatcher Catcher;
    QDesktopServices::setUrlHandler("file", &Catcher, "open");
    QDesktopServices::setUrlHandler("https", &Catcher, "open");
    // A relative document name is resolved against the directory, explore opens the folder itself,
    // and the URL reaches the handler with its query and ampersands intact.
    const int ForDocument = ShellExec(0, "open", "notes.txt", "", Dir.path(), 1);
    const int ForFolder = ShellExec(0, "explore", Dir.path(), "", "", 1);
    const int ForUrl = ShellExec(0, "", "https://example.org/manual?a=1&b=2", "", "", 1);
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_GT(ForDocument, 32);
    EXPECT_GT(ForFolder, 32);
    EXPECT_GT(ForUrl, 32);
    EXPECT_EQ(Catcher.Urls, QList<QUrl>({QUrl::fromLocalFile(Document), QUrl::fromLocalFile(Dir.path()),
                                         QUrl("https://example.org/manual?a=1&b=2")}));
}

TEST(GetAssociatedProgram, ExtensionWithOrWithoutDot)
{
    QTemporaryDir Dir;
    // The XDG variables point into the temporary directory, so only the mimeapps.list and desktop
    // entry written here decide the answer.
    const QByteArray OldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray OldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", Dir.filePath("data").toUtf8());
    QDir().mkpath(Dir.filePath("config"));
    QDir().mkpath(Dir.filePath("data/applications"));
    const QString Editor = writeFile(Dir.filePath("morvo-editor"), "#!/bin/sh\n", true);
    // The default list names missing.desktop first, which has no entry file, so the lookup must
    // move on to morvo-editor.desktop; the added association is not the one chosen.
    writeFile(Dir.filePath("config/mimeapps.list"),
              "[Added Associations]\ntext/plain=other.desktop;\n"
              "[Default Applications]\ntext/plain=missing.desktop;morvo-editor.desktop;\n");
    // The expected answer is only the program path from Exec, without the %F field code.
    writeFile(Dir.filePath("data/applications/morvo-editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + Editor.toUtf8() + " %F\n");

    const QString ForTxt = GetAssociatedProgram("txt");
    const QString ForDotTxt = GetAssociatedProgram(".txt");
    const QString ForUnknown = GetAssociatedProgram("zzqqmorvo");
    qputenv("XDG_CONFIG_HOME", OldConfig);
    qputenv("XDG_DATA_HOME", OldData);

    EXPECT_EQ(ForTxt, Editor);
    EXPECT_EQ(ForDotTxt, Editor);
    EXPECT_EQ(ForUnknown, "");
}

// The test expects a short form of the host name: not empty, at most 15 characters, no domain
// part, upper case, and matching the start of the full host name regardless of case.
TEST(SystemNames, ComputerAndUserNameAreKnown)
{
    EXPECT_FALSE(GetComputerName().isEmpty());
    EXPECT_FALSE(GetComputerName().contains('.'));
    EXPECT_LE(GetComputerName().size(), 15);
    EXPECT_TRUE(QSysInfo::machineHostName().startsWith(GetComputerName(), Qt::CaseInsensitive));
    EXPECT_EQ(GetComputerName(), GetComputerName().toUpper());
    EXPECT_FALSE(GetWindowsUserName().isEmpty());
}

// Listening on port 0 lets the system choose a free port. Only the literal address is expected to
// answer: a host name and an empty host both give false.
TEST(PingTCPPort, ListeningClosedAndNamedPorts)
{
    QTcpServer Server;
    ASSERT_TRUE(Server.listen(QHostAddress::LocalHost, 0));
    const quint16 Open = Server.serverPort();
    EXPECT_TRUE(PingTCPPort("127.0.0.1", Open));
    EXPECT_FALSE(PingTCPPort("localhost", Open));
    EXPECT_FALSE(PingTCPPort("", Open));

    // Listening and then closing gives a local port with nothing behind it.
    QTcpServer Closed;
    ASSERT_TRUE(Closed.listen(QHostAddress::LocalHost, 0));
    const quint16 ClosedPort = Closed.serverPort();
    Closed.close();
    EXPECT_FALSE(PingTCPPort("127.0.0.1", ClosedPort));
}

// The bitmap covers only the drawing's bounds: a 30 by 40 rectangle drawn at (10, 20) gives a 30
// by 40 image in 32-bit depth whose first and last pixels are both red.
TEST(GraphicToBitmap, DrawsAVectorGraphicIntoABitmap)
{
    QPicture Drawing;
    {
        QPainter Painter(&Drawing);
        Painter.fillRect(QRect(10, 20, 30, 40), Qt::red);
    }
    TPicture Picture;
    Picture.SetGraphic(Drawing);
    GraphicToBitmap(Picture);
    ASSERT_TRUE(Picture.HasBitmap());
    const QImage Bitmap = Picture.Bitmap();
    EXPECT_EQ(Bitmap.size(), QSize(30, 40));
    EXPECT_EQ(Bitmap.depth(), 32);
    EXPECT_EQ(Bitmap.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(Bitmap.pixelColor(29, 39), QColor(Qt::red));

    // A graphic that is already a bitmap keeps its indexed format instead of being converted.
    QImage Indexed(4, 4, QImage::Format_Indexed8);
    Indexed.setColorCount(1);
    Indexed.fill(0);
    Picture.SetGraphic(Indexed);
    GraphicToBitmap(Picture);
    EXPECT_EQ(Picture.Bitmap().format(), QImage::Format_Indexed8);

    // An empty picture stays empty instead of gaining a bitmap.
    TPicture Empty;
    GraphicToBitmap(Empty);
    EXPECT_TRUE(Empty.IsEmpty());
}

} // namespace
