// libFuzzer target: any text compiles or fails with a compile error, and whatever compiles
// runs (main block and every routine without parameters) without crashing the host. The seed
// corpus holds small hand-written scripts and programs of the generator of
// test_GeneratedPrograms.cpp (gen-<seed>.pas, written by SCRIPT_GEN_CORPUS=<folder>).

#include "script/Scripter.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  scr::Scripter s;
  s.setStepLimit(20000);
  s.defineRoutine("Print", 1, 0, "", [](scr::CallContext &c) { (void)c.arg(0).toString(); });
  // what the generated programs of the seed corpus (gen-*.pas) call besides Print
  s.defineRoutine("IntToStr", 1, 0, "string", [](scr::CallContext &c) { c.setResult(QString::number(c.int64(0))); });
  s.defineRoutine("Pos", 2, 0, "Integer", [](scr::CallContext &c) {
    c.setResult(c.string(0).isEmpty() ? 0 : int(c.string(1).indexOf(c.string(0))) + 1);
  });
  for (const char *name : {"Trunc", "Round"})
    s.defineRoutine(name, 1, 0, "Int64", [](scr::CallContext &c) { c.setResult(c.int64(0)); });
  s.onCompileError = [](QString &, int, int, bool &show) { show = false; };
  s.setSourceText(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
  try {
    s.compile();
  } catch (const scr::SilentAbort &) {
    return 0;
  }
  auto run = [&](auto &&fn) {
    try {
      fn();
    } catch (const scr::RuntimeError &) {
    } catch (const scr::SilentAbort &) {
    }
  };
  run([&] { s.runMain(); });
  for (const QString &name : s.routineNames()) {
    scr::Routine r = s.findRoutine(name);
    if (r.paramCount() == 0)
      run([&] { s.call(r); });
  }
  return 0;
}
