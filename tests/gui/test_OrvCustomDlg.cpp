/*
 * Checks TorvCustomDlg as a modal dialog: its key handling, buttons, close box, layout and
 * placement. Every test uses onNextModal to act on the dialog once exec() has shown it, and the
 * action must end the dialog so that exec() returns. TEditDlg adds edit controls and logs each key
 * that reaches the dialog's FormKeyDown, which shows that the dialog sees keys before its focused
 * control does.
 */
#include "ModalDialogDriver.h"
#include "support/TestUtil.h"

#include "gui/DialogTypes.h"
#include "gui/OrvCustomDlg.h"
#include "gui/StyleManager.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ModalDialogDriver;

namespace {

// A derived dialog with edit controls that take Enter themselves when they can.
class TEditDlg : public TorvCustomDlg
{
public:
    // Both editors are children of ClientArea, so they sit above the button bar.
    explicit TEditDlg(QWidget *Owner = nullptr)
        : TorvCustomDlg(Owner)
        , Line(new QLineEdit(ClientArea()))
        , Memo(new QPlainTextEdit(ClientArea()))
    {
        auto *Layout = new QVBoxLayout(ClientArea());
        Layout->addWidget(Line);
        Layout->addWidget(Memo);
    }

    QLineEdit *Line;
    QPlainTextEdit *Memo;
    QList<int> KeysSeen;

protected:
    // The base handler runs first and may close the dialog. KeysSeen records each key that got
    // here, including keys that closed it.
    void FormKeyDown(QKeyEvent *Key) override
    {
        TorvCustomDlg::FormKeyDown(Key);
        KeysSeen << Key->key();
    }
};

struct TKeyCase
{
    const char *Focus; // "line", "memo" or "" (no control)
    TKeyPress Key;
    // Compared with exec()'s result, or mrNone when the dialog was still visible after the key.
    int Expected; // mrNone: still open
};

TEST(TorvCustomDlg, KeysSeenBeforeTheFocusedControl)
{
    // Return and keypad Enter give mrOk even when the line or the memo has focus. The Cancel key,
    // Ctrl+Pause and X11 Ctrl+Break give mrCancel. Escape and plain keys leave the dialog open.
    const TKeyCase Cases[] = {
        {"line", {Qt::Key_Return}, mrOk},
        {"memo", {Qt::Key_Return}, mrOk},
        {"memo", {Qt::Key_Enter, Qt::KeypadModifier}, mrOk},
        {"", {Qt::Key_Return}, mrOk},
        {"line", {Qt::Key_Cancel}, mrCancel},
        {"memo", {Qt::Key_Pause, Qt::ControlModifier}, mrCancel},
        {"line", X11CtrlBreak, mrCancel},
        {"memo", X11CtrlBreak, mrCancel},
        {"", X11CtrlBreak, mrCancel},
        {"line", {Qt::Key_Escape}, mrNone},
        {"", {Qt::Key_Escape}, mrNone},
        {"line", {Qt::Key_A}, mrNone},
    };
    for (const TKeyCase &Case : Cases) {
        // A new dialog for each case, so the focus and KeysSeen of one case never carry over.
        TEditDlg Dlg;
        const QString Focus = QString::fromLatin1(Case.Focus);
        bool StillOpen = false;
        onNextModal([&](QWidget *Modal) {
            // Keys reach the active window only: before then, the focus set here is not yet the
            // application's, and the key would miss the dialog's preview.
            EXPECT_TRUE(TestUtil::waitUntil([&] { return Dlg.isActiveWindow(); }));
            if (Focus == "line")
                Dlg.Line->setFocus();
            else if (Focus == "memo")
                Dlg.Memo->setFocus();
            else
                Dlg.setFocus();
            pressKey(Modal, Case.Key);
            // Read right after the key. If the dialog is still open, Cancel is clicked so that
            // exec() returns and the loop goes on.
            StillOpen = Dlg.isVisible();
            if (StillOpen)
                Dlg.CancelBtn()->click();
        });
        const int Result = Dlg.exec();
        // A dialog left open is counted as mrNone, because the Cancel click would otherwise make
        // it look like mrCancel.
        EXPECT_EQ(StillOpen ? int(mrNone) : Result, Case.Expected)
            << Case.Focus << " key " << Case.Key.Key << " native " << Case.Key.NativeVirtualKey;
        // Exactly one key reached FormKeyDown, whatever had focus. For X11CtrlBreak that key is 0.
        EXPECT_EQ(Dlg.KeysSeen, QList<int>({Case.Key.Key})) << Case.Focus << " key " << Case.Key.Key;
    }
}

TEST(TorvCustomDlg, ButtonsAndCloseBox)
{
    TorvCustomDlg Dlg;
    EXPECT_EQ(Dlg.OKBtn()->text(), "OK");
    EXPECT_EQ(Dlg.CancelBtn()->text(), "Cancel");
    // Neither button takes focus, so the edit controls keep it.
    EXPECT_EQ(Dlg.OKBtn()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Dlg.CancelBtn()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Dlg.windowTitle(), "Dialog");
    EXPECT_EQ(Dlg.size(), QSize(400, 400));

    // The same dialog can be run again; each exec() returns that run's result, and the close box
    // gives mrCancel.
    onNextModal([&](QWidget *) { Dlg.OKBtn()->click(); });
    EXPECT_EQ(Dlg.exec(), mrOk);
    onNextModal([&](QWidget *) { Dlg.CancelBtn()->click(); });
    EXPECT_EQ(Dlg.exec(), mrCancel);
    onNextModal([&](QWidget *) { Dlg.close(); });
    EXPECT_EQ(Dlg.exec(), mrCancel);
}

TEST(TorvCustomDlg, CancelStandsRightOfOkInTheBar)
{
    TorvCustomDlg Dlg;
    Dlg.show();
    // activate() lays the widgets out at once, so the geometry read below is final.
    Dlg.layout()->activate();
    Dlg.Panel()->layout()->activate();
    EXPECT_EQ(Dlg.Panel()->height(), 45);
    EXPECT_EQ(Dlg.Panel()->geometry().bottom(), Dlg.height() - 1);
    EXPECT_LT(Dlg.OKBtn()->x(), Dlg.CancelBtn()->x());
    // Cancel is the rightmost button, with its right edge 10 pixels in from the panel's right
    // edge.
    EXPECT_EQ(Dlg.CancelBtn()->geometry().right(), Dlg.Panel()->width() - 1 - 10);
    EXPECT_EQ(Dlg.CancelBtn()->size(), QSize(80, 35));
    EXPECT_EQ(Dlg.OKBtn()->size(), QSize(75, 35));
    Dlg.hide();
}

TEST(TorvCustomDlg, OpensCentredOverItsOwner)
{
    QWidget Owner;
    Owner.setGeometry(40, 30, 700, 500);
    Owner.show();
    TorvCustomDlg Dlg(&Owner);
    QPoint DlgCentre;
    onNextModal([&](QWidget *) {
        DlgCentre = Dlg.geometry().center();
        Dlg.CancelBtn()->click();
    });
    Dlg.exec();
    // The centres may differ by 4 pixels at most, counting both axes together.
    EXPECT_LE((DlgCentre - Owner.geometry().center()).manhattanLength(), 4);
}

} // namespace
