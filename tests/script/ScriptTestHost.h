#pragma once

// A scripter with a few test-only host routines: Print appends a line to out.

#include "script/Scripter.h"

#include <QString>
#include <QStringList>

struct ScriptTestHost {
  scr::Scripter s;
  QString out;

  ScriptTestHost()
  {
    s.defineRoutine("Print", 1, 0, "", [this](scr::CallContext &c) { out += c.arg(0).toString() + "\n"; });
    s.defineRoutine("IntToStr", 1, 0, "string", [](scr::CallContext &c) { c.setResult(QString::number(c.int64(0))); });
    s.defineRoutine("Pos", 2, 0, "Integer", [](scr::CallContext &c) {
      c.setResult(int(c.string(1).indexOf(c.string(0))) + 1);
    });
    s.defineRoutine("KindOf", 1, 0, "string", [](scr::CallContext &c) { c.setResult(c.arg(0).typeName()); });
    // Joins an open array: Join([1, 'a', True]) = '1,a,True'
    s.defineRoutine("Join", 1, 0, "string", [](scr::CallContext &c) { c.setResult(c.arg(0).toStringArray().join(',')); });
    s.defineRoutine("Mask", 1, 0, "Integer", [](scr::CallContext &c) { c.setResult(c.integer(0)); });
    // GetNext(var S; Sep): the text before Sep; S keeps the rest.
    s.defineRoutine("GetNext", 2, 0, "string", [](scr::CallContext &c) {
      QString rest = c.string(0);
      int p = int(rest.indexOf(c.string(1)));
      c.setResult(p < 0 ? rest : rest.left(p));
      c.setArg(0, p < 0 ? QString() : rest.mid(p + 1));
    }, "var S: string; Sep: string", {0});
    s.defineRoutine("Fail", 1, 0, "", [](scr::CallContext &c) {
      throw std::runtime_error(c.string(0).toStdString());
    });
    s.defineRoutine("FailConvert", 1, 0, "", [](scr::CallContext &c) {
      throw scr::ScriptException(c.string(0), "EConvertError");
    });
    s.defineRoutine("Pad", 2, 1, "string", [](scr::CallContext &c) {
      QChar ch = c.inputArgCount() > 1 ? c.character(1) : QChar(' ');
      c.setResult(c.string(0) + QString(3, ch));
    }, "S: string; C: Char = ' '");
  }

  // Compiles src and runs its main block; returns what Print wrote.
  QString run(const QString &src)
  {
    out.clear();
    s.setSourceText(src);
    s.compile();
    s.runMain();
    return out;
  }
};
