#pragma once

#include "RtlTestUtil.h"

#include "script/Scripter.h"
#include "script/libs/RtlLibraries.h"

#include <gtest/gtest.h>

// A scripter with the seven run-time libraries loaded as a task's script host loads them.
class ScriptFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    rtl::registerRuntimeLibraries();
    for (const char *Name : {"System", "Classes", "AnsiStrings", "Forms", "FileCtrl", "IniFiles", "SysUtils"})
      S.loadLibrary(QString::fromLatin1(Name));
  }

  // Compiles "function F: Variant; begin <Body> end;" (with optional var section) and runs F.
  scr::Value eval(const QString &Body, const QString &Vars = QString())
  {
    S.setSourceText(QStringLiteral("function F: Variant;\n") + (Vars.isEmpty() ? QString() : "var " + Vars + "\n")
                    + "begin\n" + Body + "\nend;");
    S.compile();
    return S.executeMethod(QStringLiteral("F"));
  }
  QString text(const QString &Body, const QString &Vars = QString()) { return eval(Body, Vars).toString(); }

  // The message of the run-time error Body ends with ("" when none).
  QString runtimeError(const QString &Body, const QString &Vars = QString())
  {
    try {
      eval(Body, Vars);
    } catch (const scr::RuntimeError &E) {
      return E.text;
    }
    return QString();
  }

  scr::Scripter S;
};
