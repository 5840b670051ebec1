/*
 * Gives the hub's message box a fixed English caption for each modal result, and VTMessageDlg
 * shows a message through a fresh dialog and returns what its Execute returns.
 */
#include "VTMsg.h"

bool TVTMsgDlg::CaptionOf(int ModalResult, QString &Caption) const
{
    switch (ModalResult) {
    case mrYes:
        Caption = QStringLiteral("Yes");
        return true;
    case mrNo:
        Caption = QStringLiteral("No");
        return true;
    case mrOk:
        Caption = QStringLiteral("OK");
        return true;
    case mrCancel:
    // Abort shares Cancel's caption, so both buttons read "Cancel".
    case mrAbort:
        Caption = QStringLiteral("Cancel");
        return true;
    case mrRetry:
        Caption = QStringLiteral("Retry");
        return true;
    case mrIgnore:
        Caption = QStringLiteral("Ignore");
        return true;
    case mrAll:
        Caption = QStringLiteral("All");
        return true;
    case mrNoToAll:
        Caption = QStringLiteral("No to all");
        return true;
    case mrYesToAll:
        Caption = QStringLiteral("Yes to all");
        return true;
    case mrClose:
        Caption = QStringLiteral("Close");
        return true;
    // Any other result returns false and leaves Caption as it was.
    default:
        return false;
    }
}

int VTMessageDlg(const QString &Msg, TMsgDlgButtons Buttons)
{
    TVTMsgDlg Dlg;
    return Dlg.Execute(Msg, Buttons);
}
