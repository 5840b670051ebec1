#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace ModalDialogDriver {

// Runs Action on the next modal dialog other than Previous as soon as it is shown; call it
// before the code that opens the dialog.
inline void onNextModal(const std::function<void(QWidget *Modal)> &Action, QWidget *Previous = nullptr)
{
    auto *Timer = new QTimer;
    Timer->setInterval(5);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Action, Previous] {
        QWidget *Modal = QApplication::activeModalWidget();
        if (!Modal || Modal == Previous || !Modal->isVisible())
            return;
        Timer->stop();
        Timer->deleteLater();
        Action(Modal);
    });
    Timer->start();
}

// Where a key typed into Modal goes: its focus widget, else the dialog itself.
inline QWidget *keyTarget(QWidget *Modal)
{
    return Modal->focusWidget() ? Modal->focusWidget() : Modal;
}

// Sends a key press the way the window system delivers it: to the focus widget first, then up
// through its parents while nobody accepts it.
inline void pressKey(QWidget *Modal, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    QKeyEvent Press(QEvent::KeyPress, Key, Modifiers);
    QApplication::sendEvent(keyTarget(Modal), &Press);
}

} // namespace ModalDialogDriver
