#pragma once

// The routine sweep: every routine, constructor, method and property a scripter knows,
// called from scripts with edge arguments: empty, very long and non-ASCII texts, NUL
// characters, 0, -1, the Integer and Int64 limits, NaN and infinities, dates outside the
// calendar, indexes past either end, nil, objects of other classes, and files that are no
// regular file (a FIFO, a link to /dev/zero, a folder). Each call sits in try/except: a
// routine may refuse its arguments with an exception, but it must return, must not crash or
// trip a sanitizer, and must not hand back an integer outside its declared type. A watchdog
// names a call that does not return within a limit generous enough for a loaded machine.

#include "script/Env.h"
#include "script/Scripter.h"
#include "script/libs/RtlLibraries.h"

#include "base/Exceptions.h"
#include "base/StringList.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace RoutineSweep {


using scr::CallContext;
using scr::HostMethod;
using scr::Value;

// Script expressions for the arguments; SL, MS, SS and DA are objects and an array the
// script makes first, the Sweep* constants come from the test.
const QStringList EdgeValues = {
    "''", "'a'", "'Hello, World'", "SweepLong", "SweepUnicode", "#0'a'#0", "'%s%d%%%*d%-9999999999.999999999f'",
    "',;\"= '#9#13#10'x'", "'a\\b/c'", "'plain.txt'", "'fifo'", "'zero'", "'dir'", "'missing.txt'", "'-1'",
    "'2147483648'", "'1e308'", "'NaN'", "' 12 '", "'$FF'", "'2024-03-05 07:08:09'", "'yyyy-mm-dd hh:nn:ss.zzz c'",
    "'True'", "'a=1'#13#10'b=2'", "0", "1", "-1", "2", "255", "65536", "MaxInt", "Low(Integer)", "2147483648",
    "High(Int64)", "Low(Int64)", "-2147483649", "0.0", "-1.5", "1e308", "-1e308", "SweepNaN", "SweepInf",
    "-SweepInf", "5e-324", "45356.5", "-693594.0", "2958466.0", "True", "False", "#0", "'x'", "#$FFFF", "#$D800",
    "nil", "SL", "MS", "SS", "Null", "Unassigned", "[]", "[1, 'a', 2.5, True]", "DA",
};

// A value of the declared type that lets the other arguments matter.
inline QString typicalFor(const QString &Type)
{
  const QString T = Type.toLower();
  if (T.contains(QLatin1String("string")) && T.startsWith(QLatin1String("array")))
    return QStringLiteral("['a', 'b']");
  if (T.contains(QLatin1String("array of const")))
    return QStringLiteral("[1, 'a']");
  if (T.contains(QLatin1String("string")))
    return QStringLiteral("'abc'");
  if (T == QLatin1String("tdatetime"))
    return QStringLiteral("45356.5");
  if (T == QLatin1String("double") || T == QLatin1String("extended") || T == QLatin1String("single") ||
      T == QLatin1String("currency"))
    return QStringLiteral("1.5");
  if (T == QLatin1String("boolean"))
    return QStringLiteral("True");
  if (T.contains(QLatin1String("char")))
    return QStringLiteral("'x'");
  if (T == QLatin1String("tstrings") || T == QLatin1String("tstringlist") || T == QLatin1String("tpersistent") ||
      T == QLatin1String("tobject"))
    return QStringLiteral("SL");
  if (T == QLatin1String("tstream"))
    return QStringLiteral("MS");
  if (T == QLatin1String("tstringdynarray"))
    return QStringLiteral("DA");
  if (T == QLatin1String("tformatsettings"))
    return QStringLiteral("FormatSettings");
  if (T == QLatin1String("treplaceflags"))
    return QStringLiteral("[rfReplaceAll]");
  return QStringLiteral("1");
}

// The declared types of the parameters, from a declaration text such as
// "const S: string; var Index, Count: Integer; X".
inline QStringList parameterTypes(const QString &Decl, int Count)
{
  QStringList Types;
  for (const QString &Group : Decl.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    QString G = Group.section(QLatin1Char('='), 0, 0).trimmed();
    G.remove(QRegularExpression(QStringLiteral("^(const|var|out)\\s+")));
    const QString Type = G.contains(QLatin1Char(':')) ? G.section(QLatin1Char(':'), 1).trimmed() : QString();
    const int Names = int(G.section(QLatin1Char(':'), 0, 0).split(QLatin1Char(',')).size());
    for (int I = 0; I < Names; ++I)
      Types << Type;
  }
  while (Types.size() < Count)
    Types << QString();
  return Types;
}

// The largest value each integer type may hand back.
inline bool outOfRange(const QString &Type, const Value &V)
{
  const QString T = Type.toLower();
  qint64 Lo = 0, Hi = 0;
  if (T == QLatin1String("integer") || T == QLatin1String("longint")) {
    Lo = INT_MIN;
    Hi = INT_MAX;
  } else if (T == QLatin1String("cardinal")) {
    Hi = UINT_MAX;
  } else if (T == QLatin1String("word")) {
    Hi = 65535;
  } else if (T == QLatin1String("byte")) {
    Hi = 255;
  } else if (T == QLatin1String("smallint")) {
    Lo = -32768;
    Hi = 32767;
  } else if (T == QLatin1String("int64")) {
    return V.kind() != scr::Kind::Integer;
  } else if (T == QLatin1String("boolean")) {
    return V.kind() != scr::Kind::Boolean;
  } else if (T == QLatin1String("char")) {
    return V.kind() != scr::Kind::Char;
  } else {
    return false;
  }
  return V.kind() != scr::Kind::Integer || V.asInt() < Lo || V.asInt() > Hi;
}

// What the watchdog sees: the host call running now and since when.
struct Watch {
  std::mutex Lock;
  QString Call;
  std::chrono::steady_clock::time_point Since;
  bool Busy = false;
  std::atomic<bool> Done{false};
};

// One script per routine or member; the calls of the list go into one script each.
class Sweep
{
public:
  Sweep(scr::Scripter &S, Watch &W, const QString &Home) : S(S), W(W), Home(Home)
  {
    S.addConstant(QStringLiteral("SweepLong"), Value(QString(100000, QLatin1Char('x'))));
    S.addConstant(QStringLiteral("SweepUnicode"),
                  Value(QString::fromUtf8("\u00dcn\u00efc\u00f8d\u00e9 \u20ac\U0001F600") + QChar(0xD800)));
    S.addConstant(QStringLiteral("SweepNaN"), Value(std::nan("")));
    S.addConstant(QStringLiteral("SweepInf"), Value(HUGE_VAL));
    watchEverything();
  }

  QStringList Failures;
  int Calls = 0;

  // What another sweep covers: routines (routineKey), classes and global properties (lower-case names).
  QSet<QString> Covered;
  // A routine by name and declaration, so that one replacing a library's routine of that name is swept.
  static QString routineKey(const HostMethod &R) { return R.name.toLower() + QLatin1Char('|') + R.declText; }

  void run(quint64 Seed)
  {
    std::mt19937_64 Rng(Seed);
    auto &Env = S.env();
    // routines
    QList<HostMethod *> Routines;
    for (auto &R : Env.routines)
      if (Env.symbols.value(R->name.toLower()).routine == R.get() && !Covered.contains(routineKey(*R)))
        Routines << R.get();
    for (HostMethod *R : Routines)
      script(callsOf(QString(), R->name, *R, Rng));
    // members, on objects of the classes that have them
    const QHash<QString, QString> Receivers = {
        {"tobject", "SL"}, {"tstrings", "SL"}, {"tstringlist", "SL"}, {"tstream", "MS"}, {"tmemorystream", "MS"},
        {"tstringstream", "SS"}, {"tfilestream", "FS"}, {"tcustominifile", "INI"}, {"tinifile", "INI"},
        {"tmeminifile", "MINI"}, {"exception", "EX"}, {"tapplication", "Application"}};
    for (auto &C : Env.classes) {
      if (Covered.contains(C->name().toLower()))
        continue;
      const QString Receiver = Receivers.value(C->name().toLower());
      for (const HostMethod *M : C->methods()) {
        if (M->isConstructor || M->isClassMethod)
          script(callsOf(C->name() + QLatin1Char('.'), M->name, *M, Rng, true));
        else if (!Receiver.isEmpty())
          script(callsOf(Receiver + QLatin1Char('.'), M->name, *M, Rng));
      }
      if (Receiver.isEmpty())
        continue;
      for (const scr::HostProperty *P : C->properties())
        script(propertyCalls(Receiver, *P, Rng));
    }
    for (auto &P : Env.props) {
      if (Covered.contains(P->name.toLower()))
        continue;
      QStringList Lines{QStringLiteral("V0 := %1;").arg(P->name)};
      if (P->setter)
        for (const QString &V : EdgeValues)
          Lines << QStringLiteral("%1 := %2;").arg(P->name, V);
      script(Lines);
    }
  }

private:
  // Calls of Name (a routine, or a member after Prefix) with each edge value at each
  // position, the others typical, and some mixtures of edge values.
  QStringList callsOf(const QString &Prefix, const QString &Name, const HostMethod &M, std::mt19937_64 &Rng,
                      bool MakesObject = false)
  {
    if (Name.compare(QLatin1String("Sleep"), Qt::CaseInsensitive) == 0)
      return {QStringLiteral("Sleep(0);"), QStringLiteral("Sleep(-1);"), QStringLiteral("Sleep('');"),
              QStringLiteral("Sleep(SweepNaN);"), QStringLiteral("Sleep(High(Int64));")};   // long waits are no hangs
    const QStringList Types = parameterTypes(M.declText, M.argCount);
    QStringList Lines;
    for (int Count = M.argCount - M.optionalTrailing; Count <= M.argCount; ++Count) {
      QStringList Typical;
      for (int I = 0; I < Count; ++I)
        Typical << typicalFor(Types[I]);
      Lines << call(Prefix, Name, M, Typical, MakesObject);
      for (int I = 0; I < Count; ++I)
        for (const QString &V : EdgeValues) {
          QStringList Args = Typical;
          Args[I] = V;
          Lines << call(Prefix, Name, M, Args, MakesObject);
        }
      for (int K = 0; K < (Count > 1 ? 40 : 0); ++K) {
        QStringList Args;
        for (int I = 0; I < Count; ++I)
          Args << EdgeValues[int(Rng() % EdgeValues.size())];
        Lines << call(Prefix, Name, M, Args, MakesObject);
      }
    }
    return Lines;
  }

  QString call(const QString &Prefix, const QString &Name, const HostMethod &M, QStringList Args, bool MakesObject)
  {
    // a by-reference position gets a variable holding the value
    QString Before;
    for (int Pos : M.byRef)
      if (Pos < Args.size()) {
        Before += QStringLiteral("V%1 := %2; ").arg(Pos + 1).arg(Args[Pos]);
        Args[Pos] = QStringLiteral("V%1").arg(Pos + 1);
      }
    const QString Call = Prefix + Name + (Args.isEmpty() ? QString() : QLatin1Char('(') + Args.join(QStringLiteral(", ")) + QLatin1Char(')'));
    if (MakesObject)
      return Before + QStringLiteral("O := ") + Call + QStringLiteral("; O.Free;");
    return Before + (M.resultType.isEmpty() ? Call : QStringLiteral("V0 := ") + Call) + QLatin1Char(';');
  }

  QStringList propertyCalls(const QString &Receiver, const scr::HostProperty &P, std::mt19937_64 &Rng)
  {
    QStringList Lines;
    auto at = [&](const QStringList &Index) {
      return Receiver + QLatin1Char('.') + P.name + (Index.isEmpty() ? QString() : QLatin1Char('[') + Index.join(QStringLiteral(", ")) + QLatin1Char(']'));
    };
    QStringList Typical;
    for (int I = 0; I < P.indexCount; ++I)
      Typical << (P.name == QLatin1String("Values") ? QStringLiteral("'a'") : QStringLiteral("0"));
    if (P.getter) {
      Lines << QStringLiteral("V0 := %1;").arg(at(Typical));
      for (int I = 0; I < P.indexCount; ++I)
        for (const QString &V : EdgeValues) {
          QStringList Index = Typical;
          Index[I] = V;
          Lines << QStringLiteral("V0 := %1;").arg(at(Index));
        }
    }
    if (P.setter) {
      // an object property takes objects only (anything else does not compile)
      const QStringList Values = S.findClass(P.type) ? QStringList{"nil", "SL", "MS", "SS", "Null", "Unassigned", "V6"}
                                                     : EdgeValues;
      for (const QString &V : Values)
        Lines << QStringLiteral("%1 := %2;").arg(at(Typical), V);
      for (int I = 0; I < P.indexCount; ++I)
        for (const QString &V : EdgeValues) {
          QStringList Index = Typical;
          Index[I] = V;
          Lines << QStringLiteral("%1 := %2;").arg(at(Index), Values[int(Rng() % Values.size())]);
        }
      // a typical value back, so later members see a usable object
      Lines << QStringLiteral("try %1 := %2; except end;").arg(at(Typical), typicalFor(P.type));
    }
    return Lines;
  }

  void script(const QStringList &Lines)
  {
    if (Lines.isEmpty())
      return;
    QString Source = QStringLiteral(
        "var V0, V1, V2, V3, V4, V5, V6: Variant; O: TObject; SL: TStringList; MS: TMemoryStream;\n"
        "  SS: TStringStream; FS: TFileStream; INI: TIniFile; MINI: TMemIniFile; EX: Exception; DA: TStringDynArray;\n"
        "begin\n"
        "  SL := TStringList.Create; SL.Text := 'a=1'#13#10'b=2'#13#10'c';\n"
        "  MS := TMemoryStream.Create; SS := TStringStream.Create('stream text'); EX := Exception.Create('m');\n"
        "  try FS := TFileStream.Create('plain.txt', fmOpenReadWrite); except end;\n"
        "  try INI := TIniFile.Create('sweep.ini'); MINI := TMemIniFile.Create('sweep.ini'); except end;\n"
        "  SetLength(DA, 2); DA[0] := 'x'; V6 := 5;\n");
    for (const QString &L : Lines)
      Source += QStringLiteral("  try ") + L + QStringLiteral(" except end;\n");
    for (const char *Obj : {"SL", "MS", "SS", "FS", "INI", "MINI", "EX"})
      Source += QStringLiteral("  try %1.Free; except end;\n").arg(QString::fromLatin1(Obj));
    Source += QStringLiteral("end.\n");
    Calls += int(Lines.size());
    try {
      S.setSourceText(Source);
      S.compile();
      S.runMain();
    } catch (const std::exception &E) {
      Failures << QStringLiteral("%1\n  in a script with %2").arg(QString::fromUtf8(E.what()), Lines.first());
    }
  }

  // Every host routine and member reports to the watchdog and has its results checked.
  void watchEverything()
  {
    auto &Env = S.env();
    for (auto &R : Env.routines)
      watch(*R, R->name);
    for (auto &C : Env.classes) {
      for (const HostMethod *M : C->methods())
        watch(*const_cast<HostMethod *>(M), C->name() + QLatin1Char('.') + M->name);
      for (const scr::HostProperty *P : C->properties()) {
        auto *Prop = const_cast<scr::HostProperty *>(P);
        watchFn(Prop->getter, C->name() + QLatin1Char('.') + P->name, P->type, {});
        watchFn(Prop->setter, C->name() + QLatin1Char('.') + P->name + QStringLiteral(" :="), QString(), {});
      }
    }
  }

  void watch(HostMethod &M, const QString &Name)
  {
    watchFn(M.fn, Name, M.isConstructor ? QString() : M.resultType, parameterTypes(M.declText, M.argCount));
  }

  void watchFn(scr::HostFn &Fn, const QString &Name, const QString &ResultType, const QStringList &ParamTypes)
  {
    if (!Fn)
      return;
    Fn = [this, Inner = Fn, Name, ResultType, ParamTypes](CallContext &C) {
      QStringList Args;
      for (int I = 0; I < C.inputArgCount(); ++I) {
        const Value &A = C.arg(I);
        Args << (A.kind() == scr::Kind::String ? QStringLiteral("'%1'").arg(A.asString().left(30)) : A.typeName());
      }
      {
        std::lock_guard<std::mutex> Guard(W.Lock);
        W.Call = Name + QLatin1Char('(') + Args.join(QStringLiteral(", ")) + QLatin1Char(')');
        W.Since = std::chrono::steady_clock::now();
        W.Busy = true;
      }
      struct Leave {
        Sweep *Self;
        ~Leave()
        {
          std::lock_guard<std::mutex> Guard(Self->W.Lock);
          Self->W.Busy = false;
          // SetCurrentDir may have left the sweep's folder: every call starts there
          if (QDir::currentPath() != Self->Home)
            QDir::setCurrent(Self->Home);
        }
      } Guard{this};
      Inner(C);
      if (!ResultType.isEmpty() && outOfRange(ResultType, C.result()))
        Failures << QStringLiteral("%1 handed back %2 (%3) for %4").arg(W.Call, C.result().toString(),
                                                                       C.result().typeName(), ResultType);
      for (int I = 0; I < C.inputArgCount() && I < 64; ++I)
        if (((C.writtenMask() >> I) & 1) && outOfRange(ParamTypes.value(I), C.arg(I)))
          Failures << QStringLiteral("%1 wrote %2 (%3) into a %4").arg(W.Call, C.arg(I).toString(), C.arg(I).typeName(),
                                                                      ParamTypes.value(I));
    };
  }

  scr::Scripter &S;
  Watch &W;
  QString Home;
};

// A scripter with the seven run-time libraries, as a task's scripter loads them.
inline std::unique_ptr<scr::Scripter> runtimeScripter()
{
  rtl::registerRuntimeLibraries();
  auto S = std::make_unique<scr::Scripter>();
  for (const char *Name : {"System", "Classes", "AnsiStrings", "Forms", "FileCtrl", "IniFiles", "SysUtils"})
    S->loadLibrary(QString::fromLatin1(Name));
  return S;
}

// Sweeps the scripter MakeScripter builds (in the sweep's own thread) from a temporary folder
// holding the special files; adds a test failure for each fault found. The scripter must know
// the seven run-time libraries' classes (the scripts' fixtures use them). What the scripter
// MakeCovered builds also knows is left out (another sweep covers it).
inline void run(const std::function<std::unique_ptr<scr::Scripter>()> &MakeScripter,
                const std::function<std::unique_ptr<scr::Scripter>()> &MakeCovered = {})
{
  // the file names of the sweep make Qt warn by the thousand
  const QtMessageHandler Previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
  QTemporaryDir Tmp;
  ASSERT_TRUE(Tmp.isValid());
  const QString Home = QDir(Tmp.path()).canonicalPath();
  const QString Before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Home));
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QStringLiteral("zero")));
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("dir")));
  QFile Plain(QStringLiteral("plain.txt"));
  ASSERT_TRUE(Plain.open(QIODevice::WriteOnly));
  Plain.write("[s]\r\nk=v\r\n");
  Plain.close();
  // The sweep hands "zero" to every routine that writes files: that must be refused, or it
  // would replace /dev/zero when the suite runs as root.
  ASSERT_THROW(TStringList({QStringLiteral("x")}).SaveToFile(QStringLiteral("zero")), EFCreateError);

  rtl::setDialogHandler([](const rtl::TDialogRequest &) { return rtl::TDialogAnswer{}; });
  Watch W;
  QStringList Failures;
  int Calls = 0;
  std::thread Worker([&] {
    const std::unique_ptr<scr::Scripter> Scripter = MakeScripter();
    Sweep Sw(*Scripter, W, Home);
    if (MakeCovered) {
      const std::unique_ptr<scr::Scripter> Other = MakeCovered();
      for (auto &R : Other->env().routines)
        Sw.Covered.insert(Sweep::routineKey(*R));
      for (auto &P : Other->env().props)
        Sw.Covered.insert(P->name.toLower());
      for (const QString &Name : Other->classNames())
        Sw.Covered.insert(Name.toLower());
    }
    Sw.run(27);
    Failures = Sw.Failures;
    Calls = Sw.Calls;
    W.Done = true;
  });
  // generous for a loaded machine running the sanitizer build
  constexpr auto Limit = std::chrono::seconds(120);
  while (!W.Done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> Guard(W.Lock);
    if (W.Busy && std::chrono::steady_clock::now() - W.Since > Limit) {
      std::fprintf(stderr, "no return within %lld s: %s\n", static_cast<long long>(Limit.count()), qPrintable(W.Call));
      std::fflush(stderr);
      std::abort();
    }
  }
  Worker.join();
  rtl::setDialogHandler({});
  qInstallMessageHandler(Previous);
  QDir::setCurrent(Before);
  struct stat Zero;
  ASSERT_EQ(::stat("/dev/zero", &Zero), 0);
  EXPECT_TRUE(S_ISCHR(Zero.st_mode));
  std::printf("%d calls\n", Calls);
  EXPECT_GT(Calls, 200);   // a sweep that made (almost) no calls would test nothing
  for (const QString &F : Failures.mid(0, 60))
    ADD_FAILURE() << F.toStdString();
  EXPECT_EQ(Failures.size(), 0);
}

} // namespace RoutineSweep
