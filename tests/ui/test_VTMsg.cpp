/*
 * Tests VTMessageDlg by taking over its box before it runs. runBox registers a callback for the
 * next modal dialog, which reads the button captions left to right and the box width, then either
 * clicks a button by caption or sends a key. The tests check three things: captions stay English
 * when the language table is cleared, the box width depends on the buttons shown, and the result
 * each key or click returns.
 */
#include "gui/ModalDialogDriver.h"

#include "gui/LangLib.h"
#include "ui/VTMsg.h"

#include <QDialog>
#include <QLayout>
#include <QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

using namespace ModalDialogDriver;

namespace {

// What one runBox call saw in the box and what VTMessageDlg returned for it.
struct TAnswer
{
    QStringList Captions; // left to right
    int ClientWidth = 0;
    // Holds mrNone until VTMessageDlg returns.
    int Result = mrNone;
};

// Opens the hub's box, reads it, then answers with Key (or clicks the button Click).
TAnswer runBox(TMsgDlgButtons Buttons, const TKeyPress &Key, const QString &Click = QString())
{
    TAnswer Answer;
    onNextModal([&](QWidget *Modal) {
        auto *Box = qobject_cast<TVTMsgDlg *>(Modal);
        ASSERT_NE(Box, nullptr);
        // Forces a layout pass so the buttons have real x positions before they are sorted;
        // without it the positions may not be set yet and the caption order would be arbitrary.
        Box->Panel()->layout()->activate();
        QList<QPushButton *> Buttons = Box->Panel()->findChildren<QPushButton *>();
        // Child order is not screen order, so sorting by x gives captions as the user sees them.
        std::sort(Buttons.begin(), Buttons.end(), [](QPushButton *A, QPushButton *B) { return A->x() < B->x(); });
        for (QPushButton *Button : Buttons)
            Answer.Captions << Button->text();
        Answer.ClientWidth = Box->width();
        for (QPushButton *Button : Buttons)
            if (!Click.isEmpty() && Button->text() == Click) {
                Button->click();
                // A matching click already closes the box, so the key press below is skipped.
                return;
            }
        pressKey(Modal, Key);
        // A key the box ignores leaves it open: closed here with a result no key gives.
        if (Modal->isVisible())
            qobject_cast<QDialog *>(Modal)->done(-1);
    });
    // Runs the modal box; the callback above acts on it while it is open, and its result lands in
    // Answer.Result.
    Answer.Result = VTMessageDlg("Vantrel is up and running. Stop and close application anyway?", Buttons);
    return Answer;
}

TEST(VTMessageDlg, FixedEnglishCaptionsWhateverTheLanguageTable)
{
    // Both boxes are built with an empty language table, and the table is restored before the
    // checks so other tests see the usual one.
    ClearLangTable();
    const TAnswer YesNoCancel = runBox(MsgDlgButtons({mbYes, mbNo, mbCancel}), {Qt::Key_Escape});
    const TAnswer All = runBox(MsgDlgButtons({mbAll, mbNoToAll, mbYesToAll, mbClose}), {Qt::Key_Escape});
    ResetLangTable();
    EXPECT_EQ(YesNoCancel.Captions, QStringList({"Yes", "No", "Cancel"}));
    EXPECT_EQ(All.Captions, QStringList({"All", "No to all", "Yes to all", "Close"}));
}

TEST(VTMessageDlg, CloseQuestionWithOkAndCancel)
{
    const TAnswer Esc = runBox(MsgDlgButtons({mbOK, mbCancel}), {Qt::Key_Escape});
    EXPECT_EQ(Esc.Captions, QStringList({"OK", "Cancel"}));
    // Two buttons give a width of 400; the four-button case below gives 500.
    EXPECT_EQ(Esc.ClientWidth, 400);
    EXPECT_EQ(Esc.Result, mrCancel);
    EXPECT_EQ(runBox(MsgDlgButtons({mbOK, mbCancel}), {Qt::Key_Return}).Result, mrOk);
    EXPECT_EQ(runBox(MsgDlgButtons({mbOK, mbCancel}), {Qt::Key_Cancel}).Result, mrCancel);
    // Ctrl+Break counts as cancel, the same as Escape and Qt::Key_Cancel.
    EXPECT_EQ(runBox(MsgDlgButtons({mbOK, mbCancel}), X11CtrlBreak).Result, mrCancel);
}

TEST(VTMessageDlg, AbortIsACancelButtonAndHelpGivesNone)
{
    // Asks for mbAbort but clicks "Cancel", since that is the only caption the box shows for it.
    const TAnswer Abort = runBox(MsgDlgButtons({mbAbort}), {Qt::Key_Escape}, "Cancel");
    EXPECT_EQ(Abort.Captions, QStringList({"Cancel"}));
    EXPECT_EQ(Abort.Result, mrCancel);

    const TAnswer Help = runBox(MsgDlgButtons({mbYes, mbNo, mbRetry, mbIgnore, mbHelp}), {Qt::Key_Escape});
    // mbHelp adds no button: five flags give four captions.
    EXPECT_EQ(Help.Captions, QStringList({"Yes", "No", "Retry", "Ignore"}));
    EXPECT_EQ(Help.ClientWidth, 500);
}

} // namespace
