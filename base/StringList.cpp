/*
 * Implements the string list over a QList of text and QVariant pairs. Each change checks its
 * indexes, then is wrapped in changing() and changed(), which fire OnChanging and OnChange only
 * while FUpdateCount is zero, so bulk operations hold BeginUpdate and listeners see one pair. A
 * sorted list keeps its order by inserting at the place Find's binary search gives, and refuses
 * positional edits. Two scanners, one for line breaks and one for delimited items, feed both the
 * limit checks and the filling of the list.
 */
#include "StringList.h"

#include "Exceptions.h"
#include "FileReplace.h"
#include "OrvLib.h"
#include "RegularFile.h"
#include "TextEncoding.h"

#include <QFile>

#include <algorithm>

namespace {

bool isBlankOrControl(QChar Ch)
{
    // Everything up to and including the space counts: tab, CR, LF and every other C0 control.
    return Ch.unicode() <= 0x20;
}

// Calls Line(Start, Length) for each line of Value, which breaks at CR LF, CR or LF; a final
// line break adds no empty line.
template <class TLineFn>
void forEachLine(const QString &Value, TLineFn &&Line)
{
    const qsizetype N = Value.size();
    const QChar *Data = Value.constData();
    qsizetype Start = 0;
    while (Start < N) {
        qsizetype P = Start;
        while (P < N && Data[P] != QLatin1Char('\r') && Data[P] != QLatin1Char('\n'))
            ++P;
        // "a\r\nb\n" gives lines (0,1) and (3,1): the CR LF pair is stepped over as one break, and
        // the final LF leaves Start at N, so no empty line follows.
        Line(Start, P - Start);
        if (P + 1 < N && Data[P] == QLatin1Char('\r') && Data[P + 1] == QLatin1Char('\n'))
            ++P;
        Start = P + 1;
    }
}

// Calls Item(Start, End, Quoted) for each item of a delimited text. A quoted item's span lies
// between its quotes and still holds its doubled quotes (see unquoted); an unterminated one
// runs to the end. Unless Strict, blanks and control characters around items are dropped and
// end an unquoted item. A delimiter at the very end adds an empty item.
template <class TItemFn>
void forEachDelimitedItem(const QString &Value, QChar Delimiter, QChar Quote, bool Strict, TItemFn &&Item)
{
    const qsizetype N = Value.size();
    const QChar *Data = Value.constData();
    auto skipBlanks = [&](qsizetype &P) {
        if (!Strict)
            while (P < N && isBlankOrControl(Data[P]))
                ++P;
    };
    qsizetype P = 0;
    skipBlanks(P);
    while (P < N) {
        if (Data[P] == Quote) {
            const qsizetype Start = ++P;
            // A doubled quote stands for one; a single one ends the item.
            while (P < N && !(Data[P] == Quote && (P + 1 == N || Data[P + 1] != Quote)))
                P += Data[P] == Quote ? 2 : 1;
            Item(Start, P, true);
            if (P < N)
                ++P;
        } else {
            const qsizetype Start = P;
            while (P < N && Data[P] != Delimiter && (Strict || !isBlankOrControl(Data[P])))
                ++P;
            Item(Start, P, false);
        }
        skipBlanks(P);
        // Only one delimiter is taken per item, so "a,,b" gives a, an empty item and b; without
        // Strict, "a b" gives a and b because the blank ended the first item.
        if (P < N && Data[P] == Delimiter) {
            // The outer loop ends with P at N, so the empty last item of "a," has to be sent here.
            if (P + 1 == N)
                Item(N, N, false);
            ++P;
            skipBlanks(P);
        }
    }
}

// The text of a quoted item's span, every doubled quote made one.
QString unquoted(const QString &Value, qsizetype Start, qsizetype End, QChar Quote)
{
    QString S;
    S.reserve(End - Start);
    while (Start < End) {
        qsizetype P = Value.indexOf(Quote, Start);
        // The quote at End is the closing one and any later quote lies outside the span; inside,
        // each quote found is the first of a pair, so one is kept and both are skipped.
        if (P < 0 || P > End)
            P = End;
        S.append(QStringView(Value).mid(Start, P - Start));
        if (P < End) {
            S += Quote;
            P += 2;
        }
        Start = P;
    }
    return S;
}

} // namespace

TStringList::TStringList(const QStringList &Lines)
{
    AddStrings(Lines);
}

TStringList::TStringList(const TStringList &Other)
{
    Assign(Other);
}

TStringList &TStringList::operator=(const TStringList &Other)
{
    if (this != &Other)
        Assign(Other);
    return *this;
}

void TStringList::checkIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

void TStringList::checkNotSorted() const
{
    if (FSorted)
        throw EStringListError(QStringLiteral("Operation not allowed on sorted list"));
}

void TStringList::changing()
{
    // Both notifications are held back while an update is open; BeginUpdate and EndUpdate send the
    // single pair instead.
    if (FUpdateCount == 0 && OnChanging)
        OnChanging(*this);
}

void TStringList::changed()
{
    if (FUpdateCount == 0 && OnChange)
        OnChange(*this);
}

QString TStringList::Strings(int Index) const
{
    checkIndex(Index);
    return FItems.at(Index).FString;
}

void TStringList::SetStrings(int Index, const QString &S)
{
    checkNotSorted();
    checkIndex(Index);
    changing();
    FItems[Index].FString = S;
    changed();
}

QVariant TStringList::Objects(int Index) const
{
    checkIndex(Index);
    return FItems.at(Index).FObject;
}

void TStringList::SetObjects(int Index, const QVariant &AObject)
{
    checkIndex(Index);
    changing();
    FItems[Index].FObject = AObject;
    changed();
}

int TStringList::Add(const QString &S)
{
    return AddObject(S, QVariant());
}

int TStringList::AddObject(const QString &S, const QVariant &AObject)
{
    int Index = Count();
    // Find both detects a duplicate and sets Index to the insertion place, the first equal line,
    // so under dupAccept the new line goes before its equals.
    if (FSorted && Find(S, Index)) {
        if (FDuplicates == dupIgnore)
            return Index;
        if (FDuplicates == dupError)
            throw EStringListError(QStringLiteral("String list does not allow duplicates"));
    }
    insertItem(Index, S, AObject);
    return Index;
}

void TStringList::Insert(int Index, const QString &S)
{
    InsertObject(Index, S, QVariant());
}

void TStringList::InsertObject(int Index, const QString &S, const QVariant &AObject)
{
    checkNotSorted();
    // Index may equal Count, which appends.
    if (Index < 0 || Index > Count())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    insertItem(Index, S, AObject);
}

void TStringList::insertItem(int Index, const QString &S, const QVariant &AObject)
{
    changing();
    FItems.insert(Index, TStringItem{S, AObject});
    changed();
}

void TStringList::Delete(int Index)
{
    checkIndex(Index);
    changing();
    FItems.removeAt(Index);
    changed();
}

void TStringList::Clear()
{
    // An empty list sends no notification.
    if (FItems.isEmpty())
        return;
    changing();
    FItems.clear();
    changed();
}

int TStringList::IndexOf(const QString &S) const
{
    if (FSorted) {
        int Index = 0;
        return Find(S, Index) ? Index : -1;
    }
    for (int I = 0; I < Count(); ++I)
        if (CompareStrings(FItems.at(I).FString, S) == 0)
            return I;
    return -1;
}

int TStringList::IndexOfName(const QString &Name) const
{
    for (int I = 0; I < Count(); ++I) {
        const QString &S = FItems.at(I).FString;
        const qsizetype P = S.indexOf(FNameValueSeparator);
        // A line starting with the separator has an empty name and so matches an empty Name.
        if (P >= 0 && CompareStrings(S.left(P), Name) == 0)
            return I;
    }
    return -1;
}

int TStringList::IndexOfObject(const QVariant &AObject) const
{
    for (int I = 0; I < Count(); ++I)
        if (FItems.at(I).FObject == AObject)
            return I;
    return -1;
}

void TStringList::Exchange(int Index1, int Index2)
{
    checkIndex(Index1);
    checkIndex(Index2);
    changing();
    FItems.swapItemsAt(Index1, Index2);
    changed();
}

void TStringList::Move(int CurIndex, int NewIndex)
{
    // Equal indexes return before any check, so they give no error even when out of range or on a
    // sorted list.
    if (CurIndex == NewIndex)
        return;
    checkNotSorted();
    checkIndex(CurIndex);
    checkIndex(NewIndex);
    changing();
    FItems.move(CurIndex, NewIndex);
    changed();
}

int TStringList::CompareStrings(const QString &S1, const QString &S2) const
{
    // The case-insensitive order decides first; only texts equal without case are split by case.
    // With CaseSensitive, "abc" against "Abc" differs at 0, where 'a' is lower and 'A' is not,
    // giving -1.
    const int Folded = S1.compare(S2, Qt::CaseInsensitive);
    if (Folded != 0 || !FCaseSensitive)
        return Folded;
    // Same letters: lower case sorts before upper case, character by character.
    for (qsizetype I = 0; I < S1.size() && I < S2.size(); ++I) {
        const QChar A = S1.at(I);
        const QChar B = S2.at(I);
        if (A != B)
            return A.isLower() && !B.isLower() ? -1 : (B.isLower() && !A.isLower() ? 1 : (A < B ? -1 : 1));
    }
    return 0;
}

void TStringList::sortItems(const TStringListSortCompare &Compare)
{
    if (Count() < 2)
        return;
    changing();
    // Sort a permutation so that Compare sees the list's own indexes.
    QList<int> Order(Count());
    for (int I = 0; I < Count(); ++I)
        Order[I] = I;
    // stable_sort keeps lines that compare equal in their current order.
    std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) { return Compare(*this, A, B) < 0; });
    QList<TStringItem> Sorted;
    Sorted.reserve(Count());
    for (int I : Order)
        Sorted.append(FItems.at(I));
    // Items are gathered into a new list and moved in at once, so Compare reads the unsorted list
    // during the whole sort.
    FItems = std::move(Sorted);
    changed();
}

void TStringList::Sort()
{
    // SetSorted and SetCaseSensitive call this while FSorted is false whenever they need a sort.
    if (FSorted)
        return;
    CustomSort([](const TStringList &List, int A, int B) {
        return List.CompareStrings(List.FItems.at(A).FString, List.FItems.at(B).FString);
    });
}

void TStringList::CustomSort(const TStringListSortCompare &Compare)
{
    if (!FSorted)
        sortItems(Compare);
}

bool TStringList::Find(const QString &S, int &Index) const
{
    int L = 0;
    int H = Count() - 1;
    bool Found = false;
    while (L <= H) {
        // After a match the search keeps going left, so L ends on the first equal line: searching
        // b in [a, b, b, c] ends with L = 1.
        const int I = (L + H) / 2;
        const int C = CompareStrings(FItems.at(I).FString, S);
        if (C < 0) {
            L = I + 1;
        } else {
            H = I - 1;
            if (C == 0)
                Found = true;
        }
    }
    Index = L;
    return Found;
}

void TStringList::copySettings(const TStringList &Source)
{
    FDelimiter = Source.FDelimiter;
    FQuoteChar = Source.FQuoteChar;
    FNameValueSeparator = Source.FNameValueSeparator;
    FStrictDelimiter = Source.FStrictDelimiter;
    FCaseSensitive = Source.FCaseSensitive;
    FDuplicates = Source.FDuplicates;
    FSorted = Source.FSorted;
}

void TStringList::Assign(const TStringList &Source)
{
    if (this == &Source)
        return;
    changing();
    copySettings(Source);
    FItems = Source.FItems;
    changed();
}

void TStringList::AddStrings(const TStringList &Source)
{
    const QList<TStringItem> Items = Source.FItems; // Source may be this list
    BeginUpdate();
    // The update is closed on every exit, so a dupError throw from AddObject does not leave
    // notifications held back.
    try {
        for (const TStringItem &Item : Items)
            AddObject(Item.FString, Item.FObject);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStringList::AddStrings(const QStringList &Lines)
{
    BeginUpdate();
    try {
        for (const QString &S : Lines)
            Add(S);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

QStringList TStringList::ToStringList() const
{
    QStringList Result;
    Result.reserve(Count());
    for (const TStringItem &Item : FItems)
        Result.append(Item.FString);
    return Result;
}

QString TStringList::Names(int Index) const
{
    const QString S = Strings(Index);
    const qsizetype P = S.indexOf(FNameValueSeparator);
    return P >= 0 ? S.left(P) : QString();
}

QString TStringList::Values(const QString &Name) const
{
    const int I = IndexOfName(Name);
    return I >= 0 ? ValueFromIndex(I) : QString();
}

void TStringList::SetValues(const QString &Name, const QString &Value)
{
    const int I = IndexOfName(Name);
    if (Value.isEmpty()) {
        if (I >= 0)
            Delete(I);
        return;
    }
    const QString Line = Name + FNameValueSeparator + Value;
    if (I < 0) {
        Add(Line);
    } else if (FSorted) {
        BeginUpdate();
        Delete(I);
        Add(Line);
        EndUpdate();
    } else {
        SetStrings(I, Line);
    }
}

QString TStringList::ValueFromIndex(int Index) const
{
    const QString S = Strings(Index);
    const qsizetype P = S.indexOf(FNameValueSeparator);
    return P >= 0 ? S.mid(P + 1) : QString();
}

void TStringList::SetValueFromIndex(int Index, const QString &Value)
{
    // An empty value deletes the line, as in SetValues.
    if (Value.isEmpty()) {
        Delete(Index);
        return;
    }
    const QString Line = Names(Index) + FNameValueSeparator + Value;
    if (FSorted) {
        BeginUpdate();
        // The object is read before Delete and carried to the line's new sorted place.
        const QVariant Obj = Objects(Index);
        Delete(Index);
        AddObject(Line, Obj);
        EndUpdate();
    } else {
        SetStrings(Index, Line);
    }
}

QString TStringList::Text(const TTextLimit &Limit) const
{
    qint64 Length = 0;
    for (const TStringItem &Item : FItems)
        Length += Item.FString.size() + 2;
    Limit.CheckText(Length);
    QString Result;
    Result.reserve(Length);
    for (const TStringItem &Item : FItems) {
        Result += Item.FString;
        Result += QLatin1String("\r\n");
    }
    return Result;
}

void TStringList::SetText(const QString &Value, const TTextLimit &Limit)
{
    // With a limit the text is first scanned only to count lines and characters, so CheckList
    // throws before Clear touches the list.
    if (Limit.Limited()) {
        qint64 Lines = 0;
        qint64 Characters = 0;
        forEachLine(Value, [&](qsizetype, qsizetype Length) {
            ++Lines;
            Characters += Length;
        });
        Limit.CheckList(Characters, Lines);
    }
    BeginUpdate();
    try {
        Clear();
        forEachLine(Value, [&](qsizetype Start, qsizetype Length) { Add(Value.mid(Start, Length)); });
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

QString TStringList::CommaText(const TTextLimit &Limit) const
{
    return delimitedText(QLatin1Char(','), QLatin1Char('"'), false, Limit);
}

void TStringList::SetCommaText(const QString &Value, const TTextLimit &Limit)
{
    setDelimitedText(Value, QLatin1Char(','), QLatin1Char('"'), false, Limit);
}

QString TStringList::DelimitedText(const TTextLimit &Limit) const
{
    return delimitedText(FDelimiter, FQuoteChar, FStrictDelimiter, Limit);
}

void TStringList::SetDelimitedText(const QString &Value, const TTextLimit &Limit)
{
    setDelimitedText(Value, FDelimiter, FQuoteChar, FStrictDelimiter, Limit);
}

QString TStringList::delimitedText(QChar Delimiter, QChar Quote, bool Strict, const TTextLimit &Limit) const
{
    // A lone empty line would otherwise give the same empty text as an empty list; two quotes keep
    // it apart.
    if (Count() == 1 && FItems.at(0).FString.isEmpty()) {
        Limit.CheckText(2);
        return QString(2, Quote);
    }
    auto needsQuotes = [&](const QString &S) {
        return std::any_of(S.cbegin(), S.cend(), [&](QChar Ch) {
            return Ch.unicode() == 0 || Ch == Quote || Ch == Delimiter || (!Strict && isBlankOrControl(Ch));
        });
    };
    // Measured first, so that the text is checked before it is built and built in one piece.
    qint64 Length = FItems.isEmpty() ? 0 : Count() - 1;
    for (const TStringItem &Item : FItems) {
        const QString &S = Item.FString;
        Length += needsQuotes(S) ? S.size() + S.count(Quote) + 2 : S.size();
    }
    Limit.CheckText(Length);
    QString Result;
    Result.reserve(Length);
    for (int I = 0; I < Count(); ++I) {
        const QString &S = FItems.at(I).FString;
        if (I > 0)
            Result += Delimiter;
        if (needsQuotes(S))
            AppendQuotedStr(Result, S, Quote);
        else
            Result += S;
    }
    return Result;
}

void TStringList::setDelimitedText(const QString &Value, QChar Delimiter, QChar Quote, bool Strict,
                                   const TTextLimit &Limit)
{
    // The counting pass sees the same items as the filling pass below, so the check covers exactly
    // the lines that would be added.
    if (Limit.Limited()) {
        qint64 Lines = 0;
        qint64 Characters = 0;
        forEachDelimitedItem(Value, Delimiter, Quote, Strict, [&](qsizetype Start, qsizetype End, bool Quoted) {
            ++Lines;
            Characters += End - Start;
            if (Quoted)
                Characters -= QStringView(Value).mid(Start, End - Start).count(Quote) / 2;
        });
        Limit.CheckList(Characters, Lines);
    }
    BeginUpdate();
    try {
        Clear();
        forEachDelimitedItem(Value, Delimiter, Quote, Strict, [&](qsizetype Start, qsizetype End, bool Quoted) {
            Add(Quoted ? unquoted(Value, Start, End, Quote) : Value.mid(Start, End - Start));
        });
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStringList::SetSorted(bool Value)
{
    if (FSorted == Value)
        return;
    // Sort runs while FSorted is still false, since it returns at once on a sorted list.
    if (Value)
        Sort();
    FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value)
{
    if (FCaseSensitive == Value)
        return;
    FCaseSensitive = Value;
    if (FSorted) {
        // FSorted is cleared for the call because Sort skips a sorted list; the list is then
        // re-sorted under the new case rule.
        FSorted = false;
        Sort();
        FSorted = true;
    }
}

void TStringList::LoadFromFile(const QString &FileName, const TTextLimit &Limit)
{
    QFile File(FileName);
    const QString Special = SpecialFileError(FileName);
    // The special-file check comes first, so a FIFO is never opened, which could block until a
    // writer comes.
    if (!Special.isEmpty() || !File.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(FileName, Special.isEmpty() ? File.errorString() : Special));
    TEncoding *Found = nullptr;
    const QString Content = ReadText(File, Limit, &Found);
    SetText(Content, Limit);
    // The encoding is stored only after the text was read and set, so a throw keeps the previous
    // one.
    FEncoding = Found;
}

QString TStringList::ReadText(QIODevice &Stream, const TTextLimit &Limit, TEncoding **Found)
{
    if (!Stream.isSequential())
        Limit.CheckBytes(Stream.size() - Stream.pos());
    const QString Content = TEncoding::DecodeText(Stream.readAll(), Found);
    Limit.CheckText(Content.size());
    return Content;
}

void TStringList::SaveToFile(const QString &FileName, const TTextLimit &Limit) const
{
    SaveToFile(FileName, FEncoding, Limit);
}

void TStringList::SaveToFile(const QString &FileName, const TEncoding *AEncoding, const TTextLimit &Limit) const
{
    const QString Content = Text(Limit);
    const QByteArray Bytes = AEncoding ? AEncoding->GetPreamble() + AEncoding->GetBytes(Content)
                                       : TEncoding::ANSI()->GetBytes(Content);
    SaveFileContent(FileName, Bytes);
}

void TStringList::BeginUpdate()
{
    // Only the outermost BeginUpdate sends OnChanging; nested calls just count.
    if (FUpdateCount == 0)
        changing();
    ++FUpdateCount;
}

void TStringList::EndUpdate()
{
    // An EndUpdate with no open update does nothing, so the count never goes below zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        changed();
}
