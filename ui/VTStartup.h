#pragma once

// The start-up work of the program's modules, run once before the main window exists: the
// script libraries every task script loads by name, the dialogs of scripts, and the crash
// handler of the engine's entry points. Calling it again does no harm.
void InitProgramModules();
