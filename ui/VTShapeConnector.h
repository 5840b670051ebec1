#pragma once

#include <QPen>

class QWidget;

// One connector of a flow-chart shape: whether it is drawn, and the pen of its line and
// arrowhead. A change that alters the picture asks the owning shape to repaint.
class TVTShapeConnector
{
public:
    // AControl: the owning shape (not owned); may be nullptr.
    explicit TVTShapeConnector(QWidget *AControl);

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    const QPen &Pen() const { return FPen; }
    void SetPen(const QPen &Value);

private:
    bool FActive = false;
    QWidget *FControl;
    QPen FPen{Qt::black, 1, Qt::SolidLine};
};
