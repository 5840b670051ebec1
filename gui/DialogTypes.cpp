#include "DialogTypes.h"

#include <QKeyEvent>

namespace {

// X11 has no key code for Ctrl+Break: it sends the Pause key's keysym at its Ctrl level, Break,
// which Qt does not translate, so the event carries no key and the keysym as its native key.
constexpr quint32 XkBreak = 0xff6b;

} // namespace

bool IsCancelKey(const QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Cancel)
        return true;
    if (!Event->modifiers().testFlag(Qt::ControlModifier))
        return false;
    return Event->key() == Qt::Key_Pause || (Event->key() == 0 && Event->nativeVirtualKey() == XkBreak);
}
