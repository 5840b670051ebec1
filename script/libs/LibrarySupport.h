#pragma once

#include "script/libs/SysUtilsFormat.h"

#include "base/FormatSettings.h"
#include "base/TextLimit.h"

#include "script/Scripter.h"

#include <memory>



// Shared pieces of the run-time libraries' bindings.
namespace rtl {

// What one call may build from text: texts of at most the longest text a script may make, and
// lists split from text within the same bound (base/TextLimit.h).
inline constexpr TTextLimit ScriptTextLimit{scr::MaxTextLength};

// The elements of an open-array argument (Format's [a, b]) as Format arguments.
QList<TFormatArg> toFormatArgs(const scr::Value &Args);
// Text of argument i; an AnsiString decodes through the ANSI codec (one character per byte,
// so positions stay the same).
QString textArg(const scr::CallContext &C, int I);
// A file name argument: "\\" and "/" both separate folders in scripts.
QString fileArg(const scr::CallContext &C, int I);
// Text as a value of the kind of Like: AnsiString stays AnsiString, everything else string.
scr::Value sameTextKind(const scr::Value &Like, const QString &Text);
// Format settings from the optional argument i (a TFormatSettings record), else the defaults.
TFormatSettings settingsArg(const scr::CallContext &C, int I);

// Runs Body and turns the program's own exceptions (base/Exceptions.h) into script exceptions
// of the same class name, so scripts can catch EStringListError, EFOpenError, ...
void translateExceptions(const std::function<void()> &Body);
// Fn run under translateExceptions.
scr::HostFn guarded(scr::HostFn Fn);

std::unique_ptr<scr::Library> createSystemLibrary();
std::unique_ptr<scr::Library> createClassesLibrary();
std::unique_ptr<scr::Library> createAnsiStringsLibrary();
std::unique_ptr<scr::Library> createFormsLibrary();
std::unique_ptr<scr::Library> createFileCtrlLibrary();
std::unique_ptr<scr::Library> createIniFilesLibrary();
std::unique_ptr<scr::Library> createSysUtilsLibrary();

} // namespace rtl
