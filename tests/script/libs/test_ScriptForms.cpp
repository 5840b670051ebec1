/*
 * Runs the script dialog routines (ShowMessage, MessageDlg, InputBox, InputQuery) through a
 * test-set rtl dialog handler. It also checks what scripts get back with no handler set, and
 * checks the Application object. The fixture clears the handler after each test.
 */
#include "ScriptFixture.h"

#include <QCoreApplication>

namespace {

class FormsScripts : public ScriptFixture
{
protected:
  // The handler captures the test's local list by reference. Clearing it keeps it from outliving
  // that list and leaves later tests without a handler.
  void TearDown() override { rtl::setDialogHandler({}); }
};

TEST_F(FormsScripts, DialogsGoToTheHandler)
{
  QList<rtl::TDialogRequest> Seen;
  rtl::setDialogHandler([&](const rtl::TDialogRequest &R) {
    Seen << R;
    rtl::TDialogAnswer A;
    A.ModalResult = 7;   // mrNo
    A.Text = "typed";
    return A;
  });
  // Every dialog gets ModalResult 7 and text "typed". So the second MessageDlg equals mrNo and
  // InputBox returns "typed". InputQuery still reports True and overwrites S.
  EXPECT_EQ(text("ShowMessage('hello');\n"
                 "Result := IntToStr(MessageDlg('Sure?', mtConfirmation, [mbYes, mbNo], 0)) + '|' +\n"
                 "  BoolToStr(MessageDlg('x', mtError, mbOKCancel, 0) = mrNo, True) + '|' + InputBox('Cap', 'Prompt', 'def');\n"
                 "S := 'start'; if InputQuery('C', 'P', S) then Result := Result + S;",
                 "S: string;"),
            "7|True|typedtyped");
  ASSERT_EQ(Seen.size(), 5);
  EXPECT_EQ(Seen[0].Kind, rtl::TDialogRequest::ShowMessage);
  EXPECT_EQ(Seen[0].Text, "hello");
  EXPECT_EQ(Seen[1].Kind, rtl::TDialogRequest::MessageDlg);
  EXPECT_EQ(Seen[1].DlgType, 3);
  EXPECT_EQ(Seen[1].Buttons, 0x3);
  EXPECT_EQ(Seen[2].Buttons, 0xC);
  EXPECT_EQ(Seen[3].Caption, "Cap");
  EXPECT_EQ(Seen[3].Default, "def");
  // InputQuery offers the variable's current value as its default.
  EXPECT_EQ(Seen[4].Default, "start");
}

TEST_F(FormsScripts, HeadlessDialogsAnswerAtOnce)
{
  // With no handler, the two MessageDlg calls give 6 and 1, and InputBox returns its default.
  // InputQuery returns False, so S keeps 'kept'.
  EXPECT_EQ(text("ShowMessage('logged');\n"
                 "Result := IntToStr(MessageDlg('q', mtWarning, mbYesNoCancel, 0)) +\n"
                 "  IntToStr(MessageDlg('q', mtWarning, [mbOK], 0)) + InputBox('c', 'p', 'default');\n"
                 "S := 'kept'; if not InputQuery('c', 'p', S) then Result := Result + S;",
                 "S: string;"),
            "61defaultkept");
}

TEST_F(FormsScripts, ApplicationObject)
{
  EXPECT_EQ(text("Application.ProcessMessages; Result := Application.ExeName;"), QCoreApplication::applicationFilePath());
  // Freeing the shared Application object is a runtime error.
  EXPECT_FALSE(runtimeError("Application.Free;").isEmpty());
}

} // namespace
