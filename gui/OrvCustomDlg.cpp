/*
 * Builds a fixed 400×400 modal dialog whose client area sits above a 45-pixel bar holding OK and
 * Cancel, and maps keys and closing to modal results. While the dialog is shown it filters every
 * key press of the application, so FormKeyDown sees a key before the focused control does. The
 * filter is installed in showEvent and removed in hideEvent. Every way of closing goes through
 * done with mrOk or mrCancel.
 */
#include "OrvCustomDlg.h"

#include "DialogTypes.h"
#include "DialogButtons.h"
#include "StyleManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *barButton(const QString &Caption, int Width, QWidget *Parent)
{
    return DialogButtons::BarButton(Caption, QSize(Width, 35), DialogButtons::DialogFont(QStringLiteral("Segoe UI")),
                                    Parent);
}

} // namespace

TorvCustomDlg::TorvCustomDlg(QWidget *AOwner)
    : QDialog(AOwner)
    , FClientArea(new QWidget(this))
    , FPanel(new QWidget(this))
    , FOKBtn(barButton(QStringLiteral("OK"), 75, FPanel))
    , FCancelBtn(barButton(QStringLiteral("Cancel"), 80, FPanel))
{
    setWindowTitle(QStringLiteral("Dialog"));
    setFont(DialogButtons::DialogFont(QStringLiteral("Segoe UI"), 11));

    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addWidget(FClientArea, 1);
    Layout->addWidget(FPanel);

    FPanel->setFixedHeight(45);
    FPanel->setAutoFillBackground(true);
    QPalette PanelPalette = FPanel->palette();
    PanelPalette.setColor(QPalette::Window, TStyleManager::ButtonBarColor());
    FPanel->setPalette(PanelPalette);
    auto *PanelLayout = new QHBoxLayout(FPanel);
    PanelLayout->setContentsMargins(0, 5, 10, 5);
    PanelLayout->setSpacing(5);
    PanelLayout->addStretch();
    PanelLayout->addWidget(FOKBtn);
    PanelLayout->addWidget(FCancelBtn);

    connect(FOKBtn, &QToolButton::clicked, this, &TorvCustomDlg::OKBtnClick);
    connect(FCancelBtn, &QToolButton::clicked, this, &TorvCustomDlg::CancelBtnClick);

    setFixedSize(400, 400);
}

void TorvCustomDlg::OKBtnClick()
{
    done(mrOk);
}

void TorvCustomDlg::CancelBtnClick()
{
    done(mrCancel);
}

void TorvCustomDlg::FormKeyDown(QKeyEvent *Key)
{
    if (IsCancelKey(Key))
        done(mrCancel);
    else if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter)
        done(mrOk);
}

bool TorvCustomDlg::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() != QEvent::KeyPress || !Watched->isWidgetType())
        return false;
    // A key travels from the focus widget up through its parents; preview it once, at the
    // first widget it reaches.
    QWidget *Focus = QApplication::focusWidget();
    // When the focus is outside this dialog, or nothing has it, the key is previewed only when it
    // is delivered to the dialog itself.
    QWidget *First = (Focus && isAncestorOf(Focus)) ? Focus : this;
    if (Watched != First || !isVisible())
        return false;
    FormKeyDown(static_cast<QKeyEvent *>(Event));
    // Once closed, the dialog's controls must not act on the key any more.
    return !isVisible();
}

void TorvCustomDlg::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // Installed on the application, not on the dialog, so that keys addressed to the dialog's
    // child controls pass through eventFilter as well.
    qApp->installEventFilter(this);
}

void TorvCustomDlg::hideEvent(QHideEvent *Event)
{
    // Removed before hiding, so that a hidden dialog previews no more keys.
    qApp->removeEventFilter(this);
    QDialog::hideEvent(Event);
}

void TorvCustomDlg::keyPressEvent(QKeyEvent *Event)
{
    // Esc leaves the dialog open; Enter was handled by the key preview.
    const int Key = Event->key();
    // Passed on, Esc would reach QDialog's own handling and reject the dialog, and Enter would
    // press a default button after the preview had already closed it.
    if (Key == Qt::Key_Escape || Key == Qt::Key_Return || Key == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(Event);
}

void TorvCustomDlg::reject()
{
    // The close box ends here too, so it gives mrCancel rather than QDialog's own rejected result.
    done(mrCancel);
}
