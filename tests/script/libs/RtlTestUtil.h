#pragma once

#include "script/Errors.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <ostream>

// Checks that Call raises a script exception of ClassName with exactly Message.
inline void expectScriptError(const std::function<void()> &Call, const QString &ClassName, const QString &Message)
{
  try {
    Call();
    ADD_FAILURE() << "no exception, expected: " << Message.toStdString();
  } catch (const scr::ScriptException &E) {
    EXPECT_EQ(E.className, ClassName);
    EXPECT_EQ(E.message, Message);
  }
}
