#pragma once

#include "base/FormatSettings.h"

#include "script/Value.h"

#include <QString>

#include <functional>

namespace scr {
class Scripter;
}

// The script engine's own run-time libraries "System", "Classes", "AnsiStrings", "Forms",
// "FileCtrl", "IniFiles" and "SysUtils": Delphi's routines and classes with Delphi's names
// and semantics (strings 1-based, UTF-16).
namespace rtl {

// Registers the seven libraries in the engine's global list (explicit load). Program start
// and tests call it once before creating scripters; calling it again does no harm.
void registerRuntimeLibraries();

// TFormatSettings as scripts hold it: a record value of the type "TFormatSettings" (fields
// named as Delphi's: DecimalSeparator, ThousandSeparator, DateSeparator, TimeSeparator,
// ShortDateFormat, LongDateFormat, ShortTimeFormat, LongTimeFormat, TimeAMString,
// TimePMString). False (Settings untouched) when Value is no such record.
bool formatSettingsFromValue(const scr::Value &Value, TFormatSettings &Settings);
// Needs a scripter that loaded "SysUtils".
scr::Value formatSettingsToValue(scr::Scripter &Scripter, const TFormatSettings &Settings);

// The dialogs of "Forms" (ShowMessage, MessageDlg, InputBox) go to a handler the application
// sets; without one they are written to the log and answered at once (never blocking).
struct TDialogRequest {
  enum TKind { ShowMessage, MessageDlg, InputBox };
  TKind Kind = ShowMessage;
  QString Caption;          // InputBox
  QString Text;             // message or prompt
  QString Default;          // InputBox
  int DlgType = 0;          // MessageDlg: mtWarning 0, mtError 1, mtInformation 2, mtConfirmation 3, mtCustom 4
  int Buttons = 0;          // MessageDlg: bit mask of mbYes 0 ... mbClose 11
};
struct TDialogAnswer {
  int ModalResult = 0;      // MessageDlg: mrOk 1, mrCancel 2, ... mrYes 6, mrNo 7
  QString Text;             // InputBox
  bool Accepted = true;     // InputBox: false keeps the default
};
using TDialogHandler = std::function<TDialogAnswer(const TDialogRequest &Request)>;
// An empty handler restores the logging behaviour.
void setDialogHandler(TDialogHandler Handler);

} // namespace rtl
