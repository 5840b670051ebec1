/*
 * Maps each run-time library name to its factory in the engine's registry, so that scripters can
 * load each library by name.
 */
#include "script/libs/RtlLibraries.h"

#include "script/libs/LibrarySupport.h"

#include "script/Library.h"

namespace rtl {

void registerRuntimeLibraries()
{
  scr::registerLibrary(QStringLiteral("System"), createSystemLibrary);
  scr::registerLibrary(QStringLiteral("Classes"), createClassesLibrary);
  scr::registerLibrary(QStringLiteral("AnsiStrings"), createAnsiStringsLibrary);
  scr::registerLibrary(QStringLiteral("Forms"), createFormsLibrary);
  scr::registerLibrary(QStringLiteral("FileCtrl"), createFileCtrlLibrary);
  scr::registerLibrary(QStringLiteral("IniFiles"), createIniFilesLibrary);
  scr::registerLibrary(QStringLiteral("SysUtils"), createSysUtilsLibrary);
}

} // namespace rtl
