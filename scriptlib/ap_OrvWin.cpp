/*
 * Binds the OrvWin script routines to the base window and system routines. init first makes sure
 * the TPicture and TForm classes exist. It then registers each row of Routines with its argument
 * count, result type and declaration text, plus a wrapper that calls the matching member of this
 * library object. Each wrapper reads its arguments by position from the call context, calls the
 * base routine and stores any result. RegisterOrvWinLibrary adds a factory under the name "OrvWin"
 * for scripters that load it.
 */
#include "scriptlib/ap_OrvWin.h"

#include "scriptlib/ScriptLibSupport.h"

#include "gui/OrvWin.h"
#include "gui/Picture.h"

#include "script/CallContext.h"
#include "script/Scripter.h"

#include <QWidget>

using scr::CallContext;
using scr::Value;

namespace {

using TWrapper = void (TatOrvWinLibrary::*)(CallContext &);

// One row of the registration table. ArgCount goes to defineRoutine as the argument count.
// ResultType is empty for the two placement routines and GraphicToBitmap, whose wrappers set no
// result. DeclText is the parameter list shown for the routine.
struct TRoutine
{
    const char *Name;
    int ArgCount;
    const char *ResultType;
    const char *DeclText;
    TWrapper Wrapper;
};

// The routines in the order scripts and the editor list them.
const TRoutine Routines[] = {
    {"GraphicToBitmap", 1, "", "APicture: TPicture", &TatOrvWinLibrary::__GraphicToBitmap},
    {"ReadWindowPlacementFromRegistry", 2, "", "AForm: TForm; AppRegKey: string",
     &TatOrvWinLibrary::__ReadWindowPlacementFromRegistry},
    {"WriteWindowPlacementToRegistry", 2, "", "AForm: TForm; AppRegKey: string",
     &TatOrvWinLibrary::__WriteWindowPlacementToRegistry},
    {"GetAssociatedProgram", 1, "string", "FileExt: string", &TatOrvWinLibrary::__GetAssociatedProgram},
    {"GetComputerName", 0, "string", "", &TatOrvWinLibrary::__GetComputerName},
    {"GetWindowsUserName", 0, "string", "", &TatOrvWinLibrary::__GetWindowsUserName},
    {"ShellExec", 6, "Cardinal",
     "HWnd: HWND; Operation: PWideChar; FileName: PWideChar; Parameters: PWideChar; Directory: PWideChar; "
     "ShowCmd: Integer",
     &TatOrvWinLibrary::__ShellExec},
    {"PingTCPPort", 2, "Boolean", "IPAddress: AnsiString; Port: Word", &TatOrvWinLibrary::__PingTCPPort},
};

// The class the argument must have and the name used in its error are both "TForm". The object is
// taken as a QWidget, which is what a TForm script object holds.
QWidget *formArg(const CallContext &C, int Index)
{
    return static_cast<QWidget *>(ScriptLib::classArg(C, Index, QStringLiteral("TForm"), QStringLiteral("TForm")));
}

} // namespace

QString TatOrvWinLibrary::libraryName() const
{
    return QStringLiteral("OrvWin");
}

void TatOrvWinLibrary::init(scr::Scripter &S)
{
    // Hosts that hand pictures or forms to scripts make them objects of these classes.
    for (const QString &Class : {QStringLiteral("TPicture"), QStringLiteral("TForm")})
        if (!S.findClass(Class))
            S.defineClass(Class, S.findClass(QStringLiteral("TObject")));

    // The member pointer is copied out of the row, and the lambda captures it with this, so every
    // script call of the routine runs that member on this library object.
    for (const TRoutine &R : Routines) {
        const TWrapper Wrapper = R.Wrapper;
        S.defineRoutine(QString::fromLatin1(R.Name), R.ArgCount, 0, QString::fromLatin1(R.ResultType),
                        ScriptLib::wrap([this, Wrapper](CallContext &C) { (this->*Wrapper)(C); }),
                        QString::fromLatin1(R.DeclText));
    }
}

void TatOrvWinLibrary::__GraphicToBitmap(CallContext &C)
{
    GraphicToBitmap(*static_cast<TPicture *>(
        ScriptLib::classArg(C, 0, QStringLiteral("TPicture"), QStringLiteral("TPicture"))));
}

void TatOrvWinLibrary::__ReadWindowPlacementFromRegistry(CallContext &C)
{
    ReadWindowPlacementFromRegistry(formArg(C, 0), C.string(1));
}

void TatOrvWinLibrary::__WriteWindowPlacementToRegistry(CallContext &C)
{
    WriteWindowPlacementToRegistry(formArg(C, 0), C.string(1));
}

void TatOrvWinLibrary::__GetAssociatedProgram(CallContext &C)
{
    C.setResult(GetAssociatedProgram(C.string(0)));
}

void TatOrvWinLibrary::__GetComputerName(CallContext &C)
{
    C.setResult(GetComputerName());
}

void TatOrvWinLibrary::__GetWindowsUserName(CallContext &C)
{
    C.setResult(GetWindowsUserName());
}

// The HWnd argument arrives as a 64-bit integer and becomes a WId; the other five arguments are
// read as four strings and an integer.
void TatOrvWinLibrary::__ShellExec(CallContext &C)
{
    // The shell's result code goes back unchanged, for the script to judge.
    const int Code = ShellExec(WId(C.int64(0)), C.string(1), C.string(2), C.string(3), C.string(4), C.integer(5));
    // The int code is cast to quint32 to match the Cardinal result type, so a negative code comes
    // back as a large unsigned number: -1 gives 4294967295.
    C.setResult(quint32(Code));
}

void TatOrvWinLibrary::__PingTCPPort(CallContext &C)
{
    // The port is read as a 64-bit integer and cut to 16 bits, so 65535 passes unchanged while
    // 70000 becomes 4464.
    C.setResult(PingTCPPort(C.ansi(0), quint16(C.int64(1))));
}

void RegisterOrvWinLibrary()
{
    // The factory returns a new TatOrvWinLibrary on each call.
    scr::registerLibrary(QStringLiteral("OrvWin"), [] { return std::make_unique<TatOrvWinLibrary>(); });
}
