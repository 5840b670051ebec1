#pragma once

#include <QString>
#include <QVector>

namespace scr {

// Tokens of the script language with their 1-based row and column. Identifiers and
// keywords keep their spelling in text and are compared through lower.
struct Token {
  enum T : quint8 { Ident, Keyword, Int, Real, Str, Sym, Eof };
  T type = Eof;
  QString text;   // spelling (symbols: the symbol)
  QString lower;  // identifiers, keywords: lower case
  QString str;    // string literal value (adjacent pieces and #n joined)
  qint64 ival = 0;
  double dval = 0;
  int row = 1;
  int col = 1;
  bool is(const char *kwOrSym) const { return (type == Keyword || type == Sym) && lower == QLatin1String(kwOrSym); }
};

struct LexError {
  QString message;
  int row, col;
};

// Splits the source; throws LexError for an unterminated string or comment or a stray
// character. {$...} directives are skipped like comments.
QVector<Token> tokenize(const QString &source);
bool isKeyword(const QString &lower);

} // namespace scr
