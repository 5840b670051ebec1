// libFuzzer target: any text compiles or fails with a compile error, and whatever compiles
// runs (main block and every routine without parameters) without crashing the host.

#include "script/Scripter.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  scr::Scripter s;
  s.setStepLimit(20000);
  s.defineRoutine("Print", 1, 0, "", [](scr::CallContext &c) { (void)c.arg(0).toString(); });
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
