// Stored flow scripts against the program's real script libraries.
#include "VTTestFlows.h"

#include "engine/VTDataFlow.h"
#include "engine/VTScripter.h"
#include "script/Errors.h"
#include "ui/VTStartup.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace VTTestFlows;

namespace {

// Scripts written for a platform where they own what a routine hands them free it: the flow
// still loads, and the script runs on.
TEST(FlowScripts, AScriptThatFreesWhatARoutineHandedItLoads)
{
    // Sets up the program modules the scripts call into; both tests do this first.
    InitProgramModules();
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString FileName = Dir.filePath(QStringLiteral("Flow.xml"));
    // One script-parser task. InitScript frees an encoding, a version and a string list, and it
    // sets Done only once all of that has run.
    SaveFlowTable(flowTable({{vtcMsgParser, vitPascalScript, QString(),
                              "var Done: Boolean;\r\n"
                              "procedure InitScript;\r\n"
                              "var E: TEncoding; V: TProductVersion; L: TStringList;\r\n"
                              "begin\r\n"
                              "  E := GetEncodingByName('windows-1250');\r\n"
                              "  E.Free;\r\n"
                              "  V := EncodeProdVersion(1, 2, 3, 4);\r\n"
                              "  if V <> nil then V.Free;\r\n"
                              "  V := nil;\r\n"
                              "  L := TStringList.Create;\r\n"
                              "  FreeAndNil(L);\r\n"
                              "  Done := True;\r\n"
                              "end;\r\n"
                              "procedure EditMessage(var Msg: string);\r\n"
                              "begin\r\n"
                              "  if Done then Msg := 'freed';\r\n"
                              "end;\r\n",
                              "Parser"}}),
                  FileName);
    TVTDataFlow Flow;
    QStringList Errors;
    // Collects error events from any task, so errors in loading and in running both land in
    // Errors.
    Flow.OnTaskEvent = [&](TCustomTask *, TVTTaskEventType Type, const QString &Info) {
        if (Type == etError)
            Errors << Info;
    };
    // Loading must succeed and report no error, although the script frees what routines returned.
    ASSERT_TRUE(Flow.Load(QStringLiteral("Flow"), FileName));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    ASSERT_EQ(Flow.Tasks().size(), 1);
    TCustomTask *Parser = Flow.Tasks()[0];
    EXPECT_TRUE(Parser->ScriptActive());
    QStringList Passed;
    Parser->OnMessageProcessed = [&](TCustomTask *, TVTMessage Msg) { Passed << Msg.Text; };
    Parser->Start();
    // EditMessage turns the text into "freed" only if Done was set, so the single passed message
    // shows that InitScript ran to its end.
    Parser->ProcessMessage(TVTMessage::Create(1, QStringLiteral("abc")));
    EXPECT_EQ(Passed, QStringList({"freed"}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

// Stored hooks treat the versions they are handed as objects: guarded by nil, freed, cleared.
TEST(FlowScripts, HostRecordsCompareWithAndTakeNil)
{
    // Each body runs inside F, where V and W are versions and L is a string list. The expected
    // text is F's result, a runtime error's text, or "compile error". An untouched version already
    // compares unequal to nil, freeing nil is accepted, and reading a field of nil fails at run
    // time.
    const struct
    {
        const char *Body;
        const char *Result;
    } Cases[] = {
        {"V := StrToProdVersion('1.2.3.4'); if V <> nil then V.Free; V := nil; if V = nil then Result := 'cleared';",
         "cleared"},
        {"V := EncodeProdVersion(1, 2, 3, 4); if V <> nil then Result := ProdVersionToStr(V);", "1.2.3"},
        {"V := EncodeProdVersion(1, 2, 3, 4); if nil = V then Result := 'nil' else Result := 'there';", "there"},
        {"if V <> nil then Result := 'a declared version is there';", "a declared version is there"},
        {"V := nil; W := V; if Assigned(W) or (W <> nil) then Result := 'assigned' else Result := 'nil';", "nil"},
        {"V := nil; V.Free; Result := IntToStr(V.Major);", "error: Record expected"},
        {"V := EncodeProdVersion(1, 2, 3, 4); FreeAndNil(V); if not Assigned(V) then Result := 'cleared';",
         "cleared"},
        {"L := TStringList.Create; L.Add('a'); FreeAndNil(L); if L = nil then Result := 'freed';", "freed"},
        {"L := nil; FreeAndNil(L); Result := 'nothing to free';", "nothing to free"},
        {"V < nil", "compile error"},
        {"V := 5", "compile error"},
        {"FreeAndNil(5)", "compile error"},
        {"FreeAndNil(Result)", "compile error"},
    };
    InitProgramModules();
    TorvScripter S;
    for (const auto &C : Cases) {
        // The body is pasted between the declarations and end, so each case compiles as a fresh F.
        S.setSourceText(QStringLiteral("function F: string;\r\nvar V, W: TProductVersion; L: TStringList;\r\n"
                                       "begin\r\n%1\r\nend;")
                            .arg(QString::fromLatin1(C.Body)));
        QString Result;
        // Compile errors and runtime errors are turned into text, so every case compares one
        // string.
        try {
            Result = S.ExecuteMethod(QStringLiteral("F")).toString();
        } catch (const scr::CompileError &) {
            Result = QStringLiteral("compile error");
        } catch (const scr::RuntimeError &E) {
            Result = QStringLiteral("error: ") + E.text;
        }
        EXPECT_EQ(Result.toStdString(), C.Result) << C.Body;
        // No object a body made may outlive the call, whether or not the script freed it.
        EXPECT_EQ(S.liveScriptObjects(), 0) << C.Body;
    }
}

} // namespace
