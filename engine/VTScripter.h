#pragma once

#include "script/Scripter.h"

#include <QString>

#include <cstdint>
#include <span>

// The routines tasks run by name on their own: bound to the compiled script once per
// compile, so running one per message costs no name lookup.
enum TVTScriptHook : std::uint8_t {
    shInitScript,
    shOnStart,
    shAfterMessageIn,
    shBeforeSendMessage,
    shAfterReceiveMessage,
    shAfterReceiveAnsiMessage,
    shBeforeSendAnsiMessage,
    shValidateMessage,
    shEditMessageID,
    shEditMessage,
    shAfterOpenFile,
    shBeforeSaveFile,
    shAfterDataRequestReceived,
    shAfterMessageReplyReceived,
    shHookCount
};

// The routine's name as scripts declare it, e.g. "AfterMessageIn".
QString ScriptHookName(TVTScriptHook AHook);

// The script engine of one task, set up with the environment every task script sees: the
// libraries "System", "Classes", "AnsiStrings", "Forms", "FileCtrl", "IniFiles", "SysUtils",
// "OrvLib" and "OrvWin" (in this order), the class TStringList, the host routines
// CreateStringList, DeleteFile, RenameFile, FileExists, SetString and StringReplace, and the
// read-only property VTConfigName.
//
// A routine that runs long, or waits in a host routine (Sleep and the like), has the output
// buffers written (TVTBufferFlush) after 200 ms and every 200 ms after that, so a hook that
// hangs or waits holds back nothing sent or logged before it.
//
// The constructor throws scr::ScriptException "Library '<name>' not found" when one of the
// libraries is not registered. Run-time errors of a script routine leave ExecuteMethod as
// scr::RuntimeError; nothing is caught here.
class TorvScripter : public scr::Scripter
{
public:
    TorvScripter();

    // Compiles the script first when needed; false for an empty script text.
    bool ExistsScriptRoutine(const QString &ALabel);
    // Runs the routine and returns its result; Empty without running anything when the script
    // text is empty or lacks the routine. Arguments given with scr::Arg::byRef bind the
    // routine's var parameters to the caller's cells.
    scr::Value ExecuteMethod(const QString &MethodName, std::span<const scr::Arg> AParams = {});
    // The script's routine for AHook; empty when the script text is empty or lacks it.
    const scr::Routine &Hook(TVTScriptHook AHook) { return boundRoutine(FHookSlots[AHook]); }

    QString VTConfigName() const { return FVTConfigName; }
    void SetVTConfigName(const QString &Value) { FVTConfigName = Value; }

private:
    void DefineHostRoutines();

    QString FVTConfigName;
    int FHookSlots[shHookCount];
};
