#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// A text encoding of a Windows code page, as files and scripts name them. Every object is
// shared and lives until the program ends: callers never free one.
// Supported code pages: 65001 UTF-8, 1200 UTF-16 LE, 1201 UTF-16 BE, 12000 UTF-32 LE,
// 12001 UTF-32 BE, 1252 Windows-1252 (the system's ANSI code page), 28591 ISO-8859-1,
// 20127 US-ASCII, and the single-byte code pages that the system's converters offer (437,
// 850, 852, 866, 874, 1250, 1251, 1253 to 1258, KOI8, ISO-8859-2/5/7/9/15).
class TEncoding
{
public:
    TEncoding(const TEncoding &) = delete;
    TEncoding &operator=(const TEncoding &) = delete;

    int CodePage() const { return FCodePage; }
    // The byte-order mark written in front of a file; empty for 8-bit code pages.
    QByteArray GetPreamble() const;
    // Characters the code page cannot hold become "?".
    QByteArray GetBytes(const QString &Text) const;
    // Undecodable bytes become U+FFFD (Unicode code pages); 8-bit code pages decode every byte.
    QString GetString(const QByteArray &Bytes) const;

    static TEncoding *UTF8();
    static TEncoding *ANSI();
    static TEncoding *Unicode();
    static TEncoding *BigEndianUnicode();
    // nullptr for a code page this program does not support.
    static TEncoding *GetEncoding(int CodePage);
    // Looks a web name up without regard to case ("utf-8", "Windows-1252", "unicodeFFFE", ...);
    // nullptr when unknown.
    static TEncoding *GetEncoding(const QString &Name);
    static bool IsValidCodePage(int CodePage);

    // The encoding whose byte-order mark starts Bytes (UTF-8, UTF-16 LE or BE), with the mark's
    // length in PreambleSize; nullptr and 0 when there is none.
    static TEncoding *FromPreamble(const QByteArray &Bytes, int &PreambleSize);
    // The text of a file's bytes: the encoding of its byte-order mark (the mark dropped),
    // else ANSI. Found, when given, receives the encoding used (nullptr for ANSI without mark).
    static QString DecodeText(const QByteArray &Bytes, TEncoding **Found = nullptr);

private:
    TEncoding(int CodePage, const QString &SingleByteChars = QString());

    int FCodePage;
    // A single-byte code page of the system's converters: the character of each byte, and back.
    QString FSingleByteChars;
    QHash<char16_t, char> FSingleBytes;
};
