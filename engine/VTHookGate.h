#pragma once

#include <QObject>

#include <functional>

// Script hooks run one at a time. A hook may run the event loop itself (ShowMessage,
// Application.ProcessMessages): input that arrives meanwhile must not start hooks inside it,
// or its messages would overtake the one whose hook runs. So every hook runs inside a TRun,
// and an input path that finds a hook Running leaves its input where it is and says what
// takes it up (Defer); that runs from the event loop once the last running hook has returned.
// The GUI thread's only.
class TVTHookGate
{
public:
    // A hook runs for the lifetime of the scope (exceptions included).
    class TRun
    {
    public:
        TRun();
        ~TRun();
        TRun(const TRun &) = delete;
        TRun &operator=(const TRun &) = delete;
    };

    static bool Running();
    // AResume runs from the event loop, while AContext lives, once no hook runs. One per
    // context: a context whose input waits already keeps what it gave first.
    static void Defer(QObject *AContext, std::function<void()> AResume);
};
