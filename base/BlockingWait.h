#pragma once

#include <functional>

// Routines that block the program's thread for a while (a script's Sleep, a connection probe)
// let the program do its periodic work meanwhile: they wait in slices of at most SliceMs and
// call the watcher between them. The watcher runs on the waiting thread, inside whatever
// called the routine (a script hook, typically), so it may only do what is safe there.
namespace BlockingWait {

constexpr int SliceMs = 50;

// Replaces the watcher; an empty one is none.
void SetWatcher(std::function<void()> AWatcher);
// Calls the watcher, if there is one.
void Watch();
// Blocks AMs milliseconds (nothing for 0 or less), watched.
void Sleep(int AMs);

} // namespace BlockingWait
