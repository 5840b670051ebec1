/*
 * Edits one flow configuration, stored as an XML file in a folder: its task records and one
 * flow-options record that carries the progress-bar settings of the Options page.
 * LoadConfiguration reads the file, moves the flow options into FProgressConfig and the Options
 * page, converts older message-parser records and hands the rest to the filtered data set FCDS.
 * The data set's signals drive the task grid and the detail controls. FUpdatingControls marks the
 * stretches where the form itself writes into those controls, so their change signals do not write
 * back into the record. On saving, StoreFlowOptions writes the Options page back into the
 * flow-options record and TableForFile orders the records for the file. ExecuteDataFlowConfig,
 * EditDataFlowConfig and NewDataFlowConfig are the entry points that run the dialog.
 */
#include "ui/VTDataFlowConfig.h"

#include "base/Exceptions.h"
#include "base/OrvLib.h"
#include "gui/DialogButtons.h"
#include "engine/VTFlowFile.h"
#include "engine/VTFlowRecords.h"
#include "engine/VTFlowTable.h"
#include "engine/VTMessageParser.h"
#include "engine/VTTaskFactory.h"
#include "engine/VTTaskNames.h"
#include "gui/ColorConv.h"
#include "gui/DialogTypes.h"
#include "gui/OrvMsg.h"
#include "gui/OrvWin.h"
#include "ui/VTScriptEditor.h"
#include "ui/VTSettingsFile.h"
#include "ui/VTTaskDataSet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QAbstractItemView>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Starts out null; while it stays null, Preview only shows a message.
TVTShowFlowChart ShowFlowChartHook = nullptr;

namespace {

constexpr int ButtonPanelWidth = 100;
// Longest task name the name edit accepts.
constexpr int TaskNameSize = 100;
// Minimum width of both detail combos, in characters.
constexpr int ComboMinimumChars = 18;
// Index 0 of both combos. ComboCategoryChange and RefreshDetails use the category combo's index as
// the category value, so this entry must stay first, ahead of the categories in their ordinal
// order.
const QString SelectText = QStringLiteral("Select...");

// Keeps the data set's controls suspended for its lifetime, exceptions included.
class TControlsSuspended
{
public:
    explicit TControlsSuspended(TVTTaskDataSet &ADataSet) : FDataSet(ADataSet) { FDataSet.DisableControls(); }
    ~TControlsSuspended() { FDataSet.EnableControls(); }
    // Copying is deleted so that exactly one object re-enables the data set for each one that
    // disabled it.
    TControlsSuspended(const TControlsSuspended &) = delete;
    TControlsSuspended &operator=(const TControlsSuspended &) = delete;

private:
    TVTTaskDataSet &FDataSet;
};

// Text-only buttons; the task arrows switch their own copies to icons afterwards.
QToolButton *FlatButton(const QString &ACaption, QWidget *AParent)
{
    QToolButton *Button = DialogButtons::FlatButton(ACaption, AParent);
    Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return Button;
}

void ShowMessage(const QString &AText)
{
    OrvMessageDlg(AText, MsgDlgButtons({mbOK}));
}

// The memo's text with the CR LF line breaks of a parameter text (the memo shows LF only).
QString MemoText(const QPlainTextEdit *AMemo)
{
    // For example "a\nb" becomes "a\r\nb". DataSetChanged compares the record with this form of
    // the text, so that an unchanged memo is not reloaded.
    return AMemo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

} // namespace

// LoadConfiguration and SaveAndAccept both build their paths here, so the same name always maps to
// the same file: the folder through IncludeBackSlash, then the name with ".xml".
QString GetConfigFileName(const QString &ADir, const QString &AName)
{
    return IncludeBackSlash(ADir) + AName + QStringLiteral(".xml");
}

// The controls must exist before the placement is read and before the data-set signals are
// connected, because those handlers use them.
TVTDataFlowConfigForm::TVTDataFlowConfigForm(const QString &ADir, TVTDialogMode AMode, QWidget *AOwner)
    : QDialog(AOwner, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint)
    , FDir(ADir)
    , FMode(AMode)
    , FCDS(new TVTTaskDataSet(this))
{
    setWindowTitle(QStringLiteral("Configuration"));
    CreateComponents();
    if (AOwner)
        CentreOnOwner(this, AOwner);
    // Maximised first; the stored placement read on the next line can override this.
    setWindowState(Qt::WindowMaximized);
    ReadWindowPlacementFromRegistry(this, SettingsFileName(QCoreApplication::applicationFilePath()));
    FPageCtrl->setCurrentIndex(0);

    connect(FCDS, &TVTTaskDataSet::AfterScroll, this, &TVTDataFlowConfigForm::DataSetAfterScroll);
    connect(FCDS, &TVTTaskDataSet::AfterDelete, this, &TVTDataFlowConfigForm::DataSetChanged);
    // Any change of state enables the details only while a record is current.
    connect(FCDS, &TVTTaskDataSet::StateChanged, this,
            [this] { FPnlDetails->setEnabled(FCDS->HasCurrent()); });
    connect(FCDS, &TVTTaskDataSet::DataChanged, this, &TVTDataFlowConfigForm::DataSetChanged);
    // No scroll signal has come yet, so the grid and the details are brought in line with the
    // empty data set here.
    DataSetAfterScroll();
    // Runs the name check once, so that OK starts disabled while the name is empty.
    EditConfigNameChange();
}

TVTDataFlowConfigForm::~TVTDataFlowConfigForm()
{
    // Stored as OK and Cancel leave it, closed: a window still shown when the program is told
    // to end (SIGTERM) would give the frame it has maximised or full screen, not its normal one.
    hide();
    // The placement goes to the settings file named after the executable, the same file the
    // constructor reads it from.
    WriteWindowPlacementToRegistry(this, SettingsFileName(QCoreApplication::applicationFilePath()));
}

void TVTDataFlowConfigForm::CreateComponents()
{
    auto *PnlButtons = new QWidget(this);
    PnlButtons->setFixedWidth(ButtonPanelWidth);
    FOKBtn = FlatButton(QStringLiteral("OK"), PnlButtons);
    FCancelBtn = FlatButton(QStringLiteral("Cancel"), PnlButtons);
    FPreviewBtn = FlatButton(QStringLiteral("Preview..."), PnlButtons);
    auto *ButtonsLayout = new QVBoxLayout(PnlButtons);
    for (QToolButton *Button : {FOKBtn, FCancelBtn, FPreviewBtn})
        Button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ButtonsLayout->addWidget(FOKBtn);
    ButtonsLayout->addWidget(FCancelBtn);
    // The stretch keeps OK and Cancel at the top and pushes Preview to the bottom of the column.
    ButtonsLayout->addStretch();
    ButtonsLayout->addWidget(FPreviewBtn);
    connect(FOKBtn, &QToolButton::clicked, this, &TVTDataFlowConfigForm::OKBtnClick);
    connect(FCancelBtn, &QToolButton::clicked, this, &TVTDataFlowConfigForm::CancelBtnClick);
    connect(FPreviewBtn, &QToolButton::clicked, this, &TVTDataFlowConfigForm::PreviewBtnClick);

    auto *LblName = new QLabel(QStringLiteral("Configuration:"), this);
    FEditConfigName = new QLineEdit(this);
    // textChanged also fires on setText, so a name set by ExecuteDataFlowConfig is checked and
    // cleaned as well.
    connect(FEditConfigName, &QLineEdit::textChanged, this, &TVTDataFlowConfigForm::EditConfigNameChange);

    FPageCtrl = new QTabWidget(this);
    FPageCtrl->addTab(CreateTasksPage(), QStringLiteral("Tasks"));
    FPageCtrl->addTab(CreateOptionsPage(), QStringLiteral("Options"));

    auto *NameRow = new QHBoxLayout;
    NameRow->addWidget(LblName);
    NameRow->addWidget(FEditConfigName, 1);
    auto *Left = new QVBoxLayout;
    Left->addLayout(NameRow);
    Left->addWidget(FPageCtrl, 1);
    auto *Layout = new QHBoxLayout(this);
    Layout->addLayout(Left, 1);
    Layout->addWidget(PnlButtons);
    resize(1000, 700);
}

QWidget *TVTDataFlowConfigForm::CreateTasksPage()
{
    auto *TabTasks = new QWidget;

    auto *BoxTasks = new QGroupBox(QStringLiteral("Tasks"), TabTasks);
    auto *PnlTools = new QWidget(BoxTasks);
    FNewTaskBtn = FlatButton(QStringLiteral("+"), PnlTools);
    FNewTaskBtn->setToolTip(QStringLiteral("Add Task"));
    FTaskUpBtn = FlatButton(QStringLiteral("˄"), PnlTools);
    FTaskUpBtn->setToolTip(QStringLiteral("Move up"));
    FTaskDownBtn = FlatButton(QStringLiteral("˅"), PnlTools);
    FTaskDownBtn->setToolTip(QStringLiteral("Move down"));
    // The caret glyphs are a few pixels high in most fonts: arrows of the style instead.
    FTaskUpBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    FTaskDownBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    // Icon-only style hides the caret text, leaving it to serve only as the buttons' text
    // property.
    for (QToolButton *Button : {FTaskUpBtn, FTaskDownBtn}) {
        Button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        Button->setIconSize(QSize(20, 20));
    }
    FDeleteTaskBtn = FlatButton(QStringLiteral("╳"), PnlTools);
    FDeleteTaskBtn->setToolTip(QStringLiteral("Delete Task"));
    auto *ToolsLayout = new QVBoxLayout(PnlTools);
    ToolsLayout->setContentsMargins(0, 0, 0, 0);
    for (QToolButton *Button : {FNewTaskBtn, FTaskUpBtn, FTaskDownBtn, FDeleteTaskBtn})
        ToolsLayout->addWidget(Button);
    ToolsLayout->addStretch();
    connect(FNewTaskBtn, &QToolButton::clicked, this, &TVTDataFlowConfigForm::NewTaskBtnClick);
    connect(FTaskUpBtn, &QToolButton::clicked, this, &TVTDataFlowConfigForm::TaskUpBtnClick);
    connect(FTaskDownBtn, &QToolButton::clicked, this, &TVTDataFlowConfigForm::TaskDownBtnClick);
    connect(FDeleteTaskBtn, &QToolButton::clicked, this, &TVTDataFlowConfigForm::DeleteTaskBtnClick);

    // Read-only, one selectable row at a time; RefreshGrid rebuilds the rows from the data set.
    FGrid = new QTableWidget(0, 3, BoxTasks);
    FGrid->setHorizontalHeaderLabels({QStringLiteral("Task"), QStringLiteral("Category"), QStringLiteral("Task Type")});
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->verticalHeader()->hide();
    FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Grid rows follow the data set's visible records in order, so a row number is also a position
    // for MoveTo. The flag stops RefreshGrid's own setCurrentCell from moving the data set again.
    connect(FGrid, &QTableWidget::currentCellChanged, this, [this](int Row) {
        if (!FUpdatingControls && Row >= 0)
            FCDS->MoveTo(Row);
    });
    auto *TasksLayout = new QHBoxLayout(BoxTasks);
    TasksLayout->addWidget(PnlTools);
    TasksLayout->addWidget(FGrid, 1);

    FPnlDetails = new QWidget(TabTasks);
    auto *BoxDetails = new QGroupBox(QStringLiteral("Details"), FPnlDetails);
    FComboCategory = new QComboBox(BoxDetails);
    FComboCategory->addItem(SelectText);
    // The loop indexes this array by Category − vtcInboundInterface, so it needs one entry for
    // each category from vtcInboundInterface up to, but not including, vtcFlowOptions.
    const QStyle::StandardPixmap CategoryImages[] = {QStyle::SP_ArrowRight, QStyle::SP_BrowserReload,
                                                     QStyle::SP_ArrowForward, QStyle::SP_FileIcon};
    // The flow-options category is left out of the combo; its record is never offered as a task
    // category.
    for (int Category = vtcInboundInterface; Category < vtcFlowOptions; ++Category)
        FComboCategory->addItem(style()->standardIcon(CategoryImages[Category - vtcInboundInterface]),
                                TaskCategoryToStr(Category));
    FComboTaskType = new QComboBox(BoxDetails);
    // Long type names stay whole in the list.
    for (QComboBox *Combo : {FComboCategory, FComboTaskType}) {
        Combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        Combo->setMinimumContentsLength(ComboMinimumChars);
        Combo->view()->setTextElideMode(Qt::ElideNone);
    }
    FEditTaskName = new QLineEdit(BoxDetails);
    FEditTaskName->setMaxLength(TaskNameSize);
    auto *DetailsLayout = new QFormLayout(BoxDetails);
    DetailsLayout->addRow(QStringLiteral("Task Category"), FComboCategory);
    DetailsLayout->addRow(QStringLiteral("Task Type"), FComboTaskType);
    DetailsLayout->addRow(QStringLiteral("Name"), FEditTaskName);
    connect(FComboCategory, &QComboBox::activated, this, &TVTDataFlowConfigForm::ComboCategoryChange);
    connect(FComboTaskType, &QComboBox::activated, this, &TVTDataFlowConfigForm::ComboTaskTypeChange);
    // textEdited fires only on typing, not on setText, so this needs no FUpdatingControls guard.
    connect(FEditTaskName, &QLineEdit::textEdited, this, [this](const QString &Text) {
        if (FCDS->HasCurrent())
            FCDS->SetString(FieldTaskName, Text);
    });

    auto *BoxTaskParams = new QGroupBox(QStringLiteral("Parameters"), FPnlDetails);
    FDBMemoTaskParams = new QPlainTextEdit(BoxTaskParams);
    FDBMemoTaskParams->setLineWrapMode(QPlainTextEdit::NoWrap);
    FDBMemoTaskParams->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FDBMemoTaskParams->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FResetParamsBtn = FlatButton(QStringLiteral("Reset"), BoxTaskParams);
    auto *ParamsLayout = new QVBoxLayout(BoxTaskParams);
    ParamsLayout->addWidget(FDBMemoTaskParams, 1);
    ParamsLayout->addWidget(FResetParamsBtn, 0, Qt::AlignRight);
    connect(FResetParamsBtn, &QToolButton::clicked, this, &TVTDataFlowConfigForm::ResetParamsBtnClick);
    // textChanged also fires on setPlainText, so the guard keeps the form's own reloads out of the
    // record.
    connect(FDBMemoTaskParams, &QPlainTextEdit::textChanged, this, [this] {
        if (!FUpdatingControls && FCDS->HasCurrent())
            FCDS->SetString(FieldParams, MemoText(FDBMemoTaskParams));
    });

    auto *BoxScript = new QGroupBox(QStringLiteral("Script"), FPnlDetails);
    FScriptArea = new TVTScriptEditor(BoxScript);
    auto *ScriptLayout = new QVBoxLayout(BoxScript);
    ScriptLayout->addWidget(FScriptArea);
    // Entering the editor puts the record into edit mode; ScriptMemoChange then copies every
    // change.
    connect(FScriptArea, &TVTScriptEditor::Entered, this, &TVTDataFlowConfigForm::ScriptMemoEnter);
    connect(FScriptArea, &TVTScriptEditor::ScriptChanged, this, &TVTDataFlowConfigForm::ScriptMemoChange);
    connect(FScriptArea->SyntaxBtn(), &QToolButton::clicked, this, &TVTDataFlowConfigForm::SyntaxBtnClick);
    connect(FScriptArea->ScriptHelpBtn(), &QToolButton::clicked, this, &TVTDataFlowConfigForm::ScriptHelpBtnClick);

    // Details take one part and parameters two parts of the width; the script box below takes
    // three parts of the height against their one.
    auto *Top = new QHBoxLayout;
    Top->addWidget(BoxDetails, 1);
    Top->addWidget(BoxTaskParams, 2);
    auto *DetailsPanelLayout = new QVBoxLayout(FPnlDetails);
    DetailsPanelLayout->setContentsMargins(0, 0, 0, 0);
    DetailsPanelLayout->addLayout(Top, 1);
    DetailsPanelLayout->addWidget(BoxScript, 3);

    // The task list takes one quarter of the page's width, the details three quarters.
    auto *Layout = new QHBoxLayout(TabTasks);
    Layout->addWidget(BoxTasks, 1);
    Layout->addWidget(FPnlDetails, 3);
    return TabTasks;
}

QWidget *TVTDataFlowConfigForm::CreateOptionsPage()
{
    auto *TabGeneral = new QWidget;
    auto *BoxCountDown = new QGroupBox(QStringLiteral("Progress Bar"), TabGeneral);
    FActiveProgNoneChk = new QRadioButton(QStringLiteral("None"), BoxCountDown);
    FActiveProgLastLogChk = new QRadioButton(QStringLiteral("Last Log Entry"), BoxCountDown);
    FActiveProgCountDownChk = new QRadioButton(QStringLiteral("Countdown Progress"), BoxCountDown);
    // Last Log Entry is the style of a configuration whose file brings no flow options;
    // FillProgressPage overrides it when the file does.
    FActiveProgLastLogChk->setChecked(true);
    for (QRadioButton *Button : {FActiveProgNoneChk, FActiveProgLastLogChk, FActiveProgCountDownChk})
        connect(Button, &QRadioButton::toggled, this, &TVTDataFlowConfigForm::UpdateCountDownPanel);

    FCountDownPnl = new QWidget(BoxCountDown);
    // Cycle and warning time start at 120 and 100 seconds; FillProgressPage replaces them with the
    // stored values.
    FEditCycleTime = new QLineEdit(QStringLiteral("120"), FCountDownPnl);
    FEditCountDownColor = new QLineEdit(FCountDownPnl);
    auto *BtnCountDownColor = FlatButton(QStringLiteral("..."), FCountDownPnl);
    FEditWarningTime = new QLineEdit(QStringLiteral("100"), FCountDownPnl);
    FEditCountDownWarnColor = new QLineEdit(FCountDownPnl);
    auto *BtnCountDownWarnColor = FlatButton(QStringLiteral("..."), FCountDownPnl);
    // Fixed at 1 second and read-only; ReadProgressPage does not read it.
    FEditTimerInterval = new QLineEdit(QStringLiteral("1"), FCountDownPnl);
    FEditTimerInterval->setReadOnly(true);
    // Disabled and read-only, these edits show a colour only through their background; the buttons
    // beside them change it.
    for (QLineEdit *Edit : {FEditCountDownColor, FEditCountDownWarnColor}) {
        Edit->setReadOnly(true);
        Edit->setEnabled(false);
    }
    PaintColorEdit(FEditCountDownColor, FCountDownColor);
    PaintColorEdit(FEditCountDownWarnColor, FCountDownWarnColor);
    connect(BtnCountDownColor, &QToolButton::clicked, this,
            [this] { SelectColor(FCountDownColor, FEditCountDownColor); });
    connect(BtnCountDownWarnColor, &QToolButton::clicked, this,
            [this] { SelectColor(FCountDownWarnColor, FEditCountDownWarnColor); });

    auto *Grid = new QGridLayout(FCountDownPnl);
    // The labels get their parent from the layout once added to it.
    auto AddRow = [Grid](int Row, const QString &Caption, QLineEdit *Edit, QWidget *Extra) {
        Grid->addWidget(new QLabel(Caption), Row, 0);
        Grid->addWidget(Edit, Row, 1);
        Grid->addWidget(Extra, Row, 2);
    };
    AddRow(0, QStringLiteral("Cycle Time"), FEditCycleTime, new QLabel(QStringLiteral("sec")));
    AddRow(1, QStringLiteral("Default Color"), FEditCountDownColor, BtnCountDownColor);
    AddRow(2, QStringLiteral("Warning Time"), FEditWarningTime, new QLabel(QStringLiteral("sec")));
    AddRow(3, QStringLiteral("Warning Color"), FEditCountDownWarnColor, BtnCountDownWarnColor);
    AddRow(4, QStringLiteral("Refresh Interval"), FEditTimerInterval, new QLabel(QStringLiteral("sec")));
    // The empty fourth column takes the spare width, so the edits keep their natural size.
    Grid->setColumnStretch(3, 1);

    auto *BoxLayout = new QVBoxLayout(BoxCountDown);
    BoxLayout->addWidget(new QLabel(QStringLiteral("Appearance during active operation:")));
    BoxLayout->addWidget(FActiveProgNoneChk);
    BoxLayout->addWidget(FActiveProgLastLogChk);
    BoxLayout->addWidget(FActiveProgCountDownChk);
    BoxLayout->addWidget(FCountDownPnl);
    BoxLayout->addStretch();
    auto *Layout = new QVBoxLayout(TabGeneral);
    Layout->addWidget(BoxCountDown);
    Layout->addStretch();
    // Sets the panel's enabled state for the initial radio choice; later choices reach it through
    // the toggled signals.
    UpdateCountDownPanel();
    return TabGeneral;
}

// Keeps the stored colour and its swatch in step; FillProgressPage uses this to show loaded
// values.
void TVTDataFlowConfigForm::SetCountDownColor(TColor AColor)
{
    FCountDownColor = AColor;
    PaintColorEdit(FEditCountDownColor, AColor);
}

void TVTDataFlowConfigForm::SetCountDownWarnColor(TColor AColor)
{
    FCountDownWarnColor = AColor;
    PaintColorEdit(FEditCountDownWarnColor, AColor);
}

void TVTDataFlowConfigForm::PaintColorEdit(QLineEdit *AEdit, TColor AColor)
{
    // The edit's background shows the colour as a "#rrggbb" name from QColor::name.
    AEdit->setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; }").arg(ColorFromTColor(AColor).name()));
}

// AColor refers to one of the form's colour fields. A cancelled dialog returns an invalid colour
// and leaves field and swatch as they were.
void TVTDataFlowConfigForm::SelectColor(TColor &AColor, QLineEdit *AEdit)
{
    const QColor Chosen = QColorDialog::getColor(ColorFromTColor(AColor), this);
    if (!Chosen.isValid())
        return;
    AColor = TColorFromColor(Chosen);
    PaintColorEdit(AEdit, AColor);
}

// The countdown settings can be changed only while the countdown style is chosen.
void TVTDataFlowConfigForm::UpdateCountDownPanel()
{
    FCountDownPnl->setEnabled(FActiveProgCountDownChk->isChecked());
}

// Copies the Options page into FProgressConfig; StoreFlowOptions calls it before turning the
// config into the record's text.
void TVTDataFlowConfigForm::ReadProgressPage()
{
    if (FActiveProgLastLogChk->isChecked())
        FProgressConfig.Style = psLastLogEntry;
    else if (FActiveProgCountDownChk->isChecked())
        FProgressConfig.Style = psCountDown;
    else
        FProgressConfig.Style = psNone;
    TryStrToInt(FEditCycleTime->text(), FProgressConfig.CycleTime);
    FProgressConfig.DefaultColor = FCountDownColor;
    TryStrToInt(FEditWarningTime->text(), FProgressConfig.WarningTime);
    FProgressConfig.WarningColor = FCountDownWarnColor;
}

void TVTDataFlowConfigForm::FillProgressPage()
{
    // A style other than the two named ones shows as None. Each setChecked toggles the radio
    // buttons, which updates the countdown panel through its signal.
    switch (FProgressConfig.Style) {
    case psLastLogEntry:
        FActiveProgLastLogChk->setChecked(true);
        break;
    case psCountDown:
        FActiveProgCountDownChk->setChecked(true);
        break;
    default:
        FActiveProgNoneChk->setChecked(true);
        break;
    }
    FEditCycleTime->setText(QString::number(FProgressConfig.CycleTime));
    FEditWarningTime->setText(QString::number(FProgressConfig.WarningTime));
    SetCountDownColor(FProgressConfig.DefaultColor);
    SetCountDownWarnColor(FProgressConfig.WarningColor);
}

// StrToFileName cleans the typed name. A changed result is written back, which fires textChanged
// again and re-enters with clean text; that second pass sets OK, so this one returns.
void TVTDataFlowConfigForm::EditConfigNameChange()
{
    const QString Text = FEditConfigName->text();
    const QString Name = StrToFileName(Text);
    if (Name != Text) {
        // If the cleaned name is one character shorter, the cursor moves back one place, never
        // below 0.
        const int Cursor = FEditConfigName->cursorPosition() - int(Text.size() - Name.size());
        FEditConfigName->setText(Name);
        FEditConfigName->setCursorPosition(qMax(Cursor, 0));
        return;
    }
    FOKBtn->setEnabled(!Name.isEmpty());
}

void TVTDataFlowConfigForm::LoadConfiguration(const QString &ADir, const QString &AName)
{
    const QString FileName = GetConfigFileName(ADir, AName);
    // A missing file leaves the data set empty and FLoadedName empty, so SaveAndAccept treats the
    // name as new. A new name that matches an existing file does load it, but then has to be saved
    // under another name.
    if (!QFileInfo(FileName).isFile())
        return;
    FLoadedName = AName;
    // Controls stay suspended until the function returns, so the bulk load shows once.
    TControlsSuspended Suspended(*FCDS);
    TVTFlowTable Source = LoadFlowTable(FileName);
    CheckFlowFields(Source);

    // Records are copied one by one into a new standard table, so each can be checked and
    // converted before the data set gets it.
    TVTFlowTable Tasks = TVTFlowTable::CreateStandard();
    bool HasFlowOptions = false;
    for (int Record = 0; Record < Source.RecordCount(); ++Record) {
        const int Copy = Tasks.AppendRecord();
        CopyRecord(Source, Record, Tasks, Copy);
        // A flow-options record fills FProgressConfig and the Options page, and is then dropped
        // from the task list; with several, the last one read wins. Deleting the record just
        // appended keeps Copy in step with the loop.
        if (IsFlowOptions(Tasks, Copy)) {
            TextToProgressConfig(FProgressConfig, Tasks.AsString(Copy, FieldParams));
            FillProgressPage();
            HasFlowOptions = true;
            Tasks.DeleteRecord(Copy);
            continue;
        }
        // Older files keep a message parser's script in PARAMS and its type as 0.
        if (Tasks.AsInteger(Copy, FieldTaskCategory) == vtcMsgParser) {
            // A parser typed vitUndefined becomes vitPascalScript. A script found only in PARAMS
            // moves to SCRIPT, and PARAMS gets the parser's empty parameters.
            if (Tasks.AsInteger(Copy, FieldTaskType) == vitUndefined)
                Tasks.SetInteger(Copy, FieldTaskType, vitPascalScript);
            if (Tasks.IsNull(Copy, FieldScript) && !Tasks.IsNull(Copy, FieldParams)) {
                Tasks.SetString(Copy, FieldScript, Tasks.AsString(Copy, FieldParams));
                Tasks.SetString(Copy, FieldParams, TVTMessageParser::EmptyParams());
            }
        }
    }
    // Only a file without flow options gets a record here, numbered 0 and with empty parser
    // parameters. When the file had one, none is left after the loop, and StoreFlowOptions adds
    // one again on saving.
    if (!HasFlowOptions) {
        const int Options = Tasks.AppendRecord();
        Tasks.SetInteger(Options, FieldTaskId, 0);
        Tasks.SetInteger(Options, FieldTaskCategory, vtcFlowOptions);
        Tasks.SetString(Options, FieldParams, TVTMessageParser::EmptyParams());
    }
    FCDS->SetFiltered(true);
    FCDS->LoadTable(Tasks);
}

// The pending edit is posted first, so the search below starts from a stored record. The bookmark
// puts the user back on the task they were on.
void TVTDataFlowConfigForm::StoreFlowOptions()
{
    ReadProgressPage();
    TControlsSuspended Suspended(*FCDS);
    const int Current = FCDS->Bookmark();
    FCDS->Post();
    // Looked up by category, so that a task numbered 0 is never taken for it.
    FCDS->SetFiltered(false);
    FCDS->First();
    while (!FCDS->Eof() && FCDS->AsInteger(FieldTaskCategory) != vtcFlowOptions)
        FCDS->Next();
    // Without a flow-options record, one is appended and filled just like a found one.
    if (FCDS->Eof())
        FCDS->Append();
    FCDS->SetInteger(FieldTaskId, 0);
    FCDS->SetInteger(FieldTaskCategory, vtcFlowOptions);
    FCDS->SetString(FieldParams, ProgressConfigToText(FProgressConfig));
    FCDS->Post();
    // Filtering comes back on before the bookmark is used, so the view is as it was.
    FCDS->SetFiltered(true);
    FCDS->GotoBookmark(Current);
}

// Two passes write the task records first and the flow-options records last, each group in table
// order; for example [options, T1, T2] is saved as [T1, T2, options].
TVTFlowTable TVTDataFlowConfigForm::TableForFile() const
{
    const TVTFlowTable &Source = FCDS->Table();
    TVTFlowTable Result = TVTFlowTable::CreateStandard();
    for (bool FlowOptions : {false, true})
        for (int Record = 0; Record < Source.RecordCount(); ++Record)
            if (IsFlowOptions(Source, Record) == FlowOptions)
                CopyRecord(Source, Record, Result, Result.AppendRecord());
    return Result;
}

void TVTDataFlowConfigForm::DataSetAfterScroll()
{
    RefreshDetails();
    RefreshGrid();
}

// Rebuilds the grid after a delete or any data change, then brings the detail edits in line with
// the current record.
void TVTDataFlowConfigForm::DataSetChanged()
{
    RefreshGrid();
    FPnlDetails->setEnabled(FCDS->HasCurrent());
    if (!FCDS->HasCurrent())
        return;
    // Data-aware controls follow the record without disturbing what the user is typing.
    FUpdatingControls = true;
    // An edit is set only when its text differs from the record, so a control whose text already
    // matches, such as the one being typed in, keeps its cursor.
    if (FEditTaskName->text() != FCDS->AsString(FieldTaskName))
        FEditTaskName->setText(FCDS->AsString(FieldTaskName));
    if (MemoText(FDBMemoTaskParams) != FCDS->AsString(FieldParams))
        FDBMemoTaskParams->setPlainText(FCDS->AsString(FieldParams));
    FUpdatingControls = false;
    // Up is offered only for task numbers above 1.
    FTaskUpBtn->setEnabled(FCDS->AsInteger(FieldTaskId) > 1);
}

// Every call recreates every row from the visible records. The flag keeps setCurrentCell from
// sending the data set to a row again.
void TVTDataFlowConfigForm::RefreshGrid()
{
    const TVTFlowTable &Table = FCDS->Table();
    const QList<int> Records = FCDS->VisibleRecords();
    FUpdatingControls = true;
    FGrid->setRowCount(int(Records.size()));
    for (int Row = 0; Row < Records.size(); ++Row) {
        const int Record = Records.at(Row);
        const QString TypeText = Table.IsNull(Record, FieldTaskType)
                                     ? QString()
                                     : InterfaceTypeToStr(Table.AsInteger(Record, FieldTaskType));
        const QStringList Texts = {Table.AsString(Record, FieldTaskId),
                                   TaskCategoryToStr(Table.AsInteger(Record, FieldTaskCategory)), TypeText};
        for (int Col = 0; Col < Texts.size(); ++Col) {
            auto *Item = new QTableWidgetItem(Texts.at(Col));
            Item->setTextAlignment(Qt::AlignVCenter | (Col == 0 ? Qt::AlignRight : Qt::AlignLeft));
            FGrid->setItem(Row, Col, Item);
        }
    }
    // All three columns stay in view: the list is never narrower than its columns.
    FGrid->setMinimumWidth(FGrid->horizontalHeader()->length() + 2 * FGrid->frameWidth()
                           + FGrid->verticalScrollBar()->sizeHint().width());
    // RecNo is the current record's position among the visible rows, or below 0 when there is
    // none, which clears the selection.
    const int Current = FCDS->RecNo();
    if (Current >= 0)
        FGrid->setCurrentCell(Current, 0);
    else
        FGrid->clearSelection();
    FUpdatingControls = false;
}

void TVTDataFlowConfigForm::RefreshDetails()
{
    const bool HasCurrent = FCDS->HasCurrent();
    FPnlDetails->setEnabled(HasCurrent);
    FUpdatingControls = true;
    // Without a current record the edits are emptied and the buttons that act on one record are
    // disabled.
    if (!HasCurrent) {
        FEditTaskName->clear();
        FDBMemoTaskParams->clear();
        FUpdatingControls = false;
        FTaskUpBtn->setEnabled(false);
        FDeleteTaskBtn->setEnabled(false);
        return;
    }
    const int Category = FCDS->AsInteger(FieldTaskCategory);
    // A category at or past the combo's item count has no entry and shows a blank combo (index
    // -1).
    FComboCategory->setCurrentIndex(Category < FComboCategory->count() ? Category : -1);
    FEditTaskName->setText(FCDS->AsString(FieldTaskName));
    FDBMemoTaskParams->setPlainText(FCDS->AsString(FieldParams));
    // The guard ends before the script and the task types are filled; FillTaskTypes calls
    // ComboTaskTypeChange, which changes nothing while the shown type equals the record's.
    FUpdatingControls = false;
    FScriptArea->SetScriptText(FCDS->AsString(FieldScript));
    // The type list depends on the category, so it is rebuilt for each record.
    FillTaskTypes(Category, FCDS->AsInteger(FieldTaskType));
    FTaskUpBtn->setEnabled(FCDS->AsInteger(FieldTaskId) > 1);
    // Only the flow-options record cannot be deleted.
    FDeleteTaskBtn->setEnabled(Category != vtcFlowOptions);
}

void TVTDataFlowConfigForm::FillTaskTypes(int ACategory, int AType)
{
    FComboTaskType->clear();
    FComboTaskType->addItem(SelectText);
    for (int Type : TypesOfCategory(ACategory))
        FComboTaskType->addItem(InterfaceTypeToStr(Type));
    // A stored type missing from this category's list gives index -1 and a blank combo;
    // vitUndefined shows "Select...".
    FComboTaskType->setCurrentIndex(AType != vitUndefined ? FComboTaskType->findText(InterfaceTypeToStr(AType)) : 0);
    // setCurrentIndex does not emit activated, so the handler is called directly. It writes only
    // when the shown type differs from the record's type.
    ComboTaskTypeChange();
}

// A new category clears parameters and script, since they belong to the old category's types. The
// type combo is reset to "Select...", and the record is posted.
void TVTDataFlowConfigForm::ComboCategoryChange()
{
    const int Category = FComboCategory->currentIndex();
    if (!FCDS->HasCurrent() || Category < 0 || Category == FCDS->AsInteger(FieldTaskCategory))
        return;
    FCDS->Edit();
    FCDS->SetInteger(FieldTaskCategory, Category);
    FCDS->SetString(FieldParams, QString());
    FCDS->SetString(FieldScript, QString());
    FScriptArea->SetScriptText(QString());
    FillTaskTypes(Category, vitUndefined);
    FCDS->Post();
}

void TVTDataFlowConfigForm::ComboTaskTypeChange()
{
    const QString Text = FComboTaskType->currentText();
    int Type = -1;
    // The type is found by its display text over the range vitUndefined to vitIsoOverTcpClient; a
    // blank or unknown text gives -1 and changes nothing.
    for (int Candidate = vitUndefined; Candidate <= vitIsoOverTcpClient; ++Candidate)
        if (InterfaceTypeToStr(Candidate) == Text) {
            Type = Candidate;
            break;
        }
    if (Type < 0 || !FCDS->HasCurrent() || Type == FCDS->AsInteger(FieldTaskType))
        return;
    FCDS->Edit();
    FCDS->SetInteger(FieldTaskType, Type);
    // A new type replaces the user's parameters and script with that type's empty ones.
    FCDS->SetString(FieldParams, GetTaskEmptyParams(Type));
    const QString Script = GetTaskEmptyScript(Type);
    FCDS->SetString(FieldScript, Script);
    FScriptArea->SetScriptText(Script);
    FCDS->Post();
}

void TVTDataFlowConfigForm::ResetParamsBtnClick()
{
    if (!FCDS->HasCurrent())
        return;
    FCDS->Edit();
    // Parameters go back to the empty ones of the record's current type.
    FCDS->SetString(FieldParams, GetTaskEmptyParams(FCDS->AsInteger(FieldTaskType)));
    FCDS->Post();
}

// A new task is numbered one more than the last record's number, or 1 when there is none; after
// task 3 comes task 4. Posting first stores a pending edit before the move to the last record.
void TVTDataFlowConfigForm::NewTaskBtnClick()
{
    TControlsSuspended Suspended(*FCDS);
    int TaskId = 1;
    if (FCDS->HasCurrent()) {
        FCDS->Post();
        FCDS->Last();
        TaskId = FCDS->AsInteger(FieldTaskId) + 1;
    }
    // The record is filled but not posted here; the Post of a later action stores it.
    FCDS->Append();
    FCDS->SetInteger(FieldTaskId, TaskId);
    FCDS->SetInteger(FieldTaskCategory, vtcUndefined);
    FCDS->SetInteger(FieldTaskType, vitUndefined);
    FCDS->SetString(FieldParams, QString());
}

void TVTDataFlowConfigForm::DeleteTaskBtnClick()
{
    if (!FCDS->HasCurrent())
        return;
    // The pending edit is posted before the current record is deleted.
    FCDS->Post();
    FCDS->Delete();
}

void TVTDataFlowConfigForm::TaskUpBtnClick()
{
    // Task numbers start at 1; 0 belongs to the flow options.
    if (!FCDS->HasCurrent() || FCDS->AsInteger(FieldTaskId) <= 1)
        return;
    // Two tasks swap numbers through -1, so no two records share a number at any step. Moving task
    // 3: 3 becomes -1, 2 becomes 3, then -1 becomes 2.
    TControlsSuspended Suspended(*FCDS);
    const int TaskId = FCDS->AsInteger(FieldTaskId);
    FCDS->SetInteger(FieldTaskId, -1);
    FCDS->Post();
    if (FCDS->Locate(TaskId - 1)) {
        FCDS->SetInteger(FieldTaskId, TaskId);
        FCDS->Post();
    }
    // Locate(-1) returns to the moved task, so it stays current at its new number. Without a task
    // at TaskId − 1 it is only renumbered.
    FCDS->Locate(-1);
    FCDS->SetInteger(FieldTaskId, TaskId - 1);
    FCDS->Post();
}

void TVTDataFlowConfigForm::TaskDownBtnClick()
{
    // No upper bound is checked; without a task at TaskId + 1 the task is only renumbered, so the
    // last task 5 becomes 6.
    if (!FCDS->HasCurrent())
        return;
    TControlsSuspended Suspended(*FCDS);
    const int TaskId = FCDS->AsInteger(FieldTaskId);
    FCDS->SetInteger(FieldTaskId, -1);
    FCDS->Post();
    if (FCDS->Locate(TaskId + 1)) {
        FCDS->SetInteger(FieldTaskId, TaskId);
        FCDS->Post();
    }
    FCDS->Locate(-1);
    FCDS->SetInteger(FieldTaskId, TaskId + 1);
    FCDS->Post();
}

void TVTDataFlowConfigForm::PreviewBtnClick()
{
    // Posting first lets the chart see the pending edit. The hook gets the name as typed and the
    // whole data set.
    FCDS->Post();
    if (!ShowFlowChartHook) {
        ShowMessage(QStringLiteral("The flow chart is not available."));
        return;
    }
    ShowFlowChartHook(FEditConfigName->text(), *FCDS, this);
}

void TVTDataFlowConfigForm::SyntaxBtnClick()
{
    // The category combo's index is passed as the category, and the parameters are passed in CR LF
    // form.
    if (FCDS->HasCurrent())
        FScriptArea->SyntaxCheck(FComboCategory->currentIndex(), FCDS->AsInteger(FieldTaskType),
                                 MemoText(FDBMemoTaskParams));
}

void TVTDataFlowConfigForm::ScriptHelpBtnClick()
{
    if (FCDS->HasCurrent())
        FScriptArea->ShowClassList(FComboCategory->currentIndex(), FCDS->AsInteger(FieldTaskType),
                                   MemoText(FDBMemoTaskParams));
}

void TVTDataFlowConfigForm::ScriptMemoEnter()
{
    FCDS->Edit();
}

void TVTDataFlowConfigForm::ScriptMemoChange()
{
    // Typing always reaches the record, also after a post left the focus in the editor.
    if (FCDS->HasCurrent())
        FCDS->SetString(FieldScript, FScriptArea->ScriptText());
}

void TVTDataFlowConfigForm::OKBtnClick()
{
    SaveAndAccept();
}

void TVTDataFlowConfigForm::CancelBtnClick()
{
    done(Rejected);
}

void TVTDataFlowConfigForm::closeEvent(QCloseEvent *Event)
{
    // The window stays open unless CloseQuery ends the dialog through done.
    Event->ignore();
    CloseQuery();
}

// Esc and other rejects go through the same question as closing the window; Cancel calls done
// directly and asks nothing.
void TVTDataFlowConfigForm::reject()
{
    CloseQuery();
}

void TVTDataFlowConfigForm::CloseQuery()
{
    // Posting first makes the pending edit part of what may be saved.
    FCDS->Post();
    switch (OrvMessageDlg(QStringLiteral("Save changes?"), MsgDlgButtons({mbYes, mbNo, mbCancel}))) {
    case mrYes:
        // A failed save returns without done, so the dialog stays open.
        SaveAndAccept();
        break;
    case mrNo:
        done(Rejected);
        break;
    default:
        // Cancel or Esc: back to the editor with every edit.
        break;
    }
}

void TVTDataFlowConfigForm::SaveAndAccept()
{
    // OK is disabled while the name is empty, but Yes in CloseQuery can still get here with an
    // empty name.
    FCDS->Post();
    const QString Name = FEditConfigName->text();
    if (Name.isEmpty()) {
        ShowMessage(QStringLiteral("Enter a name for the configuration."));
        return;
    }
    const QString FileName = GetConfigFileName(FDir, Name);
    // Saving never replaces another configuration: a new one must have a name of its own, and
    // an edited one may keep its name or take a free one.
    if ((FMode == vdmNew || Name != FLoadedName) && QFileInfo(FileName).isFile()) {
        ShowMessage(QStringLiteral("A configuration named ") + QuotedStr(Name)
                    + QStringLiteral(" exists already. Choose another name."));
        return;
    }
    // The Options page goes into the flow-options record before the table is written.
    StoreFlowOptions();
    try {
        // Errors of type Exception are shown and keep the dialog open with every edit.
        SaveFlowTable(TableForFile(), FileName);
    } catch (const Exception &E) {
        ShowMessage(QStringLiteral("The configuration could not be saved.\r\n") + E.Message());
        return;
    }
    // ExecuteDataFlowConfig hands this name back to the caller.
    FSavedName = Name;
    done(Accepted);
}

// AName goes in as the name to edit and comes back as the name saved under. It stays unchanged
// when the dialog is cancelled.
bool ExecuteDataFlowConfig(const QString &ADir, QString &AName, TVTDialogMode AMode, QWidget *AOwner, TVTDataFlow *AFlow)
{
    // The name is a file name in ADir; a delimiter would reach into other folders.
    if (AName.contains(QLatin1Char('/')))
        throw EFOpenError(QStringLiteral("Cannot open configuration ") + QuotedStr(AName)
                          + QStringLiteral(": a configuration name cannot contain \"/\""));
    // Without an owner the dialog is placed over the active window.
    TVTDataFlowConfigForm Form(ADir, AMode, AOwner ? AOwner : QApplication::activeWindow());
    Form.ScriptArea()->SetDataFlow(AFlow);
    // Setting the name runs EditConfigNameChange, which may clean it through StrToFileName before
    // the file is looked up.
    Form.EditConfigName()->setText(AName);
    if (!AName.isEmpty())
        Form.LoadConfiguration(ADir, AName);
    if (Form.exec() != QDialog::Accepted)
        return false;
    // The saved name can differ from the one passed in when the user renamed the configuration.
    AName = Form.SavedName();
    return true;
}

bool EditDataFlowConfig(const QString &ADir, const QString &AName, QWidget *AOwner, TVTDataFlow *AFlow)
{
    // A copy of the name, so the caller's name is never changed by a rename.
    QString Name = AName;
    return ExecuteDataFlowConfig(ADir, Name, vdmEdit, AOwner, AFlow);
}

bool NewDataFlowConfig(const QString &ADir, QString &AName, QWidget *AOwner, TVTDataFlow *AFlow)
{
    bool Ok = false;
    // The name is asked first; cancelling it returns false without opening the configuration
    // dialog.
    const QString Entered =
        QInputDialog::getText(AOwner ? AOwner : QApplication::activeWindow(), QStringLiteral("New Configuration"),
                              QStringLiteral("Name"), QLineEdit::Normal, AName, &Ok);
    if (!Ok)
        return false;
    // The entered name is cleaned like a file name before the dialog opens.
    QString Name = StrToFileName(Entered);
    if (!ExecuteDataFlowConfig(ADir, Name, vdmNew, AOwner, AFlow))
        return false;
    // The caller's name changes only after a successful save.
    AName = Name;
    return true;
}
