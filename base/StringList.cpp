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
    return Ch.unicode() <= 0x20;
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
    std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) { return Compare(*this, A, B) < 0; });
    QList<TStringItem> Sorted;
    Sorted.reserve(Count());
    for (int I : Order)
        Sorted.append(FItems.at(I));
    FItems = std::move(Sorted);
    changed();
}

void TStringList::Sort()
{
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
    if (Value.isEmpty()) {
        Delete(Index);
        return;
    }
    const QString Line = Names(Index) + FNameValueSeparator + Value;
    if (FSorted) {
        BeginUpdate();
        const QVariant Obj = Objects(Index);
        Delete(Index);
        AddObject(Line, Obj);
        EndUpdate();
    } else {
        SetStrings(Index, Line);
    }
}

QString TStringList::Text() const
{
    QString Result;
    for (const TStringItem &Item : FItems) {
        Result += Item.FString;
        Result += QLatin1String("\r\n");
    }
    return Result;
}

void TStringList::SetText(const QString &Value)
{
    BeginUpdate();
    try {
        Clear();
        qsizetype Start = 0;
        const qsizetype N = Value.size();
        while (Start < N) {
            qsizetype P = Start;
            while (P < N && Value.at(P) != QLatin1Char('\r') && Value.at(P) != QLatin1Char('\n'))
                ++P;
            Add(Value.mid(Start, P - Start));
            if (P < N && Value.at(P) == QLatin1Char('\r')) {
                ++P;
                if (P < N && Value.at(P) == QLatin1Char('\n'))
                    ++P;
            } else if (P < N) {
                ++P;
            }
            Start = P;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

QString TStringList::CommaText() const
{
    TStringList Copy;
    Copy.FItems = FItems;
    return Copy.DelimitedText();
}

void TStringList::SetCommaText(const QString &Value)
{
    const QChar OldDelimiter = FDelimiter;
    const QChar OldQuote = FQuoteChar;
    const bool OldStrict = FStrictDelimiter;
    FDelimiter = QLatin1Char(',');
    FQuoteChar = QLatin1Char('"');
    FStrictDelimiter = false;
    try {
        SetDelimitedText(Value);
    } catch (...) {
        FDelimiter = OldDelimiter;
        FQuoteChar = OldQuote;
        FStrictDelimiter = OldStrict;
        throw;
    }
    FDelimiter = OldDelimiter;
    FQuoteChar = OldQuote;
    FStrictDelimiter = OldStrict;
}

QString TStringList::DelimitedText() const
{
    if (Count() == 1 && FItems.at(0).FString.isEmpty())
        return QString(2, FQuoteChar);
    QString Result;
    for (int I = 0; I < Count(); ++I) {
        const QString &S = FItems.at(I).FString;
        const bool NeedsQuotes = std::any_of(S.cbegin(), S.cend(), [this](QChar Ch) {
            return Ch.unicode() == 0 || Ch == FQuoteChar || Ch == FDelimiter
                   || (!FStrictDelimiter && isBlankOrControl(Ch));
        });
        Result += NeedsQuotes ? AnsiQuotedStr(S, FQuoteChar) : S;
        if (I < Count() - 1)
            Result += FDelimiter;
    }
    return Result;
}

void TStringList::SetDelimitedText(const QString &Value)
{
    const qsizetype N = Value.size();
    auto skipBlanks = [&](qsizetype &P) {
        if (!FStrictDelimiter)
            while (P < N && isBlankOrControl(Value.at(P)))
                ++P;
    };
    BeginUpdate();
    try {
        Clear();
        qsizetype P = 0;
        skipBlanks(P);
        while (P < N) {
            QString S;
            if (Value.at(P) == FQuoteChar) {
                ++P;
                while (P < N) {
                    if (Value.at(P) == FQuoteChar) {
                        if (P + 1 < N && Value.at(P + 1) == FQuoteChar) {
                            S += FQuoteChar;
                            P += 2;
                            continue;
                        }
                        ++P;
                        break;
                    }
                    S += Value.at(P++);
                }
            } else {
                const qsizetype Start = P;
                while (P < N && Value.at(P) != FDelimiter
                       && (FStrictDelimiter || Value.at(P).unicode() > 0x20))
                    ++P;
                S = Value.mid(Start, P - Start);
            }
            Add(S);
            skipBlanks(P);
            if (P < N && Value.at(P) == FDelimiter) {
                if (P + 1 == N)
                    Add(QString());
                ++P;
                skipBlanks(P);
            }
        }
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
        FSorted = false;
        Sort();
        FSorted = true;
    }
}

void TStringList::LoadFromFile(const QString &FileName)
{
    QFile File(FileName);
    const QString Special = SpecialFileError(FileName);
    if (!Special.isEmpty() || !File.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(FileName, Special.isEmpty() ? File.errorString() : Special));
    const QByteArray Bytes = File.readAll();
    TEncoding *Found = nullptr;
    const QString Content = TEncoding::DecodeText(Bytes, &Found);
    SetText(Content);
    FEncoding = Found;
}

void TStringList::SaveToFile(const QString &FileName) const
{
    SaveToFile(FileName, FEncoding);
}

void TStringList::SaveToFile(const QString &FileName, const TEncoding *AEncoding) const
{
    const QByteArray Bytes = AEncoding ? AEncoding->GetPreamble() + AEncoding->GetBytes(Text())
                                       : TEncoding::ANSI()->GetBytes(Text());
    SaveFileContent(FileName, Bytes);
}

void TStringList::BeginUpdate()
{
    if (FUpdateCount == 0)
        changing();
    ++FUpdateCount;
}

void TStringList::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        changed();
}
