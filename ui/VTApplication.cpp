/*
 * Wraps each event delivery in a catch-all that hands exceptions to MainExceptHandler and returns
 * false; aboutToQuit calls ShowDialogsAtOnce.
 */
#include "ui/VTApplication.h"

#include "ui/VTExceptHandler.h"

TVTApplication::TVTApplication(int &Argc, char **Argv) : QApplication(Argc, Argv)
{
    connect(this, &QCoreApplication::aboutToQuit, this, [] { VTExceptHandler::ShowDialogsAtOnce(); });
}

bool TVTApplication::notify(QObject *Receiver, QEvent *Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        VTExceptHandler::MainExceptHandler(std::current_exception());
        return false;
    }
}
