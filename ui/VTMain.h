#pragma once

#include "base/OrvDateTime.h"
#include "base/StringList.h"

#include <QDateTime>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class TIniFile;
class TVTApp;
class TVTLogView;
class TVTTaskGrid;

enum TVTDisplayState : quint8 { dsCollapsed = 0, dsExpanded = 1 };

// The program's main window: the flow's line and its task lamps, the running log, start and
// stop of the flow, and the settings file beside the program (window places, log options, the
// last flow configuration). It creates the application object in its constructor and frees it
// in its destructor, after writing the settings file.
//
// Its event handlers run guarded: what they throw reaches the crash handler. A flow that fails to
// load, a failed start at the window's first showing and a settings file that cannot be written
// are logged and reported there as well, and the window finishes what it was doing.
class TVTMainForm : public QWidget
{
    Q_OBJECT

public:
    using TClock = std::function<QDateTime()>;

    // AExeName: the program's full file name (settings file, log and configuration folders);
    // AArguments: the command-line arguments without the program's name.
    TVTMainForm(const QString &AExeName, const QStringList &AArguments, QWidget *Parent = nullptr);
    ~TVTMainForm() override;

    TVTDisplayState DisplayState() const { return FDisplayState; }
    int TestMsgID() const { return FTestMsgID; }
    // "Source: message" of the newest log entry; empty before the first.
    QString LastLogMsg() const
    {
        return FLastLogName.isEmpty() && FLastLogText.isEmpty() ? QString()
                                                                 : FLastLogName + QStringLiteral(": ") + FLastLogText;
    }
    // The application object of the run, created and freed by the window.
    TVTApp *App() const { return FApp.get(); }
    // The time the countdown measures from; the system clock unless replaced.
    void SetClock(TClock AClock) { FClock = std::move(AClock); }

    QWidget *PnlToolbar() const { return FPnlToolbar; }
    QToolButton *BtnConfig() const { return FBtnConfig; }
    QToolButton *BtnStart() const { return FBtnStart; }
    QToolButton *BtnStop() const { return FBtnStop; }
    QToolButton *TestBtn() const { return FTestBtn; }
    QToolButton *LogBtn() const { return FLogBtn; }
    QToolButton *ExceptionBtn() const { return FExceptionBtn; }
    QToolButton *CollapseBtn() const { return FCollapseBtn; }
    QToolButton *ExpandBtn() const { return FExpandBtn; }
    QWidget *PnlTasks() const { return FPnlTasks; }
    TVTTaskGrid *TaskGrid() const { return FTaskGrid; }
    TVTLogView *MemoLog() const { return FMemoLog; }
    QMenu *PopupTasks() const { return FPopupTasks; }
    QTimer *CountDownTimer() const { return FCountDownTimer; }

    void BtnStartClick();
    void BtnStopClick();
    void BtnConfigClick();
    void ExpandBtnClick();
    void CollapseBtnClick();
    void TestBtnClick();
    void CfgBtnClick();
    void LogBtnClick();
    void ExceptionBtnClick();
    void LogoClick();
    void ResetTask1Click();
    void MILogLineCountClick();
    void MISaveLogAsClick();
    void CountDownTimerTimer();
    void LogRefreshTimerTimer();

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void CreateComponents();
    void FormShow();
    bool FormCloseQuery();
    void FormDestroy();
    void FormKeyDown(QKeyEvent *Key);

    void LoadSettings();
    void SaveSettings();
    void ReadStartParams(const QStringList &AArguments);
    void ProcessStartParams();
    void LoadFlowConfig(const QString &AName);
    void UpdateCaption();
    void SetDisplayState(TVTDisplayState AState);
    void StoreBounds();
    void ApplyBounds();
    void StartFlow();
    void StopFlow();
    void SetRunningButtons(bool ARunning);
    void ToggleTestButton();

    void UpdateTaskGrid();
    void StartCountDown();
    void TaskGridDrawCell(QPainter &Painter, int ACol, int ARow, const QRect &ARect);
    void DrawCountDown(QPainter &Painter, const QRect &ARect);
    void AppNewLogEntry(QObject *Sender, const QDateTime &ATimeStamp, const QString &AName, const QString &AMsg);
    void AppNewMsgIn(QObject *Sender);
    void AppInterruptRequest(QObject *Sender);

    // A log line of the window's own, with the program's name as source.
    void LogAppMessage(const QString &AMsg);
    // Hands the exception in flight to the crash handler, after logging Context and its message.
    void ReportException(const QString &AContext);

    QWidget *FPnlToolbar = nullptr;
    QToolButton *FBtnConfig = nullptr;
    QToolButton *FBtnStart = nullptr;
    QToolButton *FBtnStop = nullptr;
    QToolButton *FTestBtn = nullptr;
    QToolButton *FOptionBtn = nullptr;
    QToolButton *FLogBtn = nullptr;
    QToolButton *FExceptionBtn = nullptr;
    QToolButton *FLogo = nullptr;
    QToolButton *FCollapseBtn = nullptr;
    QWidget *FPnlTasks = nullptr;
    TVTTaskGrid *FTaskGrid = nullptr;
    QWidget *FPnlRight = nullptr;
    QToolButton *FExpandBtn = nullptr;
    TVTLogView *FMemoLog = nullptr;
    QMenu *FPopupLog = nullptr;
    QMenu *FPopupTasks = nullptr;
    QTimer *FCountDownTimer = nullptr;
    QTimer *FLogRefreshTimer = nullptr;
    // Log lines added since the last refresh.
    int FLogGrowth = 0;
    QSystemTrayIcon *FTrayIcon1 = nullptr;

    QString FExeName;
    QString FIniFileName;
    // Invalid: no message since the last start or stop.
    QDateTime FLastCycleStart;
    TVTDisplayState FDisplayState = dsCollapsed;
    std::unique_ptr<TVTApp> FApp;
    std::unique_ptr<TIniFile> FIni;
    QString FLastLogName;
    QString FLastLogText;
    QRect FCollapsedBounds;
    QRect FExpandedBounds;
    TStringList FStartParams;
    qint32 FTestMsgID = 0;
    // Read for every message: the fast clock, not a time-zone look-up per call.
    TClock FClock = [] { return CurrentDateTime(); };
};
