#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's whole content: through a temporary file and a rename where the folder allows
// it, so a reader never sees half a file; in place where it does not (a name too long for a
// temporary beside it, a folder where no new file can be created, an old file owned by someone
// else). A symbolic link keeps pointing to its target, and the old file keeps its permissions.
// On failure returns false with the reason in AErrorText; the old content stays where the
// system lets it.
bool ReplaceFileContent(const QString &AFileName, const QByteArray &AContent, QString &AErrorText);
