#pragma once

#include <QString>
#include <QtGlobal>

class TStringList;

// Decorations GetLangText applies to a text T, in this order.
enum TTextOption : quint8 {
    toParentheses = 1, // "(" T ")"
    toEllipsis = 2, // T "..."
    toBlank = 4, // T " "
    toAngleBrackets = 8, // "<" T ">"
    toColon = 16 // T ": "
};
using TTextOptions = quint8;

// The program-wide language table: name=value lines, names the decimal ids.
// It starts as the built-in English table (the captions of the message boxes).

// Replaces the table with a copy of Table.
void SetLangTable(const TStringList &Table);
// Removes the table: every lookup gives its fallback "[id]".
void ClearLangTable();
// Puts the built-in English table back.
void ResetLangTable();

// The text for ID, or "[" ID "]" when the table has no text for it, decorated by Options.
QString GetLangText(int ID, TTextOptions Options = 0);
