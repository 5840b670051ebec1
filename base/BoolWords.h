#pragma once

#include <QString>
#include <QStringList>

// The process-wide word lists of the text-to-Boolean conversion (Delphi's TrueBoolStrs and
// FalseBoolStrs), shared by the scripts' StrToBool / BoolToStr and the Variant-to-Boolean
// conversion. Until someone sets them they hold "True" and "False". Only the GUI thread
// changes them (the flow chart window does, for the rest of the run).
namespace BoolWords {

QStringList TrueBoolStrs();
QStringList FalseBoolStrs();
// An empty list falls back to the default word ("True" / "False").
void SetTrueBoolStrs(const QStringList &Words);
void SetFalseBoolStrs(const QStringList &Words);
// Both lists back to "True" and "False".
void Reset();

// Float text ("." decimal separator) is true unless 0; otherwise S is compared without regard
// to case with the true words, then the false words. False when it matches none (Value then
// stays as it was).
bool TryStrToBool(const QString &S, bool &Value);
// UseBoolStrs false: "-1" / "0"; true: the first word of the true or false list.
QString BoolToStr(bool B, bool UseBoolStrs = false);

} // namespace BoolWords
