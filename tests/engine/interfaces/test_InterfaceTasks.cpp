/*
 * Checks that registering the flow task classes lets the task factory build an outbound task for
 * each interface type, and that every script template loads into a message parser. The first test
 * creates each type through CreateTask with that type's empty parameters and compares type and
 * category. The second gathers the base templates and one per interface type, loads each without
 * routines, then opens the braced skeletons and expects one routine per "procedure " mention.
 */
#include "InterfaceTestSupport.h"

#include "engine/VTMessageParser.h"
#include "engine/VTScripter.h"
#include "engine/VTTask.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace TaskTest;

namespace {

class InterfaceTasksTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterFlowTaskClasses(); }
};

// Each interface type the factory knows gets a task of its own type and category.
TEST_F(InterfaceTasksTest, RegistrationGivesEveryInterfaceTypeItsClass)
{
    for (int Type : {vitSocketServer, vitSocketClient, vitAklanServer, vitAklanClient, vitFilePolling,
                     vitFileExport, vitIsoOverTcpServer, vitIsoOverTcpClient}) {
        SCOPED_TRACE(InterfaceTypeToStr(Type).toStdString());
        std::unique_ptr<TCustomTask> Task(CreateTask(vtcOutboundInterface, Type, GetTaskEmptyParams(Type)));
        ASSERT_TRUE(Task);
        EXPECT_EQ(Task->TaskType(), Type);
        EXPECT_EQ(Task->TaskCategory(), vtcOutboundInterface);
        EXPECT_FALSE(GetTaskEmptyParams(Type).isEmpty());
    }
    // The pair vtcInboundInterface and vitOPCClient must give no task at all.
    EXPECT_EQ(CreateTask(vtcInboundInterface, vitOPCClient, QString()), nullptr);
}

// Every template compiles to a script without routines, and its skeletons compile once the
// comment marks are taken away.
TEST_F(InterfaceTasksTest, EveryScriptTemplateCompiles)
{
    QList<QPair<QString, QString>> Templates = {
        {QStringLiteral("TCustomTask"), TCustomTask::EmptyScript()},
        {QStringLiteral("TCustomInterface"), TCustomInterface::EmptyScript()},
        {QStringLiteral("TVTMessageParser"), TVTMessageParser::EmptyScript()},
        {QStringLiteral("TVTDataFlow"), TVTDataFlow::EmptyScript()},
    };
    // Takes every integer from vitUndefined through vitIsoOverTcpClient, so it also covers types
    // the first test does not list.
    for (int Type = vitUndefined; Type <= vitIsoOverTcpClient; ++Type)
        Templates.append({InterfaceTypeToStr(Type), GetTaskEmptyScript(Type)});

    // Matches a "procedure ... end;" block without inner braces, wrapped in braces; "{procedure X;
    // begin end;}" becomes "procedure X; begin end;".
    const QRegularExpression Skeleton(QStringLiteral("\\{(procedure [^{}]*end;)\\}"));
    for (const auto &[Name, Script] : Templates) {
        SCOPED_TRACE(Name.toStdString());
        TVTMessageParser Task;
        ASSERT_NO_THROW(Task.SetScriptText(Script));
        EXPECT_EQ(Task.Scripter().routineCount(), 0);
        EXPECT_FALSE(Task.ScriptActive());

        QString Opened = Script;
        Opened.replace(Skeleton, QStringLiteral("\\1"));
        Opened.replace(QStringLiteral("//"), QString());
        ASSERT_NO_THROW(Task.SetScriptText(Opened));
        // Counted on the unedited script, so every "procedure " mention, commented or not, must
        // become a routine.
        const int Expected = int(Script.count(QStringLiteral("procedure ")));
        EXPECT_EQ(Task.Scripter().routineCount(), Expected);
    }
}

} // namespace
