#pragma once

#include <QString>

// The program's title: the title of its message boxes and the name in its bug reports. Kept
// apart from the window system's application display name, which would be appended to the
// title of every window. The program's name until one is set.
QString ApplicationTitle();
void SetApplicationTitle(const QString &ATitle);
