/*
 * Tests the configuration list dialog: choosing a configuration through SelectFlowConfiguration,
 * preselecting the loaded name, and the New and Edit buttons that open a name prompt and the
 * data-flow editor. Opening a modal dialog blocks the calling test until it closes, so OnNextModal
 * arms a polling timer beforehand that finds the active modal widget of the wanted class and
 * drives it. For a prompt followed by the editor, the prompt's action arms the editor's timer
 * before accepting. Each test works in a fresh temporary directory, and settings are redirected to
 * another temporary directory for the whole run.
 */
#include "engine/VTFlowFile.h"
#include "engine/VTTaskNames.h"
#include "ui/VTDataFlowConfig.h"
#include "ui/VTListBox.h"
#include "ui/VTTaskDataSet.h"

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Window placements go to a settings store of the test's own.
class IsolatedSettings : public ::testing::Environment
{
public:
    // Runs once before any test; the directory exists as long as the environment object, which
    // gtest keeps until the run ends.
    void SetUp() override { qputenv("XDG_CONFIG_HOME", Dir.path().toUtf8()); }

private:
    QTemporaryDir Dir;
};
// gtest takes ownership of the environment; the pointer is kept only so that registration happens
// during static initialisation.
const auto *const Settings = ::testing::AddGlobalTestEnvironment(new IsolatedSettings);

// Runs AAction on the next shown modal dialog of class T.
template <class T>
void OnNextModal(const std::function<void(T *)> &AAction)
{
    // Allocated on the heap because it must outlive this call; it deletes itself only after it has
    // acted on a matching visible dialog, and until then it keeps polling.
    auto *Timer = new QTimer;
    // The ticks are handled by the modal dialog's own event loop, which runs while the call that
    // opened the dialog waits.
    Timer->setInterval(5);
    QObject::connect(Timer, &QTimer::timeout, [Timer, AAction] {
        auto *Modal = qobject_cast<T *>(QApplication::activeModalWidget());
        // Ticks with no modal dialog, one of another class, or one not yet shown are skipped, so
        // the action waits for the right dialog.
        if (!Modal || !Modal->isVisible())
            return;
        // Stopped before the action runs, so a tick inside a nested event loop opened by the
        // action cannot run it a second time.
        Timer->stop();
        Timer->deleteLater();
        AAction(Modal);
    });
    Timer->start();
}

struct TListShown
{
    QString Caption;
    QStringList Lines;
    QString Selected;
    bool OKEnabled = false;
    bool EditEnabled = false;
    QString DirHint;
};

// Must be called while the form is alive; Selected is empty when no row is current.
TListShown Inspect(TVTListBoxForm *AForm)
{
    TListShown Shown;
    Shown.Caption = AForm->windowTitle();
    for (int Row = 0; Row < AForm->ListBox()->count(); ++Row)
        Shown.Lines << AForm->ListBox()->item(Row)->text();
    Shown.Selected = AForm->SelectedName();
    Shown.OKEnabled = AForm->OKBtn()->isEnabled();
    Shown.EditEnabled = AForm->EditBtn()->isEnabled();
    Shown.DirHint = AForm->LDirectory()->toolTip();
    return Shown;
}

class ListBox : public ::testing::Test
{
protected:
    // ASSERT in SetUp ends the test early if the temporary directory could not be made.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    QTemporaryDir Dir;
};

TEST_F(ListBox, ListsTheConfigurationsAndReturnsTheChosenOne)
{
    TListShown Shown;
    OnNextModal<TVTListBoxForm>([&](TVTListBoxForm *Form) {
        Shown = Inspect(Form);
        // Row 2 of the list built from "Alpha\r\nBeta\r\nGamma" is "Gamma".
        Form->ListBox()->setCurrentRow(2);
        Form->OKBtn()->click();
    });
    QString Name = QStringLiteral("BETA");
    // Blocks in the modal form that the timer armed above drives; true after OK, with the chosen
    // name written back into Name.
    ASSERT_TRUE(SelectFlowConfiguration(Dir.path(), "Alpha\r\nBeta\r\nGamma", Name));
    EXPECT_EQ(Name, "Gamma");
    EXPECT_EQ(Shown.Caption, "Configurations");
    EXPECT_EQ(Shown.Lines, QStringList({"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(Shown.Selected, "Beta") << "the loaded flow is preselected, letter case ignored";
    EXPECT_TRUE(Shown.OKEnabled);
    EXPECT_TRUE(Shown.EditEnabled);
    EXPECT_EQ(Shown.DirHint, Dir.path());
}

TEST_F(ListBox, CancelLeavesTheNameAsItWas)
{
    OnNextModal<TVTListBoxForm>([](TVTListBoxForm *Form) {
        Form->ListBox()->setCurrentRow(0);
        Form->CancelBtn()->click();
    });
    QString Name = QStringLiteral("Beta");
    EXPECT_FALSE(SelectFlowConfiguration(Dir.path(), "Alpha\r\nBeta", Name));
    EXPECT_EQ(Name, "Beta");
}

TEST_F(ListBox, NothingIsSelectedWhenTheLoadedFlowIsNotListed)
{
    const struct
    {
        QString Names;
        QString Loaded;
        QStringList Lines;
    } Cases[] = {{"", "Alpha", {}}, {"Alpha\r\nBeta", "Gone", {"Alpha", "Beta"}}, {"Alpha", "", {"Alpha"}}};
    for (const auto &Case : Cases) {
        TVTListBoxForm Form(Dir.path(), Case.Names);
        Form.SelectName(Case.Loaded);
        const TListShown Shown = Inspect(&Form);
        EXPECT_EQ(Shown.Lines, Case.Lines);
        EXPECT_EQ(Shown.Selected, "");
        EXPECT_FALSE(Shown.OKEnabled);
        EXPECT_FALSE(Shown.EditEnabled);
    }
}

TEST_F(ListBox, NewAppendsTheSavedConfigurationAndSelectsIt)
{
    TVTListBoxForm Form(Dir.path(), "Zeta");
    Form.show();
    // NewBtnClick opens the editor right after the prompt closes, so the editor's timer is armed
    // inside the prompt's action, before accept.
    OnNextModal<QInputDialog>([](QInputDialog *Prompt) {
        EXPECT_EQ(Prompt->windowTitle(), "New Configuration");
        EXPECT_EQ(Prompt->labelText(), "Name");
        Prompt->setTextValue("Alpha");
        OnNextModal<TVTDataFlowConfigForm>([](TVTDataFlowConfigForm *Editor) {
            EXPECT_EQ(Editor->Mode(), vdmNew);
            EXPECT_EQ(Editor->EditConfigName()->text(), "Alpha");
            Editor->NewTaskBtnClick();
            Editor->OKBtn()->click();
        });
        Prompt->accept();
    });
    Form.NewBtnClick();

    EXPECT_EQ(Inspect(&Form).Lines, QStringList({"Zeta", "Alpha"})) << "appended, not sorted";
    EXPECT_EQ(Form.SelectedName(), "Alpha");
    const TVTFlowTable Saved = LoadFlowTable(GetConfigFileName(Dir.path(), "Alpha"));
    // One added task leaves two records in the saved table.
    EXPECT_EQ(Saved.RecordCount(), 2);
}

TEST_F(ListBox, NewCancelledInThePromptOrTheEditorLeavesTheListAlone)
{
    TVTListBoxForm Form(Dir.path(), "Zeta");
    Form.show();
    // A rejected prompt leaves the list as it was.
    OnNextModal<QInputDialog>([](QInputDialog *Prompt) { Prompt->reject(); });
    Form.NewBtnClick();
    EXPECT_EQ(Inspect(&Form).Lines, QStringList({"Zeta"}));

    OnNextModal<QInputDialog>([](QInputDialog *Prompt) {
        Prompt->setTextValue("Omega");
        // A cancelled editor writes no "Omega" file and adds no line.
        OnNextModal<TVTDataFlowConfigForm>([](TVTDataFlowConfigForm *Editor) { Editor->CancelBtn()->click(); });
        Prompt->accept();
    });
    Form.NewBtnClick();
    EXPECT_EQ(Inspect(&Form).Lines, QStringList({"Zeta"}));
    EXPECT_FALSE(QFile::exists(GetConfigFileName(Dir.path(), "Omega")));
}

TEST_F(ListBox, EditOpensTheSelectedConfigurationAndLeavesTheListAlone)
{
    // A standard table holding one outbound task named "export" is saved as "Alpha", so the editor
    // has a record to show.
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    const int Task = Table.AppendRecord();
    Table.SetInteger(Task, FieldTaskId, 1);
    Table.SetInteger(Task, FieldTaskCategory, vtcOutboundInterface);
    Table.SetString(Task, FieldTaskName, "export");
    SaveFlowTable(Table, GetConfigFileName(Dir.path(), "Alpha"));

    TVTListBoxForm Form(Dir.path(), "Alpha");
    // The lowercase name still selects the "Alpha" row, because matching ignores letter case.
    Form.SelectName("alpha");
    Form.show();
    QString Seen;
    OnNextModal<TVTDataFlowConfigForm>([&Seen](TVTDataFlowConfigForm *Editor) {
        EXPECT_EQ(Editor->Mode(), vdmEdit);
        Seen = Editor->CDS().AsString(FieldTaskName);
        // Saving under a new name writes a new file; the checks below show the "Alpha" file and
        // the list both stay unchanged.
        Editor->EditConfigName()->setText("Renamed");
        Editor->OKBtn()->click();
    });
    Form.EditBtnClick();

    EXPECT_EQ(Seen, "export");
    EXPECT_TRUE(QFile::exists(GetConfigFileName(Dir.path(), "Renamed")));
    EXPECT_TRUE(QFile::exists(GetConfigFileName(Dir.path(), "Alpha"))) << "the old file stays";
    EXPECT_EQ(Inspect(&Form).Lines, QStringList({"Alpha"}));
}

} // namespace
