/*
 * Builds the program's message box: a label at the top left and a dark bar pinned to the bottom,
 * holding one fixed-width push button per member of a button set. Execute is the entry point.
 * SetButtons creates the buttons and sets the width, and the label is sized and wrapped to that
 * width. SetButtonCaptions fills the captions through the virtual CaptionOf, and the box is
 * centred on its screen and run modally. Each button ends the box with its member's modal result;
 * keys and reject map to mrOk or mrCancel.
 */
#include "OrvMsg.h"

#include "ApplicationTitle.h"

#include "ColorConv.h"
#include "DialogButtons.h"
#include "LangLib.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

const int PanelHeight = 35;
// The design's minimum outer height of 129 less a standard frame.
const int MinClientHeight = 90;

// The modal result of a member's button; mrNone for a member without a button.
int modalResultOf(int Member)
{
    switch (Member) {
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbOK:
        return mrOk;
    case mbCancel:
    // Abort has no result of its own here and closes like Cancel.
    case mbAbort:
        return mrCancel;
    case mbRetry:
        return mrRetry;
    case mbIgnore:
        return mrIgnore;
    case mbAll:
        return mrAll;
    case mbNoToAll:
        return mrNoToAll;
    case mbYesToAll:
        return mrYesToAll;
    case mbClose:
        return mrClose;
    default:
        return mrNone;
    }
}

// The language table's id of a button's caption; 0 when there is none.
int captionIdOf(int ModalResult)
{
    switch (ModalResult) {
    case mrYes:
        return 41;
    case mrNo:
        return 42;
    case mrOk:
        return 38;
    case mrCancel:
    case mrAbort:
        return 39;
    case mrRetry:
        return 43;
    case mrIgnore:
        return 44;
    case mrAll:
        return 167;
    case mrNoToAll:
        return 46;
    case mrYesToAll:
        return 45;
    case mrClose:
        return 6;
    default:
        return 0;
    }
}

} // namespace

TorvMsgDlg::TorvMsgDlg(QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , FMsgLabel(new QLabel(QStringLiteral("Message"), this))
    , FPanel(new QWidget(this))
{
    setFont(DialogButtons::DialogFont(QStringLiteral("Tahoma")));
    setWindowTitle(ApplicationTitle());
    resize(390, 90);
    setMinimumHeight(MinClientHeight);

    FMsgLabel->move(10, 8);
    FMsgLabel->adjustSize();

    FPanel->setAutoFillBackground(true);
    QPalette PanelPalette = FPanel->palette();
    PanelPalette.setColor(QPalette::Window, ColorFromTColor(0x505050));
    FPanel->setPalette(PanelPalette);
    auto *PanelLayout = new QHBoxLayout(FPanel);
    PanelLayout->setContentsMargins(0, 0, 0, 0);
    PanelLayout->setSpacing(0);
    PanelLayout->addStretch();
}

double TorvMsgDlg::scaleFactor() const
{
    // Logical dots per inch over 96, so at 144 dpi the buttons are 150 pixels wide and the text
    // margin is 30.
    return logicalDpiX() / 96.0;
}

void TorvMsgDlg::SetButtons(TMsgDlgButtons AButtons)
{
    int Width = 0;
    for (int Member = 0; Member < 16; ++Member) {
        if (!(AButtons & (1u << Member)))
            continue;
        // The width counts every set member, including one that gets no button below, and ignores
        // the DPI scale.
        Width += 100;
        const int ModalResult = modalResultOf(Member);
        if (ModalResult == mrNone)
            continue;
        auto *Button = new QPushButton(FPanel);
        Button->setFixedWidth(int(100 * scaleFactor()));
        Button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        const int Result = ModalResult;
        connect(Button, &QPushButton::clicked, this, [this, Result] { done(Result); });
        FPanel->layout()->addWidget(Button);
        FButtons.append({Button, ModalResult});
    }
    // Example: Yes and No give 200, which is raised to 400; six members give 600.
    resize(qMax(Width, 400), height());
}

bool TorvMsgDlg::CaptionOf(int ModalResult, QString &Caption) const
{
    const int ID = captionIdOf(ModalResult);
    if (ID == 0)
        return false;
    Caption = GetLangText(ID);
    return true;
}

void TorvMsgDlg::SetButtonCaptions()
{
    for (const TButton &Item : std::as_const(FButtons)) {
        QString Caption;
        if (CaptionOf(Item.ModalResult, Caption))
            Item.Button->setText(Caption);
    }
}

int TorvMsgDlg::Execute(const QString &Msg, TMsgDlgButtons Buttons)
{
    SetButtons(Buttons);
    const int ClientWidth = width();
    const int Margin = int(20 * scaleFactor());

    FMsgLabel->setWordWrap(false);
    FMsgLabel->setText(Msg);
    FMsgLabel->adjustSize();
    // The label is measured unwrapped first, and only a text wider than the client width less the
    // margin is wrapped at that width. Example at scale 1: a 400-wide box wraps any text wider
    // than 380 pixels.
    if (FMsgLabel->width() > ClientWidth - Margin) {
        FMsgLabel->setWordWrap(true);
        FMsgLabel->resize(ClientWidth - Margin, FMsgLabel->heightForWidth(ClientWidth - Margin));
    }
    // The height is the label's height plus the 35-pixel bar plus 18, which resizeEvent uses to
    // move the bar to its new place.
    resize(ClientWidth, FMsgLabel->height() + PanelHeight + 18);
    FMsgLabel->setWordWrap(true);
    SetButtonCaptions();

    // Centred on the available area of the dialog's screen, not over a parent.
    if (const QScreen *Screen = screen())
        move(Screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    if (!FButtons.isEmpty())
        FButtons.first().Button->setFocus();
    return exec();
}

void TorvMsgDlg::FormKeyDown(QKeyEvent *Key)
{
    if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter)
        done(mrOk);
    else if (Key->key() == Qt::Key_Escape || IsCancelKey(Key))
        done(mrCancel);
}

void TorvMsgDlg::keyPressEvent(QKeyEvent *Event)
{
    // Reached only by keys no child took: a focused push button presses itself on Enter.
    FormKeyDown(Event);
    const int Key = Event->key();
    // Enter and Esc stop here, so that QDialog does not act on a key that FormKeyDown has already
    // answered.
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter && Key != Qt::Key_Escape)
        QDialog::keyPressEvent(Event);
}

void TorvMsgDlg::resizeEvent(QResizeEvent *Event)
{
    QDialog::resizeEvent(Event);
    // The dialog has no layout, so the bar is placed by hand at the bottom on every resize.
    FPanel->setGeometry(0, height() - PanelHeight, width(), PanelHeight);
}

void TorvMsgDlg::reject()
{
    // Any reject path gives mrCancel.
    done(mrCancel);
}

int OrvMessageDlg(const QString &Msg, TMsgDlgButtons Buttons)
{
    TorvMsgDlg Dlg;
    return Dlg.Execute(Msg, Buttons);
}
