/*
 * Keeps the program's one exception handler and routes escaped exceptions to it, first dropping
 * the script engine's silent abort. ExceptionMessage turns any exception into user text by trying
 * the engine's, the script's and the standard exception types in turn, with a fixed text for
 * anything else.
 */
#include "engine/VTExceptionHook.h"

#include "base/Exceptions.h"
#include "script/Errors.h"

#include <QtGlobal>

namespace {

VTExceptionHook::THandler &handler()
{
    // A function-local static is created on first use, so SetHandler works whatever the order of
    // static initialisation.
    static VTExceptionHook::THandler Handler;
    return Handler;
}

} // namespace

namespace VTExceptionHook {

void SetHandler(THandler AHandler)
{
    handler() = std::move(AHandler);
}

QString ExceptionMessage(const std::exception_ptr &E)
{
    try {
        std::rethrow_exception(E);
    } catch (const Exception &X) {
        return X.Message();
    } catch (const scr::RuntimeError &X) {
        return X.message;
    } catch (const scr::CompileError &X) {
        return X.message;
    } catch (const scr::ScriptException &X) {
        return X.message;
    } catch (const std::exception &X) {
        return QString::fromUtf8(X.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

void HandleException(const std::exception_ptr &E) noexcept
{
    if (!E)
        return;
    try {
        // The inner rethrow only tests for SilentAbort; any other exception is swallowed here so
        // the handler receives the original E.
        try {
            std::rethrow_exception(E);
        } catch (const scr::SilentAbort &) {
            return;
        } catch (...) {
        }
        if (handler())
            handler()(E);
        else
            qWarning("Unhandled exception: %s", qUtf8Printable(ExceptionMessage(E)));
    } catch (...) {
        // Reached when the handler itself throws; the message is taken from E, not from the
        // handler's exception.
        qWarning("The exception handler failed on: %s", qUtf8Printable(ExceptionMessage(E)));
    }
}

} // namespace VTExceptionHook
