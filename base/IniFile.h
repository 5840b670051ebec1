#pragma once

#include "TextLimit.h"

#include <QString>
#include <QStringList>

class TEncoding;

// An ini file with the Windows private-profile rules: section and key names compared without
// regard to case, the first of two equal sections or keys wins, lines that are no key
// (comments starting with ";", blanks, text without "=") are kept, lines end with CR LF when
// written. Values are taken raw (no quoting or escaping); as with Windows, blanks around a key
// and its value are dropped when reading, and written as given.
// The file is ANSI text unless it starts with a byte-order mark; it is written back in the
// encoding it was read in. Writing is atomic: a failed write keeps the old file whole.
//
// TIniFile works on the file as the Windows routines do: it reads the file again whenever it
// changed on disk (another TIniFile or program wrote it), writes each change through at once,
// and throws EIniFileException (UpdateError's text) when that fails, dropping the change.
// TMemIniFile reads the file once and keeps changes in memory until UpdateFile.
class TMemIniFile
{
public:
    // Reads FileName when it exists; a missing file is an empty ini. A device or FIFO
    // (base/RegularFile.h) raises EFOpenError, here and whenever it is read again, and is
    // never written. Every reading of the file stays within Limit (TextLimit.h), or raises
    // its error and is tried again at the next access.
    explicit TMemIniFile(const QString &FileName, const TTextLimit &Limit = TTextLimit());
    virtual ~TMemIniFile() = default;

    QString FileName() const;

    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;
    // The integer text of the base library; Default when missing or not a number.
    int ReadInteger(const QString &Section, const QString &Ident, int Default) const;
    bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;
    double ReadFloat(const QString &Section, const QString &Ident, double Default) const;

    void WriteString(const QString &Section, const QString &Ident, const QString &Value);
    void WriteInteger(const QString &Section, const QString &Ident, int Value);
    void WriteBool(const QString &Section, const QString &Ident, bool Value);
    void WriteFloat(const QString &Section, const QString &Ident, double Value);

    bool SectionExists(const QString &Section) const;
    bool ValueExists(const QString &Section, const QString &Ident) const;
    QStringList ReadSections() const;
    // The keys of Section, in file order.
    QStringList ReadSection(const QString &Section) const;
    // The "key=value" lines of Section, in file order.
    QStringList ReadSectionValues(const QString &Section) const;
    void DeleteKey(const QString &Section, const QString &Ident);
    void EraseSection(const QString &Section);

    // Writes the whole ini to its file; false when the file could not be written
    // (the old file is then kept).
    bool UpdateFile();
    // Why the last UpdateFile failed: "Unable to write to <file>. <reason>".
    QString UpdateError() const { return FUpdateError; }

protected:
    // Called after every change of the lines.
    virtual void changed();
    // Called before every read or change.
    virtual void refresh() const;
    // Reads the file again when it is not the one last read or written.
    void reloadIfChanged() const;
    void reload() const;

private:
    // What identifies one version of the file on disk.
    struct TFileStamp
    {
        bool Exists = false;
        quint64 Inode = 0;
        qint64 Size = 0;
        qint64 ModifiedNs = 0;
        friend bool operator==(const TFileStamp &, const TFileStamp &) = default;
    };
    static TFileStamp stampOf(const QString &FileName);

    // The range of lines of Section's first occurrence: its header at First, its lines up to
    // End (exclusive); false when absent.
    bool findSection(const QString &Section, int &First, int &End) const;
    // The line of Ident's first occurrence in the section range; -1 when absent.
    int findKey(int First, int End, const QString &Ident) const;

    QString FFileName;
    TTextLimit FLimit;
    // The file's lines as last read or changed; mutable so that reads can refresh them.
    mutable QStringList FLines;
    mutable TEncoding *FEncoding = nullptr;
    mutable TFileStamp FStamp;
    QString FUpdateError;
};

class TIniFile : public TMemIniFile
{
public:
    using TMemIniFile::TMemIniFile;

protected:
    void changed() override;
    void refresh() const override;
};
