#include "DialogTypes.h"

#include <QKeyEvent>

bool IsCancelKey(const QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Cancel)
        return true;
    return Event->key() == Qt::Key_Pause && Event->modifiers().testFlag(Qt::ControlModifier);
}
