#pragma once

#include <QByteArray>
#include <QString>

// Anyone may put a symbolic link into a sticky world-writable folder (/var/tmp, a shared data
// folder). Such a link is followed on the way to a file that is written only when it belongs to
// the running account or to the folder's owner, as the kernel's protected_symlinks does for
// opening; that setting may be off, and a rename over a link's target never passes through it.

// The file AFileName stands for, with every symbolic link on the way resolved, even when the
// end does not exist yet. False with AErrorText on a link planted by another account in a
// shared folder ("<link> is a symbolic link of another account in a shared folder; it is not
// followed") or a loop.
bool ResolveFileName(const QString &AFileName, QByteArray &AResolved, QString &AErrorText);

// Opens AFileName with the open(2) flags AFlags (a new file gets the mode 0666 less the umask)
// at the place ResolveFileName gives, never following a link put at the end since. The
// descriptor, or -1 with AErrorText.
int OpenFileForWriting(const QString &AFileName, int AFlags, QString &AErrorText);
