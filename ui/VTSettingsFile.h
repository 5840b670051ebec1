#pragma once

#include <QString>

// The settings file of the program AExeName: its name with the extension ".ini", beside it.
QString SettingsFileName(const QString &AExeName);
