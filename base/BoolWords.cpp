/*
 * Keeps the two word lists in function-local statics that start with the default words. The
 * setters replace a whole list, and the conversions read the lists in place. TryStrToBool tries a
 * number first, then the true words, then the false words.
 */
#include "BoolWords.h"

#include "OrvLib.h"

#include <cmath>

namespace BoolWords {

namespace {

QStringList &trueWords()
{
  static QStringList Words{QStringLiteral("True")};
  return Words;
}

QStringList &falseWords()
{
  static QStringList Words{QStringLiteral("False")};
  return Words;
}

bool contains(const QStringList &Words, const QString &S)
{
  for (const QString &W : Words)
    if (W.compare(S, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

} // namespace

QStringList TrueBoolStrs() { return trueWords(); }
QStringList FalseBoolStrs() { return falseWords(); }

void SetTrueBoolStrs(const QStringList &Words)
{
  trueWords() = Words.isEmpty() ? QStringList{QStringLiteral("True")} : Words;
}

void SetFalseBoolStrs(const QStringList &Words)
{
  falseWords() = Words.isEmpty() ? QStringList{QStringLiteral("False")} : Words;
}

void Reset()
{
  SetTrueBoolStrs({});
  SetFalseBoolStrs({});
}

bool TryStrToBool(const QString &S, bool &Value)
{
  // A number wins over the word lists: any result other than NaN counts as a number, so "2" and
  // "-1" give true and "0.0" gives false.
  const double D = StrToDouble(S, TFormatSettings::Invariant());
  if (!std::isnan(D)) {
    Value = D != 0;
    return true;
  }
  if (contains(trueWords(), S)) {
    Value = true;
    return true;
  }
  if (contains(falseWords(), S)) {
    Value = false;
    return true;
  }
  return false;
}

QString BoolToStr(bool B, bool UseBoolStrs)
{
  if (!UseBoolStrs)
    return B ? QStringLiteral("-1") : QStringLiteral("0");
  // The setters replace an empty list with the default word, so each list always has a first word.
  return B ? trueWords().constFirst() : falseWords().constFirst();
}

} // namespace BoolWords
