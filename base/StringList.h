#pragma once

#include "TextLimit.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QIODevice;
class TEncoding;

enum TDuplicates { dupIgnore, dupAccept, dupError };

// The program's string list, with the semantics of the Delphi TStringList that scripts know as
// TStringList / TStrings. Each line may carry an object: a QVariant, so that every owner can
// keep its own handle there (the list never owns or frees what it holds).
//
// Errors throw EStringListError (base/Exceptions.h): an index outside 0..Count()-1
// ("List index out of bounds (%d)"), a duplicate under dupError ("String list does not allow
// duplicates"), and Insert / SetStrings / Move on a sorted list ("Operation not
// allowed on sorted list").
//
// Comparison (IndexOf, IndexOfName, Find, Sort): without CaseSensitive, letters compare
// without regard to case; with it, texts that differ only in case order lower case first.
class TStringList
{
public:
    // Negative when the line at Index1 sorts before the one at Index2, 0 when equal.
    using TStringListSortCompare = std::function<int(const TStringList &List, int Index1, int Index2)>;
    using TNotifyEvent = std::function<void(TStringList &Sender)>;

    TStringList() = default;
    explicit TStringList(const QStringList &Lines);
    // Copies lines, objects and settings (as Assign), not the events.
    TStringList(const TStringList &Other);
    TStringList &operator=(const TStringList &Other);
    virtual ~TStringList() = default;

    int Count() const { return int(FItems.size()); }
    QString Strings(int Index) const;
    void SetStrings(int Index, const QString &S);
    QString operator[](int Index) const { return Strings(Index); }
    QVariant Objects(int Index) const;
    void SetObjects(int Index, const QVariant &AObject);

    // The index of the new line (its sorted place when Sorted; the existing line's index when
    // a duplicate is ignored).
    int Add(const QString &S);
    int AddObject(const QString &S, const QVariant &AObject);
    void Insert(int Index, const QString &S);
    void InsertObject(int Index, const QString &S, const QVariant &AObject);
    void Delete(int Index);
    void Clear();
    // -1 when absent; uses the sorted search when Sorted.
    int IndexOf(const QString &S) const;
    // The first line whose text before the first NameValueSeparator equals Name; -1 when none.
    int IndexOfName(const QString &Name) const;
    int IndexOfObject(const QVariant &AObject) const;
    void Exchange(int Index1, int Index2);
    void Move(int CurIndex, int NewIndex);
    void Sort();
    // Sorts an unsorted list with Compare (a sorted list keeps its order).
    void CustomSort(const TStringListSortCompare &Compare);
    // Binary search of a sorted list: true when S is present, Index = its first occurrence or
    // the place it would be inserted.
    bool Find(const QString &S, int &Index) const;
    // Copies lines, objects and the settings (delimiters, Sorted, Duplicates, CaseSensitive);
    // not the events and not Encoding().
    void Assign(const TStringList &Source);
    void AddStrings(const TStringList &Source);
    void AddStrings(const QStringList &Lines);
    QStringList ToStringList() const;

    // Name=value lines. A line without the separator has no name and no value.
    QString Names(int Index) const;
    // The value after the first separator of the line named Name; empty when absent.
    QString Values(const QString &Name) const;
    // Rewrites the named line in place as Name=Value (appends it when absent);
    // an empty Value deletes the line.
    void SetValues(const QString &Name, const QString &Value);
    QString ValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, const QString &Value);

    // The texts of the list and their setters. Limit (TextLimit.h) bounds what a call builds:
    // a getter's text, and the lines a setter or loader would make from a text, are checked
    // before anything is built; the list is left as it was when a setter's check fails.

    // Every line followed by CR LF.
    QString Text(const TTextLimit &Limit = TTextLimit()) const;
    // Splits at CR LF, CR or LF; a final line break adds no empty line.
    void SetText(const QString &Value, const TTextLimit &Limit = TTextLimit());
    // DelimitedText with "," and '"', not strict.
    QString CommaText(const TTextLimit &Limit = TTextLimit()) const;
    void SetCommaText(const QString &Value, const TTextLimit &Limit = TTextLimit());
    // Lines joined by Delimiter; a line holding a quote, the delimiter, or (unless
    // StrictDelimiter) a blank or control character is quoted with QuoteChar, inner quotes
    // doubled. A single empty line gives two quote characters.
    QString DelimitedText(const TTextLimit &Limit = TTextLimit()) const;
    // Clears and splits Value at Delimiter; quoted items lose their quotes; unless
    // StrictDelimiter, blanks and control characters also split and are dropped.
    void SetDelimitedText(const QString &Value, const TTextLimit &Limit = TTextLimit());

    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar Value) { FDelimiter = Value; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }
    QChar QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(QChar Value) { FQuoteChar = Value; }
    QChar NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(QChar Value) { FNameValueSeparator = Value; }
    bool Sorted() const { return FSorted; }
    // Switching it on sorts the list.
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    // Re-sorts a sorted list.
    void SetCaseSensitive(bool Value);
    // Negative, 0 or positive, by the list's case rule.
    int CompareStrings(const QString &S1, const QString &S2) const;

    // Reads a file: a byte-order mark selects its encoding, else ANSI. Encoding() then names
    // the encoding found (nullptr for ANSI). Throws EFOpenError when the file cannot be read
    // or is a device or FIFO (base/RegularFile.h); SaveToFile refuses those with EFCreateError.
    void LoadFromFile(const QString &FileName, const TTextLimit &Limit = TTextLimit());
    // Writes Text() in Encoding() (ANSI without byte-order mark when nullptr), or in the
    // encoding given, with its byte-order mark. A list read from a UTF file is thus written back
    // in that encoding; pass TEncoding::ANSI() to force ANSI. Writing is atomic; throws
    // EFCreateError when the file cannot be written (the old file is then kept).
    void SaveToFile(const QString &FileName, const TTextLimit &Limit = TTextLimit()) const;
    void SaveToFile(const QString &FileName, const TEncoding *AEncoding, const TTextLimit &Limit = TTextLimit()) const;
    // The text of Stream from its position to its end: a byte-order mark selects the
    // encoding, else ANSI. Found, when given, receives the encoding (nullptr for ANSI).
    // Limit bounds the bytes read (checked before reading when the size is known) and the text.
    static QString ReadText(QIODevice &Stream, const TTextLimit &Limit, TEncoding **Found = nullptr);
    TEncoding *Encoding() const { return FEncoding; }

    // OnChange fires after every change, unless updates are pending; the last EndUpdate fires it.
    void BeginUpdate();
    void EndUpdate();
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

private:
    struct TStringItem
    {
        QString FString;
        QVariant FObject;
    };

    void checkIndex(int Index) const;
    void checkNotSorted() const;
    void changing();
    void changed();
    void insertItem(int Index, const QString &S, const QVariant &AObject);
    void sortItems(const TStringListSortCompare &Compare);
    void copySettings(const TStringList &Source);
    QString delimitedText(QChar Delimiter, QChar Quote, bool Strict, const TTextLimit &Limit) const;
    void setDelimitedText(const QString &Value, QChar Delimiter, QChar Quote, bool Strict, const TTextLimit &Limit);

    QList<TStringItem> FItems;
    QChar FDelimiter = QLatin1Char(',');
    QChar FQuoteChar = QLatin1Char('"');
    QChar FNameValueSeparator = QLatin1Char('=');
    bool FStrictDelimiter = false;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = dupIgnore;
    TEncoding *FEncoding = nullptr;
    int FUpdateCount = 0;
};
