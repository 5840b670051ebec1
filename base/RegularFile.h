#pragma once

#include <QString>

// Reading a device such as /dev/zero never ends, and opening a FIFO blocks until a writer
// comes: the files that scripts and settings name are not read or written when they are one.
// The reason FileName cannot be used as a file: "Not a regular file" when it exists and is a
// device, FIFO or socket (links followed); empty otherwise (a folder fails to open anyway).
QString SpecialFileError(const QString &FileName);
