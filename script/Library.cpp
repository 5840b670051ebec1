/*
 * Keeps one process-wide table of library factories, keyed by lower-cased name, which
 * registerLibrary fills and the lookups read.
 */
#include "script/Library.h"

#include <QHash>

namespace scr {

namespace {
struct Entry {
  QString name;
  LibraryFactory factory;
  bool explicitLoad;
};
QHash<QString, Entry> &registry()
{
  // Built on first use, so the table exists whenever any registration runs.
  static QHash<QString, Entry> list;
  return list;
}
} // namespace

void registerLibrary(const QString &name, LibraryFactory factory, bool explicitLoad)
{
  registry().insert(name.toLower(), Entry{name, std::move(factory), explicitLoad});
}

bool isLibraryRegistered(const QString &name) { return registry().contains(name.toLower()); }

std::unique_ptr<Library> createLibrary(const QString &name)
{
  auto it = registry().constFind(name.toLower());
  if (it == registry().constEnd())
    return nullptr;
  return it->factory();
}

QStringList autoLoadLibraries()
{
  QStringList out;
  for (const Entry &e : registry())
    if (!e.explicitLoad)
      out.append(e.name);
  // Sorting fixes the load order regardless of hash order; names keep their registered spelling.
  out.sort(Qt::CaseInsensitive);
  return out;
}

} // namespace scr
