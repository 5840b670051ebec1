#pragma once

#include <QChar>
#include <QString>
#include <QVariant>

// Delphi's System routines on strings and numbers. Positions are 1-based; out-of-range
// positions and counts are clipped, never read outside the text.
namespace rtl {

QString Copy(const QString &S, qint64 Index, qint64 Count);
// 0 when SubStr is empty or absent.
int Pos(const QString &SubStr, const QString &S);
void Delete(QString &S, qint64 Index, qint64 Count);
// Index below 1 inserts at the start, beyond the end appends.
void Insert(const QString &Source, QString &S, qint64 Index);
QString StringOfChar(QChar Ch, qint64 Count);
QChar UpCase(QChar Ch);

// Val: integer text first (the system's integer syntax), else float text with ".";
// Code is 0 on success, else the 1-based position of the first character that does not fit
// (the length + 1 for an incomplete text). V is 0 on failure.
void Val(const QString &S, QVariant &V, int &Code);

// |X|, wrapping as the Int64 operators do: the lowest Int64 is its own absolute value.
qint64 wrappingAbs(qint64 X);
double Frac(double X);
double Int(double X);
// Integer part; EInvalidOp "Invalid floating point operation" for NaN, infinities and
// values beyond Int64.
qint64 Trunc(double X);

} // namespace rtl
