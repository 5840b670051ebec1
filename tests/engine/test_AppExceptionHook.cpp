/*
 * Tests VTExceptionHook. GuardEntryPoint runs a callable and hands anything it throws to the
 * handler installed with SetHandler, as an exception pointer. ExceptionMessage turns that pointer
 * into text. Each test installs a collecting handler and removes it in TearDown.
 */
#include "engine/VTExceptionHook.h"

#include "base/Exceptions.h"
#include "script/Errors.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class ExceptionHookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VTExceptionHook::SetHandler([this](const std::exception_ptr &E) {
            Caught.append(VTExceptionHook::ExceptionMessage(E));
        });
    }
    void TearDown() override { VTExceptionHook::SetHandler({}); }

    QStringList Caught;
};

TEST_F(ExceptionHookTest, EntryPointHandsWhatEscapesToTheHandlerWithItsMessage)
{
    // Four kinds of throw: the project's Exception, a standard exception, a script runtime error,
    // and an int, which is reported as 'Unknown exception'.
    VTExceptionHook::GuardEntryPoint([] { throw Exception(QStringLiteral("ünknown peer")); });
    VTExceptionHook::GuardEntryPoint([] { throw std::runtime_error("plain"); });
    VTExceptionHook::GuardEntryPoint([] { throw scr::RuntimeError(QStringLiteral("bad"), QStringLiteral("Exception"), QString(), 1, 1); });
    VTExceptionHook::GuardEntryPoint([] { throw 42; });
    ASSERT_EQ(Caught.size(), 4);
    EXPECT_EQ(Caught.at(0), QStringLiteral("ünknown peer"));
    EXPECT_EQ(Caught.at(1), QStringLiteral("plain"));
    // For the script error, only containment of its message is checked.
    EXPECT_TRUE(Caught.at(2).contains(QStringLiteral("bad")));
    EXPECT_EQ(Caught.at(3), QStringLiteral("Unknown exception"));
}

TEST_F(ExceptionHookTest, SilentAbortNeverReachesTheHandler)
{
    // scr::SilentAbort is swallowed without calling the handler.
    VTExceptionHook::GuardEntryPoint([] { throw scr::SilentAbort(); });
    EXPECT_TRUE(Caught.isEmpty());
}

TEST_F(ExceptionHookTest, AThrowingHandlerOrNoHandlerLetsNothingEscape)
{
    // A handler that throws, and the empty handler, both leave GuardEntryPoint returning normally.
    VTExceptionHook::SetHandler([](const std::exception_ptr &) { throw std::runtime_error("handler failed"); });
    EXPECT_NO_THROW(VTExceptionHook::GuardEntryPoint([] { throw std::runtime_error("first"); }));
    VTExceptionHook::SetHandler({});
    EXPECT_NO_THROW(VTExceptionHook::GuardEntryPoint([] { throw std::runtime_error("default"); }));
}

} // namespace
