#pragma once

class QFile;

// Linux has no open mode that denies other writers, so a file another program is still
// writing is recognised instead: a read lease is refused while any process (this one
// included) holds the file open for writing. Where leases are not available (a file of
// another owner, a file system without leases) a file written less than MinFileAgeMSecs
// ago counts as still being written.
//
// File must be open read-only. The lease is released before this returns.
bool FileOpenForWriting(const QFile &File);

constexpr int MinFileAgeMSecs = 2000;
