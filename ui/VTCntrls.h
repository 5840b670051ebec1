#pragma once

#include "VTShapeCanvas.h"
#include "VTShapeConnector.h"

#include <QBrush>
#include <QPen>
#include <QString>
#include <QWidget>

#include <cstdint>

// Symbol of a flow-chart shape. The ordinals are stored in flow files and must not change.
enum TVTShapeType : std::uint8_t {
    stNone,
    stTask,
    stRectangle,
    stFile,
    stCloud,
    stDatabase,
    stPLC,
    stGauge,
    stScriptTask,
    stMonitor
};
inline constexpr int ShapeTypeCount = stMonitor + 1;

// Which loop line carries the arrowhead into the symbol. The ordinals are stored in flow files.
enum TVTLoopDirection : std::uint8_t { ldSendReceive, ldReceiveSend };

// The loop lines leave the symbol at its top or its bottom edge.
enum TVTLoopPosition : std::uint8_t { lpTop, lpBottom };

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout : std::uint8_t { tlTop, tlCenter, tlBottom };

namespace VTCntrls {
// The shape control's own task category: the task roles without the flow-options value. It
// lives in a namespace of its own because the engine's category of the same name has the same
// enumerator names. Callers pass the TASKCATEGORY value of a task record.
enum TVTTaskCategory : std::uint8_t {
    vtcUndefined,
    vtcInboundInterface,
    vtcInlineInterface,
    vtcOutboundInterface,
    vtcMsgParser
};
} // namespace VTCntrls

// One box of the flow chart: a symbol, up to four connectors (an input arrow from the left edge,
// an output line to the right edge, two loop lines through the top or bottom edge), grey wiring
// between the connectors of a task, optional switch symbols, a caption and a focus frame.
// Painting reads the properties and draws from scratch; every change that alters the picture
// asks for one repaint.
class TVTFlowShape : public QWidget
{
    Q_OBJECT

public:
    explicit TVTFlowShape(QWidget *AParent = nullptr);

    // The control's name; as with every control, a caption that still equals the old name
    // follows it.
    QString Name() const { return objectName(); }
    void SetName(const QString &Value);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Value);

    TAlignment Alignment() const { return FAlignment; }
    TTextLayout Layout() const { return FLayout; }
    TVTShapeType Shape() const { return FShape; }
    // A new symbol sets its default caption, and moving between the task symbols (task, script
    // task) and the others switches loop direction, loop position and caption layout.
    void SetShape(TVTShapeType Value);
    TVTLoopDirection LoopDirection() const { return FLoopDirection; }
    void SetLoopDirection(TVTLoopDirection Value);
    TVTLoopPosition LoopPosition() const { return FLoopPosition; }
    bool ShowSendSwitch() const { return FShowSendSwitch; }
    void SetShowSendSwitch(bool Value);
    bool ShowOutSwitch() const { return FShowOutSwitch; }
    void SetShowOutSwitch(bool Value);
    bool Focused() const { return FFocused; }
    void SetFocused(bool Value);

    const QPen &Pen() const { return FPen; }
    void SetPen(const QPen &Value);
    void SetPenWidth(int Value);
    const QPen &WirePen() const { return FWirePen; }

    // Callers switch a connector through its Active property.
    TVTShapeConnector &ConnectorIn() { return FConnectorIn; }
    TVTShapeConnector &ConnectorLeftLoop() { return FConnectorLeftLoop; }
    TVTShapeConnector &ConnectorRightLoop() { return FConnectorRightLoop; }
    TVTShapeConnector &ConnectorOut() { return FConnectorOut; }
    const TVTShapeConnector &ConnectorIn() const { return FConnectorIn; }
    const TVTShapeConnector &ConnectorLeftLoop() const { return FConnectorLeftLoop; }
    const TVTShapeConnector &ConnectorRightLoop() const { return FConnectorRightLoop; }
    const TVTShapeConnector &ConnectorOut() const { return FConnectorOut; }

    // Connectors of a task's own shape (lower row, loops at the top) by its category;
    // vtcUndefined and other values change nothing.
    void SetTaskConnectors(VTCntrls::TVTTaskCategory ACategory);
    // Connectors of the outside party's shape (upper row, loops at the bottom): In and Out off,
    // the loops by the category.
    void SetExternalConnectors(VTCntrls::TVTTaskCategory ACategory);

    // The body rectangle of the symbol.
    virtual TRect GetShapeRect() const;
    // The whole picture onto a canvas of the control's size.
    void Paint(TVTShapeCanvas &Canvas);

signals:
    void Clicked(TVTFlowShape *Sender);

protected:
    virtual void DrawCaption(TVTShapeCanvas &Canvas, const TRect &T);

    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    void DrawArrow(TVTShapeCanvas &Canvas, QPoint P1, QPoint P2, const QPen &APen, int S);
    void DrawLine(TVTShapeCanvas &Canvas, QPoint P1, QPoint P2, const QPen &APen);
    void DrawSwitch(TVTShapeCanvas &Canvas, QPoint A, QPoint B, QPoint C);
    void DrawConnectors(TVTShapeCanvas &Canvas, const TRect &R);
    void DrawScriptMark(TVTShapeCanvas &Canvas, const TRect &R, int Ym);
    void DrawFocusFrame(TVTShapeCanvas &Canvas);

    // The symbols; each leaves in R the rectangle the connectors attach to.
    void DrawRectangle(TVTShapeCanvas &Canvas, const TRect &R);
    void DrawScriptTask(TVTShapeCanvas &Canvas, const TRect &R);
    void DrawFile(TVTShapeCanvas &Canvas, TRect &R);
    void DrawCloud(TVTShapeCanvas &Canvas, TRect &R);
    void DrawDatabase(TVTShapeCanvas &Canvas, TRect &R, TRect &TextRect);
    void DrawPLC(TVTShapeCanvas &Canvas, const TRect &R, TRect &TextRect);
    void DrawGauge(TVTShapeCanvas &Canvas, TRect &R);
    void DrawMonitor(TVTShapeCanvas &Canvas, TRect &R);

    QPen FPen{Qt::black, 1, Qt::SolidLine};
    QBrush FBrush{Qt::white, Qt::SolidPattern};
    TAlignment FAlignment = taCenter;
    TTextLayout FLayout = tlBottom;
    TVTShapeType FShape = stTask;
    TVTLoopDirection FLoopDirection = ldSendReceive;
    TVTLoopPosition FLoopPosition = lpTop;
    TVTShapeConnector FConnectorIn{this};
    TVTShapeConnector FConnectorLeftLoop{this};
    TVTShapeConnector FConnectorRightLoop{this};
    TVTShapeConnector FConnectorOut{this};
    bool FShowSendSwitch = false;
    QPen FWirePen{QColor(0x80, 0x80, 0x80), 1, Qt::SolidLine};
    bool FFocused = false;
    bool FShowOutSwitch = false;
    QString FCaption;
    bool FPressed = false;
};
