#pragma once

#include "script/Types.h"
#include "script/Value.h"

namespace scr {

// Converts v for storage in a variable of the conversion's type (Delphi Variant rules;
// integers wrap to the target's width). Throws ScriptException when impossible.
Value convertValue(const Value &v, Conv c);
// True when v already is what convertValue would make of it.
bool fitsConv(const Value &v, Conv c);

} // namespace scr
