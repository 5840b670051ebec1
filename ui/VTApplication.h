#pragma once

#include <QApplication>

// The program's application object: every event it delivers runs guarded, so an exception that
// leaves an event handler (a button, a timer, a socket, a queued call, a paint) reaches the
// crash handler instead of ending the program.
class TVTApplication : public QApplication
{
    Q_OBJECT

public:
    TVTApplication(int &Argc, char **Argv);

    bool notify(QObject *Receiver, QEvent *Event) override;
};
