/*
 * Registers a library named FileCtrl whose init adds two Boolean routines, DirectoryExists and
 * ForceDirectories. Each passes its one string argument to the native function of the same name
 * and returns its result.
 */
#include "script/libs/LibrarySupport.h"
#include "script/libs/SysUtilsFiles.h"

#include "script/Library.h"

namespace rtl {

namespace {

using scr::CallContext;

// Delphi's FileCtrl unit: its folder routines (the same as SysUtils').
class TFileCtrlLibrary : public scr::Library
{
public:
  QString libraryName() const override { return QStringLiteral("FileCtrl"); }
  void init(scr::Scripter &S) override
  {
    S.defineRoutine("DirectoryExists", 1, 0, "Boolean", [](CallContext &C) { C.setResult(DirectoryExists(C.string(0))); },
                    "const Name: string");
    S.defineRoutine("ForceDirectories", 1, 0, "Boolean", [](CallContext &C) { C.setResult(ForceDirectories(C.string(0))); },
                    "Dir: string");
  }
};

} // namespace

// Each call hands a new library object to the caller, which owns it.
std::unique_ptr<scr::Library> createFileCtrlLibrary()
{
  return std::make_unique<TFileCtrlLibrary>();
}

} // namespace rtl
