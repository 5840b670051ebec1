#pragma once

#include <QString>

// Delphi's StrUtils routines; positions are 1-based, texts UTF-16.
namespace rtl {

// 0 when SubStr is empty, Offset < 1 or SubStr is not found from Offset on.
int PosEx(const QString &SubStr, const QString &S, int Offset = 1);
QString LeftStr(const QString &S, int Count);
QString RightStr(const QString &S, int Count);
QString MidStr(const QString &S, int Start, int Count);
bool StartsStr(const QString &SubText, const QString &Text);
bool EndsStr(const QString &SubText, const QString &Text);
bool StartsText(const QString &SubText, const QString &Text);
bool EndsText(const QString &SubText, const QString &Text);
bool ContainsStr(const QString &Text, const QString &SubText);
bool ContainsText(const QString &Text, const QString &SubText);
QString ReplaceStr(const QString &Text, const QString &FromText, const QString &ToText);
QString ReplaceText(const QString &Text, const QString &FromText, const QString &ToText);
QString DupeString(const QString &Text, int Count);
QString ReverseString(const QString &S);

} // namespace rtl
