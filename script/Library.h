#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace scr {

class Scripter;

// A script library: a named set of routines, classes, records and constants that a
// scripter gets by loading the library by name. init() runs once per scripter that loads
// it, against that scripter; the library object lives as long as the scripter.
class Library {
public:
  virtual ~Library() = default;
  virtual void init(Scripter &scripter) = 0;
  virtual void finalize() {}
  virtual QString libraryName() const = 0;
};

using LibraryFactory = std::function<std::unique_ptr<Library>()>;

// The process-wide list of libraries, looked up by name (letter case ignored). Libraries
// register explicitly at program start (a static initialiser in a static library may be
// dropped by the linker): each library set offers one register function that the
// program's start-up and its tests call. Registering a name again replaces the entry.
// explicitLoad false would add the library to every new scripter; libraries of this
// program are all loaded explicitly.
void registerLibrary(const QString &name, LibraryFactory factory, bool explicitLoad = true);
bool isLibraryRegistered(const QString &name);
std::unique_ptr<Library> createLibrary(const QString &name); // nullptr when unknown
QStringList autoLoadLibraries();

} // namespace scr
