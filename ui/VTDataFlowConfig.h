#pragma once

#include "base/OrvLib.h"
#include "engine/VTLib.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TVTDataFlow;
class TVTFlowTable;
class TVTScriptEditor;
class TVTTaskDataSet;

enum TVTDialogMode : quint8 { vdmNew, vdmEdit };

// The flow chart window's entry: shows the chart of the configuration AName drawn from the task
// records of ADataSet (flow-options records hidden) and writes its drawing settings into their
// EXTPARAMS. Filled by the module of the flow chart; while it is empty, "Preview..." says that
// the chart is not available.
using TVTShowFlowChart = bool (*)(const QString &AName, TVTTaskDataSet &ADataSet, QWidget *AOwner);
extern TVTShowFlowChart ShowFlowChartHook;

// The configuration editor: the name, the ordered task list with each task's category, type,
// name, parameters and script, and the flow's progress-display options of one flow
// configuration, edited in an in-memory task table and written to its flow file on "OK".
//
// The file is written while the dialog is still open: a name that cannot be used or a file
// that cannot be written is reported and the dialog stays open with every edit, so a closed
// dialog means either "written" or "cancelled by the user". The close box and Esc ask
// "Save changes?": Yes saves as "OK" does, No discards, Cancel returns to the editor.
class TVTDataFlowConfigForm : public QDialog
{
    Q_OBJECT

public:
    TVTDataFlowConfigForm(const QString &ADir, TVTDialogMode AMode, QWidget *AOwner = nullptr);
    ~TVTDataFlowConfigForm() override;

    TVTDialogMode Mode() const { return FMode; }
    QString Dir() const { return FDir; }
    TVTTaskDataSet &CDS() const { return *FCDS; }
    TVTProgressConfig ProgressConfig() const { return FProgressConfig; }
    // The name under which the configuration was written; empty until then.
    QString SavedName() const { return FSavedName; }

    QToolButton *OKBtn() const { return FOKBtn; }
    QToolButton *CancelBtn() const { return FCancelBtn; }
    QToolButton *PreviewBtn() const { return FPreviewBtn; }
    QLineEdit *EditConfigName() const { return FEditConfigName; }
    QTabWidget *PageCtrl() const { return FPageCtrl; }
    QTableWidget *Grid() const { return FGrid; }
    QToolButton *NewTaskBtn() const { return FNewTaskBtn; }
    QToolButton *TaskUpBtn() const { return FTaskUpBtn; }
    QToolButton *TaskDownBtn() const { return FTaskDownBtn; }
    QToolButton *DeleteTaskBtn() const { return FDeleteTaskBtn; }
    QWidget *PnlDetails() const { return FPnlDetails; }
    QComboBox *ComboCategory() const { return FComboCategory; }
    QComboBox *ComboTaskType() const { return FComboTaskType; }
    QLineEdit *EditTaskName() const { return FEditTaskName; }
    QPlainTextEdit *DBMemoTaskParams() const { return FDBMemoTaskParams; }
    QToolButton *ResetParamsBtn() const { return FResetParamsBtn; }
    TVTScriptEditor *ScriptArea() const { return FScriptArea; }
    QRadioButton *ActiveProgNoneChk() const { return FActiveProgNoneChk; }
    QRadioButton *ActiveProgLastLogChk() const { return FActiveProgLastLogChk; }
    QRadioButton *ActiveProgCountDownChk() const { return FActiveProgCountDownChk; }
    QWidget *CountDownPnl() const { return FCountDownPnl; }
    QLineEdit *EditCycleTime() const { return FEditCycleTime; }
    QLineEdit *EditWarningTime() const { return FEditWarningTime; }
    QLineEdit *EditTimerInterval() const { return FEditTimerInterval; }
    TColor CountDownColor() const { return FCountDownColor; }
    TColor CountDownWarnColor() const { return FCountDownWarnColor; }
    void SetCountDownColor(TColor AColor);
    void SetCountDownWarnColor(TColor AColor);

    // Reads the flow file of AName in ADir into the task table (nothing when there is none):
    // the flow-options record fills the Options page, older records are converted. Reader
    // errors leave the call.
    void LoadConfiguration(const QString &ADir, const QString &AName);
    // Writes the Options page into the flow-options record (appended when there is none).
    void StoreFlowOptions();

    void NewTaskBtnClick();
    void DeleteTaskBtnClick();
    void TaskUpBtnClick();
    void TaskDownBtnClick();
    void ComboCategoryChange();
    void ComboTaskTypeChange();
    void ResetParamsBtnClick();
    void PreviewBtnClick();
    void SyntaxBtnClick();
    void ScriptHelpBtnClick();
    void OKBtnClick();
    void CancelBtnClick();

protected:
    void closeEvent(QCloseEvent *Event) override;
    void reject() override;

private:
    void CreateComponents();
    QWidget *CreateTasksPage();
    QWidget *CreateOptionsPage();
    void FillTaskTypes(int ACategory, int AType);
    void ReadProgressPage();
    void FillProgressPage();
    void UpdateCountDownPanel();
    void SelectColor(TColor &AColor, QLineEdit *AEdit);
    void PaintColorEdit(QLineEdit *AEdit, TColor AColor);
    void EditConfigNameChange();
    void DataSetAfterScroll();
    void DataSetChanged();
    void RefreshGrid();
    void RefreshDetails();
    void ScriptMemoEnter();
    void ScriptMemoChange();
    // The close box, Esc or the system menu: asks "Save changes?".
    void CloseQuery();
    // Writes the configuration and ends the dialog with OK; on failure says why and stays open.
    void SaveAndAccept();
    // The task table as it is written: every task record in storage order, the flow-options
    // record last.
    TVTFlowTable TableForFile() const;

    QString FDir;
    TVTDialogMode FMode;
    TVTTaskDataSet *FCDS;
    TVTProgressConfig FProgressConfig;
    QString FSavedName;
    // The name whose file was read; empty when none was.
    QString FLoadedName;
    TColor FCountDownColor = 0x0047AD70;
    TColor FCountDownWarnColor = 0x0000FFFF;
    bool FUpdatingControls = false;

    QToolButton *FOKBtn = nullptr;
    QToolButton *FCancelBtn = nullptr;
    QToolButton *FPreviewBtn = nullptr;
    QLineEdit *FEditConfigName = nullptr;
    QTabWidget *FPageCtrl = nullptr;
    QTableWidget *FGrid = nullptr;
    QToolButton *FNewTaskBtn = nullptr;
    QToolButton *FTaskUpBtn = nullptr;
    QToolButton *FTaskDownBtn = nullptr;
    QToolButton *FDeleteTaskBtn = nullptr;
    QWidget *FPnlDetails = nullptr;
    QComboBox *FComboCategory = nullptr;
    QComboBox *FComboTaskType = nullptr;
    QLineEdit *FEditTaskName = nullptr;
    QPlainTextEdit *FDBMemoTaskParams = nullptr;
    QToolButton *FResetParamsBtn = nullptr;
    TVTScriptEditor *FScriptArea = nullptr;
    QRadioButton *FActiveProgNoneChk = nullptr;
    QRadioButton *FActiveProgLastLogChk = nullptr;
    QRadioButton *FActiveProgCountDownChk = nullptr;
    QWidget *FCountDownPnl = nullptr;
    QLineEdit *FEditCycleTime = nullptr;
    QLineEdit *FEditCountDownColor = nullptr;
    QLineEdit *FEditWarningTime = nullptr;
    QLineEdit *FEditCountDownWarnColor = nullptr;
    QLineEdit *FEditTimerInterval = nullptr;
};

// The flow file of a configuration: ADir with a trailing "/", the name, ".xml".
QString GetConfigFileName(const QString &ADir, const QString &AName);

// Opens the editor for the configuration AName in ADir. True when the user confirmed and the
// file was written; AName then holds the name it was written under. A file that cannot be read
// leaves the call as its reader's exception, before the dialog is shown; so does a name that
// contains a path delimiter. AFlow, the running flow, is what the syntax check's scripts reach.
bool ExecuteDataFlowConfig(const QString &ADir, QString &AName, TVTDialogMode AMode, QWidget *AOwner = nullptr,
                           TVTDataFlow *AFlow = nullptr);
// The editor in vdmEdit mode on a copy of AName.
bool EditDataFlowConfig(const QString &ADir, const QString &AName, QWidget *AOwner = nullptr,
                        TVTDataFlow *AFlow = nullptr);
// Asks for a name ("New Configuration", "Name", default AName), then opens the editor in
// vdmNew mode; false when the prompt is cancelled.
bool NewDataFlowConfig(const QString &ADir, QString &AName, QWidget *AOwner = nullptr, TVTDataFlow *AFlow = nullptr);
