#pragma once

#include <QString>

#include <exception>
#include <functional>

// Exceptions that leave an entry point of the event loop inside the engine (a socket or timer
// slot). Qt must never see an exception, so every such entry point runs its body through
// GuardEntryPoint, which hands what escapes to the one handler of the program. The user
// interface installs its crash handler there; until then the exception is written to the
// Qt warning log. The script engine's silent abort never reaches the handler.
namespace VTExceptionHook {

using THandler = std::function<void(const std::exception_ptr &E)>;

// An empty handler restores the default (a warning with the exception's message).
void SetHandler(THandler AHandler);
// Hands E to the handler; never throws (a handler that throws is reported as a warning).
void HandleException(const std::exception_ptr &E) noexcept;
// The message of E as the user sees it.
QString ExceptionMessage(const std::exception_ptr &E);

template <class F>
void GuardEntryPoint(F &&Body) noexcept
{
    try {
        Body();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

} // namespace VTExceptionHook
