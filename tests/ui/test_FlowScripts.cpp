// Stored flow scripts against the program's real script libraries.
#include "VTTestFlows.h"

#include "engine/VTDataFlow.h"
#include "ui/VTStartup.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace VTTestFlows;

namespace {

// Scripts written for a platform where they own what a routine hands them free it: the flow
// still loads, and the script runs on.
TEST(FlowScripts, AScriptThatFreesWhatARoutineHandedItLoads)
{
    InitProgramModules();
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString FileName = Dir.filePath(QStringLiteral("Flow.xml"));
    SaveFlowTable(flowTable({{vtcMsgParser, vitPascalScript, QString(),
                              "var Done: Boolean;\r\n"
                              "procedure InitScript;\r\n"
                              "var E: TEncoding; V: TProductVersion;\r\n"
                              "begin\r\n"
                              "  E := GetEncodingByName('windows-1250');\r\n"
                              "  E.Free;\r\n"
                              "  V := EncodeProdVersion(1, 2, 3, 4);\r\n"
                              "  V.Free;\r\n"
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
    Flow.OnTaskEvent = [&](TCustomTask *, TVTTaskEventType Type, const QString &Info) {
        if (Type == etError)
            Errors << Info;
    };
    ASSERT_TRUE(Flow.Load(QStringLiteral("Flow"), FileName));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    ASSERT_EQ(Flow.Tasks().size(), 1);
    TCustomTask *Parser = Flow.Tasks()[0];
    EXPECT_TRUE(Parser->ScriptActive());
    QStringList Passed;
    Parser->OnMessageProcessed = [&](TCustomTask *, TVTMessage Msg) { Passed << Msg.Text; };
    Parser->Start();
    Parser->ProcessMessage(TVTMessage::Create(1, QStringLiteral("abc")));
    EXPECT_EQ(Passed, QStringList({"freed"}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

} // namespace
