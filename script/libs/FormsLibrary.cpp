/*
 * Registers the "Forms" library: dialog enums, button-set and modal-result constants, the dialog
 * routines, and an Application object. Each dialog routine fills a TDialogRequest and passes it to
 * ask. ask calls the handler set through setDialogHandler or, when that handler is empty, logs the
 * request and answers at once. The handler is a single function-local static shared by every
 * scripter.
 */
#include "script/libs/LibrarySupport.h"
#include "script/libs/RtlLibraries.h"

#include "script/Library.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace rtl {

namespace {

using scr::CallContext;

// Log category for dialogs shown without a handler.
Q_LOGGING_CATEGORY(lcDialogs, "morvo.script.dialogs")

TDialogHandler &handler()
{
  // Created on first use. It stays empty until setDialogHandler stores a callable.
  static TDialogHandler Handler;
  return Handler;
}

// Delphi's modal results of the buttons mbYes 0 ... mbClose 11.
constexpr int ButtonResults[] = {6, 7, 1, 2, 3, 4, 5, 12, 13, 14, 9, 8};

TDialogAnswer ask(const TDialogRequest &R)
{
  // An empty std::function tests false, so requests fall through to the logging answers below.
  if (handler())
    return handler()(R);
  // Headless: log and answer at once with the first button (OK for ShowMessage).
  TDialogAnswer A;
  switch (R.Kind) {
  case TDialogRequest::ShowMessage:
    qCInfo(lcDialogs).noquote() << "ShowMessage:" << R.Text;
    A.ModalResult = 1;
    break;
  case TDialogRequest::MessageDlg:
    qCInfo(lcDialogs).noquote() << "MessageDlg:" << R.Text;
    // The lowest set bit wins, and ButtonResults maps that bit's index to a modal result. An empty
    // mask leaves ModalResult at 0.
    for (int B = 0; B < 12; ++B)
      if (R.Buttons & (1 << B)) {
        A.ModalResult = ButtonResults[B];
        break;
      }
    break;
  case TDialogRequest::InputBox:
    qCInfo(lcDialogs).noquote() << "InputBox:" << R.Caption << R.Text;
    // The answer is not accepted, so callers keep the default text.
    A.Text = R.Default;
    A.Accepted = false;
    break;
  }
  return A;
}

// The scripts' Application object: the program's file name and a pass through the event loop.
struct TApplication {
};

class TFormsLibrary : public scr::Library
{
public:
  QString libraryName() const override { return QStringLiteral("Forms"); }
  void init(scr::Scripter &S) override;
};

void TFormsLibrary::init(scr::Scripter &S)
{
  S.defineEnum(QStringLiteral("TMsgDlgType"), {"mtWarning", "mtError", "mtInformation", "mtConfirmation", "mtCustom"});
  S.defineEnum(QStringLiteral("TMsgDlgBtn"), {"mbYes", "mbNo", "mbOK", "mbCancel", "mbAbort", "mbRetry", "mbIgnore",
                                              "mbAll", "mbNoToAll", "mbYesToAll", "mbHelp", "mbClose"});
  // Button sets as bit masks (bit n = button n).
  S.addConstant(QStringLiteral("mbYesNo"), 0x3);
  S.addConstant(QStringLiteral("mbYesNoCancel"), 0xB);
  S.addConstant(QStringLiteral("mbYesAllNoAllCancel"), 0x30B);
  S.addConstant(QStringLiteral("mbOKCancel"), 0xC);
  S.addConstant(QStringLiteral("mbAbortRetryIgnore"), 0x70);
  S.addConstant(QStringLiteral("mbAbortIgnore"), 0x50);
  const struct {
    const char *Name;
    int Value;
  } Results[] = {{"mrNone", 0}, {"mrOk", 1}, {"mrCancel", 2}, {"mrAbort", 3}, {"mrRetry", 4}, {"mrIgnore", 5},
                 {"mrYes", 6}, {"mrNo", 7}, {"mrClose", 8}, {"mrHelp", 9}, {"mrTryAgain", 10}, {"mrContinue", 11},
                 {"mrAll", 12}, {"mrNoToAll", 13}, {"mrYesToAll", 14}};
  for (const auto &R : Results)
    S.addConstant(QString::fromLatin1(R.Name), R.Value);

  // The answer is ignored, since ShowMessage returns nothing.
  S.defineRoutine("ShowMessage", 1, 0, "", [](CallContext &C) {
    TDialogRequest R;
    R.Text = C.string(0);
    ask(R);
  }, "const Msg: string");
  S.defineRoutine("MessageDlg", 4, 1, "Integer", [](CallContext &C) {
    TDialogRequest R;
    R.Kind = TDialogRequest::MessageDlg;
    R.Text = C.string(0);
    R.DlgType = C.integer(1);
    R.Buttons = C.integer(2);
    C.setResult(ask(R).ModalResult);
  }, "const Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; HelpCtx: Longint");
  S.defineRoutine("InputBox", 3, 0, "string", [](CallContext &C) {
    TDialogRequest R;
    R.Kind = TDialogRequest::InputBox;
    R.Caption = C.string(0);
    R.Text = C.string(1);
    R.Default = C.string(2);
    const TDialogAnswer A = ask(R);
    // Returns the default unless the handler accepted the input.
    C.setResult(A.Accepted ? A.Text : R.Default);
  }, "const ACaption, APrompt, ADefault: string");
  S.defineRoutine("InputQuery", 3, 0, "Boolean", [](CallContext &C) {
    TDialogRequest R;
    R.Kind = TDialogRequest::InputBox;
    R.Caption = C.string(0);
    R.Text = C.string(1);
    R.Default = C.string(2);
    const TDialogAnswer A = ask(R);
    C.setResult(A.Accepted);
    // Only an accepted answer overwrites the var Value argument.
    if (A.Accepted)
      C.setArg(2, A.Text);
  }, "const ACaption, APrompt: string; var Value: string", {2});

  scr::ClassType &App = S.defineClass(QStringLiteral("TApplication"), QStringLiteral("TObject"));
  App.property("ExeName", "string", [](CallContext &C) { C.setResult(QCoreApplication::applicationFilePath()); });
  App.method("ProcessMessages", 0, "", [](CallContext &) { QCoreApplication::processEvents(); });
  // A single stateless object bound under the same name in every scripter that loads Forms.
  static TApplication Application;
  S.addObject(QStringLiteral("Application"), App, &Application);
}

} // namespace

void setDialogHandler(TDialogHandler Handler)
{
  // Passing an empty handler restores the headless logging answers.
  handler() = std::move(Handler);
}

std::unique_ptr<scr::Library> createFormsLibrary()
{
  return std::make_unique<TFormsLibrary>();
}

} // namespace rtl
