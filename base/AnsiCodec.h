#pragma once

#include <QByteArray>
#include <QString>

// The system's ANSI code page (Windows-1252), used wherever text meets 8-bit bytes:
// TCP messages, files without a byte-order mark, log files, AnsiString in scripts.
// Every byte decodes (the five bytes Windows-1252 leaves undefined map to the C1 control
// character of the same value), so bytes -> text -> bytes is lossless for all 256 values.
// Characters without a byte encode as "?".
namespace AnsiCodec {

QString decode(const QByteArray &Bytes);
QString decode(const char *Data, qsizetype Size);
QByteArray encode(const QString &Text);
// Appends the bytes of Text to Out, as encode would make them.
void encodeAppend(QByteArray &Out, QStringView Text);
QChar decodeByte(unsigned char Byte);
// The byte of Ch, or '?' when the code page has none.
char encodeChar(QChar Ch);

} // namespace AnsiCodec
