/*
 * Shows an unhandled exception's message in a fixed-size error dialog with a bar holding
 * Details..., Send Report and OK, and reads everything through a shared IOrvException. Details
 * opens a nested modal view of the full report. Send Report builds the support mail with
 * BugReportMail and asks the report to send it. Only OK closes the dialog. The dialog holds the
 * report by shared pointer, so the report lives at least as long as the dialog and any view it
 * opens.
 */
#include "OrvException.h"

#include "ApplicationTitle.h"

#include "DialogTypes.h"
#include "DialogButtons.h"
#include "OrvMsg.h"
#include "StyleManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QDialogButtonBox>
#include <QToolButton>
#include <QVBoxLayout>

const QString DefaultSupportAddress = QStringLiteral("support@morvo.example");

namespace {

QFont tahoma()
{
    return DialogButtons::DialogFont(QStringLiteral("Tahoma"));
}

QToolButton *barButton(const QString &Caption, int Width, QWidget *Parent)
{
    return DialogButtons::BarButton(Caption, QSize(Width, 30), tahoma(), Parent);
}

// The full report in a read-only view, with the file it was saved to.
void showReport(const IOrvException &Report, QWidget *Parent)
{
    // A stack dialog run with exec: it blocks until closed, and its child widgets are deleted with
    // it on return.
    QDialog Dlg(Parent);
    Dlg.setWindowTitle(QStringLiteral("Bug report"));
    auto *Layout = new QVBoxLayout(&Dlg);
    auto *Text = new QPlainTextEdit(&Dlg);
    Text->setReadOnly(true);
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The report lines its fields and the log up in columns.
    QFont Fixed(QStringLiteral("monospace"));
    // The style hint lets the font matcher fall back to some fixed-pitch family when none is
    // called "monospace".
    Fixed.setStyleHint(QFont::Monospace);
    Fixed.setFixedPitch(true);
    Text->setFont(Fixed);
    Text->setPlainText(Report.BugReport());
    Layout->addWidget(Text);
    if (!Report.BugReportFile().isEmpty()) {
        auto *File = new QLabel(QStringLiteral("Saved to: ") + Report.BugReportFile(), &Dlg);
        // Selectable, so that the path can be copied out.
        File->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Layout->addWidget(File);
    }
    auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Close, &Dlg);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dlg, &QDialog::reject);
    Layout->addWidget(Buttons);
    Dlg.resize(640, 480);
    Dlg.exec();
}

} // namespace

// The window flags give a title bar with a system menu and a close box, but no minimize or
// maximize buttons.
TOrvExceptionDlg::TOrvExceptionDlg(std::shared_ptr<IOrvException> ExceptIntf,
                                   const QString &SupportAddress, QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , FExceptIntf(std::move(ExceptIntf))
    , FSupportAddress(SupportAddress)
    , FMsgLabel(new QLabel(QStringLiteral("Error:"), this))
    , FPanel(new QWidget(this))
    , FDetailsBtn(barButton(QStringLiteral("Details..."), 75, FPanel))
    , FSendBtn(barButton(QStringLiteral("Send Report"), 100, FPanel))
    , FOKBtn(barButton(QStringLiteral("OK"), 75, FPanel))
{
    setFont(tahoma());

    // The label keeps the dialog's size: a long message wraps inside it.
    FMsgLabel->setWordWrap(true);
    FMsgLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Ignored in both directions: the size of the label's text never asks the layout for more
    // room, so resize(418, 120) below decides the size.
    FMsgLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Plain text, so markup characters in an exception message show as written.
    FMsgLabel->setTextFormat(Qt::PlainText);

    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    auto *LabelBox = new QVBoxLayout;
    LabelBox->setContentsMargins(10, 10, 10, 10);
    LabelBox->addWidget(FMsgLabel);
    // Stretch 1 gives the message all the height above the 40-pixel bar.
    Layout->addLayout(LabelBox, 1);
    Layout->addWidget(FPanel);

    FPanel->setFixedHeight(40);
    FPanel->setAutoFillBackground(true);
    QPalette PanelPalette = FPanel->palette();
    PanelPalette.setColor(QPalette::Window, TStyleManager::ButtonBarColor());
    FPanel->setPalette(PanelPalette);
    auto *PanelLayout = new QHBoxLayout(FPanel);
    PanelLayout->setContentsMargins(5, 5, 5, 5);
    PanelLayout->setSpacing(10);
    PanelLayout->addStretch();
    PanelLayout->addWidget(FDetailsBtn);
    PanelLayout->addWidget(FSendBtn);
    PanelLayout->addWidget(FOKBtn);

    connect(FOKBtn, &QToolButton::clicked, this, &TOrvExceptionDlg::OKBtnClick);
    connect(FSendBtn, &QToolButton::clicked, this, &TOrvExceptionDlg::SendBtnClick);
    connect(FDetailsBtn, &QToolButton::clicked, this, &TOrvExceptionDlg::DetailsBtnClick);

    FMsgLabel->setText(FExceptIntf->ExceptMessage());
    SetCaptions();
    resize(418, 120);
}

void TOrvExceptionDlg::keyPressEvent(QKeyEvent *Event)
{
    // The dialog has no key handler of its own and no button cancels, so no key closes it and
    // the error stays in view; a Qt dialog would close on Esc.
    if (!Event->matches(QKeySequence::Cancel))
        QDialog::keyPressEvent(Event);
}

void TOrvExceptionDlg::SetCaptions()
{
    setWindowTitle(QStringLiteral("Error"));
    FOKBtn->setText(QStringLiteral("OK"));
}

TBugReportMail TOrvExceptionDlg::BugReportMail(const QString &SupportAddress)
{
    const QString Title = ApplicationTitle();
    // Example: with a title of "Editor" the subject is "Editor: bug report". The body uses CR LF
    // line breaks, and this mail record carries no attachment.
    return {SupportAddress, Title + QStringLiteral(": bug report"),
            QStringLiteral("Dear Orv support team,\r\n\r\nAn error occurred in ") + Title
                + QStringLiteral(".\r\nPlease find bug report attached.\r\n\r\n")};
}

void TOrvExceptionDlg::OKBtnClick()
{
    done(mrOk);
}

void TOrvExceptionDlg::SendBtnClick()
{
    // Why the mail program failed goes to the log; the user needs where the report is, also when
    // the failure comes after the dialog has closed.
    QString Msg = QStringLiteral("No mail program could take the bug report.");
    if (!FExceptIntf->BugReportFile().isEmpty())
        Msg += QStringLiteral(" It is saved as:\n") + FExceptIntf->BugReportFile();
    // Msg is captured by copy, so Tell stays valid if it runs after this dialog is gone.
    const auto Tell = [Msg] { OrvMessageDlg(Msg, MsgDlgButtons({mbOK})); };
    // False means the failure is known now. A true result may still be followed by a later call of
    // Tell through OnLateFailure.
    if (!FExceptIntf->SendBugReport(BugReportMail(FSupportAddress), Tell))
        Tell();
}

void TOrvExceptionDlg::DetailsBtnClick()
{
    showReport(*FExceptIntf, this);
}

bool ShowExceptionDlg(std::shared_ptr<IOrvException> ExceptIntf, const QString &SupportAddress)
{
    TOrvExceptionDlg Dlg(std::move(ExceptIntf), SupportAddress, QApplication::activeWindow());
    // A null active window makes the dialog top-level. Any result other than mrOk gives false.
    return Dlg.exec() == mrOk;
}
