#pragma once

#include "base/OrvLib.h"

#include <QColor>

// Colours as the settings, flow files and scripts store them (TColor, $00BBGGRR; a top byte of
// $FF marks a system colour) and as Qt paints them.

// The colour of Value; a system colour is resolved first (ColorToRGB).
QColor ColorFromTColor(TColor Value);
// The $00BBGGRR value of Color (alpha dropped).
TColor TColorFromColor(const QColor &Color);
// Lets ColorToRGB resolve system colours through the application's palette (the active
// visual style's colours) instead of the Windows default scheme.
void InstallSysColorResolver();
