#pragma once

#include "script/libs/ScriptFormatSettings.h"

#include <QList>
#include <QString>

#include <variant>

namespace rtl {

// One argument of Format, as a script's array of Variants hands it over.
using TFormatArg = std::variant<std::monostate, qint64, double, bool, QString>;

// Delphi's Format: %[index:][-][width][.precision]type with types d u x e f g n m s and %%,
// '*' for width or precision taken from the arguments. Arguments convert as Variants do
// ('7' serves %d, 7 serves %s); what does not convert raises EConvertError
// "Format '<format>' invalid or incompatible with argument"; a missing argument
// "No argument for format '<format>'".
QString Format(const QString &Fmt, const QList<TFormatArg> &Args,
               const TFormatSettings &Settings = DefaultFormatSettings());

} // namespace rtl
