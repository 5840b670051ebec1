/*
 * Drives the data-flow configuration editor TVTDataFlowConfigForm through its button handlers,
 * combo boxes and task data set, and checks both what it shows and what it writes to the flow
 * file. Before any test, a global environment points the settings store at a temporary folder and
 * registers the interface task classes. The ConfigEditor fixture gives each test its own config
 * folder, opens forms on named configurations and builds new ones from task rows. AnswerNextBox
 * polls for the next modal message box and clicks a named button, so a test can pass through
 * dialogs that would otherwise block it. Saved files are read back with LoadFlowTable and compared
 * row by row.
 */
#include "base/Exceptions.h"
#include "engine/VTFlowFile.h"
#include "engine/VTLib.h"
#include "engine/VTTaskFactory.h"
#include "engine/VTTaskNames.h"
#include "engine/interfaces/VTInterfaceTasks.h"
#include "gui/OrvMsg.h"
#include "ui/VTDataFlowConfig.h"
#include "ui/VTScriptEditor.h"
#include "ui/VTTaskDataSet.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Window placements go to a settings store of the test's own.
class IsolatedSettings : public ::testing::Environment
{
public:
    // Runs once before all tests, so every QSettings store the forms open later lies under Dir.
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", Dir.path().toUtf8());
        RegisterInterfaceTaskClasses();
    }

private:
    QTemporaryDir Dir;
};
// Registered at namespace scope so the environment is in place before the tests run; GoogleTest
// owns it from here on.
const auto *const Settings = ::testing::AddGlobalTestEnvironment(new IsolatedSettings);

// Answers the next message box with the button of ACaption; its text goes to AText.
void AnswerNextBox(const QString &ACaption, QString *AText = nullptr)
{
    // The timer has no parent and deletes itself once it finds a visible box; until then it keeps
    // polling every 5 ms, because the box appears only inside the modal call the test makes next.
    auto *Timer = new QTimer;
    Timer->setInterval(5);
    QObject::connect(Timer, &QTimer::timeout, [Timer, ACaption, AText] {
        auto *Box = qobject_cast<TorvMsgDlg *>(QApplication::activeModalWidget());
        // Another kind of modal widget, or a box not yet shown, is left for the next tick.
        if (!Box || !Box->isVisible())
            return;
        Timer->stop();
        Timer->deleteLater();
        if (AText)
            *AText = Box->MsgLabel()->text();
        // Buttons are matched by exact caption; when none matches, the test fails and the box is
        // closed with mrCancel so the modal call still returns.
        for (QPushButton *Button : Box->findChildren<QPushButton *>())
            if (Button->text() == ACaption) {
                Button->click();
                return;
            }
        ADD_FAILURE() << "no button " << ACaption.toStdString();
        Box->done(mrCancel);
    });
    Timer->start();
}

// The values of one task added through WithTasks.
struct TTaskRow
{
    int TaskId;
    int Category;
    int Type;
    QString Name;
};

class ConfigEditor : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    // The path of configuration AName in the fixture folder, as the program names it.
    QString FileOf(const QString &AName) const { return GetConfigFileName(Dir.path(), AName); }

    // The name is put into the name field before the configuration is loaded from the folder.
    std::unique_ptr<TVTDataFlowConfigForm> Open(const QString &AName, TVTDialogMode AMode = vdmEdit)
    {
        auto Form = std::make_unique<TVTDataFlowConfigForm>(Dir.path(), AMode);
        Form->EditConfigName()->setText(AName);
        Form->LoadConfiguration(Dir.path(), AName);
        return Form;
    }

    // A form for a new configuration holding ARows, added with "+" and the detail controls.
    std::unique_ptr<TVTDataFlowConfigForm> WithTasks(const QList<TTaskRow> &ARows)
    {
        // Each row goes through the New task button, and its fields are then set on the data set
        // and posted, as the detail controls would.
        auto Form = Open(QStringLiteral("Tasks"), vdmNew);
        TVTTaskDataSet &CDS = Form->CDS();
        for (const TTaskRow &Row : ARows) {
            Form->NewTaskBtnClick();
            CDS.SetInteger(FieldTaskId, Row.TaskId);
            CDS.SetInteger(FieldTaskCategory, Row.Category);
            CDS.SetInteger(FieldTaskType, Row.Type);
            CDS.SetString(FieldTaskName, Row.Name);
            CDS.Post();
        }
        return Form;
    }

    // The records VisibleRecords gives, in order, each as name=TASKID.
    static QStringList VisibleNames(TVTDataFlowConfigForm &AForm)
    {
        QStringList Names;
        for (int Record : AForm.CDS().VisibleRecords())
            Names << AForm.CDS().Table().AsString(Record, FieldTaskName) + QLatin1Char('=')
                         + AForm.CDS().Table().AsString(Record, FieldTaskId);
        return Names;
    }

    // One field over every record of a table, flow-options row included, in stored order.
    static QStringList Rows(const TVTFlowTable &ATable, const QString &AField)
    {
        QStringList Values;
        for (int Record = 0; Record < ATable.RecordCount(); ++Record)
            Values << ATable.AsString(Record, AField);
        return Values;
    }

    // Writes a table as configuration AName without going through the editor.
    void WriteFlow(const QString &AName, const TVTFlowTable &ATable) { SaveFlowTable(ATable, FileOf(AName)); }

    QTemporaryDir Dir;
};

TVTProgressConfig DefaultPage()
{
    // The progress page a new configuration gets, compared as a whole through
    // ProgressConfigToText; the options test pairs these positions with CycleTime, DefaultColor,
    // ActiveProgressStyle, WarningColor and WarningTime.
    return {120, 0x0047AD70, psLastLogEntry, 0x0000FFFF, 100};
}

// Centred on a main window in the screen's corner, the editor still opens with its title bar
// and buttons on the screen; without a stored placement it opens maximised.
TEST_F(ConfigEditor, TheFirstOpeningIsMaximisedAndOnTheScreen)
{
    // Clears any stored placement so the form takes its first-opening path.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Morvo", "MorvoVantrel").clear();
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget Owner;
    // The owner sits in the top-left corner of the available area, so an editor centred on it
    // would start partly off screen.
    Owner.setGeometry(Area.left(), Area.top(), 200, 80);
    Owner.show();
    TVTDataFlowConfigForm Form(Dir.path(), vdmNew, &Owner);
    EXPECT_TRUE(Form.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_TRUE(Area.contains(Form.geometry().topLeft())) << Form.geometry().x() << "," << Form.geometry().y();
}

TEST_F(ConfigEditor, NewConfigurationWithoutTasksIsWrittenWithTheFlowOptionsRowOnly)
{
    auto Form = Open(QStringLiteral("Alpha"), vdmNew);
    EXPECT_EQ(Form->windowTitle(), "Configuration");
    EXPECT_TRUE(Form->CDS().IsEmpty());
    EXPECT_FALSE(Form->PnlDetails()->isEnabled());
    // OK on an empty new configuration still saves: the file holds only the options row, with id 0
    // and the default page.
    Form->OKBtnClick();

    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_EQ(Form->SavedName(), "Alpha");
    const TVTFlowTable Saved = LoadFlowTable(FileOf("Alpha"));
    ASSERT_EQ(Saved.RecordCount(), 1);
    EXPECT_EQ(Saved.AsInteger(0, FieldTaskId), 0);
    EXPECT_EQ(Saved.AsInteger(0, FieldTaskCategory), vtcFlowOptions);
    EXPECT_EQ(Saved.AsString(0, FieldParams), ProgressConfigToText(DefaultPage()));
}

// The file lists the options row first and the tasks out of id order, and its parser row uses the
// older form: type undefined, with its script in the params field.
TEST_F(ConfigEditor, LoadingConvertsOlderRecordsAndSavingWritesTheFlowOptionsLast)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    const int Options = Table.AppendRecord();
    Table.SetInteger(Options, FieldTaskId, 0);
    Table.SetInteger(Options, FieldTaskCategory, vtcFlowOptions);
    Table.SetString(Options, FieldParams,
                    "ActiveProgressStyle=2\r\nCycleTime=30\r\nDefaultColor=$00112233\r\nWarningColor=$00445566\r\n"
                    "WarningTime=20");
    const int Parser = Table.AppendRecord();
    Table.SetInteger(Parser, FieldTaskId, 2);
    Table.SetInteger(Parser, FieldTaskCategory, vtcMsgParser);
    Table.SetInteger(Parser, FieldTaskType, vitUndefined);
    Table.SetString(Parser, FieldParams, "procedure EditMessage; begin end;");
    const int Inbound = Table.AppendRecord();
    Table.SetInteger(Inbound, FieldTaskId, 1);
    Table.SetInteger(Inbound, FieldTaskCategory, vtcInboundInterface);
    Table.SetInteger(Inbound, FieldTaskType, vitSocketServer);
    Table.SetString(Inbound, FieldParams, "Port=5000");
    WriteFlow("Old", Table);

    // Loading sorts the tasks by id, converts the parser to a Pascal-script task with its script
    // moved into the script field, and keeps the options row out of the data set's records.
    auto Form = Open("Old");
    TVTTaskDataSet &CDS = Form->CDS();
    ASSERT_EQ(CDS.RecordCount(), 2);
    EXPECT_EQ(CDS.AsInteger(FieldTaskId), 1) << "the lowest task number comes first";
    EXPECT_EQ(Form->ComboCategory()->currentText(), "Inbound");
    EXPECT_EQ(Form->ComboTaskType()->currentText(), "TCP/IP server");
    EXPECT_EQ(Form->DBMemoTaskParams()->toPlainText(), "Port=5000");
    CDS.Next();
    EXPECT_EQ(CDS.AsInteger(FieldTaskType), vitPascalScript);
    EXPECT_EQ(CDS.AsString(FieldScript), "procedure EditMessage; begin end;");
    EXPECT_EQ(CDS.AsString(FieldParams), "");
    EXPECT_EQ(Form->ComboTaskType()->currentText(), "Pascal script");
    EXPECT_EQ(Form->ScriptArea()->ScriptText(), "procedure EditMessage; begin end;");

    // ActiveProgressStyle=2 from the file shows as the count-down option checked, with its panel
    // enabled.
    EXPECT_TRUE(Form->ActiveProgCountDownChk()->isChecked());
    EXPECT_TRUE(Form->CountDownPnl()->isEnabled());
    EXPECT_EQ(Form->EditCycleTime()->text(), "30");
    EXPECT_EQ(Form->EditWarningTime()->text(), "20");
    EXPECT_EQ(Form->CountDownColor(), 0x00112233u);

    // A warning time that is not an integer is not taken, so the 20 read from the file is saved.
    Form->EditWarningTime()->setText("not a number");
    Form->OKBtnClick();
    ASSERT_EQ(Form->result(), QDialog::Accepted);
    const TVTFlowTable Saved = LoadFlowTable(FileOf("Old"));
    // The saved ids read 2, 1, 0, with the options row last at index 2.
    EXPECT_EQ(Rows(Saved, FieldTaskId), QStringList({"2", "1", "0"}));
    TVTProgressConfig Expected{30, 0x00112233, psCountDown, 0x00445566, 20};
    EXPECT_EQ(Saved.AsString(2, FieldParams), ProgressConfigToText(Expected))
        << "a time that is no integer keeps the value read from the file";
}

// A file without an options row loads with its one task visible; saving appends an options row
// with id 0, holding the default page with the chosen style.
TEST_F(ConfigEditor, AFileWithoutFlowOptionsGetsTheOptionsPageOnSaving)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    const int Task = Table.AppendRecord();
    Table.SetInteger(Task, FieldTaskId, 1);
    Table.SetInteger(Task, FieldTaskCategory, vtcOutboundInterface);
    Table.SetInteger(Task, FieldTaskType, vitFileExport);
    WriteFlow("Plain", Table);

    auto Form = Open("Plain");
    EXPECT_EQ(Form->CDS().RecordCount(), 1) << "the added flow-options record stays hidden";
    Form->ActiveProgNoneChk()->setChecked(true);
    Form->OKBtnClick();

    const TVTFlowTable Saved = LoadFlowTable(FileOf("Plain"));
    EXPECT_EQ(Rows(Saved, FieldTaskId), QStringList({"1", "0"}));
    TVTProgressConfig Expected = DefaultPage();
    Expected.Style = psNone;
    EXPECT_EQ(Saved.AsString(1, FieldParams), ProgressConfigToText(Expected));
}

TEST_F(ConfigEditor, NewTaskTakesTheNumberAfterTheHighest)
{
    // Each case gives the existing ids and the id a new task must get: the highest plus one, or 1
    // when there are none, so {1, 2, 5} gives 6 and gaps are not filled.
    const struct
    {
        QList<int> Existing;
        int Expected;
    } Cases[] = {{{}, 1}, {{1, 2, 5}, 6}, {{3}, 4}};
    for (const auto &Case : Cases) {
        QList<TTaskRow> Rows;
        for (int Id : Case.Existing)
            Rows.append({Id, vtcInboundInterface, vitSocketServer, QString::number(Id)});
        auto Form = WithTasks(Rows);
        // The cursor starts on the first record, yet the new row must land at the end with the
        // next number.
        Form->CDS().First();
        Form->NewTaskBtnClick();
        TVTTaskDataSet &CDS = Form->CDS();
        EXPECT_EQ(CDS.State(), dsInsert);
        EXPECT_EQ(CDS.AsInteger(FieldTaskId), Case.Expected);
        EXPECT_EQ(CDS.AsInteger(FieldTaskCategory), vtcUndefined);
        EXPECT_EQ(CDS.AsInteger(FieldTaskType), vitUndefined);
        // A new record gets a params value, not a null one.
        EXPECT_FALSE(CDS.IsNull(FieldParams));
        EXPECT_EQ(CDS.RecNo(), CDS.RecordCount() - 1);
        EXPECT_TRUE(Form->PnlDetails()->isEnabled());
        EXPECT_EQ(Form->ComboCategory()->currentText(), "Select...");
    }
}

TEST_F(ConfigEditor, MovingAndDeletingTasksRenumbersOnlyTheTasksInvolved)
{
    using TAction = void (TVTDataFlowConfigForm::*)();
    // Up swaps ids with the task before (c=3 becomes 2, b becomes 3); Down on the last task gives
    // it the next free number (3 becomes 4); Up across a gap only lowers the id (3 becomes 2); Up
    // on id 1 changes nothing; Delete keeps the other ids and moves to the following task, or to
    // the previous one after the last.
    const struct
    {
        QList<int> Ids;
        QString Current;
        TAction Action;
        QStringList Expected; // name=TASKID in list order
        QString CurrentAfter;
    } Cases[] = {
        {{1, 2, 3}, "c", &TVTDataFlowConfigForm::TaskUpBtnClick, {"a=1", "c=2", "b=3"}, "c"},
        {{1, 2, 3}, "c", &TVTDataFlowConfigForm::TaskDownBtnClick, {"a=1", "b=2", "c=4"}, "c"},
        {{1, 2, 3}, "a", &TVTDataFlowConfigForm::TaskDownBtnClick, {"b=1", "a=2", "c=3"}, "a"},
        {{1, 3}, "b", &TVTDataFlowConfigForm::TaskUpBtnClick, {"a=1", "b=2"}, "b"},
        {{1, 2, 3}, "a", &TVTDataFlowConfigForm::TaskUpBtnClick, {"a=1", "b=2", "c=3"}, "a"},
        {{1, 2, 3}, "b", &TVTDataFlowConfigForm::DeleteTaskBtnClick, {"a=1", "c=3"}, "c"},
        {{1, 2, 3}, "c", &TVTDataFlowConfigForm::DeleteTaskBtnClick, {"a=1", "b=2"}, "b"},
    };
    for (const auto &Case : Cases) {
        QList<TTaskRow> Rows;
        for (int I = 0; I < Case.Ids.size(); ++I)
            Rows.append({Case.Ids.at(I), vtcOutboundInterface, vitFileExport, QString(QChar('a' + I))});
        auto Form = WithTasks(Rows);
        TVTTaskDataSet &CDS = Form->CDS();
        CDS.First();
        while (!CDS.Eof() && CDS.AsString(FieldTaskName) != Case.Current)
            CDS.Next();
        ASSERT_FALSE(CDS.Eof());
        (Form.get()->*Case.Action)();
        EXPECT_EQ(VisibleNames(*Form), Case.Expected) << Case.Current.toStdString();
        EXPECT_EQ(CDS.AsString(FieldTaskName), Case.CurrentAfter);
        // The grid must follow the data set, with one row per visible task and the current row at
        // the cursor; Up is enabled only above id 1.
        EXPECT_EQ(Form->Grid()->rowCount(), Case.Expected.size());
        EXPECT_EQ(Form->Grid()->currentRow(), CDS.RecNo());
        EXPECT_EQ(Form->TaskUpBtn()->isEnabled(), CDS.AsInteger(FieldTaskId) > 1);
    }
}

TEST_F(ConfigEditor, TheTypeListOffersTheTypesOfTheCategory)
{
    const struct
    {
        int Category;
        QStringList Types;
    } Cases[] = {
        {vtcInboundInterface,
         {"Select...", "Unknown", "File polling", "TCP/IP server", "Aklan server", "OPC client", "RFC1006 Server"}},
        {vtcInlineInterface,
         {"Select...", "Unknown", "Aklan client", "OPC client", "RFC1006 Client", "RFC1006 Server"}},
        {vtcOutboundInterface,
         {"Select...", "Unknown", "TCP/IP client", "Aklan client", "OPC client", "File", "RFC1006 Client",
          "RFC1006 Server"}},
        {vtcMsgParser, {"Select...", "Unknown", "Pascal script"}},
        {vtcUndefined, {"Select..."}},
    };
    auto Form = WithTasks({{1, vtcUndefined, vitUndefined, "a"}});
    const QStringList Categories = {"Select...", "Inbound", "Loop", "Outbound", "Message parser"};
    QStringList Shown;
    for (int I = 0; I < Form->ComboCategory()->count(); ++I)
        Shown << Form->ComboCategory()->itemText(I);
    EXPECT_EQ(Shown, Categories);
    for (const auto &Case : Cases) {
        // The category value is used directly as the combo index, so the combo order must follow
        // the vtc numbering.
        Form->ComboCategory()->setCurrentIndex(Case.Category);
        Form->ComboCategoryChange();
        QStringList Types;
        for (int I = 0; I < Form->ComboTaskType()->count(); ++I)
            Types << Form->ComboTaskType()->itemText(I);
        // Each category lists its own types after "Select..." and "Unknown"; vtcUndefined lists
        // only "Select...", and every change resets the selection to "Select...".
        EXPECT_EQ(Types, Case.Types) << Case.Category;
        EXPECT_EQ(Form->ComboTaskType()->currentText(), "Select...");
    }
}

TEST_F(ConfigEditor, ChoosingATypeTakesItsDefaultsFromTheFactoryAndACategoryChangeClearsThem)
{
    auto Form = WithTasks({{1, vtcUndefined, vitUndefined, "a"}});
    TVTTaskDataSet &CDS = Form->CDS();
    Form->ComboCategory()->setCurrentIndex(vtcOutboundInterface);
    Form->ComboCategoryChange();
    Form->ComboTaskType()->setCurrentText(InterfaceTypeToStr(vitSocketClient));
    Form->ComboTaskTypeChange();

    // The defaults must not be empty, or the comparisons below would pass without showing that
    // anything was copied.
    ASSERT_FALSE(GetTaskEmptyParams(vitSocketClient).isEmpty());
    EXPECT_EQ(CDS.AsInteger(FieldTaskType), vitSocketClient);
    EXPECT_EQ(CDS.AsString(FieldParams), GetTaskEmptyParams(vitSocketClient));
    EXPECT_EQ(CDS.AsString(FieldScript), GetTaskEmptyScript(vitSocketClient));
    // The memo shows LF line ends while the data set stores CR LF, which the next edit confirms in
    // the other direction.
    EXPECT_EQ(Form->DBMemoTaskParams()->toPlainText(), GetTaskEmptyParams(vitSocketClient).replace("\r\n", "\n"));
    EXPECT_EQ(Form->ScriptArea()->ScriptText(), GetTaskEmptyScript(vitSocketClient));
    EXPECT_EQ(Form->Grid()->item(0, 2)->text(), "TCP/IP client");
    // Choosing a type posts the record, leaving the data set in browse state.
    EXPECT_EQ(CDS.State(), dsBrowse);

    Form->DBMemoTaskParams()->setPlainText("Host=changed\nPort=1");
    EXPECT_EQ(CDS.AsString(FieldParams), "Host=changed\r\nPort=1") << "parameter lines end with CR LF";
    // Reset restores the factory defaults of the current type.
    Form->ResetParamsBtnClick();
    EXPECT_EQ(CDS.AsString(FieldParams), GetTaskEmptyParams(vitSocketClient));

    Form->ComboCategory()->setCurrentIndex(vtcInboundInterface);
    Form->ComboCategoryChange();
    EXPECT_EQ(CDS.AsInteger(FieldTaskCategory), vtcInboundInterface);
    // A category change clears params, script and the shown type, but the stored type number
    // stays.
    EXPECT_EQ(CDS.AsInteger(FieldTaskType), vitSocketClient) << "the type number stays";
    EXPECT_EQ(CDS.AsString(FieldParams), "");
    EXPECT_EQ(CDS.AsString(FieldScript), "");
    EXPECT_EQ(Form->ScriptArea()->ScriptText(), "");
    EXPECT_EQ(Form->ComboTaskType()->currentText(), "Select...");

    Form->ComboTaskType()->setCurrentText("Unknown");
    Form->ComboTaskTypeChange();
    // "Unknown" stores vitUndefined and leaves params and script empty.
    EXPECT_EQ(CDS.AsInteger(FieldTaskType), vitUndefined);
    EXPECT_EQ(CDS.AsString(FieldParams), "");
    EXPECT_EQ(CDS.AsString(FieldScript), "");
}

TEST_F(ConfigEditor, TheNameFieldDropsCharactersThatCannotStandInAFileName)
{
    // Typed text loses colons, question marks, backslashes, slashes, bars, double quotes,
    // less-than, asterisks and greater-than; dots, spaces and non-ASCII letters stay, so "../up"
    // keeps "..up", and OK is enabled only for a non-empty name.
    const struct
    {
        QString Typed;
        QString Kept;
    } Cases[] = {{"a:b?c", "abc"},          {"../up", "..up"},     {"x\\y/z|\"<*>", "xyz"},
                 {"Linie ü €", "Linie ü €"}, {":/", ""}};
    auto Form = Open(QString(), vdmNew);
    EXPECT_FALSE(Form->OKBtn()->isEnabled()) << "no name";
    for (const auto &Case : Cases) {
        Form->EditConfigName()->setText(Case.Typed);
        EXPECT_EQ(Form->EditConfigName()->text(), Case.Kept);
        EXPECT_EQ(Form->OKBtn()->isEnabled(), !Case.Kept.isEmpty());
    }
}

TEST_F(ConfigEditor, ANameWithADelimiterIsRefusedBeforeAnythingIsRead)
{
    // Name is passed by reference; a name holding a path delimiter makes the entry point throw
    // EFOpenError.
    QString Name = QStringLiteral("../elsewhere");
    EXPECT_THROW(ExecuteDataFlowConfig(Dir.path(), Name, vdmEdit), EFOpenError);
}

TEST_F(ConfigEditor, ClosingWithUnsavedEditsAsksWhetherToSave)
{
    // Yes writes the file and accepts the form, No writes nothing and rejects it, and Cancel keeps
    // the form open with its edits.
    const struct
    {
        QString Answer;
        bool Written;
        bool StaysOpen;
    } Cases[] = {{"Yes", true, false}, {"No", false, false}, {"Cancel", false, true}};
    for (const auto &Case : Cases) {
        const QString Name = QStringLiteral("Close") + Case.Answer;
        auto Form = Open(Name, vdmNew);
        Form->NewTaskBtnClick();
        Form->show();
        // The typed name must reach the data set before closing, which the assertion checks.
        QTest::keyClicks(Form->EditTaskName(), "edited");
        ASSERT_EQ(Form->CDS().AsString(FieldTaskName), "edited");
        QString Question;
        // The answer is armed before close(), because the question box runs modally inside that
        // call.
        AnswerNextBox(Case.Answer, &Question);
        Form->close();
        EXPECT_EQ(Question, "Save changes?");
        EXPECT_EQ(QFile::exists(FileOf(Name)), Case.Written) << Case.Answer.toStdString();
        EXPECT_EQ(Form->isVisible(), Case.StaysOpen) << Case.Answer.toStdString();
        if (Case.StaysOpen) {
            EXPECT_EQ(Form->CDS().AsString(FieldTaskName), "edited");
        } else {
            EXPECT_EQ(Form->result(), Case.Written ? QDialog::Accepted : QDialog::Rejected);
        }
        if (Case.Written) {
            // The saved file holds the task row and then the options row, whose name is empty.
            EXPECT_EQ(Rows(LoadFlowTable(FileOf(Name)), FieldTaskName), QStringList({"edited", ""}));
        }
    }
}

TEST_F(ConfigEditor, AFailedSaveIsReportedAndKeepsTheEditorOpenWithItsEdits)
{
    // A folder where the file should go cannot be replaced by the file.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("Blocked.xml"));
    auto Form = Open("Blocked", vdmEdit);
    Form->NewTaskBtnClick();
    Form->CDS().SetString(FieldTaskName, "kept");
    Form->show();
    QString Message;
    AnswerNextBox("OK", &Message);
    // The failed save shows an error box, answered with OK; the form stays open with SavedName
    // empty and its task still named "kept".
    Form->OKBtnClick();

    EXPECT_TRUE(Message.startsWith("The configuration could not be saved.")) << Message.toStdString();
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->SavedName().isEmpty());
    ASSERT_EQ(Form->CDS().RecordCount(), 1) << "the flow-options record stays hidden";
    EXPECT_EQ(Form->CDS().AsString(FieldTaskName), "kept");

    // With the folder gone, the same form saves, so a failed save leaves it able to try again.
    ASSERT_TRUE(QDir(Dir.path()).rmdir("Blocked.xml"));
    Form->OKBtnClick();
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_EQ(Rows(LoadFlowTable(FileOf("Blocked")), FieldTaskName), QStringList({"kept", ""}));
}

// For a new configuration and for an edited one, saving under an existing name is refused with a
// message and leaves that file byte for byte unchanged, and a free name then saves; an edited
// configuration saved under its own name is not refused.
TEST_F(ConfigEditor, SavingNeverReplacesAnotherConfiguration)
{
    const struct
    {
        TVTDialogMode Mode;
        QString Opened;
    } Cases[] = {{vdmNew, "Taken"}, {vdmEdit, "Mine"}};
    for (const auto &Case : Cases) {
        // Both files are written anew for each case, because each case also saves "Other" and the
        // edit case opens "Mine".
        for (const QString &Name : {QStringLiteral("Taken"), QStringLiteral("Mine")}) {
            QFile::remove(FileOf(Name));
            auto Existing = Open(Name, vdmNew);
            Existing->NewTaskBtnClick();
            Existing->CDS().SetString(FieldTaskName, Name);
            Existing->OKBtnClick();
            ASSERT_EQ(Existing->result(), QDialog::Accepted);
        }
        QFile Taken(FileOf("Taken"));
        ASSERT_TRUE(Taken.open(QIODevice::ReadOnly));
        const QByteArray Before = Taken.readAll();
        Taken.close();

        auto Form = Open(Case.Opened, Case.Mode);
        Form->CDS().First();
        Form->CDS().SetString(FieldTaskName, "replacement");
        Form->EditConfigName()->setText("Taken");
        Form->show();
        QString Message;
        AnswerNextBox("OK", &Message);
        Form->OKBtnClick();
        EXPECT_EQ(Message, "A configuration named 'Taken' exists already. Choose another name.");
        EXPECT_TRUE(Form->isVisible());
        ASSERT_TRUE(Taken.open(QIODevice::ReadOnly));
        EXPECT_EQ(Taken.readAll(), Before);
        Taken.close();

        Form->EditConfigName()->setText("Other");
        Form->OKBtnClick();
        EXPECT_EQ(Form->result(), QDialog::Accepted);
        EXPECT_EQ(Rows(LoadFlowTable(FileOf("Other")), FieldTaskName), QStringList({"replacement", ""}));
        QFile::remove(FileOf("Other"));
    }

    auto Same = Open("Mine", vdmEdit);
    Same->OKBtnClick();
    EXPECT_EQ(Same->result(), QDialog::Accepted) << "an edited configuration keeps its own name";
}

TEST_F(ConfigEditor, ASavedConfigurationReadsBackAsItWasEdited)
{
    // ExecuteDataFlowConfig runs the form modally, so the edits are made from a zero-delay timer
    // that fires inside that modal loop and ends it by clicking OK.
    QString Name = QStringLiteral("Trip");
    // Through the entry point, as the configuration list opens it.
    QTimer::singleShot(0, [] {
        auto *Form = qobject_cast<TVTDataFlowConfigForm *>(QApplication::activeModalWidget());
        ASSERT_NE(Form, nullptr);
        TVTTaskDataSet &CDS = Form->CDS();
        const struct
        {
            int Category;
            int Type;
            QString Name;
            QString Params;
            QString Script;
        } Tasks[] = {
            {vtcInboundInterface, vitFilePolling, "Eingang ü", "Path=/in\r\nFilter=*.txt", "{ polling }"},
            {vtcMsgParser, vitPascalScript, "Parser", "",
             "procedure EditMessage(var Msg: TVTMessage);\r\nbegin\r\nend;"},
            {vtcOutboundInterface, vitFileExport, "", "Path=/out", ""},
        };
        for (const auto &Task : Tasks) {
            Form->NewTaskBtnClick();
            Form->ComboCategory()->setCurrentIndex(Task.Category);
            Form->ComboCategoryChange();
            Form->ComboTaskType()->setCurrentText(InterfaceTypeToStr(Task.Type));
            Form->ComboTaskTypeChange();
            CDS.SetString(FieldTaskName, Task.Name);
            CDS.SetString(FieldParams, Task.Params);
            // The script is set on the script editor's memo, and the read-back below shows it
            // reached the data set.
            Form->ScriptArea()->ScriptMemo()->setText(Task.Script);
        }
        Form->ActiveProgCountDownChk()->setChecked(true);
        Form->EditCycleTime()->setText("45");
        Form->EditWarningTime()->setText("40");
        Form->SetCountDownColor(0x00010203);
        Form->SetCountDownWarnColor(0x00040506);
        // Renaming in the dialog makes the entry point return the new name through Name, and
        // nothing is written under the old one.
        Form->EditConfigName()->setText("Trip2");
        Form->OKBtn()->click();
    });
    ASSERT_TRUE(ExecuteDataFlowConfig(Dir.path(), Name, vdmNew));
    EXPECT_EQ(Name, "Trip2");
    EXPECT_FALSE(QFile::exists(FileOf("Trip")));

    auto Form = Open(Name);
    TVTTaskDataSet &CDS = Form->CDS();
    ASSERT_EQ(CDS.RecordCount(), 3);
    CDS.First();
    // The tasks added one after another got ids 1, 2 and 3.
    EXPECT_EQ(CDS.AsInteger(FieldTaskId), 1);
    EXPECT_EQ(CDS.AsInteger(FieldTaskType), vitFilePolling);
    EXPECT_EQ(CDS.AsString(FieldTaskName), "Eingang ü");
    EXPECT_EQ(CDS.AsString(FieldParams), "Path=/in\r\nFilter=*.txt");
    EXPECT_EQ(CDS.AsString(FieldScript), "{ polling }");
    CDS.Next();
    EXPECT_EQ(CDS.AsInteger(FieldTaskId), 2);
    EXPECT_EQ(CDS.AsInteger(FieldTaskCategory), vtcMsgParser);
    EXPECT_EQ(CDS.AsString(FieldScript), "procedure EditMessage(var Msg: TVTMessage);\r\nbegin\r\nend;");
    EXPECT_EQ(Form->ScriptArea()->ScriptText(), CDS.AsString(FieldScript));
    CDS.Next();
    EXPECT_EQ(CDS.AsInteger(FieldTaskId), 3);
    EXPECT_EQ(CDS.AsString(FieldParams), "Path=/out");
    EXPECT_TRUE(Form->ActiveProgCountDownChk()->isChecked());
    EXPECT_EQ(Form->EditCycleTime()->text(), "45");
    EXPECT_EQ(Form->EditWarningTime()->text(), "40");
    EXPECT_EQ(Form->CountDownColor(), 0x00010203u);
    EXPECT_EQ(Form->CountDownWarnColor(), 0x00040506u);
}

TEST_F(ConfigEditor, CancelWritesNothing)
{
    // Cancel makes the entry point return false, leave Name unchanged and write no file, even
    // though a task was added.
    QString Name = QStringLiteral("Never");
    QTimer::singleShot(0, [] {
        auto *Form = qobject_cast<TVTDataFlowConfigForm *>(QApplication::activeModalWidget());
        ASSERT_NE(Form, nullptr);
        Form->NewTaskBtnClick();
        Form->CancelBtn()->click();
    });
    EXPECT_FALSE(ExecuteDataFlowConfig(Dir.path(), Name, vdmNew));
    EXPECT_EQ(Name, "Never");
    EXPECT_FALSE(QFile::exists(FileOf("Never")));
}

TEST_F(ConfigEditor, PreviewWithoutAFlowChartSaysSo)
{
    auto Form = Open("Chart", vdmNew);
    Form->show();
    QString Message;
    AnswerNextBox("OK", &Message);
    Form->PreviewBtnClick();
    EXPECT_EQ(Message, "The flow chart is not available.");

    // The lambda captures nothing and records what it received in static variables; the hook is
    // cleared straight after use so later tests see none.
    static TVTTaskDataSet *Seen = nullptr;
    static QString SeenName;
    ShowFlowChartHook = [](const QString &AName, TVTTaskDataSet &ADataSet, QWidget *) {
        Seen = &ADataSet;
        SeenName = AName;
        return true;
    };
    Form->PreviewBtnClick();
    ShowFlowChartHook = nullptr;
    EXPECT_EQ(Seen, &Form->CDS());
    EXPECT_EQ(SeenName, "Chart");
}

} // namespace
