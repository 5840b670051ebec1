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

// A key press as the window system reports it: the Qt key, and the native key where Qt has none.
struct TKeyPress
{
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
    quint32 NativeScanCode = 0;
    quint32 NativeVirtualKey = 0;
};

// Ctrl+Pause (Ctrl+Break) on X11: the Pause key (code 127) at its Ctrl level gives the keysym
// Break (0xff6b), which Qt has no key for.
inline const TKeyPress X11CtrlBreak{Qt::Key(0), Qt::ControlModifier, 127, 0xff6b};

// Sends a key press the way the window system delivers it: to the focus widget first, then up
// through its parents while nobody accepts it.
inline void pressKey(QWidget *Modal, const TKeyPress &Key)
{
    QKeyEvent Press(QEvent::KeyPress, Key.Key, Key.Modifiers, Key.NativeScanCode, Key.NativeVirtualKey,
                    Key.Modifiers.testFlag(Qt::ControlModifier) ? 0x4 : 0);
    QApplication::sendEvent(keyTarget(Modal), &Press);
}

inline void pressKey(QWidget *Modal, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    pressKey(Modal, TKeyPress{Key, Modifiers});
}

} // namespace ModalDialogDriver
