/*
 * Quotes, pads, capitalises and tokenises strings, and reads and writes name=value settings held
 * in a TStringList. The quoting and splitting functions first work out the final size and pass it
 * to TTextLimit before they build any text. The ReadCfg and WriteCfg functions find entries
 * through IndexOfName and convert values with the number and boolean helpers, so their parsing
 * rules apply here too.
 */
#include "OrvLib.h"

#include "StringList.h"

namespace {

bool isTitleDelimiter(QChar Ch)
{
    static const QString Delimiters = QStringLiteral(" !(),./:?");
    return Delimiters.contains(Ch);
}

bool isSmallWord(const QString &W)
{
    static const QStringList SmallWords = {
        QStringLiteral("a"),   QStringLiteral("an"),  QStringLiteral("the"), QStringLiteral("or"),
        QStringLiteral("and"), QStringLiteral("but"), QStringLiteral("for"), QStringLiteral("nor"),
        QStringLiteral("to"),  QStringLiteral("as")};
    return SmallWords.contains(W, Qt::CaseInsensitive);
}

QChar asciiUpper(QChar Ch)
{
    return (Ch >= QLatin1Char('a') && Ch <= QLatin1Char('z')) ? QChar(Ch.unicode() - 32) : Ch;
}

} // namespace

QString AnsiQuotedStr(const QString &S, QChar Quote, const TTextLimit &Limit)
{
    // Measured first: checked before it is built, and built in one piece in one pass.
    const qint64 Length = S.size() + S.count(Quote) + 2;
    Limit.CheckText(Length);
    QString Result;
    Result.reserve(Length);
    AppendQuotedStr(Result, S, Quote);
    return Result;
}

void AppendQuotedStr(QString &Result, QStringView S, QChar Quote)
{
    const qsizetype Start = Result.size();
    // The size formula has to match the writes below exactly, because the loop writes through a
    // raw pointer into the resized buffer.
    Result.resize(Start + S.size() + S.count(Quote) + 2);
    QChar *Out = Result.data() + Start;
    *Out++ = Quote;
    for (const QChar Ch : S) {
        *Out++ = Ch;
        if (Ch == Quote)
            *Out++ = Quote;
    }
    *Out = Quote;
}

QString QuotedStr(const QString &S, const TTextLimit &Limit)
{
    return AnsiQuotedStr(S, QLatin1Char('\''), Limit);
}

QString PadLeft(const QString &S, qint32 TotalWidth, QChar PaddingChar)
{
    const qsizetype N = qsizetype(TotalWidth) - S.size();
    // A width at or below S's length leaves S unchanged; S is never cut.
    return N > 0 ? QString(N, PaddingChar) + S : S;
}

QString PadRight(const QString &S, qint32 TotalWidth, QChar PaddingChar)
{
    const qsizetype N = qsizetype(TotalWidth) - S.size();
    return N > 0 ? S + QString(N, PaddingChar) : S;
}

// Upper-cases, in ASCII only, the first character and each character after a '-', so "jean-luc"
// becomes "Jean-Luc"; the other characters keep their case.
QString Capitalize(const QString &S)
{
    if (S.isEmpty())
        return S;
    QString Result = S;
    Result[0] = asciiUpper(Result.at(0));
    for (qsizetype I = 1; I < Result.size(); ++I)
        if (Result.at(I - 1) == QLatin1Char('-'))
            Result[I] = asciiUpper(Result.at(I));
    return Result;
}

QString TitleCase(const QString &S)
{
    QString Result;
    auto emitWord = [&Result](const QString &W) {
        if (W.isEmpty())
            return;
        // Small words are lower-cased except at the very start, so "war and peace" becomes "War
        // and Peace"; after a leading delimiter, Result is no longer empty and the rule already
        // applies.
        if (!Result.isEmpty() && isSmallWord(W))
            Result += LowerCase(W);
        else
            Result += Capitalize(W);
    };
    QString Word;
    for (const QChar Ch : S) {
        if (isTitleDelimiter(Ch)) {
            emitWord(Word);
            // Each delimiter is passed through as a one-character word; Capitalize leaves it
            // unchanged.
            emitWord(QString(Ch));
            Word.clear();
        } else {
            Word += Ch;
        }
    }
    emitWord(Word);
    return Result;
}

QString GetFirstPlaceholder(const QString &Text, QChar StartChar, QChar EndChar)
{
    const qsizetype Start = Text.indexOf(StartChar);
    // When EndChar occurs only before StartChar, the whole rest after StartChar is returned;
    // "a{b}c" gives "b".
    if (Start < 0 || !Text.contains(EndChar))
        return QString();
    QString R = Text.mid(Start + 1);
    const qsizetype End = R.indexOf(EndChar);
    if (End >= 0)
        R.truncate(End);
    return R;
}

QString GetNextToken(QString &S, const QString &Separators, const QString &Stop)
{
    const QString StopSet = Separators + Stop;
    qsizetype P = 0;
    while (P < S.size() && !StopSet.contains(S.at(P)))
        ++P;
    // Without a stop character the token is the whole rest: the cut must not move into S,
    // or a character would be dropped and a caller looping until S is empty would never end.
    const QString Token = S.left(P);
    // The stop or separator character is consumed along with the token: "a,b" gives "a" and leaves
    // "b".
    S = P < S.size() ? S.mid(P + 1) : QString();
    return Token;
}

// Index counts fields from zero: "a;b;c" with 1 gives "b", and an index past the last field gives
// an empty string.
QString SubString(const QString &S, qint32 Index, QChar Separator)
{
    if (Index < 0 || S.isEmpty())
        return QString();
    qsizetype Start = 0;
    for (qint32 Field = 0; Field < Index; ++Field) {
        const qsizetype P = S.indexOf(Separator, Start);
        if (P < 0)
            return QString();
        Start = P + 1;
    }
    const qsizetype End = S.indexOf(Separator, Start);
    return S.mid(Start, End < 0 ? -1 : End - Start);
}

void SeparatorStrToArray(const QString &S, QChar Separator, QStringList &Values, const TTextLimit &Limit)
{
    const qint64 Separators = S.count(Separator);
    // The limit sees the text length without separators and the number of fields; an empty S still
    // makes one empty field.
    Limit.CheckList(S.size() - Separators, Separators + 1);
    Values.clear();
    Values.reserve(Separators + 1);
    qsizetype Start = 0;
    for (qsizetype P = S.indexOf(Separator); P >= 0; P = S.indexOf(Separator, Start)) {
        Values.append(S.mid(Start, P - Start));
        Start = P + 1;
    }
    // Only the last field is trimmed; earlier fields are kept as they are.
    Values.append(Trim(S.mid(Start)));
}

void RemoveEmptyStrings(TStringList &Strings, bool TrimLines)
{
    // The loop runs backwards so that a deletion does not shift entries that are still to be
    // checked.
    for (int I = Strings.Count() - 1; I >= 0; --I) {
        const QString Line = Strings.Strings(I);
        if (TrimLines ? IsEmptyString(Line) : Line.isEmpty())
            Strings.Delete(I);
    }
}

bool IsEmptyString(const QString &S)
{
    return Trim(S).isEmpty();
}

qint32 AddDistinctStringListItem(TStringList &List, const QString &Value)
{
    const int Found = List.IndexOf(Value);
    return Found >= 0 ? Found : List.Add(Value);
}

bool ReadCfgBool(const TStringList &Strings, const QString &AName, bool ADefault)
{
    const int I = Strings.IndexOfName(AName);
    // A present but unparsable value gives false and not ADefault, whereas ReadCfgInteger falls
    // back to ADefault.
    return I >= 0 ? ParamStrToBool(Strings.ValueFromIndex(I)) : ADefault;
}

qint32 ReadCfgInteger(const TStringList &Strings, const QString &AName, qint32 ADefault)
{
    const int I = Strings.IndexOfName(AName);
    return I >= 0 ? StrToIntDef(Strings.ValueFromIndex(I), ADefault) : ADefault;
}

QString ReadCfgString(const TStringList &Strings, const QString &AName, const QString &ADefault)
{
    const int I = Strings.IndexOfName(AName);
    return I >= 0 ? Strings.ValueFromIndex(I) : ADefault;
}

namespace {

// Rewrites the named line in place, or appends the pair.
void writeCfgInPlace(TStringList &Strings, const QString &Name, const QString &Value)
{
    const QString Line = Name + Strings.NameValueSeparator() + Value;
    const int I = Strings.IndexOfName(Name);
    if (I < 0) {
        Strings.Add(Line);
    } else if (Strings.Sorted()) {
        // In a sorted list, changing the text in place could break the order, so the line is
        // removed and added again, carrying its object with it.
        Strings.BeginUpdate();
        const QVariant Obj = Strings.Objects(I);
        Strings.Delete(I);
        Strings.AddObject(Line, Obj);
        Strings.EndUpdate();
    } else {
        Strings.SetStrings(I, Line);
    }
}

} // namespace

void WriteCfgBool(TStringList &Strings, const QString &Name, bool Value)
{
    writeCfgInPlace(Strings, Name, BoolToParamStr(Value));
}

void WriteCfgInteger(TStringList &Strings, const QString &Name, qint32 Value)
{
    writeCfgInPlace(Strings, Name, QString::number(Value));
}

void WriteCfgString(TStringList &Strings, const QString &Name, const QString &Value, const QVariant &Obj)
{
    const int I = Strings.IndexOfName(Name);
    // The old line is always removed, so its object is replaced by Obj, and in an unsorted list
    // the entry moves to the end.
    if (I >= 0)
        Strings.Delete(I);
    Strings.AddObject(Name + Strings.NameValueSeparator() + Value, Obj);
}
