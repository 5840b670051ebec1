#pragma once

#include <QDialog>

class QToolButton;

// Base of the program's modal OK/Cancel dialogs: a client area above a dark bar with the flat
// buttons OK and Cancel, which never take the focus. Derived dialogs put their controls into
// ClientArea() and may override FormKeyDown, calling this one first.
//
// The dialog sees every key before its controls do (key preview): Enter closes it with mrOk
// whatever control has the focus, Ctrl+Break with mrCancel; Esc leaves it open. The close box
// gives mrCancel.
class TorvCustomDlg : public QDialog
{
    Q_OBJECT

public:
    // Opens centred over AOwner.
    explicit TorvCustomDlg(QWidget *AOwner = nullptr);

    QWidget *ClientArea() const { return FClientArea; }
    QWidget *Panel() const { return FPanel; }
    QToolButton *OKBtn() const { return FOKBtn; }
    QToolButton *CancelBtn() const { return FCancelBtn; }

protected:
    void OKBtnClick();
    void CancelBtnClick();
    virtual void FormKeyDown(QKeyEvent *Key);

    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void reject() override;

private:
    QWidget *FClientArea;
    QWidget *FPanel;
    QToolButton *FOKBtn;
    QToolButton *FCancelBtn;
};
