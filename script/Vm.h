#pragma once

#include "script/Bytecode.h"
#include "script/Scripter.h"

#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace scr {

// A script exception in flight: the exception object and where it was raised.
struct ScriptThrow {
  Value exception;
  int row = 0, col = 0;
  bool located = false;
};

// The register machine. Frames live in fixed segments that never move, so references
// into frames (var parameters) stay valid; recursion is limited to MaxDepth calls.
class Vm {
public:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr int MaxDepth = 400;    // sanitizer frames are several times larger
#else
  static constexpr int MaxDepth = 1000;
#endif
  // Values the frames of all running calls may take (Function::frameCost: registers, and
  // static arrays and records in locals, parameters and results, as a stack would hold
  // them); a call beyond it is EStackOverflow.
  static constexpr qint64 MaxFrameValues = 4 * 1024 * 1024;
  explicit Vm(Scripter &s) : s_(s) {}
  ~Vm();

  // Runs f for the host; exceptions leave as RuntimeError or SilentAbort.
  Value callFromHost(const Program &p, const Function &f, std::span<const Arg> args);
  // Runs f without error translation (constant evaluation in the compiler).
  Value run(const Program &p, const Function &f, Value *args);

  // An exception object of the named class (Exception when unknown).
  Value makeException(const QString &className, const QString &message);
  static QString exceptionMessage(const Value &exc);
  // Loop iterations and calls allowed per call from the host (-1: no limit). A limit that
  // fired ends the run: no except block takes it, and finally blocks on the way out may take
  // CleanupSteps more steps, after which none runs.
  void setStepLimit(qint64 steps) { stepLimit_ = steps; }
  static constexpr qint64 CleanupSteps = 10000;
  // See Scripter::setCallout.
  static constexpr qint64 CalloutSteps = 65536;
  void setCallout(std::function<void(qint64)> callout) { callout_ = std::move(callout); }
  int depth() const { return depth_; }

private:
  struct Mark { int seg, top; };
  struct Handler {
    int pc;
    TryKind kind;
    int excReg;
    bool cleanup;   // pushed after the step limit fired
  };
  // The step limit of the running call from the host: not fired; fired (the run ends); spent
  // (the cleanup allowance too).
  enum class Limit : quint8 { Running, Fired, Spent };
  bool takes(const Handler &h) const;
  Value *alloc(int n, Mark &m);
  void release(Value *frame, int n, const Mark &m);
  void execute(const Program &p, const Function &f, Value *R);
  Value invoke(const Program &p, const Function &f, Value *args);   // one step, then enter
  Value enter(const Program &p, const Function &f, Value *args);
  // One loop iteration or call; the rare work (the step limit, the callout) is done once a
  // countdown runs out, so a step costs one decrement.
  void step() { if (--countdown_ < 0) countdownOut(); }
  void countdownOut();
  void armCountdown();
  void callHost(const HostCall &h, Value *R, int a, int b);
  void finishHost(const HostCall &h, const CallContext &ctx, Value *R, int a);
  ScriptThrow translate(std::exception_ptr e);
  Value lateGet(const Value &o, const QString &name);
  void lateSet(Value &target, const QString &name, const Value &v);
  Value lateCall(const Value &o, const QString &name, Value *args, int argc);

  Scripter &s_;
  static constexpr int SegSize = 16384;
  std::vector<std::unique_ptr<Value[]>> segs_;
  std::vector<int> segSizes_;
  int seg_ = 0, top_ = 0;
  int depth_ = 0;
  qint64 frameValues_ = 0;
  qint64 stepLimit_ = -1;
  qint64 steps_ = -1;
  Limit limit_ = Limit::Running;
  std::function<void(qint64)> callout_;
  qint64 callouts_ = 0;
  qint64 countdown_ = std::numeric_limits<qint64>::max();
  qint64 countdownStart_ = 0;
};

} // namespace scr
