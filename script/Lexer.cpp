/*
 * Turns script source into a flat token vector that ends in one Eof token, tracking 1-based row
 * and column as it goes. Each pass of tokenize first skips blanks and the three comment forms,
 * then reads one identifier or keyword, number, string literal or symbol. isKeyword classifies
 * identifiers by their lower-case spelling. Errors are thrown as LexError at the offending token,
 * or at the comment or quote that opened it.
 */
#include "script/Lexer.h"

#include <QSet>

namespace scr {

// Expects text that is already lower-cased; the set lookup is case-sensitive, so callers pass
// Token::lower.
bool isKeyword(const QString &lower)
{
  static const QSet<QString> words = {
      "and", "array", "as", "begin", "case", "class", "const", "div", "do", "downto", "else", "end", "except",
      "finally", "for", "function", "goto", "if", "implementation", "in", "interface", "is", "mod", "nil", "not",
      "of", "or", "procedure", "program", "raise", "record", "repeat", "set", "shl", "shr", "then", "to", "try",
      "type", "unit", "until", "uses", "var", "while", "with", "xor", "constructor", "destructor", "label",
      "packed", "asm", "inherited", "initialization", "finalization", "property", "threadvar", "object"};
  return words.contains(lower);
}

QVector<Token> tokenize(const QString &src)
{
  QVector<Token> out;
  const int n = src.size();
  int i = 0, row = 1, lineStart = 0;
  // Column within the current line: in "ab\nx", x sits at position 3 with lineStart 3 and gets
  // column 1.
  auto col = [&](int pos) { return pos - lineStart + 1; };
  auto newline = [&](int pos) { ++row; lineStart = pos + 1; };
  while (true) {
    // blanks and comments
    while (i < n) {
      QChar c = src[i];
      if (c == '\n') { newline(i); ++i; continue; }
      if (c.isSpace()) { ++i; continue; }
      if (c == '/' && i + 1 < n && src[i + 1] == '/') {
        while (i < n && src[i] != '\n') ++i;
        continue;
      }
      if (c == '{') {
        // The opening position is kept so an unterminated comment is reported where it began, not
        // at the end of input.
        int r = row, cc = col(i);
        ++i;
        while (i < n && src[i] != '}') { if (src[i] == '\n') newline(i); ++i; }
        if (i >= n) throw LexError{QStringLiteral("Unterminated comment"), r, cc};
        ++i;
        continue;
      }
      if (c == '(' && i + 1 < n && src[i + 1] == '*') {
        int r = row, cc = col(i);
        i += 2;
        while (i + 1 < n && !(src[i] == '*' && src[i + 1] == ')')) { if (src[i] == '\n') newline(i); ++i; }
        if (i + 1 >= n) throw LexError{QStringLiteral("Unterminated comment"), r, cc};
        i += 2;
        continue;
      }
      break;
    }
    Token t;
    t.row = row;
    t.col = col(i);
    if (i >= n) {
      t.type = Token::Eof;
      out.append(t);
      return out;
    }
    QChar c = src[i];
    int start = i;
    if (c.isLetter() || c == '_') {
      while (i < n && (src[i].isLetterOrNumber() || src[i] == '_')) ++i;
      t.text = src.mid(start, i - start);
      t.lower = t.text.toLower();
      t.type = isKeyword(t.lower) ? Token::Keyword : Token::Ident;
    } else if (c.isDigit() || (c == '$' && i + 1 < n && isxdigit(src[i + 1].toLatin1()))) {
      if (c == '$') {
        ++i;
        while (i < n && src[i].toLatin1() && isxdigit(src[i].toLatin1())) ++i;
        t.text = src.mid(start, i - start);
        bool ok = false;
        t.ival = qint64(t.text.mid(1).toULongLong(&ok, 16));
        if (!ok) throw LexError{QStringLiteral("Integer constant too large"), t.row, t.col};
        t.type = Token::Int;
      } else {
        while (i < n && src[i].isDigit()) ++i;
        bool real = false;
        // A dot counts as a fraction only when a digit follows, so "1..5" gives Int 1 and the
        // symbol '..', not a real.
        if (i + 1 < n && src[i] == '.' && src[i + 1].isDigit()) {
          real = true;
          ++i;
          while (i < n && src[i].isDigit()) ++i;
        }
        if (i < n && (src[i] == 'e' || src[i] == 'E')) {
          // The exponent is taken only if digits follow the optional sign: "3E-2" is a Real, while
          // in "2e" the number stays Int 2 and 'e' starts an identifier.
          int j = i + 1;
          if (j < n && (src[j] == '+' || src[j] == '-')) ++j;
          if (j < n && src[j].isDigit()) {
            real = true;
            i = j;
            while (i < n && src[i].isDigit()) ++i;
          }
        }
        t.text = src.mid(start, i - start);
        bool ok = false;
        if (real) {
          t.type = Token::Real;
          t.dval = t.text.toDouble(&ok);
        } else {
          t.type = Token::Int;
          t.ival = t.text.toLongLong(&ok);
          // A decimal integer too large for qint64 becomes a Real instead of an error.
          if (!ok) { t.type = Token::Real; t.dval = t.text.toDouble(&ok); }
        }
      }
    } else if (c == '\'' || c == '#' || c == '"') {
      // One literal from adjacent pieces: 'a'#13#10'b'
      t.type = Token::Str;
      // Quoted pieces and #codes join into one literal only when nothing lies between them;
      // whitespace ends the literal.
      while (i < n && (src[i] == '\'' || src[i] == '#' || src[i] == '"')) {
        if (src[i] == '#') {
          ++i;
          qint64 code = 0;
          bool any = false;
          if (i < n && src[i] == '$') {
            ++i;
            while (i < n && src[i].toLatin1() && isxdigit(src[i].toLatin1())) {
              // Capping at 0x10000 stops long digit runs from overflowing while still exceeding
              // 0xFFFF, so the check below rejects them.
              code = qMin<qint64>(code * 16 + QString(src[i]).toInt(nullptr, 16), 0x10000);   // too big stays too big
              any = true;
              ++i;
            }
          } else {
            while (i < n && src[i].isDigit()) {
              code = qMin<qint64>(code * 10 + src[i].digitValue(), 0x10000);
              any = true;
              ++i;
            }
          }
          // A '#' with no digits, or a code above 0xFFFF, is rejected; #65 appends 'A'.
          if (!any || code > 0xFFFF) throw LexError{QStringLiteral("Invalid character constant"), t.row, t.col};
          t.str += QChar(char16_t(code));
        } else {
          QChar q = src[i];
          int r = row, cc = col(i);
          ++i;
          while (true) {
            if (i >= n || src[i] == '\n') throw LexError{QStringLiteral("Unterminated string"), r, cc};
            // Either quote kind may open a piece, but only the same kind closes it; a doubled
            // quote adds one quote, so 'it''s' yields it's.
            if (src[i] == q) {
              if (i + 1 < n && src[i + 1] == q) { t.str += q; i += 2; continue; }
              ++i;
              break;
            }
            t.str += src[i++];
          }
        }
      }
      t.text = src.mid(start, i - start);
    } else {
      static const char *two[] = {":=", "<=", ">=", "<>", "..", "(.", ".)"};
      t.type = Token::Sym;
      QString pair = src.mid(i, 2);
      bool found = false;
      for (const char *s : two)
        if (pair == QLatin1String(s)) { found = true; break; }
      if (found) {
        // '(.' and '.)' come out as '[' and ']' so the parser sees one spelling; '(*' never
        // reaches here because the comment loop takes it first.
        t.text = pair == "(." ? QStringLiteral("[") : pair == ".)" ? QStringLiteral("]") : pair;
        i += 2;
      } else if (QStringLiteral("+-*/=<>()[].,;:^@").contains(c)) {
        t.text = QString(c);
        ++i;
      } else {
        throw LexError{QStringLiteral("Illegal character in input file: '%1'").arg(c), t.row, t.col};
      }
      // Symbols copy their text into lower so Token::is compares keywords and symbols alike.
      t.lower = t.text;
    }
    out.append(t);
  }
}

} // namespace scr
