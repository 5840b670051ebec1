/*
 * Tests the behaviour every task shares, using the smallest concrete subclass. Script hooks run
 * inside ProcessMessage, messages that go on are collected through OnMessageProcessed, and task
 * events are captured by a TRecorder through OnTaskEvent. SetUp wires both callbacks before each
 * test, so every test starts with an empty Passed list and no recorded events. Script libraries
 * are registered once for the whole suite, before any script text is compiled.
 */
#include "TaskTestSupport.h"

#include "engine/VTScripter.h"
#include "script/Errors.h"

#include <gtest/gtest.h>

using namespace TaskTest;

namespace {

// The smallest concrete task: handles nothing itself, so only its category passes messages on.
class TPlainTask : public TCustomTask
{
public:
    bool Active() const override { return true; }
    QString Description() const override { return QStringLiteral("plain"); }
    TVTInterfaceType TaskType() const override { return vitUndefined; }
    static QString EmptyParams() { return QString(); }
    // Exposes the protected DoStarted, so a test can run InitScript and OnStart and raise the
    // started event without a real start.
    void ReportStarted() { DoStarted(); }
    // Wraps the protected parameter readers; a missing or unreadable key yields false here and the
    // caller's default in ReadInteger.
    bool ReadBool(const QString &Key) const { return ReadParamBool(Key, false); }
    int ReadInteger(const QString &Key, int Default) const { return ReadParamInteger(Key, Default); }

protected:
    // Leaves the handled flag untouched, so only the task category decides whether a message is
    // passed on.
    void DoHandleMessage(TVTMessage &, bool &) override {}
};

class TaskBaseTest : public ::testing::Test
{
protected:
    // Runs once before the suite; SetScriptText compiles scripts that call into these libraries.
    static void SetUpTestSuite() { RegisterScriptLibraries(); }

    void SetUp() override
    {
        Task.OnTaskEvent = Recorder.TaskHandler();
        Task.OnMessageProcessed = [this](TCustomTask *, TVTMessage Msg) { Passed.append(Msg); };
    }

    TRecorder Recorder;
    QList<TVTMessage> Passed;
    // Declared last, so it is built after, and destroyed before, the Recorder and the list that
    // its callbacks write into.
    TPlainTask Task;
};

// The hook changes id 5 to 6 and appends '!' to every text. The recorded line shows "5 -> 6" only
// when the id changed, and id 8 is reported alone.
TEST_F(TaskBaseTest, AfterMessageInChangesTravelOnAndAreReported)
{
    Task.SetTaskCategory(vtcOutboundInterface);
    Task.SetScriptText(QStringLiteral(
        "procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
        "begin if MsgId = 5 then MsgId := 6; Msg := Msg + '!'; end;"));

    Task.ProcessMessage(TVTMessage::Create(5, QStringLiteral("a")));
    Task.ProcessMessage(TVTMessage::Create(8, QStringLiteral("b")));

    EXPECT_EQ(Recorder.TaskInfos(etScriptMethod), QStringList({"'AfterMessageIn', id: 5 -> 6", "'AfterMessageIn', id: 8"}));
    ASSERT_EQ(Passed.size(), 2);
    EXPECT_EQ(Passed[0].ID, 6);
    EXPECT_EQ(Passed[0].Text, QStringLiteral("a!"));
    EXPECT_EQ(Passed[1].ID, 8);
}

TEST_F(TaskBaseTest, OnlyOutboundTasksPassUnhandledMessagesOn)
{
    // Only an outbound task passes an unhandled message on; each other category swallows it.
    const struct
    {
        TVTTaskCategory Category;
        int Passed;
    } Cases[] = {{vtcOutboundInterface, 1}, {vtcInlineInterface, 0}, {vtcInboundInterface, 0}, {vtcUndefined, 0}};
    for (const auto &C : Cases) {
        Passed.clear();
        Task.SetTaskCategory(C.Category);
        Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("x")));
        EXPECT_EQ(Passed.size(), C.Passed) << int(C.Category);
    }
    // With no script, passing or dropping a message raises no task event at all.
    EXPECT_TRUE(Recorder.Events.isEmpty());
}

TEST_F(TaskBaseTest, InitScriptAndOnStartRunAndSeeTheTask)
{
    Task.SetName(QStringLiteral("Alpha"));
    Task.SetTaskIndex(4);
    Task.Scripter().SetVTConfigName(QStringLiteral("Demo"));
    Task.SetParamText(QStringLiteral("Key=Value"));
    Task.SetScriptText(QStringLiteral(
        "procedure InitScript;\n"
        "begin Task.NewLogEntry('init ' + Task.Name + ' ' + VTConfigName + ' ' + Task.Params.Values['Key']); end;\n"
        "procedure OnStart; begin Task.NewLogEntry('start ' + IntToStr(Task.TaskIndex)); end;"));
    int Started = 0;
    Task.OnStarted = [&Started](TCustomTask *, const QString &Info) {
        EXPECT_TRUE(Info.isEmpty());
        ++Started;
    };

    // InitScript runs before OnStart, so the two log lines and the two script-method events come
    // in that order.
    Task.ReportStarted();

    EXPECT_EQ(Recorder.TaskInfos(etGeneral), QStringList({"init Alpha Demo Value", "start 4"}));
    EXPECT_EQ(Recorder.TaskInfos(etScriptMethod), QStringList({"'InitScript'", "'OnStart'"}));
    EXPECT_EQ(Started, 1);
}

// A comment-only script leaves a fresh task inactive. Once a script with a routine has made it
// active, a later comment-only script keeps the flag set, and messages then pass through without
// any script-method event.
TEST_F(TaskBaseTest, ScriptWithoutRoutinesKeepsTheScriptActiveFlag)
{
    Task.SetScriptText(QStringLiteral("{ only a comment }"));
    EXPECT_FALSE(Task.ScriptActive());

    Task.SetScriptText(QStringLiteral("procedure InitScript; begin end;"));
    ASSERT_TRUE(Task.ScriptActive());
    // Cleared so that only events raised after the script change are checked.
    Recorder.Events.clear();

    Task.SetScriptText(QStringLiteral("{ only a comment }"));
    EXPECT_TRUE(Task.ScriptActive());
    Task.SetTaskCategory(vtcOutboundInterface);
    Task.ProcessMessage(TVTMessage::Create(3, QStringLiteral("abc")));
    EXPECT_TRUE(Recorder.Events.isEmpty());
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].ID, 3);
}

// A stop before any start reports nothing; after one start, two stops report etStopped only once,
// with empty info.
TEST_F(TaskBaseTest, StopReportsOnlyForAStartedTask)
{
    Task.Stop();
    EXPECT_TRUE(Recorder.Events.isEmpty());

    Task.ReportStarted();
    Task.Stop();
    Task.Stop();
    EXPECT_EQ(Recorder.TaskInfos(etStopped), QStringList({""}));
}

TEST_F(TaskBaseTest, HooksRunWithoutEventHandlers)
{
    // With no event handler the hook still runs: Valid set to false drops message 1 and lets
    // message 2 through.
    Task.OnTaskEvent = nullptr;
    Task.SetTaskCategory(vtcOutboundInterface);
    Task.SetScriptText(QStringLiteral(
        "procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
        "begin Valid := Msg <> 'drop'; end;"));
    Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("drop")));
    Task.ProcessMessage(TVTMessage::Create(2, QStringLiteral("keep")));
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].ID, 2);
}

// A script exception leaves ProcessMessage as scr::RuntimeError, nothing is passed on, and the
// task is no longer marked in use afterwards.
TEST_F(TaskBaseTest, RuntimeErrorOfAHookLeavesProcessMessage)
{
    Task.SetTaskCategory(vtcOutboundInterface);
    Task.SetScriptText(QStringLiteral(
        "procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
        "begin raise Exception.Create('boom'); end;"));
    EXPECT_THROW(Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("x"))), scr::RuntimeError);
    EXPECT_TRUE(Passed.isEmpty());
    EXPECT_FALSE(Task.InUse());
}

// A script raise, a failed conversion and Abort each still throw out of ProcessMessage, and each
// adds one etError line naming the task, the hook, the id and the exception's message.
TEST_F(TaskBaseTest, AMessageLostToAFailingHookIsReportedAsAnError)
{
    struct Case
    {
        const char *Body;
        const char *Error;
    };
    const Case Cases[] = {
        {"raise Exception.Create('boom');", "boom"},
        {"MsgId := StrToInt(Msg);", "'abc' is not a valid integer value"},
        {"Abort;", "Operation aborted"},
    };
    Task.SetName(QStringLiteral("Check"));
    Task.SetTaskCategory(vtcOutboundInterface);
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Body);
        Recorder.Events.clear();
        Task.SetScriptText(
            QStringLiteral("procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
                           "begin %1 end;")
                .arg(QLatin1String(C.Body)));
        EXPECT_ANY_THROW(Task.ProcessMessage(TVTMessage::Create(7, QStringLiteral("abc"))));
        EXPECT_EQ(Recorder.TaskInfos(etError),
                  QStringList({QStringLiteral("message not processed: task 'Check', hook 'AfterMessageIn', id: 7, ")
                               + QLatin1String(C.Error)}));
    }
    EXPECT_TRUE(Passed.isEmpty());
}

// Each body tries, from inside a running hook, to free the task, recompile it or free its
// parameters; each must raise RuntimeError and leave AfterMessageIn compiled.
TEST_F(TaskBaseTest, ScriptsCannotFreeTheTaskOrRecompileItWhileItRuns)
{
    Task.SetTaskCategory(vtcOutboundInterface);
    for (const char *Body : {"Task.Free;", "Task.SetScriptText('procedure X; begin end;');", "Task.Params.Free;"}) {
        Task.SetScriptText(QStringLiteral("procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
                                          "begin %1 end;").arg(QString::fromLatin1(Body)));
        EXPECT_THROW(Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("x"))), scr::RuntimeError) << Body;
        EXPECT_TRUE(Task.Scripter().hasRoutine(QStringLiteral("AfterMessageIn")));
    }
}

TEST_F(TaskBaseTest, ParameterKeysFollowTheParameterRule)
{
    // The text mixes \r\n, \n and \r line ends and counts six entries, the comment line included.
    // Keys ignore case and the first of two equal keys wins, so "FLAG" reads "Yes " as true
    // despite the trailing space. "$10" reads as hexadecimal 16, "12x" falls back to the default
    // 7, and "-3" does not read as true.
    Task.SetParamText(QStringLiteral("; comment\r\nflag=Yes \r\nFlag=No\nNum=$10\rBad=12x\r\nNeg=-3"));
    EXPECT_EQ(Task.Params().Count(), 6);
    EXPECT_TRUE(Task.ReadBool(QStringLiteral("FLAG")));
    EXPECT_FALSE(Task.ReadBool(QStringLiteral("Neg")));
    EXPECT_FALSE(Task.ReadBool(QStringLiteral("Missing")));
    EXPECT_EQ(Task.ReadInteger(QStringLiteral("num"), 0), 16);
    EXPECT_EQ(Task.ReadInteger(QStringLiteral("Bad"), 7), 7);
    EXPECT_EQ(Task.ReadInteger(QStringLiteral("Missing"), 9), 9);
}

} // namespace
