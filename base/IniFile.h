#pragma once

#include <QString>
#include <QStringList>

// An ini file with the Windows private-profile rules: section and key names compared without
// regard to case, the first of two equal keys wins, lines that are no key (comments, blanks)
// are kept, values are taken raw (no quoting or escaping), lines end with CR LF when written.
// The file is ANSI text unless it starts with a byte-order mark.
//
// TIniFile writes each change through to the file at once, as the Windows routines do;
// TMemIniFile keeps changes in memory until UpdateFile.
class TMemIniFile
{
public:
    // Reads FileName when it exists; a missing file is an empty ini.
    explicit TMemIniFile(const QString &FileName);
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

protected:
    virtual void changed();

private:
    QString FFileName;
};

class TIniFile : public TMemIniFile
{
public:
    using TMemIniFile::TMemIniFile;

protected:
    void changed() override;
};
