#pragma once

#include "base/FormatSettings.h"

namespace rtl {

// The settings the scripts' run-time routines use when none are given: the fixed invariant
// settings ("." decimal separator, "yyyy-mm-dd", "hh:nn:ss"), the same on every machine,
// so stored scripts format and parse alike everywhere.
const TFormatSettings &DefaultFormatSettings();

} // namespace rtl
