#pragma once

#include "DialogTypes.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;

// The modal message box: a text above a dark bar with one button per member of a button set.
// Button captions come from CaptionOf, which a derived box may take from elsewhere.
class TorvMsgDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TorvMsgDlg(QWidget *Parent = nullptr);

    QLabel *MsgLabel() const { return FMsgLabel; }
    QWidget *Panel() const { return FPanel; }

    // One right-aligned button per member, in member order from left to right; none for
    // mbHelp. Sets the client width to 100 per member (mbHelp counted), at least 400.
    void SetButtons(TMsgDlgButtons AButtons);
    // Sets every button's caption from its modal result; a result without a caption keeps it.
    void SetButtonCaptions();
    // Shows Msg with Buttons modally; the modal result with which the box closed.
    int Execute(const QString &Msg, TMsgDlgButtons Buttons);

protected:
    // The caption of a button with ModalResult; false when there is none.
    virtual bool CaptionOf(int ModalResult, QString &Caption) const;
    // Enter gives mrOk (unless a focused button takes it), Esc and Ctrl+Break mrCancel.
    virtual void FormKeyDown(QKeyEvent *Key);

    void keyPressEvent(QKeyEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void reject() override;

private:
    struct TButton
    {
        QPushButton *Button;
        int ModalResult;
    };

    double scaleFactor() const;

    QLabel *FMsgLabel;
    QWidget *FPanel;
    QList<TButton> FButtons;
};

// The shared library's message box, with the captions of the language table.
int OrvMessageDlg(const QString &Msg, TMsgDlgButtons Buttons);
