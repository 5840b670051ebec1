#pragma once

#include "gui/OrvMsg.h"

// The hub's message box: the shared message box with fixed English button captions.
class TVTMsgDlg : public TorvMsgDlg
{
    Q_OBJECT

public:
    using TorvMsgDlg::TorvMsgDlg;

protected:
    bool CaptionOf(int ModalResult, QString &Caption) const override;
};

int VTMessageDlg(const QString &Msg, TMsgDlgButtons Buttons);
