/*
 * Checks ShowExceptionDlg, which shows an error in a TOrvExceptionDlg with Details, Send Report
 * and OK buttons. It returns true for OK and false for the close box. TFakeException supplies
 * fixed texts and records each SendBugReport call, together with the callback the dialog hands
 * over for a failure that comes later. A failed send, whether at once or later, shows a TorvMsgDlg
 * saying where the report is saved. The tests act on nested modal windows by arming a second
 * onNextModal with the outer dialog as Previous.
 */
#include "ModalDialogDriver.h"
#include "support/QtPrinters.h"

#include "gui/ApplicationTitle.h"
#include "gui/DialogTypes.h"
#include "gui/OrvException.h"
#include "gui/OrvMsg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ModalDialogDriver;

namespace {

// SendBugReport returns !Fails, which tells the dialog at once whether sending was accepted.
// LateFailure lets a test trigger the later failure itself.
class TFakeException : public IOrvException
{
public:
    QString ExceptMessage() const override { return Message; }
    QString ExceptClass() const override { return "EAccessViolation"; }
    QString BugReport() const override { return "exception class : EAccessViolation\nstack: main"; }
    QString BugReportFile() const override { return File; }
    bool SendBugReport(const TBugReportMail &Mail, const std::function<void()> &OnLateFailure) override
    {
        Sent << Mail;
        LateFailure = OnLateFailure;
        return !Fails;
    }

    QString Message = "Access violation at address 00000000";
    QString File = "/var/reports/bugreport.txt";
    bool Fails = false;
    QList<TBugReportMail> Sent;
    // What the dialog asked to run should the mail program fail later.
    std::function<void()> LateFailure;
};

TOrvExceptionDlg *exceptionDlg(QWidget *Modal)
{
    // A failed cast is recorded as a test failure but still returns null, so callers then crash
    // rather than stop cleanly.
    auto *Dlg = qobject_cast<TOrvExceptionDlg *>(Modal);
    EXPECT_NE(Dlg, nullptr);
    return Dlg;
}

TEST(ShowExceptionDlg, ShowsTheMessageAndTheThreeButtons)
{
    auto Report = std::make_shared<TFakeException>();
    QString Title, Label, Ok, Send, Details;
    onNextModal([&](QWidget *Modal) {
        TOrvExceptionDlg *Dlg = exceptionDlg(Modal);
        Title = Dlg->windowTitle();
        Label = Dlg->MsgLabel()->text();
        Ok = Dlg->OKBtn()->text();
        Send = Dlg->SendBtn()->text();
        Details = Dlg->DetailsBtn()->text();
        // From left to right the buttons are Details, Send Report, OK.
        EXPECT_LT(Dlg->DetailsBtn()->x(), Dlg->SendBtn()->x());
        EXPECT_LT(Dlg->SendBtn()->x(), Dlg->OKBtn()->x());
        Dlg->OKBtn()->click();
    });
    EXPECT_TRUE(ShowExceptionDlg(Report));
    EXPECT_EQ(Title, "Error");
    EXPECT_EQ(Label, Report->Message);
    EXPECT_EQ(Ok, "OK");
    EXPECT_EQ(Send, "Send Report");
    EXPECT_EQ(Details, "Details...");
    // Closing with OK sends nothing.
    EXPECT_TRUE(Report->Sent.isEmpty());
}

TEST(ShowExceptionDlg, CloseBoxAnswersFalse)
{
    onNextModal([](QWidget *Modal) { Modal->close(); });
    EXPECT_FALSE(ShowExceptionDlg(std::make_shared<TFakeException>()));
}

// The dialog has no key handler and no button cancels: no key closes it, neither Esc (which
// closes a Qt dialog) nor the cancel key (which closes the message boxes and the OK/Cancel
// dialogs), so the error stays in view until a button or the close box.
TEST(ShowExceptionDlg, NoKeyClosesIt)
{
    const TKeyPress Keys[] = {
        {Qt::Key_Escape},
        {Qt::Key_Return},
        {Qt::Key_Enter, Qt::KeypadModifier},
        {Qt::Key_Cancel},
        {Qt::Key_Pause, Qt::ControlModifier},
        X11CtrlBreak,
        {Qt::Key_Pause},
        // The Pause key's own keysym without Ctrl.
        {Qt::Key_Pause, Qt::NoModifier, 127, 0xff13},
    };
    // After each key, OK is clicked if the dialog is still open, so ShowExceptionDlg returns true
    // and both checks below can pass.
    for (const TKeyPress &Key : Keys) {
        bool StillOpen = false;
        onNextModal([&](QWidget *Modal) {
            pressKey(Modal, Key);
            StillOpen = Modal->isVisible();
            if (StillOpen)
                exceptionDlg(Modal)->OKBtn()->click();
        });
        const bool Result = ShowExceptionDlg(std::make_shared<TFakeException>());
        EXPECT_TRUE(StillOpen) << "key " << Key.Key << " native " << Key.NativeVirtualKey;
        EXPECT_TRUE(Result) << "key " << Key.Key << " native " << Key.NativeVirtualKey;
    }
}

TEST(ShowExceptionDlg, LongMessageWrapsWithoutGrowingTheDialog)
{
    auto Report = std::make_shared<TFakeException>();
    Report->Message = QString("A very long exception message. ").repeated(60);
    QSize Size;
    onNextModal([&](QWidget *Modal) {
        Size = Modal->size();
        EXPECT_TRUE(exceptionDlg(Modal)->MsgLabel()->wordWrap());
        exceptionDlg(Modal)->OKBtn()->click();
    });
    ShowExceptionDlg(Report);
    // Word wrap keeps the 60-times repeated message inside a fixed 418 by 120 dialog.
    EXPECT_EQ(Size, QSize(418, 120));
}

TEST(ShowExceptionDlg, SendReportMailsSubjectAndBodyEachTime)
{
    SetApplicationTitle("MorvoVantrel");
    auto Report = std::make_shared<TFakeException>();
    onNextModal([&](QWidget *Modal) {
        // Each click sends again, and the dialog stays open after sending.
        exceptionDlg(Modal)->SendBtn()->click();
        exceptionDlg(Modal)->SendBtn()->click();
        EXPECT_TRUE(Modal->isVisible());
        exceptionDlg(Modal)->OKBtn()->click();
    });
    ShowExceptionDlg(Report, "help@example.org");
    ASSERT_EQ(Report->Sent.size(), 2);
    for (const TBugReportMail &Mail : Report->Sent) {
        EXPECT_EQ(Mail.MailAddr, "help@example.org");
        // The subject is built from the application title set at the top of this test.
        EXPECT_EQ(Mail.MailSubject, "MorvoVantrel: bug report");
        EXPECT_EQ(Mail.MailBody, "Dear Orv support team,\r\n\r\nAn error occurred in MorvoVantrel.\r\n"
                                 "Please find bug report attached.\r\n\r\n");
    }
    EXPECT_FALSE(DefaultSupportAddress.isEmpty());
}

// The user learns that no mail program took the report and where the report is; what the
// mail program said is for the log. A mail program that fails only after its verdict was awaited
// tells the user the same, even when the dialog has closed meanwhile.
TEST(ShowExceptionDlg, FailedSendSaysWhereTheReportIs)
{
    const struct
    {
        QString File;
        QString Told;
    } Cases[] = {
        {"/var/reports/bugreport.txt", "No mail program could take the bug report. It is saved as:\n"
                                       "/var/reports/bugreport.txt"},
        {"", "No mail program could take the bug report."},
    };
    // Here sending is accepted, the dialog closes, and only afterwards is the kept callback run,
    // after ShowExceptionDlg has returned.
    for (const auto &Case : Cases) {
        auto Report = std::make_shared<TFakeException>();
        Report->File = Case.File;
        onNextModal([&](QWidget *Modal) {
            exceptionDlg(Modal)->SendBtn()->click();
            exceptionDlg(Modal)->OKBtn()->click();
        });
        EXPECT_TRUE(ShowExceptionDlg(Report));
        ASSERT_TRUE(Report->LateFailure);
        QString Told;
        onNextModal([&](QWidget *Box) {
            auto *MsgBox = qobject_cast<TorvMsgDlg *>(Box);
            ASSERT_NE(MsgBox, nullptr);
            Told = MsgBox->MsgLabel()->text();
            // The message box's only push button closes it, so Report->LateFailure() returns.
            MsgBox->findChild<QPushButton *>()->click();
        });
        Report->LateFailure();
        EXPECT_EQ(Told, Case.Told);
    }
    // Here SendBugReport fails at once, so the message box opens while the exception dialog is
    // still shown.
    for (const auto &Case : Cases) {
        auto Report = std::make_shared<TFakeException>();
        Report->Fails = true;
        Report->File = Case.File;
        QString Told;
        bool OpenAfterwards = false;
        onNextModal([&](QWidget *Modal) {
            // Armed before Send is clicked, because the click does not return until this box
            // closes. Previous is set to the exception dialog, so the timer waits for the box
            // instead of firing on that dialog again.
            onNextModal(
                [&](QWidget *Box) {
                    auto *MsgBox = qobject_cast<TorvMsgDlg *>(Box);
                    ASSERT_NE(MsgBox, nullptr);
                    Told = MsgBox->MsgLabel()->text();
                    MsgBox->findChild<QPushButton *>()->click();
                },
                Modal);
            exceptionDlg(Modal)->SendBtn()->click();
            // The failed send leaves the exception dialog open.
            OpenAfterwards = Modal->isVisible();
            exceptionDlg(Modal)->OKBtn()->click();
        });
        EXPECT_TRUE(ShowExceptionDlg(Report));
        // The single click sent once; the failure does not retry.
        EXPECT_EQ(Report->Sent.size(), 1);
        EXPECT_EQ(Told, Case.Told);
        EXPECT_TRUE(OpenAfterwards);
    }
}

TEST(ShowExceptionDlg, DetailsShowTheFullReport)
{
    auto Report = std::make_shared<TFakeException>();
    QString Shown;
    bool FixedPitch = false;
    bool ClosedByButton = false;
    onNextModal([&](QWidget *Modal) {
        // Armed before Details is clicked, for the same reason as in the failed-send case: the
        // click does not return until the details window closes.
        onNextModal(
            [&](QWidget *Details) {
                auto *Text = Details->findChild<QPlainTextEdit *>();
                ASSERT_NE(Text, nullptr);
                Shown = Text->toPlainText();
                // The report must be shown in a monospaced, fixed-pitch font.
                FixedPitch = Text->font().fixedPitch() && Text->font().styleHint() == QFont::Monospace;
                auto *Buttons = Details->findChild<QDialogButtonBox *>();
                ASSERT_NE(Buttons, nullptr);
                ASSERT_NE(Buttons->button(QDialogButtonBox::Close), nullptr);
                Buttons->button(QDialogButtonBox::Close)->click();
                ClosedByButton = !Details->isVisible();
                // Closed by hand only if the Close button failed, so that the test still ends;
                // ClosedByButton then fails the check below.
                if (!ClosedByButton)
                    Details->close();
            },
            Modal);
        exceptionDlg(Modal)->DetailsBtn()->click();
        exceptionDlg(Modal)->OKBtn()->click();
    });
    ShowExceptionDlg(Report);
    EXPECT_EQ(Shown, Report->BugReport());
    EXPECT_TRUE(FixedPitch);
    EXPECT_TRUE(ClosedByButton);
}

} // namespace
