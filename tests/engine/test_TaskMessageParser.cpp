/*
 * Tests a TVTMessageParser by having each test set a script, start the parser and feed it one
 * message, then read three outputs. The outputs are the hook calls and errors collected by
 * Recorder, the messages handed on through OnMessageProcessed, and the number of OnStarted calls.
 * SetUp wires all three callbacks before a test body runs, so every event from the first
 * SetScriptText on is captured. Run keeps the order the parser needs: compile the script, start,
 * then process. A script that fails to compile, or defines no code, leaves the parser inactive,
 * and Start then does nothing.
 */
#include "TaskTestSupport.h"

#include "engine/VTMessageParser.h"
#include "script/Errors.h"

#include <gtest/gtest.h>

using namespace TaskTest;

namespace {

// Each of the four hooks leaves a visible trace. AfterMessageIn appends '+in', ValidateMessage
// rejects exactly 'bad+in', EditMessageID adds one to the id, and EditMessage prefixes 'edited '.
// Fed id 5 with "abc", the message leaves as id 6 with "edited abc+in". Fed "bad", it becomes
// "bad+in" and ValidateMessage stops it.
const char *const AllHooksScript =
    "procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
    "begin\r\n"
    "  Msg := Msg + '+in';\r\n"
    "end;\r\n"
    "\r\n"
    "procedure ValidateMessage(Msg: string; var Valid: Boolean);\r\n"
    "begin\r\n"
    "  Valid := Msg <> 'bad+in';\r\n"
    "end;\r\n"
    "\r\n"
    "procedure EditMessageID(var MsgId: Integer);\r\n"
    "begin\r\n"
    "  MsgId := MsgId + 1;\r\n"
    "end;\r\n"
    "\r\n"
    "procedure EditMessage(var Msg: string);\r\n"
    "begin\r\n"
    "  Msg := 'edited ' + Msg;\r\n"
    "end;\r\n";

class MessageParserTest : public ::testing::Test
{
protected:
    // Registers the script libraries once for the whole suite, ahead of the first script the
    // parser compiles.
    static void SetUpTestSuite() { RegisterScriptLibraries(); }

    void SetUp() override
    {
        // Recorder keeps every task event. TaskInfos later picks out the info texts of one event
        // type, in the order they arrived.
        Parser.OnTaskEvent = Recorder.TaskHandler();
        // Collects each message the parser lets through, in order. Tests that expect a message to
        // be dropped check that this stays empty.
        Parser.OnMessageProcessed = [this](TCustomTask *, TVTMessage Msg) { Passed.append(Msg); };
        Parser.OnStarted = [this](TCustomTask *, const QString &) { ++Started; };
    }

    // SetScriptText must come before Start, because Start only activates a parser whose script
    // compiled to something active.
    void Run(const QString &Script, int Id, const QString &Text)
    {
        Parser.SetScriptText(Script);
        Parser.Start();
        // TVTMessage::Create leaves LastIn at 0. Checks that LastIn is above 0 afterwards show
        // that the parser sets it when the message comes in.
        Parser.ProcessMessage(TVTMessage::Create(Id, Text));
    }

    TRecorder Recorder;
    QList<TVTMessage> Passed;
    int Started = 0;
    // Declared last so it is destroyed first, before Recorder, Passed and Started, which its
    // callbacks refer to.
    TVTMessageParser Parser;
};

TEST_F(MessageParserTest, AllHooksRunInOrderAndTheEditsTravelOn)
{
    Run(QString::fromLatin1(AllHooksScript), 5, QStringLiteral("abc"));

    // The hooks run in this order, and each entry shows the id as the hook saw it. EditMessageID
    // shows old -> new (5 -> 6), so EditMessage already reports 6. ValidateMessage's entry carries
    // the bare id.
    EXPECT_EQ(Recorder.TaskInfos(etScriptMethod),
              QStringList({"'AfterMessageIn', id: 5", "'ValidateMessage', 5", "'EditMessageID', id: 5 -> 6",
                           "'EditMessage', id: 6"}));
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].ID, 6);
    // Trace: "abc" becomes "abc+in" after AfterMessageIn, and then "edited abc+in" after
    // EditMessage.
    EXPECT_EQ(Passed[0].Text, QStringLiteral("edited abc+in"));
    EXPECT_GT(Passed[0].LastIn, 0.0);
    EXPECT_TRUE(Recorder.TaskInfos(etInvalidMessage).isEmpty());
}

// A parser hook that raises loses the message: each hook names itself in the daily log.
TEST_F(MessageParserTest, AMessageLostToAFailingParserHookIsReportedAsAnError)
{
    // Each script passes its hook's input to StrToInt, so with the text "abc" the hook raises in a
    // different place each time.
    const struct
    {
        const char *Script;
        const char *Hook;
    } Cases[] = {
        {"procedure ValidateMessage(Msg: string; var Valid: Boolean);\nbegin Valid := StrToInt(Msg) > 0; end;",
         "ValidateMessage"},
        {"procedure EditMessageID(var MsgId: Integer);\nbegin MsgId := StrToInt('abc'); end;", "EditMessageID"},
        {"procedure EditMessage(var Msg: string);\nbegin Msg := IntToStr(StrToInt(Msg)); end;", "EditMessage"},
    };
    // A task without a name is named as the log's source column names it.
    const struct
    {
        const char *Name;
        const char *Shown;
    } Names[] = {{"P", "P"}, {"", "Script task [3]"}};
    // Index 2 appears as "Script task [3]": the shown position is the index plus one.
    Parser.SetTaskIndex(2);
    for (const auto &N : Names) {
        Parser.SetName(QString::fromLatin1(N.Name));
        for (const auto &C : Cases) {
            SCOPED_TRACE(C.Hook);
            // Cleared for each case so that the check below sees only that case's error.
            Recorder.Events.clear();
            // The hook's exception leaves ProcessMessage as well as being reported as an error
            // event.
            EXPECT_ANY_THROW(Run(QString::fromLatin1(C.Script), 9, QStringLiteral("abc")));
            EXPECT_EQ(Recorder.TaskInfos(etError),
                      QStringList({QStringLiteral("message not processed: task '%1', hook '%2', id: 9, "
                                                  "'abc' is not a valid integer value")
                                       .arg(QLatin1String(N.Shown), QLatin1String(C.Hook))}));
        }
    }
    // None of the six failing runs, two names by three hooks, passed a message on.
    EXPECT_TRUE(Passed.isEmpty());
}

TEST_F(MessageParserTest, ValidateMessageClearingValidStopsTheMessage)
{
    Run(QString::fromLatin1(AllHooksScript), 5, QStringLiteral("bad"));

    // The event names the hook that refused the message, in double quotes. EditMessageID and
    // EditMessage never run.
    EXPECT_EQ(Recorder.TaskInfos(etInvalidMessage), QStringList({"\"ValidateMessage\""}));
    EXPECT_EQ(Recorder.TaskInfos(etScriptMethod), QStringList({"'AfterMessageIn', id: 5", "'ValidateMessage', 5"}));
    EXPECT_TRUE(Passed.isEmpty());
}

TEST_F(MessageParserTest, AfterMessageInClearingValidStopsTheMessageAndKeepsItAsArrived)
{
    // AfterMessageIn changes the id and clears Valid in the same call. ValidateMessage is defined
    // but is not called afterwards.
    Run(QStringLiteral("procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
                       "begin MsgId := 9; Valid := False; end;\n"
                       "procedure ValidateMessage(Msg: string; var Valid: Boolean); begin end;"),
        5, QStringLiteral("abc"));

    EXPECT_EQ(Recorder.TaskInfos(etInvalidMessage), QStringList({"\"AfterMessageIn\""}));
    EXPECT_EQ(Recorder.TaskInfos(etScriptMethod), QStringList({"'AfterMessageIn', id: 5 -> 9"}));
    EXPECT_TRUE(Passed.isEmpty());
    // LastMsgIn keeps the message as it arrived, id 5 and text "abc", not the id 9 that the hook
    // set before refusing it.
    EXPECT_EQ(Parser.LastMsgIn().ID, 5);
    EXPECT_EQ(Parser.LastMsgIn().Text, QStringLiteral("abc"));
    EXPECT_GT(Parser.LastMsgIn().LastIn, 0.0);
}

TEST_F(MessageParserTest, OnlyEditMessageReportsTheMessagesOwnNumber)
{
    Run(QStringLiteral("procedure EditMessage(var Msg: string); begin Msg := 'x'; end;"), 7, QStringLiteral("abc"));

    // With only EditMessage defined, it sees the unchanged id 7, so its entry has no arrow.
    EXPECT_EQ(Recorder.TaskInfos(etScriptMethod), QStringList({"'EditMessage', id: 7"}));
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].Text, QStringLiteral("x"));
}

// Routines whose first statement tests a bare Boolean once crashed the compiler while the
// flow loaded, whether they ran or not.
TEST_F(MessageParserTest, ScriptsOpeningWithABareBooleanTestLoadAndRelay)
{
    Run(QStringLiteral("var I: Integer;\r\n"
                       "procedure B(V: Boolean); begin if V then I := 1; end;\r\n"
                       "procedure C(const V: Boolean); begin while V do Exit; end;\r\n"
                       "function D: Boolean; var L: Boolean; begin begin if (L) then Result := L; end; end;\r\n"
                       "function E: Boolean; begin if Result then Exit; end;\r\n"
                       "procedure F; var L: Boolean; begin while (L) do L := False; end;\r\n"
                       "procedure EditMessage(var Msg: string);\r\n"
                       "begin if Msg = '' then Exit; B(True); Msg := Msg + IntToStr(I); end;"),
        4, QStringLiteral("abc"));

    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].Text, QStringLiteral("abc1"));
}

TEST_F(MessageParserTest, ScriptWithoutParserHooksPassesMessagesUnchanged)
{
    // A script with none of the four hooks still makes the parser active. The message passes
    // unchanged and no hook call is recorded.
    Run(QStringLiteral("procedure Other; begin end;"), 3, QStringLiteral("abc"));

    EXPECT_TRUE(Parser.Active());
    EXPECT_EQ(Started, 1);
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].ID, 3);
    EXPECT_EQ(Passed[0].Text, QStringLiteral("abc"));
    EXPECT_TRUE(Recorder.TaskInfos(etScriptMethod).isEmpty());
}

TEST_F(MessageParserTest, WithoutActiveScriptItNeverStartsAndKeepsMessages)
{
    // Neither an empty script nor one that holds only a comment makes the script active. Start
    // then leaves the parser inactive, and the message is not passed on.
    for (const QString &Script : {QString(), QStringLiteral("{ only a comment }")}) {
        Run(Script, 1, QStringLiteral("abc"));
        EXPECT_FALSE(Parser.ScriptActive());
        EXPECT_FALSE(Parser.Active());
    }
    EXPECT_EQ(Started, 0);
    EXPECT_TRUE(Passed.isEmpty());
    // Not even an error is reported for these scripts.
    EXPECT_TRUE(Recorder.Events.isEmpty());
}

TEST_F(MessageParserTest, CompileErrorIsReportedAbortsSilentlyAndClearsScriptActive)
{
    Parser.SetScriptText(QStringLiteral("procedure Other; begin end;"));
    ASSERT_TRUE(Parser.ScriptActive());

    // The compile error is reported as one error event and then thrown as scr::SilentAbort. It
    // also clears ScriptActive, which the previous script had set.
    EXPECT_THROW(Parser.SetScriptText(QStringLiteral("procedure Other; begin Undeclared := 1; end;")),
                 scr::SilentAbort);

    EXPECT_FALSE(Parser.ScriptActive());
    const QStringList Errors = Recorder.TaskInfos(etError);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_FALSE(Errors[0].isEmpty());
    // After the failed compile, Start does not revive the previously compiled script.
    Parser.Start();
    EXPECT_FALSE(Parser.Active());
}

TEST_F(MessageParserTest, DescriptionIsTheNameOrThePosition)
{
    Parser.SetTaskIndex(2);
    // Without a name, Description falls back to the position text, index plus one. Once a name is
    // set, the name wins.
    EXPECT_EQ(Parser.Description(), QStringLiteral("Script task [3]"));
    Parser.SetName(QStringLiteral("Checker"));
    EXPECT_EQ(Parser.Description(), QStringLiteral("Checker"));
    EXPECT_EQ(Parser.TaskType(), vitPascalScript);
    EXPECT_EQ(Parser.TaskCategory(), vtcMsgParser);
}

} // namespace
