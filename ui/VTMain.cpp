/*
 * Runs the main window: a toolbar, a task grid with one row for the flow and one per task, and a
 * log view that reads its lines from the application object. The constructor builds the widgets,
 * creates the TVTApp and connects its log, message and interrupt callbacks to the window, then
 * loads the ini settings and stores the start arguments; a show the program itself triggers
 * applies CONFIG and AUTOSTART. A collapsed state (a single grid row) and an expanded state each
 * keep their own stored bounds. Log entries are batched by a 50 ms single-shot timer, and a
 * one-second timer repaints the countdown bar.
 */
#include "ui/VTMain.h"

#include "base/Exceptions.h"
#include "base/IniFile.h"
#include "base/OrvLib.h"
#include "engine/VTApp.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTMemoryLog.h"
#include "gui/ApplicationTitle.h"
#include "gui/ColorConv.h"
#include "gui/DesktopTool.h"
#include "gui/DialogButtons.h"
#include "gui/DialogTypes.h"
#include "gui/OrvWin.h"
#include "gui/StyleManager.h"
#include "ui/VTCountDown.h"
#include "ui/VTExceptHandler.h"
#include "ui/VTListBox.h"
#include "ui/VTLogView.h"
#include "ui/VTMsg.h"
#include "ui/VTSettingsFile.h"
#include "ui/VTTaskGrid.h"

#include "MorvoVersion.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString SectionRecent = QStringLiteral("Recent");
const QString SectionLog = QStringLiteral("Log");
const QString SectionBugReport = QStringLiteral("BugReport");

const QString MakerWebPage = QStringLiteral("https://www.morvo.example/");
const QString CloseQuestion = QStringLiteral("Vantrel is up and running. Stop and close application anyway?");

constexpr int ToolbarHeight = 25;
constexpr int GridTopGap = 2;
constexpr int MemoTopGap = 5;
constexpr int RightPanelWidth = 20;
constexpr int DefaultRowHeight = 15;
constexpr int CellTextGap = 8;
constexpr int ShowNormal = 1;
constexpr int DefaultCollapsedWidth = 300;
constexpr int DefaultExpandedWidth = 500;
constexpr int DefaultWindowHeight = 400;

// Lamp colours by task state, as $00BBGGRR.
constexpr TColor LampActive = 0x0047AD70;
constexpr TColor LampMessageError = 0x0000FFFF;
constexpr TColor LampConnectError = 0x000000FF;
constexpr TColor LampUndefined = 0x00808080;
constexpr TColor CountDownFrame = 0x00C0C0C0;

// Any state other than the three listed, including undefined, draws a grey lamp.
QColor lampColor(TVTTaskState State)
{
    switch (State) {
    case tsActive:
        return ColorFromTColor(LampActive);
    case tsMessageError:
        return ColorFromTColor(LampMessageError);
    case tsConnectError:
        return ColorFromTColor(LampConnectError);
    default:
        return ColorFromTColor(LampUndefined);
    }
}

QFont courierNew()
{
    QFont Font(QStringLiteral("Courier New"));
    // The monospace hint lets Qt fall back to another fixed-pitch font when the named one is
    // missing.
    Font.setStyleHint(QFont::Monospace);
    Font.setPixelSize(11);
    return Font;
}

QToolButton *speedButton(const QString &Caption, int Width, QWidget *Parent)
{
    QToolButton *Button = DialogButtons::FlatButton(Caption, Parent);
    // A style with wider padding or a wider fallback font widens the button to its caption.
    Button->ensurePolished();
    // The height is always the toolbar's; the width is the given one or the styled caption's,
    // whichever is larger.
    Button->setFixedSize(qMax(Width, Button->sizeHint().width()), ToolbarHeight);
    return Button;
}

// A rectangle of Windows' kind (right and bottom exclusive), outlined with the pen and filled.
void drawWinRect(QPainter &Painter, int Left, int Top, int Right, int Bottom)
{
    // Empty or inverted rectangles draw nothing; with a one-pixel pen QRect draws width + 1
    // pixels, so Left 0 and Right 10 give a QRect of width 9 that covers pixels 0 to 9.
    if (Right - Left < 1 || Bottom - Top < 1)
        return;
    Painter.drawRect(QRect(Left, Top, Right - Left - 1, Bottom - Top - 1));
}

void drawWinEllipse(QPainter &Painter, int Left, int Top, int Right, int Bottom)
{
    if (Right - Left < 1 || Bottom - Top < 1)
        return;
    Painter.drawEllipse(QRect(Left, Top, Right - Left - 1, Bottom - Top - 1));
}

// Where a window without stored bounds stands: the centre of the primary screen.
QPoint defaultWindowPlace()
{
    // With no primary screen the window goes to the origin.
    const QScreen *Screen = QGuiApplication::primaryScreen();
    if (!Screen)
        return QPoint(0, 0);
    const QRect Area = Screen->availableGeometry();
    // The default expanded window is centred: on a 1920 x 1040 area at the origin the centre is
    // (959, 519), so the top-left is (709, 319).
    return Area.center() - QPoint(DefaultExpandedWidth / 2, DefaultWindowHeight / 2);
}

QRect allScreens()
{
    // The bounding rectangle of all screens; a point in a corner between two screens of different
    // sizes also lies inside it.
    QRect Area;
    for (const QScreen *Screen : QGuiApplication::screens())
        Area |= Screen->geometry();
    return Area;
}

} // namespace

TVTMainForm::TVTMainForm(const QString &AExeName, const QStringList &AArguments, QWidget *Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , FExeName(AExeName)
    , FIniFileName(SettingsFileName(AExeName))
{
    // The widgets come first: LoadSettings reads the task panel's height, and the callbacks below
    // write into the log view.
    CreateComponents();

    FApp = std::make_unique<TVTApp>(FExeName);
    FApp->OnInterruptRequest = [this](QObject *Sender) { AppInterruptRequest(Sender); };
    FApp->OnNewLogEntry = [this](QObject *Sender, const QDateTime &ATimeStamp, const QString &AName,
                                const QString &AMsg) { AppNewLogEntry(Sender, ATimeStamp, AName, AMsg); };
    FApp->OnNewMsgIn = [this](QObject *Sender) { AppNewMsgIn(Sender); };
    // The view keeps no copy of the log and asks the application object for each line it paints,
    // so FApp has to outlive it or be cleared first.
    FMemoLog->SetSource(FApp->LogCount(), [this](int AIndex) { return FApp->LogLine(AIndex); });
    // Cleared in the destructor before the application object goes.
    VTExceptHandler::SetReportSource({[this] { return FApp->LogDirectory(); }, [this] { return FApp->Log(); },
                                      [this] { FApp->AppLog().Flush(); },
                                      [this](const QString &ALine) { LogAppMessage(ALine); }});

    // LoadSettings needs FIni, FApp and the widgets together; SetDisplayState then sizes the
    // window for the stored state.
    FIni = std::make_unique<TIniFile>(FIniFileName);
    LoadSettings();
    SetDisplayState(FDisplayState);
    // The first test message gets ID 1.
    FTestMsgID = 0;
    // Only stored here; CONFIG and AUTOSTART are acted on when the window is shown.
    ReadStartParams(AArguments);
}

TVTMainForm::~TVTMainForm()
{
    FormDestroy();
}

void TVTMainForm::CreateComponents()
{
    setFont(DialogButtons::DialogFont(QStringLiteral("Tahoma")));
    setWindowIcon(QIcon(QStringLiteral(":/icons/MorvoVantrel.png")));
    resize(553, 287);

    auto *FormLayout = new QVBoxLayout(this);
    FormLayout->setContentsMargins(0, 0, 0, 0);
    FormLayout->setSpacing(0);
    // The window's size is set by the display state, never by its contents.
    FormLayout->setSizeConstraint(QLayout::SetNoConstraint);

    FPnlToolbar = new QWidget(this);
    FPnlToolbar->setFixedHeight(ToolbarHeight);
    auto *Toolbar = new QHBoxLayout(FPnlToolbar);
    Toolbar->setContentsMargins(0, 0, 0, 0);
    Toolbar->setSpacing(0);
    FBtnConfig = speedButton(QStringLiteral("Configuration"), 80, FPnlToolbar);
    FBtnStart = speedButton(QStringLiteral("Start"), 50, FPnlToolbar);
    FBtnStop = speedButton(QStringLiteral("Stop"), 50, FPnlToolbar);
    FBtnStop->setEnabled(false);
    FTestBtn = speedButton(QStringLiteral("Test"), 37, FPnlToolbar);
    FTestBtn->setCheckable(true);
    // Hidden until Ctrl+Shift+F12 toggles it through FormKeyDown.
    FTestBtn->setVisible(false);
    FOptionBtn = speedButton(QStringLiteral("Cfg"), 35, FPnlToolbar);
    FOptionBtn->setToolTip(QStringLiteral("Open IniFile"));
    FOptionBtn->setVisible(false);
    FLogBtn = speedButton(QStringLiteral("Log"), 37, FPnlToolbar);
    FLogBtn->setToolTip(QStringLiteral("Show Log Files"));
    FExceptionBtn = speedButton(QStringLiteral("Exception"), 72, FPnlToolbar);
    FExceptionBtn->setVisible(false);
    // The spacing stands only between visible buttons, so hidden ones leave no gap.
    auto *LeftButtons = new QHBoxLayout;
    LeftButtons->setSpacing(10);
    for (QToolButton *Button : {FBtnConfig, FBtnStart, FBtnStop, FTestBtn, FOptionBtn, FLogBtn, FExceptionBtn})
        LeftButtons->addWidget(Button);
    Toolbar->addLayout(LeftButtons);
    Toolbar->addStretch();
    FLogo = new QToolButton(FPnlToolbar);
    FLogo->setAutoRaise(true);
    FLogo->setFixedSize(83, ToolbarHeight);
    FLogo->setIcon(QIcon(QStringLiteral(":/images/logo.png")));
    FLogo->setIconSize(QSize(83, ToolbarHeight));
    FLogo->setCursor(Qt::PointingHandCursor);
    Toolbar->addWidget(FLogo);
    FCollapseBtn = new QToolButton(FPnlToolbar);
    FCollapseBtn->setAutoRaise(true);
    FCollapseBtn->setFixedSize(RightPanelWidth, ToolbarHeight);
    FCollapseBtn->setArrowType(Qt::UpArrow);
    FCollapseBtn->setToolTip(QStringLiteral("Collapse"));
    Toolbar->addWidget(FCollapseBtn);
    FormLayout->addWidget(FPnlToolbar);

    FPnlTasks = new QWidget(this);
    auto *Tasks = new QHBoxLayout(FPnlTasks);
    Tasks->setContentsMargins(0, 0, 0, 0);
    Tasks->setSpacing(0);
    auto *GridBox = new QVBoxLayout;
    // The same gap is added to the panel height in UpdateTaskGrid, so the last grid row is not
    // clipped.
    GridBox->setContentsMargins(0, GridTopGap, 0, 0);
    FTaskGrid = new TVTTaskGrid(FPnlTasks);
    FTaskGrid->setFont(courierNew());
    FTaskGrid->SetDefaultRowHeight(DefaultRowHeight);
    FTaskGrid->OnDrawCell = [this](QPainter &Painter, int ACol, int ARow, const QRect &ARect) {
        TaskGridDrawCell(Painter, ACol, ARow, ARect);
    };
    GridBox->addWidget(FTaskGrid);
    Tasks->addLayout(GridBox, 1);
    FPnlRight = new QWidget(FPnlTasks);
    FPnlRight->setFixedWidth(RightPanelWidth);
    auto *Right = new QVBoxLayout(FPnlRight);
    Right->setContentsMargins(0, 0, 0, 0);
    FExpandBtn = new QToolButton(FPnlRight);
    FExpandBtn->setAutoRaise(true);
    FExpandBtn->setFixedSize(RightPanelWidth, RightPanelWidth);
    // Shown only in the collapsed state, where the toolbar and its collapse button are hidden.
    FExpandBtn->setArrowType(Qt::DownArrow);
    FExpandBtn->setToolTip(QStringLiteral("Expand"));
    Right->addWidget(FExpandBtn);
    Right->addStretch();
    Tasks->addWidget(FPnlRight);
    FormLayout->addWidget(FPnlTasks);

    FormLayout->addSpacing(MemoTopGap);
    FMemoLog = new TVTLogView(this);
    FMemoLog->setFont(courierNew());
    FMemoLog->setFrameShape(QFrame::NoFrame);
    FMemoLog->setContextMenuPolicy(Qt::CustomContextMenu);
    // A stretch factor of 1 gives the log all the height left over by the fixed-height panels.
    FormLayout->addWidget(FMemoLog, 1);

    FPopupLog = new QMenu(this);
    QAction *MILogLineCount = FPopupLog->addAction(QStringLiteral("Max. number of lines..."));
    QAction *MISaveLogAs = FPopupLog->addAction(QStringLiteral("Save as..."));
    FPopupTasks = new QMenu(this);
    QAction *ResetTask1 = FPopupTasks->addAction(QStringLiteral("Reset Task"));
    FTaskGrid->PopupMenu = FPopupTasks;

    FCountDownTimer = new QTimer(this);
    // While the flow runs, the countdown bar is repainted once a second.
    FCountDownTimer->setInterval(1000);
    // New log lines reach the view and the task grid at most 20 times a second.
    FLogRefreshTimer = new QTimer(this);
    FLogRefreshTimer->setSingleShot(true);
    FLogRefreshTimer->setInterval(50);

    // Without a system tray FTrayIcon1 stays null.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        FTrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
        FTrayIcon1->show();
    }

    // Each handler is an entry point of the event loop: what it throws goes to the crash handler
    // here, without unwinding through the toolkit's own code.
    const auto guarded = [this](void (TVTMainForm::*Handler)()) {
        return [this, Handler] { VTExceptionHook::GuardEntryPoint([this, Handler] { (this->*Handler)(); }); };
    };
    connect(FBtnConfig, &QToolButton::clicked, this, guarded(&TVTMainForm::BtnConfigClick));
    connect(FBtnStart, &QToolButton::clicked, this, guarded(&TVTMainForm::BtnStartClick));
    connect(FBtnStop, &QToolButton::clicked, this, guarded(&TVTMainForm::BtnStopClick));
    connect(FTestBtn, &QToolButton::clicked, this, guarded(&TVTMainForm::TestBtnClick));
    connect(FOptionBtn, &QToolButton::clicked, this, guarded(&TVTMainForm::CfgBtnClick));
    connect(FLogBtn, &QToolButton::clicked, this, guarded(&TVTMainForm::LogBtnClick));
    connect(FExceptionBtn, &QToolButton::clicked, this, guarded(&TVTMainForm::ExceptionBtnClick));
    connect(FLogo, &QToolButton::clicked, this, guarded(&TVTMainForm::LogoClick));
    connect(FCollapseBtn, &QToolButton::clicked, this, guarded(&TVTMainForm::CollapseBtnClick));
    connect(FExpandBtn, &QToolButton::clicked, this, guarded(&TVTMainForm::ExpandBtnClick));
    connect(MILogLineCount, &QAction::triggered, this, guarded(&TVTMainForm::MILogLineCountClick));
    connect(MISaveLogAs, &QAction::triggered, this, guarded(&TVTMainForm::MISaveLogAsClick));
    connect(ResetTask1, &QAction::triggered, this, guarded(&TVTMainForm::ResetTask1Click));
    connect(FMemoLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &Pos) { FPopupLog->popup(FMemoLog->mapToGlobal(Pos)); });
    connect(FCountDownTimer, &QTimer::timeout, this, guarded(&TVTMainForm::CountDownTimerTimer));
    connect(FLogRefreshTimer, &QTimer::timeout, this, guarded(&TVTMainForm::LogRefreshTimerTimer));

    // Key preview: the window sees the keys of all its controls first.
    qApp->installEventFilter(this);
}

// Creation and destruction -----------------------------------------------------------------

void TVTMainForm::LoadSettings()
{
    // Stored values win; each default is used only where its key is missing.
    const QPoint Place = defaultWindowPlace();
    const int WindowLeft = FIni->ReadInteger(SectionRecent, QStringLiteral("WindowLeft"), Place.x());
    const int WindowTop = FIni->ReadInteger(SectionRecent, QStringLiteral("WindowTop"), Place.y());
    const int WindowHeight = FIni->ReadInteger(SectionRecent, QStringLiteral("WindowHeight"), DefaultWindowHeight);
    // The collapsed height is never stored: it is always the task panel's height at this point.
    FCollapsedBounds = QRect(FIni->ReadInteger(SectionRecent, QStringLiteral("CollapsedLeft"), WindowLeft),
                             FIni->ReadInteger(SectionRecent, QStringLiteral("CollapsedTop"), WindowTop),
                             FIni->ReadInteger(SectionRecent, QStringLiteral("CollapsedWidth"), DefaultCollapsedWidth),
                             FPnlTasks->height());
    FExpandedBounds = QRect(FIni->ReadInteger(SectionRecent, QStringLiteral("ExpandedLeft"), WindowLeft),
                            FIni->ReadInteger(SectionRecent, QStringLiteral("ExpandedTop"), WindowTop),
                            FIni->ReadInteger(SectionRecent, QStringLiteral("ExpandedWidth"), DefaultExpandedWidth),
                            FIni->ReadInteger(SectionRecent, QStringLiteral("ExpandedHeight"), WindowHeight));
    // Only 1 is the expanded state; any other stored value shows the collapsed one.
    FDisplayState = FIni->ReadInteger(SectionRecent, QStringLiteral("DisplayState"), FDisplayState) == dsExpanded
        ? dsExpanded
        : dsCollapsed;

    ApplyBounds();
    const QRect Screens = allScreens();
    // A stored place on no current screen moves the window to the origin, so it cannot open out of
    // reach.
    if (!Screens.contains(pos()))
        move(0, 0);

    FApp->SetMaxLogLineCount(FIni->ReadInteger(SectionLog, QStringLiteral("LineCount"), FApp->MaxLogLineCount()));
    const QString DataLink = FIni->ReadString(SectionRecent, QStringLiteral("DataLink"), QString());
    // When FlowConfiguration is missing, the DataLink value names the flow; when both are empty an
    // empty name is loaded.
    LoadFlowConfig(FIni->ReadString(SectionRecent, QStringLiteral("FlowConfiguration"), DataLink));
    FApp->SetLogToFile(FIni->ReadBool(SectionLog, QStringLiteral("LogToFile"), FApp->LogToFile()));
    // Without the key, the memory log is not saved on close.
    FApp->SetSaveMemLogOnClose(FIni->ReadInteger(SectionLog, QStringLiteral("SaveMemoryLogOnClose"), 0));
    FApp->SetMaxLogFileAge(FIni->ReadInteger(SectionLog, QStringLiteral("DeleteOlderThanDays"), FApp->MaxLogFileAge()));
    VTExceptHandler::SetSupportAddress(
        FIni->ReadString(SectionBugReport, QStringLiteral("SupportAddress"), VTExceptHandler::SupportAddress()));
}

void TVTMainForm::SaveSettings()
{
    // The current state's bounds are taken from the window first, so what is saved is where it
    // stands now.
    StoreBounds();
    FIni->WriteInteger(SectionRecent, QStringLiteral("CollapsedLeft"), FCollapsedBounds.left());
    FIni->WriteInteger(SectionRecent, QStringLiteral("CollapsedTop"), FCollapsedBounds.top());
    FIni->WriteInteger(SectionRecent, QStringLiteral("CollapsedWidth"), FCollapsedBounds.width());
    FIni->WriteInteger(SectionRecent, QStringLiteral("ExpandedLeft"), FExpandedBounds.left());
    FIni->WriteInteger(SectionRecent, QStringLiteral("ExpandedTop"), FExpandedBounds.top());
    FIni->WriteInteger(SectionRecent, QStringLiteral("ExpandedWidth"), FExpandedBounds.width());
    FIni->WriteInteger(SectionRecent, QStringLiteral("ExpandedHeight"), FExpandedBounds.height());
    FIni->WriteInteger(SectionRecent, QStringLiteral("DisplayState"), FDisplayState);
    // A flow that failed to load is not named again: every later start would fail the same way.
    const TVTDataFlow *Flow = FApp->DataFlow();
    FIni->WriteString(SectionRecent, QStringLiteral("FlowConfiguration"), Flow->Loaded() ? Flow->Name() : QString());
    FIni->WriteInteger(SectionLog, QStringLiteral("LineCount"), FApp->MaxLogLineCount());
    FIni->WriteBool(SectionLog, QStringLiteral("LogToFile"), FApp->LogToFile());
    FIni->WriteInteger(SectionLog, QStringLiteral("DeleteOlderThanDays"), FApp->MaxLogFileAge());
    FIni->WriteInteger(SectionLog, QStringLiteral("SaveMemoryLogOnClose"), FApp->SaveMemLogOnClose());
}

void TVTMainForm::FormDestroy()
{
    // The filter goes first, so no key event reaches a window that is being torn down.
    qApp->removeEventFilter(this);
    // A settings failure is logged and reported but does not stop the teardown, so FApp is still
    // released.
    try {
        SaveSettings();
    } catch (...) {
        ReportException(QStringLiteral("settings not saved: "));
    }
    FIni.reset();
    // The window shows nothing of the shut-down: the application object logs it on its own.
    FApp->OnNewLogEntry = nullptr;
    FApp->OnNewMsgIn = nullptr;
    FApp->OnInterruptRequest = nullptr;
    // The report callbacks capture FApp, so they are cleared before it is destroyed.
    VTExceptHandler::SetReportSource({});
    FApp.reset();
}

void TVTMainForm::ReadStartParams(const QStringList &AArguments)
{
    for (const QString &Argument : AArguments)
        FStartParams.Add(QString(Argument).remove(QLatin1Char('"')));
}

void TVTMainForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    // Spontaneous shows come from the window system, such as restoring from the taskbar; only
    // shows the program triggers run FormShow.
    if (!Event->spontaneous())
        FormShow();
}

void TVTMainForm::FormShow()
{
    // Loading a configuration changes the task count, so the display state is applied again
    // afterwards to size the grid and window.
    ProcessStartParams();
    SetDisplayState(FDisplayState);
}

void TVTMainForm::ProcessStartParams()
{
    const QString Config = FStartParams.Values(QStringLiteral("CONFIG"));
    if (!Config.isEmpty())
        LoadFlowConfig(Config);
    // A failed start is reported here instead of leaving showEvent with an exception.
    if (TextToBool(FStartParams.Values(QStringLiteral("AUTOSTART")))) {
        try {
            StartFlow();
        } catch (...) {
            ReportException(QStringLiteral("flow not started: "));
        }
    }
}

void TVTMainForm::closeEvent(QCloseEvent *Event)
{
    if (FormCloseQuery())
        Event->accept();
    else
        Event->ignore();
}

bool TVTMainForm::FormCloseQuery()
{
    // An inactive flow closes without a question.
    if (!FApp->DataFlow()->Active())
        return true;
    const int Answer = VTMessageDlg(CloseQuestion, MsgDlgButtons({mbOK, mbCancel}));
    // The attempt is logged whatever the user answers.
    FApp->NewLogEntry(this, QDateTime::currentDateTime(), QFileInfo(FExeName).fileName(),
                     QStringLiteral("attempt to close application while running"));
    return Answer == mrOk;
}

// Flow configuration ------------------------------------------------------------------------

void TVTMainForm::LoadFlowConfig(const QString &AName)
{
    try {
        FApp->LoadFlowConfiguration(AName);
    } catch (...) {
        // The flow is left unloaded: show it so, then report why.
        UpdateCaption();
        UpdateTaskGrid();
        ReportException(QStringLiteral("configuration '%1' not loaded: ").arg(AName));
        return;
    }
    // A name that has no file keeps the flow held before, and the title names that one.
    UpdateCaption();
    UpdateTaskGrid();
}

void TVTMainForm::UpdateCaption()
{
    const TVTDataFlow *Flow = FApp->DataFlow();
    // The title carries the flow's name only while it is loaded; otherwise it reads "(Inactive)".
    const QString Program = QStringLiteral("MorvoVantrel ") + QStringLiteral(MORVO_VERSION_TEXT);
    const QString Title = Flow->Loaded() ? Program + QStringLiteral(": ") + Flow->Name()
                                         : Program + QStringLiteral(" (Inactive)");
    // Only this window names the flow; message boxes and bug reports take the title from here.
    SetApplicationTitle(Title);
    setWindowTitle(Title);
}

void TVTMainForm::BtnConfigClick()
{
    QString Name = FApp->DataFlow()->Name();
    // The current flow's name is preselected; Cancel leaves the loaded flow as it is.
    if (SelectFlowConfiguration(FApp->ConfigDir(), FApp->FlowConfigNames(), Name, this, FApp->DataFlow()))
        LoadFlowConfig(Name);
}

// Display state -----------------------------------------------------------------------------

void TVTMainForm::SetDisplayState(TVTDisplayState AState)
{
    // The bounds are kept under the old state before it changes, so each state returns to its own
    // place.
    StoreBounds();
    UpdateTaskGrid();
    FDisplayState = AState;
    FPnlToolbar->setVisible(AState == dsExpanded);
    FExpandBtn->setVisible(AState == dsCollapsed);
    UpdateTaskGrid();
    FMemoLog->setVisible(AState == dsExpanded);
    // After the bounds change, the last UpdateTaskGrid sizes the columns to the new width.
    ApplyBounds();
    UpdateTaskGrid();
}

void TVTMainForm::ApplyBounds()
{
    // Activating the layout first makes FPnlTasks->height() the fixed height UpdateTaskGrid just
    // set; in the collapsed state that height, at least 20, is the whole window height.
    layout()->activate();
    if (FDisplayState == dsCollapsed) {
        move(FCollapsedBounds.topLeft());
        resize(FCollapsedBounds.width(), FPnlTasks->height());
    } else {
        move(FExpandedBounds.topLeft());
        resize(FExpandedBounds.size());
    }
}

void TVTMainForm::StoreBounds()
{
    const QRect Bounds(pos(), size());
    if (FDisplayState == dsCollapsed)
        FCollapsedBounds = Bounds;
    else
        FExpandedBounds = Bounds;
}

void TVTMainForm::ExpandBtnClick()
{
    StoreBounds();
    SetDisplayState(dsExpanded);
}

void TVTMainForm::CollapseBtnClick()
{
    StoreBounds();
    SetDisplayState(dsCollapsed);
}

// Start and stop ----------------------------------------------------------------------------

void TVTMainForm::StartFlow()
{
    TVTDataFlow *Flow = FApp->DataFlow();
    try {
        // An unloaded flow is not started.
        if (Flow->Loaded())
            Flow->Start();
    } catch (...) {
        // Tasks started before the failure stay started: let the user stop them.
        if (Flow->Active())
            SetRunningButtons(true);
        throw;
    }
    SetRunningButtons(true);
    UpdateCaption();
    // The countdown frame stays empty until the first message arrives and sets the cycle start.
    FLastCycleStart = QDateTime();
    StartCountDown();
}

void TVTMainForm::StopFlow()
{
    // The flow is stopped before the timer and the buttons, so an exception from Stop leaves the
    // window showing a running flow.
    FApp->DataFlow()->Stop();
    FCountDownTimer->stop();
    FLastCycleStart = QDateTime();
    SetRunningButtons(false);
    UpdateCaption();
}

void TVTMainForm::SetRunningButtons(bool ARunning)
{
    FBtnStart->setEnabled(!ARunning);
    FBtnStop->setEnabled(ARunning);
    // The configuration cannot be changed while the flow runs.
    FBtnConfig->setEnabled(!ARunning);
}

void TVTMainForm::BtnStartClick()
{
    StartFlow();
}

void TVTMainForm::BtnStopClick()
{
    StopFlow();
}

void TVTMainForm::ResetTask1Click()
{
    const int Row = FTaskGrid->Row();
    const QList<TCustomTask *> &Tasks = FApp->DataFlow()->Tasks();
    // Grid row 0 is the flow, so row 1 is task 0; the header row or a row past the last task does
    // nothing.
    if (Row >= 1 && Row <= Tasks.size())
        Tasks.at(Row - 1)->Start();
}

// Test message and keys ---------------------------------------------------------------------

void TVTMainForm::TestBtnClick()
{
    TVTDataFlow *Flow = FApp->DataFlow();
    // A test message is sent only when the first task is active.
    if (Flow->Tasks().isEmpty() || Flow->GetTaskState(0) != tsActive)
        return;
    bool Ok = false;
    const QString Text = QInputDialog::getText(this, QStringLiteral("Start new message"), QStringLiteral("Message"),
                                               QLineEdit::Normal, QStringLiteral("Test"), &Ok);
    // The flow may have changed while the box was open.
    if (!Ok || Flow->Tasks().isEmpty() || Flow->GetTaskState(0) != tsActive)
        return;
    // IDs count up from 1 for as long as the window lives.
    ++FTestMsgID;
    Flow->Tasks().first()->ProcessMessage(TVTMessage::Create(FTestMsgID, Text));
}

bool TVTMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // Dialogs are windows of their own, so their keys do not reach FormKeyDown; the event is never
    // consumed.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType()
        && static_cast<QWidget *>(Watched)->window() == this)
        FormKeyDown(static_cast<QKeyEvent *>(Event));
    return QWidget::eventFilter(Watched, Event);
}

void TVTMainForm::FormKeyDown(QKeyEvent *Key)
{
    // Only these four modifiers count, so for example the keypad flag does not stop the match; the
    // combination has to be exactly Ctrl+Shift.
    const Qt::KeyboardModifiers Modifiers =
        Key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (Key->key() == Qt::Key_F12 && Modifiers == (Qt::ShiftModifier | Qt::ControlModifier))
        ToggleTestButton();
}

void TVTMainForm::ToggleTestButton()
{
    // isHidden reads the button's own flag, so the toggle works even while the whole toolbar is
    // hidden in the collapsed state.
    FTestBtn->setVisible(FTestBtn->isHidden());
}

// Log and shell -----------------------------------------------------------------------------

void TVTMainForm::MILogLineCountClick()
{
    bool Ok = false;
    const QString Answer =
        QInputDialog::getText(this, QStringLiteral("Log File"), QStringLiteral("Max. number of lines..."),
                              QLineEdit::Normal, QString::number(FApp->MaxLogLineCount()), &Ok);
    qint32 Value = 0;
    // Text that is not a number leaves the limit as it was.
    if (Ok && TryStrToInt(Answer, Value))
        FApp->SetMaxLogLineCount(Value);
}

void TVTMainForm::MISaveLogAsClick()
{
    QFileDialog SaveDlg(this, QStringLiteral("Save log file"));
    SaveDlg.setAcceptMode(QFileDialog::AcceptSave);
    SaveDlg.setDefaultSuffix(QStringLiteral("txt"));
    SaveDlg.setNameFilters({QStringLiteral("*.txt"), QStringLiteral("*.*")});
    if (SaveDlg.exec() != QDialog::Accepted || SaveDlg.selectedFiles().isEmpty())
        return;
    const QString FileName = SaveDlg.selectedFiles().first();
    if (!TVTMemoryLog::SaveLines(FApp->Log(), FileName))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(FileName));
}

void TVTMainForm::LogBtnClick()
{
    // The desktop's opener is asked directly: only its verdict tells whether a file manager
    // showed the folder. Without one the user is told where the folder is, and the log keeps
    // why, alike when the opener fails at once and when it fails after its verdict was awaited
    // (as long as the window is there).
    const QString Folder = FApp->LogDirectory();
    const auto Tell = [Form = QPointer<TVTMainForm>(this), Folder](const QString &AReason) {
        if (!Form)
            return;
        Form->LogAppMessage(AReason);
        VTMessageDlg(QStringLiteral("No file manager could show the log folder:\n") + Folder, MsgDlgButtons({mbOK}));
    };
    QString Reason;
    // Any result other than Done reports at once, with the reason RunDesktopTool filled in.
    if (RunDesktopTool(QStringLiteral("xdg-open"), {Folder}, Reason, Tell) != TDesktopToolResult::Done)
        Tell(Reason);
}

void TVTMainForm::CfgBtnClick()
{
    ShellExec(winId(), QStringLiteral("open"), FIniFileName, QString(), QString(), ShowNormal);
}

void TVTMainForm::LogoClick()
{
    ShellExec(winId(), QStringLiteral("open"), MakerWebPage, QString(), QString(), ShowNormal);
}

void TVTMainForm::ExceptionBtnClick()
{
    throw Exception(QStringLiteral("Test exception of the main window"));
}

void TVTMainForm::AppInterruptRequest(QObject *)
{
    // Pending events, clicks included, run inside this call, so any handler of this window can run
    // while the application object is busy.
    QCoreApplication::processEvents();
}

void TVTMainForm::LogAppMessage(const QString &AMsg)
{
    // Entries from the window are logged under the program file's name.
    FApp->NewLogEntry(this, QDateTime::currentDateTime(), QFileInfo(FExeName).fileName(), AMsg);
}

void TVTMainForm::ReportException(const QString &AContext)
{
    // Only valid inside a catch block: outside one current_exception is empty.
    const std::exception_ptr E = std::current_exception();
    LogAppMessage(AContext + VTExceptionHook::ExceptionMessage(E));
    VTExceptHandler::MainExceptHandler(E);
}

// Task grid, countdown and log display ------------------------------------------------------

void TVTMainForm::UpdateTaskGrid()
{
    // With 3 tasks expanded there are 4 rows and, at a row height of 15, a panel of max(20, 62) =
    // 62 pixels; collapsed it is max(20, 17) = 20.
    const int Rows = FDisplayState == dsCollapsed ? 1 : int(FApp ? FApp->DataFlow()->Tasks().size() : 0) + 1;
    FTaskGrid->SetRowCount(Rows);
    FPnlTasks->setFixedHeight(qMax(20, Rows * FTaskGrid->DefaultRowHeight() + GridTopGap));
    const int Col0 = FTaskGrid->DefaultRowHeight() + 5;
    // The task panel spans the window's client width; the grid leaves the right panel free.
    const int PanelWidth = width();
    // At a width of 500, Col0 = 15 + 5 = 20, Col1 = min(240, 200) = 200 and column 2 gets 500 - 20
    // - 20 - 200 = 260.
    const int Col1 = qMin((PanelWidth - Col0) / 2, 200);
    FTaskGrid->SetColWidth(0, Col0);
    FTaskGrid->SetColWidth(1, Col1);
    FTaskGrid->SetColWidth(2, PanelWidth - RightPanelWidth - Col0 - Col1);
    FTaskGrid->update();
}

void TVTMainForm::TaskGridDrawCell(QPainter &Painter, int ACol, int ARow, const QRect &ARect)
{
    if (!FApp)
        return;
    const QColor ListBox = TStyleManager::GetStyleColor(scListBox);
    const int L = ARect.left(), T = ARect.top();
    const int R = L + ARect.width(), B = T + ARect.height(), H = ARect.height();
    // Each cell is first filled with the list colour, so the previous text never shows through.
    Painter.setBrush(ListBox);
    Painter.setPen(ListBox);
    drawWinRect(Painter, L, T, R, B);
    Painter.setPen(TStyleManager::GetStyleFontColor(sfGridItemNormal));
    QFont Font = FTaskGrid->font();
    Painter.setFont(Font);
    // A gap before the next column; a text that does not fit ends in an ellipsis.
    const QRect TextRect(L + 2, T, qMax(0, R - L - 2 - CellTextGap), H);
    const int TextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const auto DrawText = [&](const QString &Text) {
        Painter.drawText(TextRect, TextFlags, Painter.fontMetrics().elidedText(Text, Qt::ElideRight, TextRect.width()));
    };

    TVTDataFlow *Flow = FApp->DataFlow();
    if (ARow == 0) {
        switch (ACol) {
        case 0: {
            const QColor Lamp = lampColor(Flow->FlowState());
            Painter.setBrush(Lamp);
            Painter.setPen(Lamp);
            // The flow lamp takes nearly the full row height at the cell's left edge.
            drawWinEllipse(Painter, L + 2, T + 2, L + H - 4, B - 2);
            break;
        }
        case 1:
            Font.setBold(true);
            Painter.setFont(Font);
            DrawText(Flow->Name());
            break;
        case 2:
            if (Flow->ProgressConfig().Style == psLastLogEntry && FDisplayState == dsCollapsed) {
                // In the narrow strip the message matters more than its source.
                const QString Line = LastLogMsg();
                const bool Fits = Painter.fontMetrics().horizontalAdvance(Line) <= TextRect.width();
                // When the full line does not fit, only the message text is drawn, shortened with
                // an ellipsis.
                DrawText(Fits ? Line : FLastLogText);
            }
            else if (Flow->ProgressConfig().Style == psCountDown && Flow->Active())
                DrawCountDown(Painter, ARect);
            break;
        }
        return;
    }
    const int Index = ARow - 1;
    // Rows for tasks that no longer exist stay blank.
    if (Index >= Flow->Tasks().size())
        return;
    const TVTTaskState State = Flow->GetTaskState(Index);
    switch (ACol) {
    case 0: {
        const QColor Lamp = lampColor(State);
        Painter.setBrush(Lamp);
        Painter.setPen(Lamp);
        // A task lamp is H - 8 pixels wide and high, inset by 9 pixels: 7 pixels at a row height
        // of 15.
        drawWinEllipse(Painter, L + 9, T + 4, L + 9 + H - 8, B - 4);
        break;
    }
    case 1:
        DrawText(Flow->Tasks().at(Index)->Description());
        break;
    case 2:
        DrawText(TaskStateToStr(State));
        break;
    }
}

void TVTMainForm::DrawCountDown(QPainter &Painter, const QRect &ARect)
{
    const QColor ListBox = TStyleManager::GetStyleColor(scListBox);
    const int L = ARect.left(), T = ARect.top();
    const int R = L + ARect.width() - 2, B = T + ARect.height();
    Painter.setBrush(ColorFromTColor(CountDownFrame));
    Painter.setPen(ListBox);
    drawWinRect(Painter, L, T, R, B);
    // Before the first message only the empty frame is drawn.
    if (!FLastCycleStart.isValid())
        return;
    const QRect Bar(L + 2, T + 2, (R - 2) - (L + 2), (B - 2) - (T + 2));
    const TVTProgressConfig Config = FApp->DataFlow()->ProgressConfig();
    // CountDownBar turns the milliseconds since the last message into a fill width within the bar
    // and a warning flag.
    const TVTCountDownBar Fill = CountDownBar(FLastCycleStart.msecsTo(FClock()), Config, Bar.width());
    if (Fill.Width <= 0)
        return;
    Painter.setBrush(ColorFromTColor(Fill.Warning ? Config.WarningColor : Config.DefaultColor));
    Painter.setPen(ListBox);
    drawWinRect(Painter, Bar.left(), Bar.top(), Bar.left() + Fill.Width, Bar.top() + Bar.height());
}

void TVTMainForm::StartCountDown()
{
    TVTDataFlow *Flow = FApp->DataFlow();
    // Started at most once; later messages only move the cycle start.
    if (Flow->Active() && Flow->ProgressConfig().Style == psCountDown && !FCountDownTimer->isActive())
        FCountDownTimer->start();
}

void TVTMainForm::CountDownTimerTimer()
{
    // repaint draws at once, not at the next idle point as update would.
    FTaskGrid->repaint();
}

void TVTMainForm::AppNewMsgIn(QObject *)
{
    // Each incoming message restarts the cycle that the countdown measures.
    FLastCycleStart = FClock();
    StartCountDown();
}

void TVTMainForm::AppNewLogEntry(QObject *, const QDateTime &, const QString &AName, const QString &AMsg)
{
    // Kept apart and joined when painted: this runs for every log entry.
    FLastLogName = AName;
    FLastLogText = AMsg;
    // The timer starts only if it is idle, so a burst is shown in a single refresh: 30 entries
    // within 50 ms give one LogGrew call with 30.
    ++FLogGrowth;
    if (!FLogRefreshTimer->isActive())
        FLogRefreshTimer->start();
}

void TVTMainForm::LogRefreshTimerTimer()
{
    FMemoLog->LogGrew(FApp->LogCount(), FLogGrowth);
    // Reset after the view has taken the count, so entries logged from here on are counted for the
    // next refresh.
    FLogGrowth = 0;
    FTaskGrid->update();
}
