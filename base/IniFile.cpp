/*
 * Holds an ini file as its list of lines, so comments, blank lines and order survive a write.
 * Sections and keys are found by scanning those lines, with names trimmed and compared without
 * regard to case. TMemIniFile reads the file when it is constructed and writes it only through
 * UpdateFile. TIniFile writes after each change, and before each read or write it rereads the file
 * when the file's stamp has changed. reload records the encoding it found, so UpdateFile writes
 * that encoding and its preamble back, or ANSI when nothing was read.
 */
#include "IniFile.h"

#include "Exceptions.h"
#include "FileReplace.h"
#include "OrvLib.h"
#include "RegularFile.h"
#include "StringList.h"
#include "TextEncoding.h"

#include <QFile>

#include <algorithm>
#include <new>

#include <sys/stat.h>

namespace {

// The section name of a header line "[name]"; false for other lines.
bool sectionName(const QString &Line, QString &Name)
{
    // A header without ']' takes the rest of the line as its name, so "[Main" gives "Main"; text
    // after ']' is ignored.
    const QString T = Trim(Line);
    if (!T.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype Close = T.indexOf(QLatin1Char(']'));
    Name = Trim(T.mid(1, Close < 0 ? -1 : Close - 1));
    return true;
}

// The key and value of a "key=value" line; false for comments and lines without a key.
bool keyValue(const QString &Line, QString &Key, QString &Value)
{
    // Only a leading ';' marks a comment. The first '=' splits the line, so "a=b=c" gives key "a"
    // and value "b=c".
    const QString T = TrimLeft(Line);
    if (T.startsWith(QLatin1Char(';')))
        return false;
    const qsizetype Eq = T.indexOf(QLatin1Char('='));
    if (Eq < 0)
        return false;
    Key = Trim(T.left(Eq));
    Value = Trim(T.mid(Eq + 1));
    return !Key.isEmpty();
}

bool sameName(const QString &A, const QString &B)
{
    return Trim(A).compare(Trim(B), Qt::CaseInsensitive) == 0;
}

} // namespace

// The file is read here, so a special file throws EFOpenError from the constructor.
TMemIniFile::TMemIniFile(const QString &FileName, const TTextLimit &Limit) : FFileName(FileName), FLimit(Limit)
{
    reload();
}

TMemIniFile::TFileStamp TMemIniFile::stampOf(const QString &FileName)
{
    // The inode tells two atomic writes (each a new file) apart even within one clock tick.
    struct stat Info;
    TFileStamp Stamp;
    // A file that cannot be stat'ed yields the default stamp, with Exists false.
    if (::stat(QFile::encodeName(FileName).constData(), &Info) != 0)
        return Stamp;
    Stamp.Exists = true;
    Stamp.Inode = quint64(Info.st_ino);
    Stamp.Size = qint64(Info.st_size);
    Stamp.ModifiedNs = qint64(Info.st_mtim.tv_sec) * 1000000000 + Info.st_mtim.tv_nsec;
    return Stamp;
}

void TMemIniFile::reload() const
{
    // The stamp is taken before reading, so a change made during the read still shows as a
    // difference at the next check.
    FStamp = stampOf(FFileName);
    FLines.clear();
    FEncoding = nullptr;
    // The lines are cleared before this throw. A file that merely cannot be opened leaves an empty
    // ini with no encoding.
    if (const QString Special = SpecialFileError(FFileName); !Special.isEmpty())
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, Special));
    QFile File(FFileName);
    if (!File.open(QIODevice::ReadOnly))
        return;
    TEncoding *Found = nullptr;
    TStringList Lines;
    try {
        Lines.SetText(TStringList::ReadText(File, FLimit, &Found), FLimit);
    } catch (const std::bad_alloc &) {
        // Unread: the next access tries again instead of showing (and writing) an empty ini.
        FStamp = TFileStamp();
        throw;
    }
    FEncoding = Found;
    FLines = Lines.ToStringList();
}

void TMemIniFile::reloadIfChanged() const
{
    if (!(stampOf(FFileName) == FStamp))
        reload();
}

void TMemIniFile::refresh() const {}

QString TMemIniFile::FileName() const
{
    return FFileName;
}

bool TMemIniFile::findSection(const QString &Section, int &First, int &End) const
{
    QString Name;
    First = -1;
    // First is the first header with a matching name, and End is the next header of any name, or
    // the line count. A later header with the same name is not part of this section.
    for (int I = 0; I < FLines.size(); ++I) {
        if (!sectionName(FLines.at(I), Name))
            continue;
        if (First >= 0) {
            End = I;
            return true;
        }
        if (sameName(Name, Section))
            First = I;
    }
    End = int(FLines.size());
    return First >= 0;
}

int TMemIniFile::findKey(int First, int End, const QString &Ident) const
{
    QString Key, Value;
    // Returns the first matching key in the section, so a repeated key further down is never read
    // or replaced.
    for (int I = First + 1; I < End; ++I)
        if (keyValue(FLines.at(I), Key, Value) && sameName(Key, Ident))
            return I;
    return -1;
}

QString TMemIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    refresh();
    int First = 0, End = 0;
    if (!findSection(Section, First, End))
        return Default;
    const int Line = findKey(First, End, Ident);
    QString Key, Value;
    if (Line < 0 || !keyValue(FLines.at(Line), Key, Value))
        return Default;
    return Value;
}

int TMemIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const
{
    // A missing key reaches StrToIntDef as empty text, together with the caller's Default.
    return StrToIntDef(ReadString(Section, Ident, QString()), Default);
}

bool TMemIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
    // Default goes in as 1 or 0, so a missing key keeps it; any nonzero number reads as true.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

double TMemIniFile::ReadFloat(const QString &Section, const QString &Ident, double Default) const
{
    return StrToSysFloat(ReadString(Section, Ident, QString()), Default);
}

void TMemIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    refresh();
    const QString Line = Ident + QLatin1Char('=') + Value;
    int First = 0, End = 0;
    if (!findSection(Section, First, End)) {
        // A section that is not found is appended at the end of the file, header first.
        FLines.append(QLatin1Char('[') + Section + QLatin1Char(']'));
        FLines.append(Line);
    } else if (const int Existing = findKey(First, End, Ident); Existing >= 0) {
        FLines[Existing] = Line;
    } else {
        // After the section's last line that is not blank, so that a blank line before the
        // next section stays there.
        int At = End;
        // Lines [A], x=1, a blank line, [B]: End is 3, At steps back to 2, and the new line
        // follows x=1.
        while (At - 1 > First && Trim(FLines.at(At - 1)).isEmpty())
            --At;
        FLines.insert(At, Line);
    }
    // Does nothing for TMemIniFile; TIniFile writes the file here.
    changed();
}

void TMemIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TMemIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMemIniFile::WriteFloat(const QString &Section, const QString &Ident, double Value)
{
    WriteString(Section, Ident, SysFloatToStr(Value));
}

bool TMemIniFile::SectionExists(const QString &Section) const
{
    refresh();
    int First = 0, End = 0;
    return findSection(Section, First, End);
}

bool TMemIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    refresh();
    int First = 0, End = 0;
    return findSection(Section, First, End) && findKey(First, End, Ident) >= 0;
}

QStringList TMemIniFile::ReadSections() const
{
    refresh();
    QStringList Result;
    QString Name;
    // A section name that repeats is listed once, in the spelling of its first header.
    for (const QString &Line : FLines)
        if (sectionName(Line, Name) && std::none_of(Result.cbegin(), Result.cend(), [&](const QString &S) {
                return sameName(S, Name);
            }))
            Result.append(Name);
    return Result;
}

QStringList TMemIniFile::ReadSection(const QString &Section) const
{
    refresh();
    QStringList Result;
    int First = 0, End = 0;
    if (!findSection(Section, First, End))
        return Result;
    QString Key, Value;
    // A key repeated within the section is listed once.
    for (int I = First + 1; I < End; ++I)
        if (keyValue(FLines.at(I), Key, Value)
            && std::none_of(Result.cbegin(), Result.cend(),
                            [&](const QString &S) { return sameName(S, Key); }))
            Result.append(Key);
    return Result;
}

QStringList TMemIniFile::ReadSectionValues(const QString &Section) const
{
    QStringList Result;
    // Each value is looked up again by key, so a repeated key shows its first value.
    for (const QString &Key : ReadSection(Section))
        Result.append(Key + QLatin1Char('=') + ReadString(Section, Key, QString()));
    return Result;
}

void TMemIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    refresh();
    int First = 0, End = 0;
    if (!findSection(Section, First, End))
        return;
    const int Line = findKey(First, End, Ident);
    if (Line < 0)
        return;
    // Only the first line with that key goes, so a repeated key then shows its next value.
    FLines.removeAt(Line);
    changed();
}

void TMemIniFile::EraseSection(const QString &Section)
{
    refresh();
    int First = 0, End = 0;
    if (!findSection(Section, First, End))
        return;
    // Removes the header and every line up to the next header, comments included; a later section
    // with the same name stays.
    FLines.remove(First, End - First);
    changed();
}

bool TMemIniFile::UpdateFile()
{
    QString Text;
    // Every line, the last one included, ends in CRLF.
    for (const QString &Line : FLines)
        Text += Line + QLatin1String("\r\n");
    const QByteArray Bytes =
        FEncoding ? FEncoding->GetPreamble() + FEncoding->GetBytes(Text) : TEncoding::ANSI()->GetBytes(Text);
    QString Error;
    if (!ReplaceFileContent(FFileName, Bytes, Error)) {
        FUpdateError = QStringLiteral("Unable to write to %1. %2").arg(FFileName, Error);
        return false;
    }
    // The new stamp keeps TIniFile from rereading its own write.
    FStamp = stampOf(FFileName);
    return true;
}

void TMemIniFile::changed() {}

// Runs after each change, so every Write, DeleteKey or EraseSection reaches the disk before it
// returns, or raises the reason set by UpdateFile.
void TIniFile::changed()
{
    if (UpdateFile())
        return;
    reload(); // the file stays as it was, and so does what this object shows of it
    throw EIniFileException(UpdateError());
}

void TIniFile::refresh() const
{
    // Each access first compares the file's stamp, so a change made by another process or object
    // is read in before use.
    reloadIfChanged();
}
