#pragma once

#include "script/HostTypes.h"
#include "script/Types.h"
#include "script/Value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace scr {

// Register instructions: a, b, c are register numbers, constants, targets or table
// indexes as each opcode's comment says. R[i] is register i of the running routine's
// frame (parameters first, then Result, locals and temporaries); K[i] its constant i;
// G[i] global slot i of the Program; F[i] function i; H[i] host call site i (HostCall);
// C[i] class i; M[i] late-bound call i (LateCall). A call's arguments are the registers
// R[b] ... and become the callee's first registers.
enum class Op : qint32 {
  Nop,
  Move,        // R[a] = R[b]
  LoadK,       // R[a] = K[b]
  LoadI,       // R[a] = Integer b
  GetGlobal,   // R[a] = G[b]
  SetGlobal,   // G[a] = R[b]
  LoadRef,     // R[a] = *R[b]
  StoreRef,    // *R[a] = R[b]
  AddrLocal,   // R[a] = ref R[b]
  AddrGlobal,  // R[a] = ref G[b]
  AddrField,   // R[a] = ref field c of record *R[b] (made private first)
  AddrElem,    // R[a] = ref element R[c] of array *R[b] (bounds checked)
  GetField,    // R[a] = R[b].field c
  GetElem,     // R[a] = R[b][R[c]]
  CharAt,      // R[a] = R[b][R[c]] (string, 1-based, checked)
  SetChar,     // (*R[a])[R[b]] = R[c]
  AddI, SubI, MulI, DivI, ModI, AddI32, SubI32, MulI32, DivI32, AndI, OrI, XorI, ShlI, ShrI, ShlI32, ShrI32, NegI, NegI32,
  NotI,        // the ...I32 forms keep an Integer result in 32 bits, wrapping as the others do in 64
  AddK,        // R[a] = R[b] + c (64-bit integer)
  AddK32, MulK32, DivK, ModK, AndK,    // R[a] = R[b] op c (c a constant; DivK, ModK: c not 0 or -1)
  EqK, NeK, LtK, LeK, GtK, GeK,        // R[a] = R[b] op c
  JnEqI, JnNeI, JnLtI, JnLeI, JnGtI, JnGeI,  // if not (R[b] op R[c]) then pc = a
  JnEqK, JnNeK, JnLtK, JnLeK, JnGtK, JnGeK,  // if not (R[b] op c) then pc = a
  AddD, SubD, MulD, DivD, NegD,
  NotB, XorB,
  EqI, NeI, LtI, LeI, GtI, GeI,
  EqD, NeD, LtD, LeD, GtD, GeD,
  EqS, NeS, LtS, LeS, GtS, GeS,
  EqV, NeV, LtV, LeV, GtV, GeV,
  Concat,      // R[a] = R[b] + R[c] as text (appends in place when a == b)
  ConcatA,     // AnsiString
  AddV, SubV, MulV, DivV, IDivV, ModV, NegV, AndV, OrV, XorV, NotV, ShlV, ShrV,
  Conv,        // R[a] = R[b] converted (Conv c)
  CastCls,     // R[a] = R[b] checked as class C[c] (nil passes)
  IsCls,       // R[a] = R[b] is class C[c]
  Ord,         // R[a] = ordinal of R[b]
  Chr,         // R[a] = Char(R[b])
  Jmp,         // pc = a
  JmpF,        // if not R[b] then pc = a
  JmpT,        // if R[b] then pc = a
  ForPrep,     // if R[a] > R[b] then pc = c
  ForPrepD,    // if R[a] < R[b] then pc = c
  ForLoop,     // if R[a] < R[b] then begin Inc(R[a]); pc = c end
  ForLoopD,    // if R[a] > R[b] then begin Dec(R[a]); pc = c end
  Call,        // R[a] = F[c](R[b] ...) (a < 0: no result)
  CallHost,    // R[a] = H[c](R[b] ...) (host routine, method, property; a < 0: no result)
  Ret,
  LenS,        // R[a] = Length(R[b]) of a string
  LenA,        // R[a] = Length(R[b]) of an array
  LenV,        // R[a] = Length(R[b]) of whatever it holds
  HighA,       // R[a] = High(R[b])
  LowA,        // R[a] = Low(R[b])
  CopyS,       // R[a] = Copy(R[b], R[b+1], R[b+2]); c = 1 for arrays
  RebaseA,     // R[a] = the array R[b] indexed from c (elements shared)
  SetLen,      // SetLength(*R[a], R[b]); K[c] = element zero (c < 0: string)
  NewArr,      // R[a] = [R[b] .. R[b+c-1]]
  SetIn,       // R[a] = R[b] in R[c] (a set, a bit mask, or the elements of an array)
  SetAdd, SetSub, SetMul,  // R[a] = R[b] + - * R[c] as sets of 256 members
  SetEq, SetNe,            // R[a] = R[b] = / <> R[c] as sets of 256 members
  SetLe, SetGe,            // R[a] = R[b] is a subset / superset of R[c] (sets of any kind)
  RangeAppend, // append the ordinals R[b]..R[c] to the array R[a]
  GetMemberV,  // R[a] = member K[c] of R[b] (late bound: Variant receivers)
  SetMemberV,  // member K[c] of R[a] := R[b]
  CallMemberV, // R[a] = method M[c] of R[b] (R[b+1] ... arguments)
  Assigned,    // R[a] = R[b] is not nil
  Free,        // R[a].Free; b = 1: the exception an except block handled, left alone when a
               // handler inside it (catching "raise;") freed it already
  FreeHandled, // R[a].Free (the exception an except block handled, or a finally block runs
               // for) unless it is R[b], the exception leaving the block ("raise;")
  Try,         // push handler: pc a, kind b (TryKind), exception register c
  PopTry,
  EndFin,      // after finally: re-raise R[a] if set, else jump to R[b] when >= 0
  Raise,       // raise R[a] (an exception object)
  Reraise,     // raise R[a] again (the current one in an except block)
  ExcMsg,      // R[a] = message of exception object R[b]
  Halt,        // raises the error text K[a] (compile-time known failures)
  FrameRef,    // R[a] = reference to this frame's first register (link of a nested routine)
  LoadUp,      // R[a] = register c of the frame R[b] refers to
  AddrUp,      // R[a] = reference to register c of the frame R[b] refers to
};

// What a Try instruction pushes. Its handler code receives the exception in R[c], where it
// was raised in R[c+1], and (Finally) the continuation -1 in R[c+2].
enum class TryKind : qint32 {
  Except,    // try ... except
  Finally,   // try ... finally
  Guard,     // an except block's handler or a finally block runs: frees the exception it
             // handles or runs for as another one leaves it
};

struct Instr {
  Op op;
  qint32 a = 0, b = 0, c = 0;
};

struct ParamInfo {
  QString name;
  bool isRef = false;
  const Type *type = nullptr;
  Conv conv = Conv::None;   // convFor(type)
};

struct Function {
  QString name;
  int index = 0;
  std::vector<ParamInfo> params;
  int resultReg = -1;      // -1: procedure
  const Type *resultType = nullptr;
  int regCount = 0;
  qint64 frameCost = 0;    // values a call takes: registers and what its static arrays and
                           // records by value hold (heldValues)
  std::vector<Instr> code;
  std::vector<std::pair<int, int>> pos;   // row, col per instruction
  std::vector<Value> consts;
  std::vector<std::pair<int, Value>> init;  // locals' zero values
  std::vector<Value> defaults;              // parameters' default values (Empty: none)
  bool defined = false;    // body compiled (forward declarations fill it later)
  int level = 0;           // nesting: 0 for routines of the script, n for routines inside level n-1;
                           // a nested routine's last parameter is the link to its parent's frame
  int declRow = 0, declCol = 0;
};

// A call-site of host code: a routine, a method or class method, a property getter or
// setter, a global property.
struct HostCall {
  const HostFn *fn = nullptr;
  QString name;
  int argc = 0;             // arguments passed (self and the setter's value excluded)
  bool hasSelf = false;     // R[b] is the receiving object
  bool isSetter = false;    // the value to set is the last register
  const ClassType *selfClass = nullptr;
  quint64 refMask = 0;      // positions written back
  quint64 varMask = 0;      // positions where the script passed a variable (its register holds a ref)
  const Type *resultType = nullptr;
};

// A late-bound method call: name and argument count.
struct LateCall {
  QString name;
  int argc = 0;
};

struct Program {
  std::vector<std::unique_ptr<Function>> funcs;
  QHash<QString, int> routineByName;   // lower-case name -> function index
  QStringList routineNames;            // declaration order
  int mainFunc = -1;
  QString unitName;
  std::vector<HostCall> hostCalls;
  std::vector<const ClassType *> classes;
  std::vector<LateCall> lateCalls;
  std::vector<Value> globalsInit;
  mutable std::vector<Value> globals;
  TypeStore types;
  std::vector<std::unique_ptr<RecordType>> records;
};

} // namespace scr
