/*
 * Gives scripts their text helpers. The ordinal and ASCII-folded comparisons walk both texts one
 * UTF-16 unit at a time and return the difference of the first unequal units, or else of the
 * lengths. The locale-aware comparisons go through QString::localeAwareCompare and keep only its
 * sign. Upper and lower casing map each unit on its own, so the length stays the same. Dequoting,
 * replacing, delimiter search and line-break adjusting each build a new string and leave the input
 * as it was; positions going in and out are 1-based.
 */
#include "script/libs/SysUtilsStrings.h"

#include "script/Errors.h"

namespace rtl {

namespace {

char16_t asciiUpper(char16_t C)
{
  // Only 'a'..'z' move, down by 32 to 'A'..'Z'; 'é' stays, so CompareText folds ASCII letters
  // only.
  return (C >= 'a' && C <= 'z') ? char16_t(C - 32) : C;
}

int sign(int V)
{
  // Gives -1, 0 or 1 with no branch: 5 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
  return (V > 0) - (V < 0);
}

// Maps every UTF-16 code unit on its own, so that scripts written on Windows get the texts they
// got there: QString's full case mapping would turn "ß" into "SS" and change the text's length.
template <char32_t (*Map)(char32_t) noexcept>
QString mapEachCharacter(const QString &S)
{
  QString R = S;
  for (QChar &Ch : R)
    Ch = QChar(char16_t(Map(Ch.unicode())));
  return R;
}

} // namespace

int CompareStr(const QString &S1, const QString &S2)
{
  // Only the common prefix is compared unit by unit: "abc" against "abd" gives 'c' - 'd' = -1, and
  // "ab" against "abc" falls through to 2 - 3 = -1.
  const int N = int(qMin(S1.size(), S2.size()));
  for (int I = 0; I < N; ++I)
    if (S1[I] != S2[I])
      return int(S1[I].unicode()) - int(S2[I].unicode());
  return int(S1.size() - S2.size());
}

int CompareText(const QString &S1, const QString &S2)
{
  const int N = int(qMin(S1.size(), S2.size()));
  for (int I = 0; I < N; ++I) {
    // Both units fold before the test, so "a" against "B" gives 'A' - 'B' = -1, where CompareStr
    // gives 'a' - 'B' = 31.
    const char16_t A = asciiUpper(S1[I].unicode());
    const char16_t B = asciiUpper(S2[I].unicode());
    if (A != B)
      return int(A) - int(B);
  }
  return int(S1.size() - S2.size());
}

bool SameText(const QString &S1, const QString &S2)
{
  return CompareText(S1, S2) == 0;
}

int AnsiCompareStr(const QString &S1, const QString &S2)
{
  // localeAwareCompare may return any magnitude; sign cuts it to -1, 0 or 1.
  return sign(QString::localeAwareCompare(S1, S2));
}

int AnsiCompareText(const QString &S1, const QString &S2)
{
  // Both texts are case-folded before the locale comparison, so a difference in case alone gives
  // 0.
  return sign(QString::localeAwareCompare(S1.toCaseFolded(), S2.toCaseFolded()));
}

bool AnsiSameText(const QString &S1, const QString &S2)
{
  // Uses QString's case-insensitive compare instead of AnsiCompareText, so this equality test does
  // not go through the locale.
  return S1.compare(S2, Qt::CaseInsensitive) == 0;
}

QString AnsiUpperCase(const QString &S)
{
  return mapEachCharacter<&QChar::toUpper>(S);
}

QString AnsiLowerCase(const QString &S)
{
  return mapEachCharacter<&QChar::toLower>(S);
}

QString AnsiDequotedStr(const QString &S, QChar Quote)
{
  if (S.isEmpty() || S[0] != Quote)
    return S;
  QString R;
  int I = 1;
  const int N = int(S.size());
  while (I < N) {
    if (S[I] == Quote) {
      if (I + 1 < N && S[I + 1] == Quote) {
        R += Quote;
        I += 2;
        continue;
      }
      // A single quote ends the text and the rest is dropped: 'ab'cd gives ab.
      return R;
    }
    R += S[I++];
  }
  // No closing quote: the text is not quoted.
  return S;
}

QString StringReplace(const QString &S, const QString &OldPattern, const QString &NewPattern, int Flags)
{
  // An empty pattern would match at every position, so S comes back unchanged.
  if (OldPattern.isEmpty())
    return S;
  const Qt::CaseSensitivity Cs = (Flags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
  // Only a longer replacement can grow the text, so the final length is checked before building
  // it: 10 units with "a" becoming "xyz" 3 times gives 10 + 3 * 2 = 16.
  if (NewPattern.size() > OldPattern.size()) {
    const qint64 Times = (Flags & rfReplaceAll) ? S.count(OldPattern, Cs) : 1;
    scr::checkLength(S.size() + Times * (NewPattern.size() - OldPattern.size()), scr::MaxTextLength);
  }
  QString R;
  qsizetype From = 0;
  for (;;) {
    const qsizetype P = S.indexOf(OldPattern, From, Cs);
    if (P < 0)
      break;
    R += QStringView(S).mid(From, P - From);
    R += NewPattern;
    // The search resumes after the match, so inserted text is not searched again: "aa" to "a" on
    // "aaaa" gives "aa".
    From = P + OldPattern.size();
    if (!(Flags & rfReplaceAll))
      break;
  }
  // Appends the tail after the last match, or all of S when nothing matched.
  R += QStringView(S).mid(From);
  return R;
}

int LastDelimiter(const QString &Delimiters, const QString &S)
{
  // Scans from the end and returns a 1-based position: "a/b/c" with "/" gives 4.
  for (qsizetype I = S.size() - 1; I >= 0; --I)
    if (Delimiters.contains(S[I]))
      return int(I + 1);
  return 0;
}

bool IsDelimiter(const QString &Delimiters, const QString &S, int Index)
{
  // Index is 1-based; a value outside 1..size gives false before S is read.
  return Index >= 1 && Index <= S.size() && Delimiters.contains(S[Index - 1]);
}

QString AdjustLineBreaks(const QString &S)
{
  QString R;
  R.reserve(S.size());
  const int N = int(S.size());
  for (int I = 0; I < N; ++I) {
    const QChar C = S[I];
    if (C == QLatin1Char('\r')) {
      // CR LF is taken as one break, so it becomes a single CR LF and is not doubled.
      if (I + 1 < N && S[I + 1] == QLatin1Char('\n'))
        ++I;
      R += QLatin1String("\r\n");
    } else if (C == QLatin1Char('\n')) {
      R += QLatin1String("\r\n");
    } else {
      R += C;
    }
  }
  return R;
}

} // namespace rtl
