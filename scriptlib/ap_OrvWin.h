#pragma once

// The script library "OrvWin": window placement, picture to bitmap, the program associated with
// an extension, computer and user names, starting a program and a TCP port probe, for
// scripters that load it by name.

#include "script/Library.h"

namespace scr {
class CallContext;
} // namespace scr

// One wrapper per routine, named after it with two leading underscores; the calling convention
// is that of "OrvLib". TPicture and TForm arguments are objects of the script classes of those
// names (a TPicture object holds a TPicture, a TForm object a QWidget); nil or an object of
// another class is a script run-time error.
class TatOrvWinLibrary : public scr::Library
{
public:
    void init(scr::Scripter &Scripter) override;
    QString libraryName() const override;

    void __GraphicToBitmap(scr::CallContext &C);
    void __ReadWindowPlacementFromRegistry(scr::CallContext &C);
    void __WriteWindowPlacementToRegistry(scr::CallContext &C);
    void __GetAssociatedProgram(scr::CallContext &C);
    void __GetComputerName(scr::CallContext &C);
    void __GetWindowsUserName(scr::CallContext &C);
    void __ShellExec(scr::CallContext &C);
    void __PingTCPPort(scr::CallContext &C);
};

// Adds "OrvWin" to the engine's list of libraries (explicit load). Program start and tests call
// it before creating scripters; calling it again does no harm.
void RegisterOrvWinLibrary();
