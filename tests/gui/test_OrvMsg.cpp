/*
 * Drives message boxes from OrvMessageDlg through ModalDialogDriver: a callback registered with
 * onNextModal reads the laid-out buttons and label of the open box, then answers it with a key or
 * a click so the modal call returns. The tests pin which captions each button set shows and in
 * what order, the fixed button and box widths, the captions shown when the language table is
 * cleared, which keys give which result, where focus starts, and how wrapped text makes the box
 * taller.
 */
#include "ModalDialogDriver.h"

#include "gui/LangLib.h"
#include "gui/OrvMsg.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

using namespace ModalDialogDriver;

namespace {

// What inspect reads from an open box; widths and heights are in pixels after layout.
struct TShownBox
{
    QStringList Captions; // left to right
    QList<int> Widths;
    int ClientWidth = 0;
    int ClientHeight = 0;
    int LabelHeight = 0;
    QString FocusCaption;
};

// Activating the panel's layout first gives the buttons their final geometry before the box has
// painted, and sorting by x turns findChildren's order into left-to-right.
TShownBox inspect(QWidget *Modal)
{
    auto *Box = qobject_cast<TorvMsgDlg *>(Modal);
    EXPECT_NE(Box, nullptr);
    Box->Panel()->layout()->activate();
    QList<QPushButton *> Buttons = Box->Panel()->findChildren<QPushButton *>();
    std::sort(Buttons.begin(), Buttons.end(), [](QPushButton *A, QPushButton *B) { return A->x() < B->x(); });
    TShownBox Shown;
    for (QPushButton *Button : Buttons) {
        Shown.Captions << Button->text();
        Shown.Widths << Button->width();
    }
    Shown.ClientWidth = Box->width();
    Shown.ClientHeight = Box->height();
    Shown.LabelHeight = Box->MsgLabel()->height();
    if (auto *Focus = qobject_cast<QPushButton *>(Box->focusWidget()))
        Shown.FocusCaption = Focus->text();
    return Shown;
}

// Opens a box, inspects it and answers it with Key; the modal result.
int runBox(const QString &Msg, TMsgDlgButtons Buttons, const TKeyPress &Key, TShownBox &Shown)
{
    // Shown is captured by reference and filled while the box is open; the modal result comes from
    // OrvMessageDlg once the callback has answered.
    onNextModal([&](QWidget *Modal) {
        Shown = inspect(Modal);
        pressKey(Modal, Key);
        // A key the box ignores leaves it open: closed here with a result no key gives.
        if (Modal->isVisible())
            qobject_cast<QDialog *>(Modal)->done(-1);
    });
    return OrvMessageDlg(Msg, Buttons);
}

// Button width expected at the screen's logical DPI: 100 at 96 dpi, 125 at 120 dpi, 150 at 144
// dpi, with the int cast dropping any fraction.
int scaled100()
{
    QWidget Probe;
    return int(100 * Probe.logicalDpiX() / 96.0);
}

struct TButtonSetCase
{
    TMsgDlgButtons Buttons;
    QStringList Captions;
    int ClientWidth;
};

// Captions come in a fixed order whatever order the set is built in. mbAbort shows as Cancel and
// mbHelp gets no button. Five buttons widen the box to 500, and an empty set shows none. Escape
// closes each box.
TEST(OrvMessageDlg, ButtonSetsGiveCaptionsOrderAndWidths)
{
    const TButtonSetCase Cases[] = {
        {MsgDlgButtons({mbYes, mbNo}), {"Yes", "No"}, 400},
        {MsgDlgButtons({mbCancel, mbNo, mbYes}), {"Yes", "No", "Cancel"}, 400},
        {MsgDlgButtons({mbOK, mbCancel}), {"OK", "Cancel"}, 400},
        {MsgDlgButtons({mbAbort, mbRetry, mbIgnore}), {"Cancel", "Retry", "Ignore"}, 400},
        {MsgDlgButtons({mbYes, mbNo, mbOK, mbCancel, mbRetry}), {"Yes", "No", "OK", "Cancel", "Retry"}, 500},
        {MsgDlgButtons({mbYes, mbNo, mbOK, mbCancel, mbHelp}), {"Yes", "No", "OK", "Cancel"}, 500},
        {MsgDlgButtons({mbAll, mbNoToAll, mbYesToAll, mbClose}), {"All", "No to all", "Yes to all", "Close"}, 400},
        {0, {}, 400},
    };
    for (const TButtonSetCase &Case : Cases) {
        TShownBox Shown;
        runBox("Save changes?", Case.Buttons, {Qt::Key_Escape}, Shown);
        EXPECT_EQ(Shown.Captions, Case.Captions) << Case.Buttons;
        EXPECT_EQ(Shown.ClientWidth, Case.ClientWidth) << Case.Buttons;
        for (int Width : Shown.Widths)
            EXPECT_EQ(Width, scaled100());
    }
}

TEST(OrvMessageDlg, WithoutLanguageTableCaptionsShowTheirIds)
{
    // The table is restored straight after the box so later tests see real captions again; while
    // it is cleared, Yes and No show as bracketed ids.
    ClearLangTable();
    TShownBox Shown;
    runBox("Save changes?", MsgDlgButtons({mbYes, mbNo}), {Qt::Key_Escape}, Shown);
    ResetLangTable();
    EXPECT_EQ(Shown.Captions, QStringList({"[41]", "[42]"}));
}

struct TKeyCase
{
    TMsgDlgButtons Buttons;
    TKeyPress Key;
    int Expected;
};

TEST(OrvMessageDlg, KeysAnswerTheBox)
{
    // With no buttons, Return gives mrOk; each cancel-like key, Ctrl+Pause and the X11 Ctrl+Break
    // press included, gives mrCancel.
    const TKeyCase Cases[] = {
        // Enter right after opening presses the leftmost button.
        {MsgDlgButtons({mbYes, mbNo, mbCancel}), {Qt::Key_Return}, mrYes},
        {MsgDlgButtons({mbNo, mbCancel}), {Qt::Key_Enter, Qt::KeypadModifier}, mrNo},
        {MsgDlgButtons({mbYes, mbNo}), {Qt::Key_Escape}, mrCancel},
        {MsgDlgButtons({mbYes, mbNo}), {Qt::Key_Cancel}, mrCancel},
        {MsgDlgButtons({mbYes, mbNo}), {Qt::Key_Pause, Qt::ControlModifier}, mrCancel},
        {MsgDlgButtons({mbYes, mbNo}), X11CtrlBreak, mrCancel},
        {0, {Qt::Key_Return}, mrOk},
        {0, {Qt::Key_Escape}, mrCancel},
        {0, {Qt::Key_Cancel}, mrCancel},
        {0, X11CtrlBreak, mrCancel},
    };
    for (const TKeyCase &Case : Cases) {
        TShownBox Shown;
        EXPECT_EQ(runBox("Message", Case.Buttons, Case.Key, Shown), Case.Expected)
            << Case.Buttons << " key " << Case.Key.Key << " native " << Case.Key.NativeVirtualKey;
    }
}

// mbAbort alone shows a Cancel button that holds the focus and answers mrCancel; with Retry and
// Ignore, focus starts on the leftmost button, Retry.
TEST(OrvMessageDlg, LeftmostButtonHasTheFocusAndAbortAnswersCancel)
{
    int Result = mrNone;
    QString Focus;
    onNextModal([&](QWidget *Modal) {
        Focus = inspect(Modal).FocusCaption;
        auto Buttons = Modal->findChildren<QPushButton *>();
        for (QPushButton *Button : Buttons)
            if (Button->text() == "Cancel")
                Button->click();
    });
    Result = OrvMessageDlg("Abort?", MsgDlgButtons({mbAbort}));
    EXPECT_EQ(Focus, "Cancel");
    EXPECT_EQ(Result, mrCancel);

    TShownBox Shown;
    runBox("Retry?", MsgDlgButtons({mbRetry, mbIgnore}), {Qt::Key_Escape}, Shown);
    EXPECT_EQ(Shown.FocusCaption, "Retry");
}

// The box keeps width 400 while the wrapped label grows, and the box height follows the label
// height plus a fixed amount, so six repeats must make the label more than twice as tall as one
// line.
TEST(OrvMessageDlg, LongTextWrapsAndTheBoxGrows)
{
    TShownBox Short;
    runBox("Save changes?", MsgDlgButtons({mbOK}), {Qt::Key_Escape}, Short);
    TShownBox Long;
    runBox(QString("A rather long message that cannot fit on one line of the box. ").repeated(6),
           MsgDlgButtons({mbOK}), {Qt::Key_Escape}, Long);
    EXPECT_EQ(Long.ClientWidth, 400);
    EXPECT_GT(Long.LabelHeight, 2 * Short.LabelHeight);
    EXPECT_EQ(Long.ClientHeight, Long.LabelHeight + 35 + 18);
}

} // namespace
