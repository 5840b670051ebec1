/*
 * Implements the Delphi StrUtils routines over QString. It turns the 1-based positions scripts use
 * into Qt's 0-based indexes, and it gives an empty text for counts of zero or less. Replacement
 * goes through StringReplace with the replace-all flag, plus case folding for the Text variants.
 */
#include "script/libs/StrUtils.h"

#include "script/libs/SysUtilsStrings.h"
#include "script/libs/SystemRoutines.h"

#include "script/Errors.h"

#include <algorithm>

namespace rtl {

int PosEx(const QString &SubStr, const QString &S, int Offset)
{
  // An Offset past the end returns 0 without searching, since it names no character.
  if (SubStr.isEmpty() || Offset < 1 || Offset > S.size())
    return 0;
  // indexOf returns -1 on a miss, so adding 1 yields 0 then and the 1-based position otherwise.
  // For example, PosEx("b", "abcb", 3) searches from index 2, finds index 3 and returns 4.
  return int(S.indexOf(SubStr, Offset - 1)) + 1;
}

QString LeftStr(const QString &S, int Count)
{
  // The guard is needed because QString::left returns the whole string for a negative count;
  // RightStr guards QString::right the same way.
  return Count <= 0 ? QString() : S.left(Count);
}

QString RightStr(const QString &S, int Count)
{
  return Count <= 0 ? QString() : S.right(Count);
}

QString MidStr(const QString &S, int Start, int Count)
{
  return Copy(S, Start, Count);
}

bool StartsStr(const QString &SubText, const QString &Text)
{
  return Text.startsWith(SubText);
}

bool EndsStr(const QString &SubText, const QString &Text)
{
  return Text.endsWith(SubText);
}

bool StartsText(const QString &SubText, const QString &Text)
{
  return Text.startsWith(SubText, Qt::CaseInsensitive);
}

bool EndsText(const QString &SubText, const QString &Text)
{
  return Text.endsWith(SubText, Qt::CaseInsensitive);
}

bool ContainsStr(const QString &Text, const QString &SubText)
{
  return Text.contains(SubText);
}

bool ContainsText(const QString &Text, const QString &SubText)
{
  return Text.contains(SubText, Qt::CaseInsensitive);
}

QString ReplaceStr(const QString &Text, const QString &FromText, const QString &ToText)
{
  return StringReplace(Text, FromText, ToText, rfReplaceAll);
}

QString ReplaceText(const QString &Text, const QString &FromText, const QString &ToText)
{
  return StringReplace(Text, FromText, ToText, rfReplaceAll | rfIgnoreCase);
}

QString DupeString(const QString &Text, int Count)
{
  if (Count <= 0)
    return QString();
  // The product is formed in 64 bits so that a large Count cannot overflow before checkLength
  // compares it with the script text limit, and this check runs before repeated allocates
  // anything.
  scr::checkLength(Text.size() * qint64(Count), scr::MaxTextLength);
  return Text.repeated(Count);
}

QString ReverseString(const QString &S)
{
  QString R = S;
  // Reverses the copy's UTF-16 code units in place.
  std::reverse(R.begin(), R.end());
  return R;
}

} // namespace rtl
