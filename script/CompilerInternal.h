#pragma once

// Shared by the compiler's source files only.

#include "script/Compiler.h"
#include "script/Env.h"

#include <climits>
#include <functional>
#include <memory>

namespace scr {

// A designator not yet read, written or passed by reference (see Compiler.cpp).
struct Compiler::Desc {
  enum K { Reg, RefReg, Global, Const, Field, Elem, StrChar, Prop, Temp, TypeRef, Late, None } k = None;
  const Type *t = nullptr;
  int reg = -1;        // Reg, RefReg, Temp: register; Global: slot; Prop: first register of the call block
  Value cval;
  std::shared_ptr<Desc> base;
  int index = -1;      // Field: field number; Elem, StrChar: index register
  const HostFn *getter = nullptr;
  const HostFn *setter = nullptr;
  QString name;
  int nargs = 0;       // Prop: index arguments
  bool hasSelf = false;
  const ClassType *cls = nullptr;
  int row = 0, col = 0;   // where a failing access is reported
};

inline std::shared_ptr<Compiler::Desc> mk() { return std::make_shared<Compiler::Desc>(); }

// Bounds the parser's recursion so that absurd nesting is a compile error, not a crash.
struct NestGuard {
  int &n;
  NestGuard(int &depth, const std::function<void()> &tooDeep) : n(depth)
  {
    if (++n > 300)
      tooDeep();
  }
  ~NestGuard() { --n; }
};

} // namespace scr
