#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's whole content: through a temporary file and a rename where the folder allows
// it, so a reader never sees half a file; in place where it does not (a name too long for a
// temporary beside it, a folder where no new file can be created, an old file owned by someone
// else). A symbolic link keeps pointing to its target, and the old file keeps its permissions.
// A link planted by another account in a shared folder is not followed (base/SharedFolderLinks.h),
// and a device or FIFO is not written (base/RegularFile.h): the call fails and says so.
// On failure returns false with the system's reason in AErrorText. A failure on the way through
// the temporary file (a full disk, an I/O error) leaves the file untouched; a failed write in
// place puts the old content back where the system lets it.
bool ReplaceFileContent(const QString &AFileName, const QByteArray &AContent, QString &AErrorText);

// ReplaceFileContent for the file classes (string lists, script streams): a failure raises
// EFCreateError "Cannot create file "<name>". <reason>".
void SaveFileContent(const QString &AFileName, const QByteArray &AContent);
