#pragma once

#include "OrvExceptIntf.h"

#include <QDialog>

#include <memory>

class QKeyEvent;
class QLabel;
class QToolButton;

// The support address bug reports go to unless the caller names another.
extern const QString DefaultSupportAddress;

// Shows an exception the program did not handle: its message, and the buttons "Details..."
// (the full report), "Send Report" (mails it to the support address) and "OK".
class TOrvExceptionDlg : public QDialog
{
    Q_OBJECT

public:
    TOrvExceptionDlg(std::shared_ptr<IOrvException> ExceptIntf, const QString &SupportAddress,
                     QWidget *Parent = nullptr);

    QLabel *MsgLabel() const { return FMsgLabel; }
    QToolButton *OKBtn() const { return FOKBtn; }
    QToolButton *SendBtn() const { return FSendBtn; }
    QToolButton *DetailsBtn() const { return FDetailsBtn; }

    // The subject and body of the bug-report mail.
    static TBugReportMail BugReportMail(const QString &SupportAddress);

protected:
    void OKBtnClick();
    // The dialog stays open after both, so that the user can look or send again.
    void SendBtnClick();
    void DetailsBtnClick();
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void SetCaptions();

    std::shared_ptr<IOrvException> FExceptIntf;
    QString FSupportAddress;
    QLabel *FMsgLabel;
    QWidget *FPanel;
    QToolButton *FDetailsBtn;
    QToolButton *FSendBtn;
    QToolButton *FOKBtn;
};

// Shows the dialog modally over the active window; true when it was closed with OK.
bool ShowExceptionDlg(std::shared_ptr<IOrvException> ExceptIntf,
                      const QString &SupportAddress = DefaultSupportAddress);
