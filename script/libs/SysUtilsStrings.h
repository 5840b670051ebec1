#pragma once

#include <QChar>
#include <QString>

namespace rtl {

// Ordinal comparisons: the difference of the first differing characters, else of the lengths.
int CompareStr(const QString &S1, const QString &S2);
// As CompareStr with ASCII letters folded to upper case.
int CompareText(const QString &S1, const QString &S2);
bool SameText(const QString &S1, const QString &S2);
// Unicode-aware: all letters folded; -1, 0 or 1.
int AnsiCompareStr(const QString &S1, const QString &S2);
int AnsiCompareText(const QString &S1, const QString &S2);
bool AnsiSameText(const QString &S1, const QString &S2);
QString AnsiUpperCase(const QString &S);
QString AnsiLowerCase(const QString &S);

// QuotedStr and AnsiQuotedStr are the base library's (base/OrvLib.h).
// The text between the quotes with doubled quotes made single, up to the closing quote;
// S unchanged when it does not start with Quote.
QString AnsiDequotedStr(const QString &S, QChar Quote);

enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
// Flags: bit mask of TReplaceFlag (the set [rfReplaceAll, rfIgnoreCase] as an integer).
QString StringReplace(const QString &S, const QString &OldPattern, const QString &NewPattern, int Flags);

// 1-based position of the last character of S that is in Delimiters; 0 when none.
int LastDelimiter(const QString &Delimiters, const QString &S);
bool IsDelimiter(const QString &Delimiters, const QString &S, int Index);
// Every CR, LF and CR LF becomes CR LF.
QString AdjustLineBreaks(const QString &S);

} // namespace rtl
