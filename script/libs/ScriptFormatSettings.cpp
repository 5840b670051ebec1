/*
 * Returns the shared default format settings, built once from the invariant settings.
 */
#include "script/libs/ScriptFormatSettings.h"

namespace rtl {

const TFormatSettings &DefaultFormatSettings()
{
  static const TFormatSettings Settings = TFormatSettings::Invariant();
  return Settings;
}

} // namespace rtl
