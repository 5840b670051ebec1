#pragma once

#include <QByteArray>

class QIODevice;

namespace scr {
class ClassType;
class Scripter;
}

namespace rtl {

// Defines TStream, TMemoryStream, TStringStream, TFileStream and the fm*/so* constants.
// Every stream object is a QIODevice (the pointer a script object of these classes holds is
// a QIODevice *), so other bindings can take a TStream argument as a QIODevice.
// Returns the TStream class.
const scr::ClassType *defineStreamClasses(scr::Scripter &S);

// Writes all of Bytes at the device's position; EStreamError "Stream write error" otherwise.
void writeStream(QIODevice *Device, const QByteArray &Bytes);

} // namespace rtl
