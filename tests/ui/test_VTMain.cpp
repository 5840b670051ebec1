/*
 * Drives the main window TVTMainForm inside a temporary program folder. Each test writes flow
 * configurations and an INI settings file, creates the form with command-line arguments, and
 * checks geometry, buttons, title, log, task grid and the settings written when the form is
 * destroyed. The fixture replaces the exception dialog with a recorder that fills Reported, and
 * for the whole suite registers TFailingSender as the socket-client task class. Modal dialogs are
 * answered by callbacks queued with onNextModal before the click that opens them.
 */
#include "VTTestFlows.h"
#include "gui/ModalDialogDriver.h"
#include "support/QtPrinters.h"
#include "support/StandInProgram.h"
#include "support/TestUtil.h"

#include "base/IniFile.h"
#include "engine/VTApp.h"
#include "engine/VTCustomInterface.h"
#include "engine/VTTaskFactory.h"
#include "gui/ApplicationTitle.h"
#include "ui/VTExceptHandler.h"
#include "ui/VTListBox.h"
#include "ui/VTLogView.h"
#include "ui/VTMain.h"
#include "ui/VTStartup.h"
#include "ui/VTTaskGrid.h"

#include "MorvoVersion.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace VTTestFlows;
using ModalDialogDriver::onNextModal;
using TestUtil::waitUntil;

namespace {

// Every expected title below is "MorvoVantrel " plus this text.
const QString Version = MORVO_VERSION_TEXT;

// An outbound task that stays connected while every send fails: it keeps a message error.
class TFailingSender : public TCustomInterface
{
public:
    bool Active() const override { return FRunning; }
    TVTInterfaceType TaskType() const override { return vitSocketClient; }
    // After the base Start, FRunning makes Active true until Stop clears it.
    void Start() override
    {
        TCustomInterface::Start();
        FRunning = true;
        DoStarted();
    }
    void Stop() override
    {
        TCustomInterface::Stop();
        FRunning = false;
    }

protected:
    // Each send only records ecSend as the last error; the task stays active.
    void DoSendMessage(TVTMessage) override { FLastError = ecSend; }

private:
    bool FRunning = false;
};

class MainForm : public ::testing::Test
{
protected:
    // Runs once for the suite, so the class registration holds for every test in it.
    static void SetUpTestSuite()
    {
        InitProgramModules();
        // No test here uses the TCP client itself.
        RegisterTaskClass(vitSocketClient, TaskClassOf<TFailingSender>());
    }

    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        VTExceptHandler::SetShowDialog(
            [this](std::shared_ptr<IOrvException> E, const QString &) { Reported << E->ExceptMessage(); });
        // Plant A has one task and Plant B two; with the flow's own row, Plant B's grid has 3
        // rows.
        Folder.writeFlow("Plant A", {parser("A1")});
        Folder.writeFlow("Plant B", {parser("B1"), parser("B2")});
    }
    void TearDown() override
    {
        // The form goes before the hook is cleared, so errors raised while it is destroyed still
        // reach Reported.
        Form.reset();
        VTExceptHandler::SetShowDialog({});
    }

    TVTMainForm &create(const QStringList &Arguments = {})
    {
        // create does not show the form. CommandLine relies on this: the arguments take effect
        // only at show.
        Form = std::make_unique<TVTMainForm>(Folder.exeName(), Arguments);
        return *Form;
    }
    TVTMainForm &createShown(const QStringList &Arguments = {})
    {
        create(Arguments).show();
        return *Form;
    }
    // Destroys the window as the program's end does; the settings file is then written.
    void destroy() { Form.reset(); }

    // Counts the lines in the in-memory log that contain Text, not the number of occurrences.
    int logCount(const QString &Text) const
    {
        int Count = 0;
        for (const QString &Line : Form->App()->Log())
            Count += Line.contains(Text) ? 1 : 0;
        return Count;
    }

    TProgramFolder Folder;
    std::unique_ptr<TVTMainForm> Form;
    QStringList Reported;
};

QRect bounds(const QWidget &W)
{
    // Position from pos() and size from size(), compared against the stored Left/Top and
    // Width/Height values.
    return QRect(W.pos(), W.size());
}

// Settings ------------------------------------------------------------------------------------

TEST_F(MainForm, FirstStartWithoutSettingsFile)
{
    TVTMainForm &F = createShown();
    const QPoint Place = F.pos();
    // Defaults without settings: collapsed at 300×20; expanding keeps the place and grows to
    // 500×400.
    EXPECT_EQ(F.DisplayState(), dsCollapsed);
    EXPECT_EQ(F.width(), 300);
    EXPECT_EQ(F.height(), 20);
    EXPECT_FALSE(F.PnlToolbar()->isVisible());
    EXPECT_FALSE(F.MemoLog()->isVisible());
    EXPECT_TRUE(F.ExpandBtn()->isVisible());
    EXPECT_EQ(Form->App()->DataFlow()->Name(), "");

    F.ExpandBtn()->click();
    EXPECT_EQ(bounds(F), QRect(Place, QSize(500, 400)));
    EXPECT_TRUE(F.PnlToolbar()->isVisible());
    EXPECT_TRUE(F.MemoLog()->isVisible());
    EXPECT_FALSE(F.ExpandBtn()->isVisible());
    destroy();

    TMemIniFile Ini(Folder.iniFile());
    // Expanded at close is stored as DisplayState 1, the same value that reads back as dsExpanded
    // below.
    EXPECT_EQ(Ini.ReadInteger("Recent", "DisplayState", -1), 1);
    EXPECT_EQ(Ini.ReadInteger("Recent", "CollapsedWidth", -1), 300);
    EXPECT_EQ(Ini.ReadInteger("Recent", "ExpandedWidth", -1), 500);
    EXPECT_EQ(Ini.ReadInteger("Recent", "ExpandedHeight", -1), 400);
    EXPECT_EQ(Ini.ReadInteger("Recent", "ExpandedLeft", -1), Place.x());
    EXPECT_EQ(Ini.ReadString("Log", "LineCount", ""), "10000");
    EXPECT_EQ(Ini.ReadString("Log", "LogToFile", ""), "1");
    EXPECT_EQ(Ini.ReadString("Log", "DeleteOlderThanDays", ""), "7");
    EXPECT_EQ(Ini.ReadString("Log", "SaveMemoryLogOnClose", ""), "0");
    // The key is written even though no flow was loaded.
    EXPECT_TRUE(Ini.ValueExists("Recent", "FlowConfiguration"));
}

TEST_F(MainForm, SettingsRoundTripKeepsEachDisplayStatesBounds)
{
    Folder.writeIni("[Recent]\r\nCollapsedLeft=10\r\nCollapsedTop=20\r\nCollapsedWidth=320\r\n"
                    "ExpandedLeft=30\r\nExpandedTop=40\r\nExpandedWidth=600\r\nExpandedHeight=350\r\n"
                    "DisplayState=1\r\nFlowConfiguration=Plant B\r\n"
                    "[Log]\r\nLineCount=50\r\nLogToFile=0\r\nSaveMemoryLogOnClose=1\r\nDeleteOlderThanDays=3\r\n");
    TVTMainForm &F = createShown();
    EXPECT_EQ(F.DisplayState(), dsExpanded);
    EXPECT_EQ(bounds(F), QRect(30, 40, 600, 350));
    EXPECT_EQ(Form->App()->DataFlow()->Name(), "Plant B");
    EXPECT_EQ(Form->App()->MaxLogLineCount(), 50);
    EXPECT_FALSE(Form->App()->LogToFile());
    EXPECT_EQ(Form->App()->SaveMemLogOnClose(), 1);
    EXPECT_EQ(Form->App()->MaxLogFileAge(), 3);

    F.CollapseBtn()->click();
    // The height is zeroed on both sides so that only the place and width of the collapsed window
    // are compared.
    EXPECT_EQ(QRect(F.pos(), QSize(F.width(), 0)), QRect(10, 20, 320, 0));
    F.move(15, 25);
    F.ExpandBtn()->click();
    // Moving the collapsed window to 15,25 did not move the expanded one: each state keeps its own
    // bounds.
    EXPECT_EQ(bounds(F), QRect(30, 40, 600, 350));
    F.resize(640, 360);
    destroy();

    TMemIniFile Ini(Folder.iniFile());
    EXPECT_EQ(Ini.ReadInteger("Recent", "CollapsedLeft", -1), 15);
    EXPECT_EQ(Ini.ReadInteger("Recent", "CollapsedTop", -1), 25);
    EXPECT_EQ(Ini.ReadInteger("Recent", "ExpandedWidth", -1), 640);
    EXPECT_EQ(Ini.ReadInteger("Recent", "ExpandedHeight", -1), 360);
    EXPECT_EQ(Ini.ReadString("Recent", "FlowConfiguration", ""), "Plant B");
    EXPECT_EQ(Ini.ReadString("Log", "LineCount", ""), "50");
    EXPECT_EQ(Ini.ReadString("Log", "LogToFile", ""), "0");
    // With LogToFile=0 but SaveMemoryLogOnClose=1, Recent.log is still written at close.
    EXPECT_TRUE(QFile::exists(Folder.logDir() + "/Recent.log"));
}

TEST_F(MainForm, OldKeysServeAsDefaultsAndStayAsTheyWere)
{
    // Only the old keys are present: they act as defaults. The width falls back to 300, and
    // expanding uses the default width 500 with the old height 350.
    Folder.writeIni("[Recent]\r\nWindowLeft=40\r\nWindowTop=30\r\nWindowHeight=350\r\nDataLink=Plant A\r\n");
    TVTMainForm &F = createShown();
    EXPECT_EQ(F.pos(), QPoint(40, 30));
    EXPECT_EQ(F.width(), 300);
    EXPECT_EQ(Form->App()->DataFlow()->Name(), "Plant A");
    F.ExpandBtn()->click();
    EXPECT_EQ(bounds(F), QRect(40, 30, 500, 350));
    destroy();

    TMemIniFile Ini(Folder.iniFile());
    EXPECT_EQ(Ini.ReadString("Recent", "FlowConfiguration", ""), "Plant A");
    // The old keys stay in the file beside the new FlowConfiguration.
    EXPECT_EQ(Ini.ReadString("Recent", "DataLink", ""), "Plant A");
    EXPECT_EQ(Ini.ReadString("Recent", "WindowHeight", ""), "350");
}

TEST_F(MainForm, APlaceOffEveryScreenOpensAtTheOrigin)
{
    Folder.writeIni("[Recent]\r\nCollapsedLeft=50000\r\nCollapsedTop=20\r\nCollapsedWidth=333\r\n");
    TVTMainForm &F = createShown();
    // CollapsedLeft=50000 lies off every screen, so the window opens at 0,0 but keeps its stored
    // width.
    EXPECT_EQ(F.pos(), QPoint(0, 0));
    EXPECT_EQ(F.width(), 333);
}

TEST_F(MainForm, AnUnknownDisplayStateShowsTheCollapsedWindow)
{
    Folder.writeIni("[Recent]\r\nDisplayState=7\r\n");
    TVTMainForm &F = createShown();
    EXPECT_EQ(F.DisplayState(), dsCollapsed);
    EXPECT_TRUE(F.ExpandBtn()->isVisible());
}

// The write failure is reported once through the show hook, logged, and the close still writes
// Recent.log.
TEST_F(MainForm, ASettingsFileThatCannotBeWrittenIsReportedAndTheShutDownCompletes)
{
    // A folder in the settings file's place: it reads as empty and cannot be written.
    QDir().mkpath(Folder.iniFile());
    createShown();
    Form->App()->SetSaveMemLogOnClose(1);
    destroy();
    ASSERT_TRUE(waitUntil([&] { return !Reported.isEmpty(); }));
    ASSERT_EQ(Reported.size(), 1);
    EXPECT_TRUE(Reported[0].startsWith("Unable to write to ")) << Reported[0].toStdString();
    const QString Recent = Folder.readFile(Folder.logDir() + "/Recent.log");
    EXPECT_TRUE(Recent.contains("settings not saved: Unable to write to "));
    EXPECT_TRUE(Recent.contains("application closed (version "));
}

// Command line --------------------------------------------------------------------------------

TEST_F(MainForm, CommandLine)
{
    // Rules seen in the cases: keys ignore case, quotes are stripped, the first CONFIG and the
    // first AUTOSTART win, bare words are ignored, and an empty or unknown CONFIG keeps Plant A.
    // AUTOSTART=2 counts as on, as yes and 1 do; 0 and no do not.
    struct TCase
    {
        QStringList Arguments;
        QString Flow;
        bool Active;
        QString Title;
    };
    const QString TitleA = "MorvoVantrel " + Version + ": Plant A";
    const QString TitleB = "MorvoVantrel " + Version + ": Plant B";
    const QList<TCase> Cases = {
        {{}, "Plant A", false, TitleA},
        {{"CONFIG=Plant B", "AUTOSTART=yes"}, "Plant B", true, TitleB},
        {{"config=Plant B"}, "Plant B", false, TitleB},
        {{"CONFIG=\"Plant B\"", "autostart=\"1\""}, "Plant B", true, TitleB},
        {{"CONFIG=Plant B", "AUTOSTART=0"}, "Plant B", false, TitleB},
        {{"AUTOSTART=no"}, "Plant A", false, TitleA},
        {{"CONFIG=Plant B", "CONFIG=Plant A", "AUTOSTART=YES", "AUTOSTART=no"}, "Plant B", true, TitleB},
        {{"Plant B", "AUTOSTART", "-CONFIG"}, "Plant A", false, TitleA},
        {{"CONFIG=", "AUTOSTART=2"}, "Plant A", true, TitleA},
        // The flow loaded from the settings file stays, is started and keeps its title.
        {{"CONFIG=Missing", "AUTOSTART=1"}, "Plant A", true, TitleA},
    };
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Plant A\r\n");
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Arguments.join(' ').toStdString());
        TVTMainForm &F = create(Case.Arguments);
        // Before show the flow from the settings file is loaded; the arguments act only at show.
        EXPECT_EQ(Form->App()->DataFlow()->Name(), "Plant A");
        F.show();
        EXPECT_EQ(Form->App()->DataFlow()->Name(), Case.Flow);
        EXPECT_EQ(Form->App()->DataFlow()->Active(), Case.Active);
        EXPECT_EQ(F.BtnStop()->isEnabled(), Case.Active);
        EXPECT_EQ(ApplicationTitle(), Case.Title);
        EXPECT_EQ(F.windowTitle(), Case.Title);
        Form.reset();
        // Keep the settings file of the case before.
        Folder.writeIni("[Recent]\r\nFlowConfiguration=Plant A\r\n");
    }
    // No case reports an error, not even CONFIG=Missing.
    EXPECT_TRUE(Reported.isEmpty());
}

TEST_F(MainForm, TheTitleNamesTheFlowHeldNow)
{
    const QString Program = "MorvoVantrel " + Version;
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Missing\r\n");
    TVTMainForm &F = createShown();
    // With no flow loaded, the title ends in " (Inactive)".
    EXPECT_EQ(F.windowTitle(), Program + " (Inactive)");
    // Queues the answer for the list dialog, then clicks the button that opens it.
    const auto Select = [&F](const QString &Name) {
        onNextModal([Name](QWidget *Modal) {
            auto *List = qobject_cast<TVTListBoxForm *>(Modal);
            ASSERT_NE(List, nullptr);
            List->SelectName(Name);
            List->OKBtn()->click();
        });
        F.BtnConfig()->click();
    };
    struct TStep
    {
        const char *Action;
        std::function<void()> Run;
        QString Title;
    };
    const QList<TStep> Steps = {
        {"load", [&] { Select("Plant A"); }, Program + ": Plant A"},
        {"start", [&] { F.BtnStart()->click(); }, Program + ": Plant A"},
        {"stop", [&] { F.BtnStop()->click(); }, Program + ": Plant A"},
        {"second load", [&] { Select("Plant B"); }, Program + ": Plant B"},
    };
    for (const TStep &Step : Steps) {
        SCOPED_TRACE(Step.Action);
        Step.Run();
        EXPECT_EQ(F.windowTitle(), Step.Title);
        EXPECT_EQ(ApplicationTitle(), Step.Title);
        // The window system appends the display name to the title of every window: the
        // configuration editor and the small dialogs must not name the flow.
        EXPECT_FALSE(QGuiApplication::applicationDisplayName().contains("Plant"));
    }
}

TEST_F(MainForm, AFlowThatFailsToLoadIsLoggedAndTheSetUpCompletes)
{
    Folder.writeFile(Folder.configDir() + "/Broken.xml", "<?xml version=\"1.0\"?><DATAPACKET");
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Broken\r\nDisplayState=1\r\n[Log]\r\nLineCount=77\r\n");
    // A broken flow is reported and logged once. The rest of the INI (DisplayState, LineCount)
    // still applies, and CONFIG then loads Plant B.
    TVTMainForm &F = createShown({"CONFIG=Plant B"});
    ASSERT_TRUE(waitUntil([&] { return !Reported.isEmpty(); }));
    ASSERT_EQ(Reported.size(), 1);
    EXPECT_EQ(logCount("configuration 'Broken' not loaded: "), 1);
    EXPECT_EQ(F.DisplayState(), dsExpanded);
    EXPECT_EQ(Form->App()->MaxLogLineCount(), 77);
    EXPECT_EQ(Form->App()->DataFlow()->Name(), "Plant B");
}

TEST_F(MainForm, AFlowThatFailedToLoadIsNotNamedAgainAtExit)
{
    Folder.writeFile(Folder.configDir() + "/Broken.xml", "<?xml version=\"1.0\"?><DATAPACKET");
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Broken\r\n");
    createShown();
    ASSERT_TRUE(waitUntil([&] { return !Reported.isEmpty(); }));
    destroy();
    // The default "unset" tells a missing key from an empty value: the key must be written, and
    // written empty.
    EXPECT_EQ(TMemIniFile(Folder.iniFile()).ReadString("Recent", "FlowConfiguration", "unset"), "");
}

// Buttons, close, test message ---------------------------------------------------------------

TEST_F(MainForm, TheExceptionButtonReachesTheCrashHandler)
{
    TVTMainForm &F = createShown();
    // The button is hidden, but click() still runs its handler.
    EXPECT_TRUE(F.ExceptionBtn()->isHidden());
    F.ExceptionBtn()->click();
    ASSERT_TRUE(waitUntil([&] { return !Reported.isEmpty(); }));
    EXPECT_EQ(Reported, QStringList({"Test exception of the main window"}));
    EXPECT_TRUE(F.isVisible());
}

TEST_F(MainForm, StartAndStopSwitchTheButtons)
{
    // Without a loaded flow, Start still switches the buttons, even though the flow does not
    // become active.
    for (const bool Loaded : {true, false}) {
        SCOPED_TRACE(Loaded ? "loaded" : "nothing loaded");
        Folder.writeIni(Loaded ? "[Recent]\r\nFlowConfiguration=Plant A\r\n" : "");
        TVTMainForm &F = createShown();
        EXPECT_TRUE(F.BtnStart()->isEnabled());
        EXPECT_FALSE(F.BtnStop()->isEnabled());
        EXPECT_TRUE(F.BtnConfig()->isEnabled());
        F.BtnStartClick();
        EXPECT_EQ(Form->App()->DataFlow()->Active(), Loaded);
        EXPECT_FALSE(F.BtnStart()->isEnabled());
        EXPECT_TRUE(F.BtnStop()->isEnabled());
        EXPECT_FALSE(F.BtnConfig()->isEnabled());
        F.BtnStopClick();
        EXPECT_FALSE(Form->App()->DataFlow()->Active());
        EXPECT_TRUE(F.BtnStart()->isEnabled());
        EXPECT_FALSE(F.BtnStop()->isEnabled());
        EXPECT_TRUE(F.BtnConfig()->isEnabled());
        Form.reset();
    }
}

TEST_F(MainForm, TheConfigurationButtonLoadsTheChosenFlow)
{
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Plant A\r\nDisplayState=1\r\n");
    TVTMainForm &F = createShown();
    for (const bool Ok : {false, true}) {
        onNextModal([Ok](QWidget *Modal) {
            auto *List = qobject_cast<TVTListBoxForm *>(Modal);
            ASSERT_NE(List, nullptr);
            // Both times the list preselects the current flow: Cancel on the first run kept Plant
            // A.
            EXPECT_EQ(List->SelectedName(), "Plant A");
            List->SelectName("Plant B");
            (Ok ? List->OKBtn() : List->CancelBtn())->click();
        });
        F.BtnConfig()->click();
        EXPECT_EQ(Form->App()->DataFlow()->Name(), Ok ? "Plant B" : "Plant A");
    }
    // The flow's row plus Plant B's two tasks.
    EXPECT_EQ(F.TaskGrid()->RowCount(), 3);
    EXPECT_EQ(ApplicationTitle(), "MorvoVantrel " + Version + ": Plant B");
}

TEST_F(MainForm, ResetTaskRestartsTheTaskOfTheCurrentRow)
{
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Plant B\r\nDisplayState=1\r\n");
    TVTMainForm &F = createShown({"AUTOSTART=1"});
    QAction *ResetTask = F.PopupTasks()->actions().value(0);
    ASSERT_NE(ResetTask, nullptr);
    EXPECT_EQ(ResetTask->text(), "Reset Task");
    const int Started = logCount("B2                       task started");
    // Plant B has rows 0 to 2. Row 0 is the flow and row 3 does not exist, so only row 2 restarts
    // a task, and the count grows by exactly one.
    for (const int Row : {0, 3, 2}) {
        F.TaskGrid()->SetRow(Row);
        ResetTask->trigger();
    }
    EXPECT_EQ(logCount("B2                       task started"), Started + 1);
}

TEST_F(MainForm, AStartThatFailsIsReportedAndTheStartedTasksCanBeStopped)
{
    // Blocker holds the port, so the server task cannot listen when the flow starts.
    QTcpServer Blocker;
    ASSERT_TRUE(Blocker.listen(QHostAddress::LocalHost, 0));
    TFlowTask Server{vtcInboundInterface, vitSocketServer,
                     QString("Port=%1\r\nMessageEnd=#10\r\nAutoRestart=No\r\n").arg(Blocker.serverPort()), QString(),
                     "In"};
    Folder.writeFlow("Busy", {Server, parser("P")});
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Busy\r\n");
    TVTMainForm &F = createShown();
    F.BtnStart()->click();
    ASSERT_TRUE(waitUntil([&] { return !Reported.isEmpty(); }));
    ASSERT_EQ(Reported.size(), 1);
    // Despite the reported failure the flow counts as active, task state 1 is active, and Stop
    // works.
    EXPECT_TRUE(Form->App()->DataFlow()->Active());
    EXPECT_EQ(Form->App()->DataFlow()->GetTaskState(1), tsActive);
    EXPECT_TRUE(F.BtnStop()->isEnabled());
    F.BtnStop()->click();
    EXPECT_FALSE(Form->App()->DataFlow()->Active());
    EXPECT_TRUE(F.BtnStart()->isEnabled());
}

TEST_F(MainForm, ClosingWhileRunningAsksFirst)
{
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Plant A\r\n");
    TVTMainForm &F = createShown({"AUTOSTART=1"});
    ASSERT_TRUE(Form->App()->DataFlow()->Active());
    QString Question, BoxTitle;
    // Queues a callback that records the box's title and text and clicks the button whose caption
    // matches.
    auto answer = [&](const QString &Caption) {
        onNextModal([&, Caption](QWidget *Modal) {
            BoxTitle = Modal->windowTitle();
            Question = Modal->findChild<QLabel *>() ? Modal->findChild<QLabel *>()->text() : QString();
            for (QPushButton *Button : Modal->findChildren<QPushButton *>())
                if (Button->text() == Caption)
                    Button->click();
        });
    };
    answer("Cancel");
    // Cancel refuses the close; each attempt while running is logged.
    EXPECT_FALSE(F.close());
    EXPECT_TRUE(F.isVisible());
    EXPECT_TRUE(Form->App()->DataFlow()->Active());
    EXPECT_EQ(Question, "Vantrel is up and running. Stop and close application anyway?");
    EXPECT_EQ(BoxTitle, "MorvoVantrel " + Version + ": Plant A");
    EXPECT_EQ(logCount("attempt to close application while running"), 1);

    answer("OK");
    EXPECT_TRUE(F.close());
    EXPECT_FALSE(F.isVisible());
    EXPECT_EQ(logCount("attempt to close application while running"), 2);
    // The flow is stopped when the application object goes.
    EXPECT_TRUE(Form->App()->DataFlow()->Active());
}

// The Log button has the desktop show the log folder. Without a file manager the opener fails:
// the user is told so, with the folder, and the log keeps why in one line, the opener's last,
// not the list of every helper it tried. An opener that fails only after its verdict was
// awaited (a loaded machine) is told and logged alike.
TEST_F(MainForm, TheLogButtonShowsTheFolderOrSaysWhereItIs)
{
    TVTMainForm &F = createShown();
    const QString LogFolder = F.App()->LogDirectory();
    {
        const TStandInProgram Opener("xdg-open", 0);
        F.LogBtn()->click();
        // An opener ending with code 0 gets the log folder as its only argument, and nothing about
        // it is logged.
        EXPECT_EQ(Opener.Arguments(), QStringList{LogFolder});
        EXPECT_EQ(logCount("xdg-open"), 0);
    }
    // Three lines of output; only the last one belongs in the logged reason.
    const QString Said = "/usr/bin/xdg-open: 882: w3m: not found\n/usr/bin/xdg-open: 882: links: not found\n"
                         "xdg-open: no method available for opening the folder\n";
    const QString Reason = "xdg-open ended with exit code 3: xdg-open: no method available for opening the folder";
    for (const bool Late : {false, true}) {
        SCOPED_TRACE(Late ? "failing late" : "failing at once");
        TStandInProgram Opener("xdg-open", 3, Said, Late);
        QString Told;
        onNextModal([&](QWidget *Modal) {
            Told = Modal->findChild<QLabel *>() ? Modal->findChild<QLabel *>()->text() : QString();
            Modal->findChild<QPushButton *>()->click();
        });
        const int Before = logCount(Reason);
        F.LogBtn()->click();
        // Told stays empty until the late opener is released and finishes after the click has
        // returned.
        if (Late) {
            EXPECT_TRUE(Told.isEmpty());
            Opener.Release();
            ASSERT_TRUE(waitUntil([&] { return !Told.isEmpty(); }));
        }
        EXPECT_EQ(Told, "No file manager could show the log folder:\n" + LogFolder);
        EXPECT_EQ(logCount(Reason), Before + 1);
        // None of the helper's "not found" lines are logged.
        EXPECT_EQ(logCount("not found"), 0);
    }
}

TEST_F(MainForm, ClosingAStoppedFlowAsksNothing)
{
    TVTMainForm &F = createShown();
    EXPECT_TRUE(F.close());
    EXPECT_EQ(logCount("attempt to close application while running"), 0);
}

TEST_F(MainForm, TestMessagesAreNumberedAndCancelSendsNothing)
{
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Plant A\r\nDisplayState=1\r\n");
    TVTMainForm &F = createShown();
    EXPECT_TRUE(F.TestBtn()->isHidden());
    auto gapAfterStop = [&](QWidget *Next) {
        F.PnlToolbar()->layout()->activate();
        return Next->x() - (F.BtnStop()->x() + F.BtnStop()->width());
    };
    // The next visible button sits 10 px after Stop, whether it is the Log or the Test button.
    EXPECT_EQ(gapAfterStop(F.LogBtn()), 10);
    auto press = [&](Qt::KeyboardModifiers Modifiers) {
        QKeyEvent Key(QEvent::KeyPress, Qt::Key_F12, Modifiers);
        QApplication::sendEvent(F.BtnStart(), &Key);
    };
    // Ctrl+Shift+F12 toggles the test button; with Alt added the key is ignored. Four presses
    // leave it visible.
    press(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(F.TestBtn()->isHidden());
    press(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(F.TestBtn()->isHidden());
    EXPECT_EQ(gapAfterStop(F.TestBtn()), 10);
    press(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(F.TestBtn()->isHidden());
    press(Qt::ControlModifier | Qt::ShiftModifier);

    // Flow stopped: no question, no number.
    F.TestBtn()->click();
    // While stopped, the click asks nothing and assigns no number.
    EXPECT_EQ(F.TestMsgID(), 0);

    F.BtnStart()->click();
    auto send = [&](const QString &Text, bool Accept) {
        onNextModal([=](QWidget *Modal) {
            auto *Input = qobject_cast<QInputDialog *>(Modal);
            ASSERT_NE(Input, nullptr);
            EXPECT_EQ(Input->windowTitle(), "Start new message");
            EXPECT_EQ(Input->labelText(), "Message");
            EXPECT_EQ(Input->textValue(), "Test");
            Input->setTextValue(Text);
            Accept ? Input->accept() : Input->reject();
        });
        F.TestBtn()->click();
    };
    send("hello", true);
    // Only accepted inputs increment the ID; a rejected one leaves it at 1.
    EXPECT_EQ(F.TestMsgID(), 1);
    send("not sent", false);
    EXPECT_EQ(F.TestMsgID(), 1);
    send("again", true);
    EXPECT_EQ(F.TestMsgID(), 2);
    EXPECT_EQ(logCount("message completed , id: 1"), 1);
    EXPECT_EQ(logCount("message completed , id: 2"), 1);
    // Exactly two completions in total: the rejected message was never sent.
    EXPECT_EQ(logCount("message completed"), 2);
}

// Task grid, countdown, log display -----------------------------------------------------------

TEST_F(MainForm, GridLayoutFollowsDisplayStateAndWidth)
{
    Folder.writeFlow("Three", {parser("T1"), parser("T2"), parser("T3")});
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Three\r\nExpandedWidth=500\r\nCollapsedWidth=300\r\n");
    TVTMainForm &F = createShown();
    TVTTaskGrid *Grid = F.TaskGrid();
    // Collapsed at width 300: one row, 20 px high, and two columns of 20 and 140.
    EXPECT_EQ(Grid->RowCount(), 1);
    EXPECT_EQ(F.PnlTasks()->height(), 20);
    EXPECT_EQ(F.height(), 20);
    EXPECT_EQ(QList<int>({Grid->ColWidth(0), Grid->ColWidth(1)}), QList<int>({20, 140}));

    F.ExpandBtn()->click();
    // Expanded at width 500: the flow's row plus three tasks, 62 px high, and three columns of 20,
    // 200 and 260.
    EXPECT_EQ(Grid->RowCount(), 4);
    EXPECT_EQ(F.PnlTasks()->height(), 62);
    EXPECT_EQ(QList<int>({Grid->ColWidth(0), Grid->ColWidth(1), Grid->ColWidth(2)}), QList<int>({20, 200, 260}));

    // Resizing alone lays nothing out anew.
    F.resize(700, 400);
    EXPECT_EQ(Grid->ColWidth(1), 200);
}

TEST_F(MainForm, LampsShowTheStatesOfFlowAndTasks)
{
    TFlowTask Sender{vtcOutboundInterface, vitSocketClient, QString(), QString(), "Out"};
    Folder.writeFlow("Lamps", {idleParser(), parser(), Sender});
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Lamps\r\nDisplayState=1\r\n");
    TVTMainForm &F = createShown();
    auto lamp = [&](int Row) {
        const QRect Cell = F.TaskGrid()->CellRect(0, Row);
        // Row 0's lamp is sampled 6 px in and the task rows' lamps 12 px in, at the vertical
        // centre of the cell.
        const QPoint Centre = Row == 0 ? QPoint(Cell.left() + 6, Cell.center().y()) : QPoint(Cell.left() + 12, Cell.center().y());
        return F.TaskGrid()->grab().toImage().pixelColor(Centre);
    };
    const QColor Grey(0x80, 0x80, 0x80), Green(0x70, 0xAD, 0x47), Yellow(0xFF, 0xFF, 0x00), Red(0xFF, 0x00, 0x00);
    // Before start, every lamp is grey.
    for (int Row = 0; Row < 4; ++Row)
        EXPECT_EQ(lamp(Row), Grey) << Row;

    F.BtnStart()->click();
    Form->App()->DataFlow()->Tasks().at(1)->ProcessMessage(TVTMessage::Create(5, "x"));
    EXPECT_EQ(lamp(1), Red);
    EXPECT_EQ(lamp(2), Green);
    EXPECT_EQ(lamp(3), Yellow);
    EXPECT_EQ(lamp(0), Red);
}

TEST_F(MainForm, CountDownBarWithAnInjectedClock)
{
    const QString Options = "ActiveProgressStyle=2\r\nCycleTime=120\r\nDefaultColor=$0047AD70\r\n"
                            "WarningColor=$0000FFFF\r\nWarningTime=100";
    Folder.writeFlow("Count", {parser()}, Options);
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Count\r\nCollapsedWidth=300\r\n");
    TVTMainForm &F = createShown();
    QDateTime Now = QDateTime::currentDateTime();
    // The lambda captures Now by reference, so each change to Now moves the form's clock.
    F.SetClock([&] { return Now; });
    const QRect Cell = F.TaskGrid()->CellRect(2, 0);
    // The bar is the cell inset by 2 px on each side, 6 px narrower in total.
    const QRect Bar(Cell.left() + 2, Cell.top() + 2, Cell.width() - 6, Cell.height() - 4);
    auto pixel = [&](int X) { return F.TaskGrid()->grab().toImage().pixelColor(X, Bar.center().y()); };
    const QColor Silver(0xC0, 0xC0, 0xC0), Green(0x70, 0xAD, 0x47), Yellow(0xFF, 0xFF, 0x00);

    // Not started: nothing drawn.
    EXPECT_NE(pixel(Bar.left() + 5), Silver);
    F.BtnStart()->click();
    EXPECT_TRUE(F.CountDownTimer()->isActive());
    EXPECT_EQ(pixel(Bar.left() + 5), Silver);

    // The count runs from this message; without one the started bar shows only silver.
    Form->App()->DataFlow()->Tasks().first()->ProcessMessage(TVTMessage::Create(1, "go"));
    // A quarter of the bar after 30 of 120 s: the pixels 3 px before that point must be green and
    // the ones 3 px after it silver.
    const int Quarter = (Bar.width() + 2) / 4;
    Now = Now.addSecs(30);
    EXPECT_EQ(pixel(Bar.left() + Quarter - 3), Green);
    EXPECT_EQ(pixel(Bar.left() + Quarter + 3), Silver);
    // 30 + 71 = 101 s passes the 100 s WarningTime, so the bar turns yellow.
    Now = Now.addSecs(71);
    EXPECT_EQ(pixel(Bar.left() + 5), Yellow);
    // A clock set back an hour gives negative elapsed time, which counts as 0: an empty bar.
    Now = Now.addSecs(-3600);
    EXPECT_EQ(pixel(Bar.left() + 5), Silver);

    F.BtnStopClick();
    EXPECT_FALSE(F.CountDownTimer()->isActive());
}

TEST_F(MainForm, LogDisplayAndLastEntry)
{
    Folder.writeIni("[Recent]\r\nFlowConfiguration=Plant A\r\n");
    TVTMainForm &F = createShown();
    F.BtnStartClick();
    F.BtnStopClick();
    // The view follows the log asynchronously, so the test waits for the two to match.
    EXPECT_TRUE(TestUtil::waitUntil([&] { return F.MemoLog()->Lines() == Form->App()->Log(); }));
    // The last message carries a leading space before the flow name.
    EXPECT_EQ(F.LastLogMsg(), " Plant A: Vantrel stopped");
    // Newest first, so the view's last line is the oldest one, the start entry.
    EXPECT_TRUE(F.MemoLog()->Lines().last().contains("application started"));
}

TEST_F(MainForm, LogViewShowsTheNewestLinesAfterABurst)
{
    TVTMainForm &F = createShown();
    for (int I = 0; I < 2000; ++I)
        Form->App()->NewLogEntry(nullptr, QDateTime::currentDateTime(), "Burst", QString("entry %1").arg(I));
    // LastLogMsg is current at once, while the view catches up later.
    EXPECT_EQ(F.LastLogMsg(), "Burst: entry 1999");
    ASSERT_TRUE(TestUtil::waitUntil([&] { return F.MemoLog()->Lines() == Form->App()->Log(); }));
    EXPECT_TRUE(F.MemoLog()->Lines().first().endsWith("entry 1999"));
}

TEST_F(MainForm, BufferedLogLinesAreInTheDailyFileWhenTheCrashDialogShowsAndAtTheEnd)
{
    TVTMainForm &F = createShown();
    // One time stamp for the entries, so that they share a daily file also around midnight.
    const QDateTime Stamp = QDateTime::currentDateTime();
    const QString Daily = Folder.logDir() + "/" + Stamp.date().toString("yyMMdd") + ".log";
    QString SeenByTheDialog;
    bool Shown = false;
    VTExceptHandler::SetShowDialog([&](std::shared_ptr<IOrvException>, const QString &) {
        SeenByTheDialog = Folder.readFile(Daily);
        Shown = true;
    });
    Form->App()->NewLogEntry(&F, Stamp, "Test", "before the crash");
    VTExceptHandler::MainExceptHandler(std::make_exception_ptr(std::runtime_error("crash")));
    // Written by the handler itself, before the event loop (and the dialog) runs again.
    EXPECT_TRUE(Folder.readFile(Daily).contains("before the crash"));
    ASSERT_TRUE(waitUntil([&] { return Shown; }));
    EXPECT_TRUE(SeenByTheDialog.contains("before the crash")) << SeenByTheDialog.toStdString();

    Form->App()->NewLogEntry(&F, Stamp, "Test", "just before the end");
    destroy();
    EXPECT_TRUE(Folder.readFile(Daily).contains("just before the end"));
}

TEST_F(MainForm, LogLineLimitAndSaveAs)
{
    TVTMainForm &F = createShown();
    // "many" cannot be read, so the limit stays 25; "$10" is read as hexadecimal, 16.
    for (const auto &[Answer, Expected] : {std::pair{"25", 25}, {"many", 25}, {"$10", 16}}) {
        onNextModal([Answer](QWidget *Modal) {
            auto *Input = qobject_cast<QInputDialog *>(Modal);
            ASSERT_NE(Input, nullptr);
            EXPECT_EQ(Input->windowTitle(), "Log File");
            EXPECT_EQ(Input->labelText(), "Max. number of lines...");
            Input->setTextValue(Answer);
            Input->accept();
        });
        F.MILogLineCountClick();
        EXPECT_EQ(Form->App()->MaxLogLineCount(), Expected) << Answer;
    }

    const QString Target = Folder.configDir() + "/saved";
    onNextModal([&](QWidget *Modal) {
        auto *Dlg = qobject_cast<QFileDialog *>(Modal);
        ASSERT_NE(Dlg, nullptr);
        EXPECT_EQ(Dlg->windowTitle(), "Save log file");
        Dlg->selectFile(Target);
        static_cast<QDialog *>(Dlg)->accept();
    });
    F.MISaveLogAsClick();
    // Save As appends ".txt" and writes every log line followed by CRLF.
    const QString Saved = Folder.readFile(Target + ".txt");
    EXPECT_EQ(Saved, Form->App()->Log().join("\r\n") + "\r\n");
}

} // namespace
