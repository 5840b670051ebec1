#pragma once

#include <QString>

#include <functional>

// Where the base routines tell what the user should learn although the call goes on (a shared
// folder that is refused): the application's log while the program has set it, the warning
// output otherwise.
using TBaseLogSink = std::function<void(const QString &AMsg)>;

// An empty sink returns to the warning output.
void SetBaseLogSink(TBaseLogSink ASink);
void BaseLog(const QString &AMsg);
