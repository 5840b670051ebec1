/*
 * Each setter ignores an unchanged value and otherwise asks the owning control, if there is one,
 * to repaint.
 */
#include "VTShapeConnector.h"

#include <QWidget>

TVTShapeConnector::TVTShapeConnector(QWidget *AControl)
    : FControl(AControl)
{
}

void TVTShapeConnector::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    FActive = Value;
    if (FControl)
        FControl->update();
}

void TVTShapeConnector::SetPen(const QPen &Value)
{
    if (Value == FPen)
        return;
    FPen = Value;
    if (FControl)
        FControl->update();
}
