// The test that searches: random, well-typed, terminating programs (generator/) run through
// the compiler and the machine, their printed lines compared with what the reference
// evaluator computes from the same program. A program whose meaning the language leaves
// open is not made (the generator counts the statements it made again); one that would run
// too long is discarded and counted.
//
// The suite runs a short fixed list of seeds. A longer campaign is one command:
//   SCRIPT_GEN_SEEDS=1-20000 build/bin/script_test_GeneratedPrograms
// (also under the sanitizers: build-asan/bin/...). A failure is shrunk and printed with its
// seed, ready to become a row of test_Language.cpp (SCRIPT_GEN_SHRINK=0 shows it as made).
// SCRIPT_GEN_CORPUS=<folder> writes the
// programs there (the byte-level fuzzer's seed corpus, tests/script/fuzz/corpus, came so).

#include "generator/ProgramGenerator.h"
#include "generator/ProgramShrinker.h"
#include "generator/ReferenceEvaluator.h"

#include "script/Scripter.h"
#include "script/libs/RtlLibraries.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

using namespace gen;

// What the compiler and the machine made of a program.
struct Outcome {
  QStringList lines;
  QString error;   // compile error, uncaught run-time error, crash or hang; empty when it ran

  bool operator==(const Outcome &O) const { return lines == O.lines && error == O.error; }
};

// Runs each program in a child process, so a crash or a hang is an outcome like any other
// and the search goes on.
class Machine
{
public:
  Machine()
  {
    rtl::registerRuntimeLibraries();
    for (const char *Name : {"System", "Classes", "AnsiStrings", "Forms", "FileCtrl", "IniFiles", "SysUtils"})
      S.loadLibrary(QString::fromLatin1(Name));
    S.defineRoutine("Print", 1, 0, "", [this](scr::CallContext &C) { Lines << C.arg(0).toString(); });
    // generous: a loaded machine may run the sanitizer build at a tenth of its speed
    S.setStepLimit(50000000);
  }

  Outcome run(const QString &Source)
  {
    int Pipe[2];
    if (::pipe(Pipe) != 0)
      return {{}, QStringLiteral("pipe failed")};
    const pid_t Child = ::fork();
    if (Child == 0) {
      ::close(Pipe[0]);
      // as UTF-16 code units: a lone surrogate the script made must arrive as it is
      const QString Text = runHere(Source);
      const QByteArray Report(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
      qsizetype Done = 0;
      while (Done < Report.size()) {
        const ssize_t N = ::write(Pipe[1], Report.constData() + Done, size_t(Report.size() - Done));
        if (N <= 0)
          break;
        Done += N;
      }
      ::_exit(0);
    }
    ::close(Pipe[1]);
    QByteArray Report;
    bool TimedOut = false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (true) {
      pollfd Fd{Pipe[0], POLLIN, 0};
      const int Ready = ::poll(&Fd, 1, 1000);
      if (Ready > 0) {
        char Buffer[65536];
        const ssize_t N = ::read(Pipe[0], Buffer, sizeof Buffer);
        if (N <= 0)
          break;
        Report.append(Buffer, N);
      } else if (std::chrono::steady_clock::now() > Deadline) {
        TimedOut = true;
        ::kill(Child, SIGKILL);
        break;
      }
    }
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (TimedOut)
      return {{}, QStringLiteral("hang")};
    if (WIFSIGNALED(Status))
      return {{}, QStringLiteral("crash: signal %1").arg(WTERMSIG(Status))};
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
      return {{}, QStringLiteral("exit %1").arg(WEXITSTATUS(Status))};
    // the error (empty when none), then the printed lines, each as its length and its text
    const QString Text(reinterpret_cast<const QChar *>(Report.constData()), Report.size() / 2);
    QStringList Parts;
    for (qsizetype At = 0; At < Text.size();) {
      const qsizetype Colon = Text.indexOf(QLatin1Char(':'), At);
      const qsizetype Length = Text.mid(At, Colon - At).toLongLong();
      Parts << Text.mid(Colon + 1, Length);
      At = Colon + 1 + Length;
    }
    Outcome O;
    O.error = Parts.value(0);
    O.lines = Parts.mid(1);
    return O;
  }

private:
  QString runHere(const QString &Source)
  {
    QString Error;
    Lines.clear();
    try {
      S.setSourceText(Source);
      S.compile();
      S.runMain();
    } catch (const scr::CompileError &E) {
      Error = QStringLiteral("compile error: ") + E.message;
    } catch (const scr::RuntimeError &E) {
      Error = QStringLiteral("run-time error: ") + E.message;
    } catch (const std::exception &E) {
      Error = QStringLiteral("exception: ") + QString::fromUtf8(E.what());
    }
    QString Report;
    for (const QString &Part : QStringList{Error} + Lines)
      Report += QString::number(Part.size()) + QLatin1Char(':') + Part;
    return Report;
  }

  scr::Scripter S;
  QStringList Lines;
};

struct SeedRange {
  quint64 first = 1, last = 120;
};

SeedRange seedsFromEnvironment()
{
  SeedRange R;
  const QString Text = qEnvironmentVariable("SCRIPT_GEN_SEEDS");
  if (Text.isEmpty())
    return R;
  const QStringList Parts = Text.split(QLatin1Char('-'));
  R.first = Parts.size() > 1 ? Parts[0].toULongLong() : 1;
  R.last = Parts.last().toULongLong();
  return R;
}

// The expected lines, or nothing when the program would run too long (or, shrunk, is no
// program any more).
std::optional<QStringList> expected(const Program &P)
{
  try {
    return Evaluator(P).run();
  } catch (const TooLong &) {
    return std::nullopt;
  } catch (const NotAProgram &) {
    return std::nullopt;
  }
}

// How a program failed: its error's first line (a compile error's message, a crash's
// signal), or "wrong output"; empty when it did not fail.
QString failureKind(const QStringList &Want, const Outcome &Got)
{
  if (!Got.error.isEmpty())
    return Got.error.section(QLatin1Char('\n'), 0, 0);
  return Got.lines == Want ? QString() : QStringLiteral("wrong output");
}

QString report(quint64 Seed, const Program &P, const QStringList &Want, const Outcome &Got)
{
  QString Text = QStringLiteral("seed %1\n--- program\n%2--- expected\n%3\n--- got\n%4%5\n")
                     .arg(Seed)
                     .arg(printSource(P), Want.join(QLatin1Char('\n')), Got.lines.join(QLatin1Char('\n')),
                          Got.error.isEmpty() ? QString() : QStringLiteral("\n[") + Got.error + QLatin1Char(']'));
  return Text;
}

TEST(GeneratedPrograms, PrintWhatTheReferenceEvaluatorComputes)
{
  const SeedRange Seeds = seedsFromEnvironment();
  const QString Corpus = qEnvironmentVariable("SCRIPT_GEN_CORPUS");
  if (!Corpus.isEmpty())
    QDir().mkpath(Corpus);
  Machine M;
  int Compared = 0, TooLongToRun = 0, Regenerated = 0, Failures = 0;
  QMap<QString, int> FailureKinds;
  for (quint64 Seed = Seeds.first; Seed <= Seeds.last; ++Seed) {
    Generator G(Seed);
    const Program P = G.make();
    Regenerated += G.Regenerated;
    const std::optional<QStringList> Want = expected(P);
    if (!Want) {
      ++TooLongToRun;
      continue;
    }
    ++Compared;
    const QString Source = printSource(P);
    if (!Corpus.isEmpty()) {
      QFile F(QStringLiteral("%1/gen-%2.pas").arg(Corpus).arg(Seed));
      if (F.open(QIODevice::WriteOnly))
        F.write(Source.toUtf8());
    }
    const Outcome Got = M.run(Source);
    if (Got.error.isEmpty() && Got.lines == *Want)
      continue;
    ++Failures;
    const QString Kind = failureKind(*Want, Got);
    if (FailureKinds[Kind]++ >= 3)
      continue;   // a few of each kind, shrunk, are enough to act on
    const Program Small = qEnvironmentVariable("SCRIPT_GEN_SHRINK") == QLatin1String("0")
                              ? P
                              : Shrinker::shrink(P, [&](const Program &C) {
                                  const std::optional<QStringList> W = expected(C);
                                  return W && failureKind(*W, M.run(printSource(C))) == Kind;
                                });
    ADD_FAILURE() << report(Seed, Small, *expected(Small), M.run(printSource(Small))).toStdString();
  }
  std::printf("seeds %llu-%llu: %d programs compared, %d discarded as too long to run, %d statements made again "
              "(evaluation order left open), %d failed\n",
              static_cast<unsigned long long>(Seeds.first), static_cast<unsigned long long>(Seeds.last), Compared,
              TooLongToRun, Regenerated, Failures);
  // a generator that discards almost everything would test nothing
  EXPECT_GE(Compared, int(Seeds.last - Seeds.first + 1) * 8 / 10);
}

// The generator reaches every statement kind, and the shapes that once crashed the
// compiler, within the suite's seeds.
TEST(GeneratedPrograms, ReachEveryStatementKind)
{
  const SeedRange Seeds = seedsFromEnvironment();
  QSet<int> Kinds;
  int BareFirst = 0;
  std::function<void(const Block &)> scan = [&](const Block &B) {
    for (const StmtP &S : B) {
      Kinds.insert(int(S->k));
      scan(S->body);
      scan(S->other);
      for (const CaseArm &A : S->arms)
        scan(A.body);
      for (const Handler &H : S->handlers)
        scan(H.body);
    }
  };
  for (quint64 Seed = Seeds.first; Seed <= Seeds.last; ++Seed) {
    const Program P = Generator(Seed).make();
    scan(P.main);
    for (const Routine &R : P.routines) {
      scan(R.body);
      const StmtP First = R.body.empty() ? nullptr : R.body[0]->k == SK::Begin ? R.body[0]->body[0] : R.body[0];
      if (First && (First->k == SK::If || First->k == SK::While) && First->value &&
          (First->value->k == EK::Var || First->value->k == EK::Paren))
        ++BareFirst;
      else if (First && First->k == SK::While && !First->value)
        ++BareFirst;
    }
  }
  for (int K = 0; K <= int(SK::Include); ++K)
    EXPECT_TRUE(Kinds.contains(K)) << "statement kind " << K << " never made";
  EXPECT_GE(BareFirst, 10);
}

} // namespace
