// The script engine against Lua 5.4 on the shapes that task hooks run for every message.
// Each engine compiles its script once; every iteration calls the routine as a task does,
// including the host-string round trip. Prints ns/op of both, the ratio ours / Lua and the
// geometric mean of the ratios (median of 5 repetitions).
//
//   bench_script                run the benchmarks
//   bench_script --callgrind    run each case a fixed number of times (for valgrind
//                               --tool=callgrind: instruction counts instead of time)

#include "script/Scripter.h"
#include "script/libs/RtlLibraries.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// --- the message shapes --------------------------------------------------------------

QString fieldMessage()
{
  // Builds sixteen fields with two-digit zero-padded names, "F01=107;F02=114;…;F16=212", then a
  // TEXT field, joined by ";". This is the input of the edit hook case, where every field except
  // TEXT is parsed as an integer and raised by one.
  QStringList parts;
  for (int i = 1; i <= 16; ++i)
    parts << QString("F%1=%2").arg(i, 2, 10, QChar('0')).arg(100 + i * 7);
  parts << "TEXT=the quick brown fox";
  return parts.join(';');   // about 200 characters
}

// Gives twenty lines "K1=v3" up to "K20=v60", joined by CRLF with no line break after the last.
// Both ListWork versions split on line breaks, so the missing final break changes nothing.
QString listMessage()
{
  QStringList lines;
  for (int i = 1; i <= 20; ++i)
    lines << QString("K%1=v%2").arg(i).arg(i * 3);
  return lines.join("\r\n");
}

// Holds 1000 lowercase letters that cycle through a to z: 38 full alphabets plus "a" to "l". All
// of them are ASCII, so Ord in the script and string.byte in Lua see the same values.
QString charText()
{
  QString s;
  for (int i = 0; i < 1000; ++i)
    s += QChar('a' + i % 26);
  return s;
}

// --- our engine ----------------------------------------------------------------------

const char *pascalSource = R"(
procedure EditMessage(var Msg: string);
var p, q, start: Integer; res, key, val: string;
begin
  res := ''; start := 1;
  while start <= Length(Msg) do begin
    p := PosEx(';', Msg, start);
    if p = 0 then p := Length(Msg) + 1;
    q := PosEx('=', Msg, start);
    key := Copy(Msg, start, q - start);
    val := Copy(Msg, q + 1, p - q - 1);
    if key <> 'TEXT' then val := IntToStr(StrToIntDef(val, 0) + 1);
    if res <> '' then res := res + ';';
    res := res + key + '=' + val;
    start := p + 1;
  end;
  Msg := res;
end;

function IntLoop(N: Integer): Int64;
var i: Integer; s: Int64;
begin
  s := 0;
  for i := 1 to N do
    if i mod 3 = 0 then s := s + i else s := s xor i;
  Result := s;
end;

function ListWork(Msg: string): string;
var SL: TStringList; s: string;
begin
  SL := TStringList.Create;
  try
    SL.Text := Msg;
    s := SL.Values['K1'] + SL.Values['K5'] + SL.Values['K10'] + SL.Values['K15'] + SL.Values['K20'];
    SL.Values['K3'] := 'x';
    SL.Values['K21'] := s;
    Result := SL.CommaText;
  finally
    SL.Free;
  end;
end;

procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);
begin
end;

function CharSum(S: string): Integer;
var i, sum: Integer;
begin
  sum := 0;
  for i := 1 to Length(S) do sum := (sum + Ord(S[i])) and $FFFF;
  Result := sum;
end;

function Builder(N: Integer): string;
var i: Integer; s: string;
begin
  s := '';
  for i := 1 to N do s := s + IntToStr(i) + ';';
  Result := s;
end;
)";

// Loads the three libraries, then compiles the script once. Each routine handle is looked up a
// single time after compile, so a timed iteration pays for the call itself and not for a name
// lookup.
struct Ours {
  scr::Scripter s;
  scr::Routine edit, loop, list, empty, chars, build;
  Ours()
  {
    for (const char *lib : {"System", "Classes", "SysUtils"})
      s.loadLibrary(lib);
    s.setSourceText(pascalSource);
    s.compile();
    edit = s.findRoutine("EditMessage");
    loop = s.findRoutine("IntLoop");
    list = s.findRoutine("ListWork");
    empty = s.findRoutine("AfterMessageIn");
    chars = s.findRoutine("CharSum");
    build = s.findRoutine("Builder");
  }
};

// --- Lua ------------------------------------------------------------------------------

const char *luaSource = R"(
function EditMessage(msg)
  local res, start, n = "", 1, #msg
  while start <= n do
    local p = string.find(msg, ";", start, true) or n + 1
    local q = string.find(msg, "=", start, true)
    local key = string.sub(msg, start, q - 1)
    local val = string.sub(msg, q + 1, p - 1)
    if key ~= "TEXT" then val = tostring((math.tointeger(tonumber(val)) or 0) + 1) end
    if res ~= "" then res = res .. ";" end
    res = res .. key .. "=" .. val
    start = p + 1
  end
  return res
end

function IntLoop(n)
  local s = 0
  for i = 1, n do
    if i % 3 == 0 then s = s + i else s = s ~ i end
  end
  return s
end

function ListWork(msg)
  local keys, vals, index = {}, {}, {}
  for line in string.gmatch(msg, "[^\r\n]+") do
    local k, v = string.match(line, "^([^=]*)=(.*)$")
    keys[#keys + 1] = k; vals[#vals + 1] = v; index[k] = #keys
  end
  local function get(k) local i = index[k]; return i and vals[i] or "" end
  local function set(k, v)
    local i = index[k]
    if i then vals[i] = v else keys[#keys + 1] = k; vals[#vals + 1] = v; index[k] = #keys end
  end
  local s = get("K1") .. get("K5") .. get("K10") .. get("K15") .. get("K20")
  set("K3", "x")
  set("K21", s)
  local out = {}
  for i = 1, #keys do out[i] = keys[i] .. "=" .. vals[i] end
  return table.concat(out, ",")
end

function AfterMessageIn(id, msg, valid)
  return id, msg, valid
end

function CharSum(s)
  local sum = 0
  for i = 1, #s do sum = (sum + string.byte(s, i)) & 0xFFFF end
  return sum
end

function Builder(n)
  local t = {}
  for i = 1, n do t[#t + 1] = tostring(i) .. ";" end
  return table.concat(t)
end
)";

// luaL_dostring defines the functions as globals. Each one is then pushed and stored in the
// registry with luaL_ref, which pops it again. Every call pushes it back with lua_rawgeti on its
// integer ref. If the script fails to load, the error is printed and the process exits.
struct Lua {
  lua_State *L;
  int edit, loop, list, empty, chars, build;
  Lua()
  {
    L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, luaSource) != LUA_OK) {
      std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
      std::exit(1);
    }
    auto ref = [&](const char *name) {
      lua_getglobal(L, name);
      return luaL_ref(L, LUA_REGISTRYINDEX);
    };
    edit = ref("EditMessage");
    loop = ref("IntLoop");
    list = ref("ListWork");
    empty = ref("AfterMessageIn");
    chars = ref("CharSum");
    build = ref("Builder");
  }
  ~Lua() { lua_close(L); }
  // Converts to UTF-8 and pushes with an explicit length, so this host-string conversion is part
  // of every Lua call, as it is for ours.
  void push(const QString &s)
  {
    QByteArray u = s.toUtf8();
    lua_pushlstring(L, u.constData(), size_t(u.size()));
  }
  // Reads the string together with its length from the given stack slot and decodes it from UTF-8,
  // the return half of the round trip.
  QString str(int idx)
  {
    size_t n = 0;
    const char *p = lua_tolstring(L, idx, &n);
    return QString::fromUtf8(p, qsizetype(n));
  }
  // The caller must already have pushed the function and then its nargs arguments. On a Lua error
  // the message is printed and the process exits, so no case goes on with an unbalanced stack.
  void call(int fn, int nargs, int nres)
  {
    if (lua_pcall(L, nargs, nres, 0) != LUA_OK) {
      std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
      std::exit(1);
    }
    (void)fn;
  }
};

// The benchmark functions are plain functions, so they reach both engines through these pointers.
// main sets them before any case runs.
Ours *ours;
Lua *lua;

// --- one call of each case on each side -------------------------------------------------

constexpr int LoopN = 1000000;
// The same counts go to both sides. B2 reports iterations times LoopN as items processed.
constexpr int BuildN = 1000;

// Msg is a var parameter, so it goes in as a by-reference cell. The edited text is read back from
// that cell.
QString oursEdit(const QString &m)
{
  scr::Value cell(m);
  ours->s.call(ours->edit, {scr::Arg::byRef(cell)});
  return cell.toString();
}
// Lua strings cannot be changed in place, so EditMessage returns the new text. Popping it keeps
// the stack at the same depth on every iteration; without the pop the stack would grow with each
// call.
QString luaEdit(const QString &m)
{
  lua_rawgeti(lua->L, LUA_REGISTRYINDEX, lua->edit);
  lua->push(m);
  lua->call(lua->edit, 1, 1);
  QString r = lua->str(-1);
  lua_pop(lua->L, 1);
  return r;
}
// IntLoop adds multiples of 3 and XORs the rest. Starting at 0: i=1 gives 1, i=2 gives 1 xor 2 =
// 3, i=3 gives 3+3 = 6.
qint64 oursLoop() { return ours->s.call(ours->loop, {scr::Arg(LoopN)}).toInt64(); }
qint64 luaLoop()
{
  lua_rawgeti(lua->L, LUA_REGISTRYINDEX, lua->loop);
  lua_pushinteger(lua->L, LoopN);
  lua->call(lua->loop, 1, 1);
  qint64 r = lua_tointeger(lua->L, -1);
  lua_pop(lua->L, 1);
  return r;
}
// The message is passed by value; the result is the list's CommaText.
QString oursList(const QString &m) { return ours->s.call(ours->list, {scr::Arg(m)}).toString(); }
QString luaList(const QString &m)
{
  lua_rawgeti(lua->L, LUA_REGISTRYINDEX, lua->list);
  lua->push(m);
  lua->call(lua->list, 1, 1);
  QString r = lua->str(-1);
  lua_pop(lua->L, 1);
  return r;
}
// The three var parameters mirror a hook's signature. Each is copied into a cell and back out, so
// the call costs the full argument round trip even though the routine body is empty.
QString oursEmpty(int &id, QString &msg, bool &valid)
{
  scr::Value a(id), b(msg), c(valid);
  ours->s.call(ours->empty, {scr::Arg::byRef(a), scr::Arg::byRef(b), scr::Arg::byRef(c)});
  id = a.toInt();
  msg = b.toString();
  valid = c.toBool();
  return msg;
}
// Lua has no by-reference parameters, so the function returns all three values. They are read from
// -3, -2 and -1 in argument order, then all three are popped.
QString luaEmpty(int &id, QString &msg, bool &valid)
{
  lua_rawgeti(lua->L, LUA_REGISTRYINDEX, lua->empty);
  lua_pushinteger(lua->L, id);
  lua->push(msg);
  lua_pushboolean(lua->L, valid);
  lua->call(lua->empty, 3, 3);
  id = int(lua_tointeger(lua->L, -3));
  msg = lua->str(-2);
  valid = lua_toboolean(lua->L, -1);
  lua_pop(lua->L, 3);
  return msg;
}
// The sum is masked to 16 bits on every step, which equals the total modulo 65536. For charText
// that total is 109416, so both sides should return 43880.
qint64 oursChars(const QString &s) { return ours->s.call(ours->chars, {scr::Arg(s)}).toInt64(); }
qint64 luaChars(const QString &s)
{
  lua_rawgeti(lua->L, LUA_REGISTRYINDEX, lua->chars);
  lua->push(s);
  lua->call(lua->chars, 1, 1);
  qint64 r = lua_tointeger(lua->L, -1);
  lua_pop(lua->L, 1);
  return r;
}
// Produces "1;2;…;1000;" with a trailing separator. The Lua side gets the same text with
// table.concat instead of repeated concatenation.
QString oursBuild() { return ours->s.call(ours->build, {scr::Arg(BuildN)}).toString(); }
QString luaBuild()
{
  lua_rawgeti(lua->L, LUA_REGISTRYINDEX, lua->build);
  lua_pushinteger(lua->L, BuildN);
  lua->call(lua->build, 1, 1);
  QString r = lua->str(-1);
  lua_pop(lua->L, 1);
  return r;
}

// Runs each case once on both engines before any timing. A mismatch is printed and makes main
// return 1, so only equivalent work is compared. The generic lambda compares two QStrings or two
// qint64 values.
bool checkSame()
{
  bool ok = true;
  auto expect = [&](const char *name, auto a, auto b) {
    if (a != b) {
      std::fprintf(stderr, "%s: results differ\n", name);
      ok = false;
    }
  };
  QString fm = fieldMessage(), lm = listMessage(), ct = charText();
  expect("B1", oursEdit(fm), luaEdit(fm));
  expect("B2", oursLoop(), luaLoop());
  expect("B3", oursList(lm), luaList(lm));
  int i1 = 7, i2 = 7;
  QString m1 = "hi", m2 = "hi";
  bool v1 = true, v2 = true;
  expect("B4", oursEmpty(i1, m1, v1), luaEmpty(i2, m2, v2));
  expect("B5", oursChars(ct), luaChars(ct));
  expect("B6", oursBuild(), luaBuild());
  return ok;
}

// --- benchmarks --------------------------------------------------------------------------

void B1_ours(benchmark::State &st) { QString m = fieldMessage(); for (auto _ : st) benchmark::DoNotOptimize(oursEdit(m)); }
// Each input is built outside the timed loop, so only the call is measured. DoNotOptimize keeps
// the result from being discarded.
void B1_lua(benchmark::State &st) { QString m = fieldMessage(); for (auto _ : st) benchmark::DoNotOptimize(luaEdit(m)); }
void B2_ours(benchmark::State &st) { for (auto _ : st) benchmark::DoNotOptimize(oursLoop()); st.SetItemsProcessed(st.iterations() * LoopN); }
void B2_lua(benchmark::State &st) { for (auto _ : st) benchmark::DoNotOptimize(luaLoop()); st.SetItemsProcessed(st.iterations() * LoopN); }
void B3_ours(benchmark::State &st) { QString m = listMessage(); for (auto _ : st) benchmark::DoNotOptimize(oursList(m)); }
void B3_lua(benchmark::State &st) { QString m = listMessage(); for (auto _ : st) benchmark::DoNotOptimize(luaList(m)); }
// id, m and v pass through the references on every iteration. The hook body is empty, so they stay
// 7, "hi" and true.
void B4_ours(benchmark::State &st) { int id = 7; QString m = "hi"; bool v = true; for (auto _ : st) benchmark::DoNotOptimize(oursEmpty(id, m, v)); }
void B4_lua(benchmark::State &st) { int id = 7; QString m = "hi"; bool v = true; for (auto _ : st) benchmark::DoNotOptimize(luaEmpty(id, m, v)); }
void B5_ours(benchmark::State &st) { QString s = charText(); for (auto _ : st) benchmark::DoNotOptimize(oursChars(s)); }
void B5_lua(benchmark::State &st) { QString s = charText(); for (auto _ : st) benchmark::DoNotOptimize(luaChars(s)); }
void B6_ours(benchmark::State &st) { for (auto _ : st) benchmark::DoNotOptimize(oursBuild()); }
void B6_lua(benchmark::State &st) { for (auto _ : st) benchmark::DoNotOptimize(luaBuild()); }

// The order matches B1 to B6 and is indexed by the final table loop.
const char *caseTitles[] = {"B1 edit hook", "B2 integer loop (1e6)", "B3 string list", "B4 empty hook",
                            "B5 char loop (1000)", "B6 builder (1000)"};

// Keeps the median of each benchmark's repetitions.
class MedianReporter : public benchmark::ConsoleReporter {
public:
  // Keyed by benchmark name, for example "B1_ours".
  std::map<std::string, double> median;
  // Keeps only the median aggregate of the repetitions, in the run's time unit, which is
  // nanoseconds by default. It then passes all runs on so the usual console output still appears.
  void ReportRuns(const std::vector<Run> &runs) override
  {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        median[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

} // namespace

int main(int argc, char **argv)
{
  // The runtime libraries must be registered before Ours is constructed, because its constructor
  // loads them and compiles the script.
  QCoreApplication app(argc, argv);
  rtl::registerRuntimeLibraries();
  Ours o;
  Lua l;
  ours = &o;
  lua = &l;
  if (!checkSame())
    return 1;
  // A fixed 1000 rounds of every case except the integer loop, which runs once because it already
  // performs a million iterations.
  if (argc > 1 && std::strcmp(argv[1], "--callgrind") == 0) {
    QString fm = fieldMessage(), lm = listMessage(), ct = charText();
    int id = 7;
    QString m = "hi";
    bool v = true;
    for (int i = 0; i < 1000; ++i) {
      oursEdit(fm); luaEdit(fm); oursList(lm); luaList(lm); oursEmpty(id, m, v); luaEmpty(id, m, v);
      oursChars(ct); luaChars(ct); oursBuild(); luaBuild();
    }
    oursLoop();
    luaLoop();
    return 0;
  }
  benchmark::RegisterBenchmark("B1_ours", B1_ours);
  benchmark::RegisterBenchmark("B1_lua", B1_lua);
  benchmark::RegisterBenchmark("B2_ours", B2_ours);
  benchmark::RegisterBenchmark("B2_lua", B2_lua);
  benchmark::RegisterBenchmark("B3_ours", B3_ours);
  benchmark::RegisterBenchmark("B3_lua", B3_lua);
  benchmark::RegisterBenchmark("B4_ours", B4_ours);
  benchmark::RegisterBenchmark("B4_lua", B4_lua);
  benchmark::RegisterBenchmark("B5_ours", B5_ours);
  benchmark::RegisterBenchmark("B5_lua", B5_lua);
  benchmark::RegisterBenchmark("B6_ours", B6_ours);
  benchmark::RegisterBenchmark("B6_lua", B6_lua);
  // Keeps the user's arguments and appends three settings: 5 repetitions, aggregates only, and at
  // least 0.2 s per run.
  std::vector<char *> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5", agg = "--benchmark_report_aggregates_only=true",
              minTime = "--benchmark_min_time=0.2";
  args.push_back(reps.data());
  args.push_back(agg.data());
  args.push_back(minTime.data());
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  MedianReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\n%-24s %14s %14s %8s\n", "case", "ours ns/op", "Lua ns/op", "ratio");
  double logSum = 0;
  int count = 0;
  for (int i = 0; i < 6; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "B%d", i + 1);
    // operator[] yields 0 for a case that did not run, for example one left out by a benchmark
    // filter. The check below then skips that row.
    double a = rep.median[std::string(k) + "_ours"], b = rep.median[std::string(k) + "_lua"];
    if (a <= 0 || b <= 0)
      continue;
    std::printf("%-24s %14.0f %14.0f %8.2f\n", caseTitles[i], a, b, a / b);
    // Averaging the logarithms gives the geometric mean. For example, ratios 2.0 and 0.5 have logs
    // that cancel, giving 1.00.
    logSum += std::log(a / b);
    ++count;
  }
  // count is zero when no pair ran; the line is skipped so there is no division by zero.
  if (count)
    std::printf("%-24s %14s %14s %8.2f\n", "geometric mean", "", "", std::exp(logSum / count));
  return 0;
}
