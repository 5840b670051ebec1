/*
 * Checks the free functions that turn enum values into display names and that build tasks from a
 * category and an interface type, together with the default parameter and script templates each
 * type offers. CreateTask builds a message parser for that category whatever the type, returns
 * null for types without a registered class, and uses a registered fake class for the socket
 * client type. Script libraries are registered once for the suite.
 */
#include "TaskTestSupport.h"

#include "engine/VTMessageParser.h"
#include "engine/VTScripter.h"
#include "engine/VTTask.h"

#include <gtest/gtest.h>

#include <memory>

using namespace TaskTest;

namespace {

class TaskFactoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterScriptLibraries(); }
};

TEST_F(TaskFactoryTest, NameTables)
{
    // Holding a function pointer lets one table cover all four name functions; every enum value is
    // passed as int.
    struct Case
    {
        QString (*Fn)(int);
        int Value;
        const char *Text;
    };
    // Values outside an enum, such as 11 and -1, give "Unknown" for interface types, while
    // vtcUndefined, vtcFlowOptions, etGeneral and tsUndefined give empty text.
    const Case Cases[] = {
        {InterfaceTypeToStr, vitUndefined, "Unknown"},
        {InterfaceTypeToStr, vitFilePolling, "File polling"},
        {InterfaceTypeToStr, vitSocketServer, "TCP/IP server"},
        {InterfaceTypeToStr, vitSocketClient, "TCP/IP client"},
        {InterfaceTypeToStr, vitAklanServer, "Aklan server"},
        {InterfaceTypeToStr, vitAklanClient, "Aklan client"},
        {InterfaceTypeToStr, vitPascalScript, "Pascal script"},
        {InterfaceTypeToStr, vitOPCClient, "OPC client"},
        {InterfaceTypeToStr, vitFileExport, "File"},
        {InterfaceTypeToStr, vitIsoOverTcpServer, "RFC1006 Server"},
        {InterfaceTypeToStr, vitIsoOverTcpClient, "RFC1006 Client"},
        {InterfaceTypeToStr, 11, "Unknown"},
        {InterfaceTypeToStr, -1, "Unknown"},
        {TaskCategoryToStr, vtcUndefined, ""},
        {TaskCategoryToStr, vtcInboundInterface, "Inbound"},
        {TaskCategoryToStr, vtcInlineInterface, "Loop"},
        {TaskCategoryToStr, vtcOutboundInterface, "Outbound"},
        {TaskCategoryToStr, vtcMsgParser, "Message parser"},
        {TaskCategoryToStr, vtcFlowOptions, ""},
        {TaskEventTypeToStr, etGeneral, ""},
        {TaskEventTypeToStr, etStarted, "task started"},
        {TaskEventTypeToStr, etStopped, "task stopped"},
        {TaskEventTypeToStr, etConnected, "connected"},
        {TaskEventTypeToStr, etDisconnected, "disconnected"},
        {TaskEventTypeToStr, etClientConnected, "client connected"},
        {TaskEventTypeToStr, etAccepted, "accepted"},
        {TaskEventTypeToStr, etClientDisconnected, "client disconnected"},
        {TaskEventTypeToStr, etSent, "message sent"},
        {TaskEventTypeToStr, etReceived, "message received"},
        {TaskEventTypeToStr, etError, "error"},
        {TaskEventTypeToStr, etMessageProcessed, "message processed"},
        {TaskEventTypeToStr, etInvalidMessage, "invalid message"},
        {TaskEventTypeToStr, etNewFile, "new file"},
        {TaskEventTypeToStr, etFileNotProcessed, "file not processed"},
        {TaskEventTypeToStr, etScriptMethod, "script executed"},
        {TaskStateToStr, tsUndefined, ""},
        {TaskStateToStr, tsActive, "active"},
        {TaskStateToStr, tsMessageError, "error"},
        {TaskStateToStr, tsConnectError, "disconnected"},
    };
    // The value is streamed on failure so the failing row can be identified.
    for (const Case &C : Cases)
        EXPECT_EQ(C.Fn(C.Value), QString::fromLatin1(C.Text)) << C.Value;
}

TEST_F(TaskFactoryTest, CreateTaskMakesParsersAndNothingForTypesWithoutClass)
{
    // For the parser category the interface type is ignored; the \r\n-separated text becomes two
    // parameter entries.
    std::unique_ptr<TCustomTask> Parser(CreateTask(vtcMsgParser, vitUndefined, QStringLiteral("A=1\r\nB=2")));
    ASSERT_TRUE(Parser);
    EXPECT_NE(dynamic_cast<TVTMessageParser *>(Parser.get()), nullptr);
    EXPECT_EQ(Parser->TaskCategory(), vtcMsgParser);
    EXPECT_EQ(Parser->Params().Count(), 2);

    // Types with no class to build, including the out-of-range 11 and 200, make CreateTask return
    // null rather than fail.
    for (int Type : {int(vitUndefined), int(vitPascalScript), int(vitOPCClient), 11, 200})
        EXPECT_EQ(CreateTask(vtcInboundInterface, Type, QString()), nullptr) << Type;
}

TEST_F(TaskFactoryTest, CreateTaskUsesTheRegisteredClassAndStoresTheCategoryUnchecked)
{
    // After registration, vitSocketClient builds a TFakeInterface. The category is stored as
    // given, even vtcFlowOptions, and the parameter text is applied at once, so AutoRestart=Yes
    // shows as AutoReconnect.
    RegisterFakeInterface();
    std::unique_ptr<TCustomTask> Task(CreateTask(vtcFlowOptions, vitSocketClient, QStringLiteral("AutoRestart=Yes")));
    ASSERT_TRUE(Task);
    auto *Fake = dynamic_cast<TFakeInterface *>(Task.get());
    ASSERT_NE(Fake, nullptr);
    EXPECT_EQ(Fake->TaskCategory(), vtcFlowOptions);
    EXPECT_TRUE(Fake->AutoReconnect());
    // The description comes from the interface type's name, not from the fake class.
    EXPECT_EQ(Fake->Description(), QStringLiteral("TCP/IP client"));
    // A registered type offers its class's templates, here those of TCustomInterface.
    EXPECT_EQ(GetTaskEmptyScript(vitSocketClient), TCustomInterface::EmptyScript());
    EXPECT_EQ(GetTaskEmptyParams(vitSocketClient), TCustomInterface::EmptyParams());
}

TEST_F(TaskFactoryTest, DefaultParametersAndTemplates)
{
    // Types without a class offer empty templates, except vitPascalScript, whose script template
    // is the message parser's.
    EXPECT_EQ(GetTaskEmptyParams(vitPascalScript), QString());
    EXPECT_EQ(GetTaskEmptyParams(vitOPCClient), QString());
    EXPECT_EQ(GetTaskEmptyScript(vitOPCClient), QString());
    EXPECT_EQ(GetTaskEmptyScript(vitUndefined), QString());
    EXPECT_EQ(GetTaskEmptyScript(vitPascalScript), TVTMessageParser::EmptyScript());
    EXPECT_EQ(TCustomInterface::EmptyParams(), QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=5000\r\nTimeOutSecs=60\r\n"));
    // Only the beginning and end of the long templates are pinned, so their middle text can change
    // without breaking this test.
    EXPECT_TRUE(TCustomTask::EmptyScript().startsWith(QStringLiteral("{ Available specifiers:\r\n\r\n  TVTMessage = record\r\n")));
    EXPECT_TRUE(TCustomTask::EmptyScript().endsWith(
        QStringLiteral("{procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
                       "begin\r\n\r\nend;}\r\n\r\n")));
    EXPECT_TRUE(TVTMessageParser::EmptyScript().endsWith(QStringLiteral("//procedure EditMessage(var Msg: string);\r\n//begin\r\n\r\n//end;\r\n")));
    EXPECT_EQ(TVTDataFlow::EmptyScript(), QStringLiteral("{ }"));
    EXPECT_EQ(TVTDataFlow::EmptyParams(), QStringLiteral("ActiveProgressStyle=1\r\nCycleTime=120\r\nDefaultColor=$0047AD70\r\n"
                                                         "WarningColor=$0000FFFF\r\nWarningTime=100"));
}

} // namespace
