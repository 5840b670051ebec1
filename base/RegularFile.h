#pragma once

#include <QString>

// Reading a device such as /dev/zero never ends, and opening a FIFO blocks until a writer
// comes: the files that scripts and settings name are read and written only when they are
// regular files (links followed).
// The reason FileName cannot be used as a file: "Not a regular file" when it exists and is a
// device, FIFO, socket or folder; empty when it is a regular file or does not exist.
QString SpecialFileError(const QString &FileName);
