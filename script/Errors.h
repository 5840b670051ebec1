#pragma once

#include <QString>

#include <exception>

namespace scr {

// Thrown by host code (library routines, getters, methods) to raise a script exception of
// a given class ("Exception", "EConvertError", ...). Scripts catch it with try/except;
// any other std::exception from host code is caught as an "Exception" with its what().
class ScriptException : public std::exception {
public:
  explicit ScriptException(QString message, QString className = QStringLiteral("Exception"))
    : message(std::move(message)), className(std::move(className)), utf8(this->message.toUtf8()) {}
  const char *what() const noexcept override { return utf8.constData(); }
  QString message;
  QString className;
private:
  QByteArray utf8;
};

// The longest text (characters) or byte block (streams) and the most array elements that a
// script may make. One argument asking for more fails with EOutOfMemory at once instead of
// reserving gigabytes.
constexpr qint64 MaxTextLength = 100000000;
constexpr qint64 MaxArrayLength = 10000000;
// The array elements all scripts of the process may hold at once (half a gigabyte of values).
constexpr qint64 MaxLiveArrayElements = 16 * 1024 * 1024;

// EOutOfMemory "Out of memory" when n is above max.
inline void checkLength(qint64 n, qint64 max)
{
  if (n > max)
    throw ScriptException(QStringLiteral("Out of memory"), QStringLiteral("EOutOfMemory"));
}

// A compile error left true by onCompileError. message is "<text>." CR LF
// "Source position: <row>,<col>"; text, row and col are also given alone.
class CompileError : public std::exception {
public:
  CompileError(QString text, int row, int col);
  const char *what() const noexcept override { return utf8.constData(); }
  QString message;
  QString text;
  int row;
  int col;
private:
  QByteArray utf8;
};

// The silent abort: a compile error whose handler cleared ShowException, or an EAbort
// (Abort) that no script handler caught. Application handlers ignore it.
class SilentAbort : public std::exception {
public:
  const char *what() const noexcept override { return "Operation aborted"; }
};

// An error that ended a script call: an uncaught script exception or an engine check
// (index out of range, nil object, ...). message carries the "File library <unit>: "
// prefix for unit scripts; text is the bare message; className the exception's class.
class RuntimeError : public std::exception {
public:
  RuntimeError(QString text, QString className, QString unit, int row, int col);
  const char *what() const noexcept override { return utf8.constData(); }
  QString message;
  QString text;
  QString className;
  QString unit;
  int row;
  int col;
private:
  QByteArray utf8;
};

} // namespace scr
