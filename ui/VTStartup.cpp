#include "ui/VTStartup.h"

#include "engine/interfaces/VTInterfaceTasks.h"
#include "gui/OrvMsg.h"
#include "script/libs/RtlLibraries.h"
#include "scriptlib/ap_OrvLib.h"
#include "scriptlib/ap_OrvWin.h"
#include "ui/VTDataFlowConfig.h"
#include "ui/VTExceptHandler.h"
#include "ui/VTFlowChart.h"

#include <QApplication>
#include <QInputDialog>

namespace {

// Scripts' ShowMessage, MessageDlg and InputBox as the program's own message box and input box.
rtl::TDialogAnswer showScriptDialog(const rtl::TDialogRequest &Request)
{
    rtl::TDialogAnswer Answer;
    switch (Request.Kind) {
    case rtl::TDialogRequest::ShowMessage:
        Answer.ModalResult = OrvMessageDlg(Request.Text, MsgDlgButtons({mbOK}));
        break;
    case rtl::TDialogRequest::MessageDlg:
        Answer.ModalResult = OrvMessageDlg(Request.Text, TMsgDlgButtons(Request.Buttons));
        break;
    case rtl::TDialogRequest::InputBox: {
        bool Ok = false;
        Answer.Text = QInputDialog::getText(QApplication::activeWindow(), Request.Caption, Request.Text,
                                            QLineEdit::Normal, Request.Default, &Ok);
        Answer.Accepted = Ok;
        break;
    }
    }
    return Answer;
}

} // namespace

void InitProgramModules()
{
    rtl::registerRuntimeLibraries();
    RegisterOrvLibLibrary();
    RegisterOrvWinLibrary();
    RegisterInterfaceTaskClasses();
    rtl::setDialogHandler(showScriptDialog);
    VTExceptHandler::RegisterExceptHandler();
    // The editor's "Preview..." opens the flow chart; set here because a static library would
    // drop a registration made inside the chart's own file.
    ShowFlowChartHook = &ShowFlowChart;
}
