// This test runs under the program's own application object, so it brings its own main.
#include "support/QtPrinters.h"
#include "support/StandInProgram.h"
#include "support/TestUtil.h"

#include "base/Exceptions.h"
#include "engine/VTExceptionHook.h"
#include "gui/OrvException.h"
#include "script/Errors.h"
#include "ui/VTApplication.h"
#include "ui/VTExceptHandler.h"

#include "gui/ModalDialogDriver.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using ModalDialogDriver::onNextModal;
using TestUtil::waitUntil;

namespace {

// Records one call of the show hook: the reported exception's class and message, the bug report
// text and the path of the file that report was saved to.
struct TShown
{
    QString Class;
    QString Message;
    QString Report;
    QString File;
};

// Replaces the exception dialog by a recorder for the lifetime of the fixture.
class CrashHandler : public ::testing::Test
{
protected:
    // The report source points the log folder at LogDir and supplies three fixed log lines, which
    // the saved report must contain in the given order. The show hook records each report in place
    // of a real dialog, keeps the address it was handed, then runs WhileShown if a test set one,
    // so that test can act while the dialog counts as open.
    void SetUp() override
    {
        ASSERT_TRUE(LogDir.isValid());
        VTExceptHandler::SetReportSource({[this] { return LogDir.path(); },
                                          [] { return QStringList{"line 3", "line 2", "line 1"}; }});
        VTExceptHandler::SetShowDialog([this](std::shared_ptr<IOrvException> E, const QString &Address) {
            Shown << TShown{E->ExceptClass(), E->ExceptMessage(), E->BugReport(), E->BugReportFile()};
            SupportAddress = Address;
            if (WhileShown)
                WhileShown();
        });
    }
    // Both hooks are reset to empty values because their lambdas capture this fixture, which is
    // destroyed after the test.
    void TearDown() override
    {
        VTExceptHandler::SetShowDialog({});
        VTExceptHandler::SetReportSource({});
    }

    QTemporaryDir LogDir;
    QList<TShown> Shown;
    QString SupportAddress;
    // Optional callback run inside the show hook, in the state where the dialog counts as open.
    std::function<void()> WhileShown;
};

class TThrowingWidget : public QWidget
{
protected:
    // Every paint throws, so each repaint sends an exception toward the handler.
    void paintEvent(QPaintEvent *) override { throw Exception("paint failed"); }
};

// Three ways of running code later from the event loop: a connected slot, a single-shot timer and
// a queued call. Each must deliver its exception to the handler exactly once.
TEST_F(CrashHandler, EachThrowingSourceReachesTheHandlerOnce)
{
    struct TCase
    {
        const char *Source;
        std::function<void(QObject *Context)> Raise;
    };
    // Each Raise only schedules a throwing callable on Context with zero delay, so the throw
    // happens in the event loop and not inside Raise.
    const QList<TCase> Cases = {
        {"slot", [](QObject *Context) {
             auto *Timer = new QTimer(Context);
             Timer->setSingleShot(true);
             QObject::connect(Timer, &QTimer::timeout, Context, [] { throw EFOpenError("slot failed"); });
             Timer->start(0);
         }},
        {"timer", [](QObject *Context) {
             QTimer::singleShot(0, Context, [] { throw EFOpenError("timer failed"); });
         }},
        {"queued call", [](QObject *Context) {
             QMetaObject::invokeMethod(Context, [] { throw EFOpenError("queued call failed"); }, Qt::QueuedConnection);
         }},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Source);
        Shown.clear();
        // A fresh Context per case: when it is destroyed at the end of the iteration, it takes its
        // timer child and anything still scheduled on it along.
        QObject Context;
        Case.Raise(&Context);
        ASSERT_TRUE(waitUntil([&] { return !Shown.isEmpty(); }));
        // One more round of events after the first report lets a second delivery of the same
        // exception arrive before the count is checked.
        QCoreApplication::processEvents();
        ASSERT_EQ(Shown.size(), 1);
        // The expected message is the case name plus " failed", matching the string thrown above;
        // for example, "timer" expects "timer failed", which ties each report to its own case.
        EXPECT_EQ(Shown[0].Message, QString(Case.Source) + " failed");
        EXPECT_EQ(Shown[0].Class, "EFOpenError");
    }
}

// SilentAbort is tried on three routes: a queued call, a zero-delay timer and a direct
// HandleException call. None of them may produce a report.
TEST_F(CrashHandler, TheSilentAbortIsNeverShown)
{
    QObject Context;
    bool Ran = false;
    QMetaObject::invokeMethod(&Context, [&] { Ran = true; throw scr::SilentAbort(); }, Qt::QueuedConnection);
    QTimer::singleShot(0, &Context, [] { throw scr::SilentAbort(); });
    // Ran proves only that the queued call has run. The following processEvents also gives the
    // zero-delay timer its turn.
    ASSERT_TRUE(waitUntil([&] { return Ran; }));
    QCoreApplication::processEvents();
    VTExceptionHook::HandleException(std::make_exception_ptr(scr::SilentAbort()));
    EXPECT_TRUE(Shown.isEmpty());
}

TEST_F(CrashHandler, TheEngineHookReachesTheSameHandler)
{
    // With the handler registered, the throw inside GuardEntryPoint must reach the same recorder.
    // The class is expected as "scr::RuntimeError", namespace included.
    VTExceptHandler::RegisterExceptHandler();
    VTExceptionHook::GuardEntryPoint([] { throw scr::RuntimeError("Division by zero", "EZeroDivide", "", 3, 7); });
    // The hook is cleared before the wait, so the report must already be on its way when
    // GuardEntryPoint returns.
    VTExceptionHook::SetHandler({});
    ASSERT_TRUE(waitUntil([&] { return !Shown.isEmpty(); }));
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0].Class, "scr::RuntimeError");
}

// "Send Report" without a mail program: what the mail program said reaches the program's log
// through the report source, looked up when the mail fails.
TEST_F(CrashHandler, WhatAFailingMailProgramSaidGoesToTheLog)
{
    QStringList Logged;
    std::shared_ptr<IOrvException> Report;
    // This replaces the fixture's recorder with one that keeps the exception object itself, so
    // SendBugReport can be called on it afterwards.
    VTExceptHandler::SetShowDialog([&](std::shared_ptr<IOrvException> E, const QString &) { Report = E; });
    VTExceptHandler::MainExceptHandler(std::make_exception_ptr(EInOutError("disk full")));
    ASSERT_TRUE(waitUntil([&] { return Report != nullptr; }));
    // Only the fourth member of the report source is set, a sink that collects each logged line;
    // the first three stay empty.
    VTExceptHandler::SetReportSource({{}, {}, {}, [&](const QString &ALine) { Logged << ALine; }});
    const TStandInProgram Mailer("xdg-email", 3, "xdg-email: no method available for opening 'mailto:'");
    // SendBugReport returns false when the mail program fails. The expected log line combines the
    // exit code 3 and the output text given to Mailer.
    EXPECT_FALSE(Report->SendBugReport({"support@example.org", "bug report", "body"}, {}));
    EXPECT_EQ(Logged, QStringList({"The bug report could not be mailed: xdg-email ended with exit code 3: "
                                   "xdg-email: no method available for opening 'mailto:'"}));
}

// The dialog's event loop never runs inside the notification that raised: whatever that
// notification's sender does meanwhile (a socket that closes and is deleted) cannot pull the
// object from under the frames still on the stack.
TEST_F(CrashHandler, TheDialogOpensAfterTheRaisingNotificationHasReturned)
{
    QObject Context;
    bool ShownInside = true;
    // The handler is called from inside a timer callback. ShownInside samples Shown right after
    // MainExceptHandler returns, while that callback is still on the stack.
    QTimer::singleShot(0, &Context, [&] {
        VTExceptHandler::MainExceptHandler(std::make_exception_ptr(EInOutError("disk full")));
        ShownInside = !Shown.isEmpty();
    });
    ASSERT_TRUE(waitUntil([&] { return !Shown.isEmpty(); }));
    // False means the show hook ran only after the raising callback had returned.
    EXPECT_FALSE(ShownInside);
    EXPECT_EQ(Shown[0].Message, "disk full");
}

TEST_F(CrashHandler, TheReportIsSavedInTheLogFolderWithItsParts)
{
    // A custom support address must reach the show hook unchanged.
    VTExceptHandler::SetSupportAddress("help@plant.example");
    VTExceptHandler::MainExceptHandler(std::make_exception_ptr(EInOutError("disk full")));
    ASSERT_TRUE(waitUntil([&] { return !Shown.isEmpty(); }));
    // The default is restored before any ASSERT can return early, so later tests never see the
    // custom address.
    VTExceptHandler::SetSupportAddress(DefaultSupportAddress);
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(SupportAddress, "help@plant.example");
    const TShown &Report = Shown[0];
    ASSERT_FALSE(Report.File.isEmpty());
    // The report file lies in the folder supplied by the report source, that is, LogDir.
    EXPECT_EQ(QFileInfo(Report.File).absolutePath(), QDir(LogDir.path()).absolutePath());
    QFile File(Report.File);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QString Saved = QString::fromUtf8(File.readAll());
    // The file holds exactly the text that BugReport returns.
    EXPECT_EQ(Saved, Report.Report);
    // The labels are padded to one column. The three log lines from SetUp appear joined by CRLF.
    for (const char *Part : {"exception class   : EInOutError", "exception message : disk full", "version           : ",
                             "date/time         : ", "line 3\r\nline 2\r\nline 1", "call stack of the handler"})
        EXPECT_TRUE(Saved.contains(Part)) << Part;
}

// WhileShown starts a 1 ms timer that throws on every tick while the show hook runs. The waitUntil
// inside the hook runs the event loop, so those ticks fire, and SuppressedCount must grow by at
// least three. Shown staying at one entry proves that no second dialog opened.
TEST_F(CrashHandler, AnExceptionWhileTheDialogIsOpenOpensNoSecondDialog)
{
    QObject Context;
    QTimer Repeating;
    QObject::connect(&Repeating, &QTimer::timeout, &Context, [] { throw Exception("again"); });
    int Suppressed = 0;
    WhileShown = [&] {
        // A timer that keeps failing while the dialog's event loop runs.
        const int Before = VTExceptHandler::SuppressedCount();
        Repeating.start(1);
        // The wait's result is not asserted here; Suppressed is checked after the hook returns.
        waitUntil([&] { return VTExceptHandler::SuppressedCount() >= Before + 3; });
        Repeating.stop();
        Suppressed = VTExceptHandler::SuppressedCount() - Before;
    };
    QTimer::singleShot(0, &Context, [] { throw Exception("first"); });
    ASSERT_TRUE(waitUntil([&] { return !Shown.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0].Message, "first");
    EXPECT_GE(Suppressed, 3);
}

TEST_F(CrashHandler, APaintThatThrowsIsReportedAndTheWindowLivesOn)
{
    TThrowingWidget Widget;
    Widget.resize(50, 50);
    Widget.show();
    // repaint() paints at once, so the throw happens inside this call's event handling.
    Widget.repaint();
    ASSERT_TRUE(waitUntil([&] { return !Shown.isEmpty(); }));
    EXPECT_EQ(Shown[0].Message, "paint failed");
    EXPECT_TRUE(Widget.isVisible());
}

// A control whose key handler throws.
class TThrowingControl : public QWidget
{
public:
    // Counts the key events that reached the handler. Ending at 2 means exactly one per loop run.
    int Presses = 0;

protected:
    void keyPressEvent(QKeyEvent *) override
    {
        ++Presses;
        throw Exception("key handler failed");
    }
};

// This test has no fixture, so the real TOrvExceptionDlg appears. onNextModal answers it, once
// with OK and once by closing it.
TEST(ExceptionDialog, AHandlerThatThrowsShowsTheDialogOnceAndTheWindowStaysUsable)
{
    TThrowingControl Control;
    Control.show();
    for (const bool WithOk : {true, false}) {
        SCOPED_TRACE(WithOk ? "OK" : "close box");
        int Dialogs = 0;
        QString Message;
        onNextModal([&](QWidget *Modal) {
            auto *Dlg = qobject_cast<TOrvExceptionDlg *>(Modal);
            ASSERT_NE(Dlg, nullptr);
            ++Dialogs;
            Message = Dlg->MsgLabel()->text();
            // The result of close() is cast to void because both branches of ?: must have the same
            // type, and click() returns void.
            WithOk ? Dlg->OKBtn()->click() : (void)Dlg->close();
        });
        QTest::keyClick(&Control, Qt::Key_A);
        ASSERT_TRUE(waitUntil([&] { return Dialogs == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(Dialogs, 1);
        EXPECT_EQ(Message, "key handler failed");
        // No modal widget is left after the dialog is dismissed, so the control can take keys
        // again.
        EXPECT_FALSE(QApplication::activeModalWidget());
    }
    EXPECT_EQ(Control.Presses, 2);
}

} // namespace

// The program's own application object is created here and lives for the whole run, so every test
// runs under it.
int main(int argc, char **argv)
{
    // The offscreen platform is used unless one is already set, so the tests run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TVTApplication Application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
