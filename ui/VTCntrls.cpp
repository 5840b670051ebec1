/*
 * A flow-diagram symbol widget. Each setter stores its value and calls update() only when
 * something changed. paintEvent wraps a QPainter in TVTShapeCanvas, and Paint then draws the body
 * for FShape, the connectors, the caption and the focus frame, in that order. Entering or leaving
 * a task shape (stTask, stScriptTask) switches the loop side, the loop direction and the caption
 * layout together. SetTaskConnectors and SetExternalConnectors choose which of the four connectors
 * are active for a category. A left press followed by a left release inside the widget emits
 * Clicked.
 */
#include "VTCntrls.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

QString DefaultCaption(TVTShapeType AShape, const QString &Current)
{
    switch (AShape) {
    case stNone: return QString();
    case stTask: return QStringLiteral("Task");
    case stRectangle: return QStringLiteral("Misc.");
    case stFile: return QStringLiteral("*.*");
    case stCloud: return QStringLiteral("Cloud");
    case stDatabase: return QStringLiteral("DB");
    case stPLC: return QStringLiteral("PLC");
    case stGauge: return QStringLiteral("Gauge");
    case stScriptTask: return QStringLiteral("Message Parser");
    default: return Current; // the monitor has no caption of its own
    }
}

bool IsTaskSymbol(TVTShapeType AShape)
{
    return AShape == stTask || AShape == stScriptTask;
}

} // namespace

TVTFlowShape::TVTFlowShape(QWidget *AParent)
    : QWidget(AParent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    resize(200, 100);
}

void TVTFlowShape::SetName(const QString &Value)
{
    // The caption follows the name only while it still equals the old name, so a caption the user
    // set survives a rename; the comparison must happen before setObjectName.
    if (FCaption == objectName())
        SetCaption(Value);
    setObjectName(Value);
}

void TVTFlowShape::SetCaption(const QString &Value)
{
    if (Value == FCaption)
        return;
    FCaption = Value;
    update();
}

void TVTFlowShape::SetShape(TVTShapeType Value)
{
    if (Value == FShape)
        return;
    // A task shape puts the loops on top, sending first, with the caption at the bottom. Leaving a
    // task shape restores bottom loops, receive first and a centred caption. Moving between two
    // non-task shapes leaves all three alone.
    if (IsTaskSymbol(Value)) {
        FLoopDirection = ldSendReceive;
        FLoopPosition = lpTop;
        FLayout = tlBottom;
    } else if (IsTaskSymbol(FShape)) {
        FLoopDirection = ldReceiveSend;
        FLoopPosition = lpBottom;
        FLayout = tlCenter;
    }
    // Runs before FShape is assigned. Every change to a listed shape replaces the caption with
    // that shape's default, even one the user typed.
    SetCaption(DefaultCaption(Value, FCaption));
    FShape = Value;
    update();
}

void TVTFlowShape::SetLoopDirection(TVTLoopDirection Value)
{
    if (Value == FLoopDirection)
        return;
    FLoopDirection = Value;
    update();
}

void TVTFlowShape::SetShowSendSwitch(bool Value)
{
    if (Value == FShowSendSwitch)
        return;
    FShowSendSwitch = Value;
    update();
}

void TVTFlowShape::SetShowOutSwitch(bool Value)
{
    if (Value == FShowOutSwitch)
        return;
    FShowOutSwitch = Value;
    update();
}

void TVTFlowShape::SetFocused(bool Value)
{
    if (Value == FFocused)
        return;
    FFocused = Value;
    update();
}

void TVTFlowShape::SetPen(const QPen &Value)
{
    FPen = Value;
    update();
}

void TVTFlowShape::SetPenWidth(int Value)
{
    FPen.setWidth(Value);
    update();
}

void TVTFlowShape::SetTaskConnectors(VTCntrls::TVTTaskCategory ACategory)
{
    using namespace VTCntrls;
    // The default branch returns before these are read, so other categories leave every connector
    // unchanged.
    bool In, LeftLoop, RightLoop, Out;
    TVTLoopDirection Direction = ldSendReceive;
    switch (ACategory) {
    case vtcInboundInterface:
        In = false, LeftLoop = true, RightLoop = false, Out = true;
        Direction = ldReceiveSend;
        break;
    case vtcInlineInterface:
        In = true, LeftLoop = true, RightLoop = true, Out = true;
        // Only the inline category turns the send switch on, and this method never turns it off.
        FShowSendSwitch = true;
        break;
    case vtcOutboundInterface:
        In = true, LeftLoop = true, RightLoop = false, Out = false;
        break;
    case vtcMsgParser:
        // SetShape also moves the loops to the top, and Direction stays ldSendReceive.
        SetShape(stScriptTask);
        In = true, LeftLoop = false, RightLoop = false, Out = true;
        break;
    default:
        return;
    }
    FConnectorIn.SetActive(In);
    FConnectorLeftLoop.SetActive(LeftLoop);
    FConnectorRightLoop.SetActive(RightLoop);
    FConnectorOut.SetActive(Out);
    SetLoopDirection(Direction);
}

void TVTFlowShape::SetExternalConnectors(VTCntrls::TVTTaskCategory ACategory)
{
    using namespace VTCntrls;
    // External symbols never have In or Out connectors; only the loops vary by category.
    FConnectorIn.SetActive(false);
    FConnectorOut.SetActive(false);
    bool LeftLoop = false;
    bool RightLoop = false;
    switch (ACategory) {
    case vtcInboundInterface:
        LeftLoop = true;
        SetLoopDirection(ldSendReceive);
        break;
    case vtcInlineInterface:
        LeftLoop = true;
        RightLoop = true;
        SetLoopDirection(ldReceiveSend);
        break;
    case vtcOutboundInterface:
        LeftLoop = true;
        SetLoopDirection(ldReceiveSend);
        break;
    case vtcMsgParser:
        // The message parser has no external body and no active loops.
        SetShape(stNone);
        SetLoopDirection(ldReceiveSend);
        break;
    default:
        break;
    }
    FConnectorLeftLoop.SetActive(LeftLoop);
    FConnectorRightLoop.SetActive(RightLoop);
}

// Insets the body by a margin of a sixth of the smaller side plus half the pen width. For 200x100
// with pen 2: M=16, X=17, Wd=167, Ht=67, giving the rect 17,17,184,84. With pen 0 the size drops
// by one more pixel.
TRect TVTFlowShape::GetShapeRect() const
{
    const int W = width();
    const int H = height();
    const int P = FPen.width();
    const int M = qMin(W, H) / 6;
    const int X = M + P / 2;
    int Wd = W - 2 * M - P + 1;
    int Ht = H - 2 * M - P + 1;
    if (P == 0) {
        --Wd;
        --Ht;
    }
    return TRect{X, X, X + Wd, X + Ht};
}

void TVTFlowShape::Paint(TVTShapeCanvas &Canvas)
{
    Canvas.Brush = FBrush;
    Canvas.Pen = FPen;
    TRect R = GetShapeRect();
    // T is where the caption goes. Database and PLC supply their own text rect, and the other
    // shapes copy R again after drawing so the caption uses R as those calls leave it.
    TRect T = R;
    switch (FShape) {
    case stNone:
        break;
    case stTask:
    case stRectangle:
        DrawRectangle(Canvas, R);
        break;
    case stScriptTask:
        DrawScriptTask(Canvas, R);
        break;
    case stFile:
        DrawFile(Canvas, R);
        T = R;
        break;
    case stCloud:
        DrawCloud(Canvas, R);
        T = R;
        break;
    case stDatabase:
        DrawDatabase(Canvas, R, T);
        break;
    case stPLC:
        DrawPLC(Canvas, R, T);
        break;
    case stGauge:
        DrawGauge(Canvas, R);
        T = R;
        break;
    case stMonitor:
        DrawMonitor(Canvas, R);
        T = R;
        break;
    default:
        break; // a value from a hand-edited file: connectors and caption only
    }
    // Connectors come after the body so they lie on top of it, and the caption comes after them so
    // text stays readable over the wires.
    DrawConnectors(Canvas, R);
    DrawCaption(Canvas, T);
    if (FFocused)
        DrawFocusFrame(Canvas);
}

void TVTFlowShape::DrawCaption(TVTShapeCanvas &Canvas, const TRect &T)
{
    Canvas.SetFont(font());
    Canvas.Brush.setStyle(Qt::NoBrush);
    const int P = FPen.width();
    const int Th = Canvas.TextHeight(FCaption);
    const int Tw = Canvas.TextWidth(FCaption);
    // Centre of T; for T 17..184 and a text width of 40, taCenter gives X = 100 - 20 = 80.
    const int Cx = T.Left + (T.Right - T.Left) / 2;
    const int Cy = T.Top + (T.Bottom - T.Top) / 2;
    int Y = 0;
    switch (FLayout) {
    case tlTop: Y = T.Top + 2 * P; break;
    case tlCenter: Y = Cy - Th / 2; break;
    case tlBottom: Y = T.Bottom - Th - 2 * P; break;
    }
    int X = 0;
    switch (FAlignment) {
    case taLeftJustify: X = T.Left + 2 * P; break;
    case taRightJustify: X = T.Right - Tw - 2 * P; break;
    case taCenter: X = Cx - Tw / 2; break;
    }
    Canvas.TextOut(X, Y, FCaption);
}

void TVTFlowShape::DrawArrow(TVTShapeCanvas &Canvas, QPoint P1, QPoint P2, const QPen &APen, int S)
{
    Canvas.Pen = APen;
    // The brush takes the pen colour so the arrowhead is filled solid, then it is restored for
    // later shapes.
    const QColor Saved = Canvas.Brush.color();
    Canvas.Brush.setColor(APen.color());
    Canvas.MoveTo(P1.x(), P1.y());
    Canvas.LineTo(P2.x(), P2.y());
    // S is the head's length along the line and D half its width.
    const int D = S / 2;
    if (P1.y() == P2.y() && P1.x() < P2.x())
        Canvas.Polygon({P2, QPoint(P2.x() - S, P2.y() + D), QPoint(P2.x() - S, P2.y() - D)});
    else if (P1.y() == P2.y())
        Canvas.Polygon({P1, QPoint(P1.x() + S, P1.y() + D), QPoint(P1.x() + S, P1.y() - D)});
    else if (P1.y() < P2.y())
        Canvas.Polygon({P2, QPoint(P2.x() + D, P2.y() - S), QPoint(P2.x() - D, P2.y() - S)});
    else
        Canvas.Polygon({P2, QPoint(P2.x() + D, P2.y() + S), QPoint(P2.x() - D, P2.y() + S)});
    Canvas.Brush.setColor(Saved);
}

void TVTFlowShape::DrawLine(TVTShapeCanvas &Canvas, QPoint P1, QPoint P2, const QPen &APen)
{
    Canvas.Pen = APen;
    Canvas.MoveTo(P1.x(), P1.y());
    Canvas.LineTo(P2.x(), P2.y());
}

void TVTFlowShape::DrawSwitch(TVTShapeCanvas &Canvas, QPoint A, QPoint B, QPoint C)
{
    // Circle radius scales with the pen: three times its width.
    const int R = 3 * Canvas.Pen.width();
    const TRect E{qMin(A.x(), B.x()) - R, qMin(A.y(), B.y()) - R, qMax(A.x(), B.x()) + R,
                  qMax(A.y(), B.y()) + R};
    // Blanks the box around A and B with the brush so the wire under the switch does not show
    // through the gap.
    Canvas.FillRect(E);
    for (const QPoint &P : {A, B, C})
        Canvas.Ellipse(P.x() - R, P.y() - R, P.x() + R, P.y() + R);
    Canvas.MoveTo(A.x(), A.y());
    // The lever ends halfway between B and C, so it looks half open.
    Canvas.LineTo(B.x(), (B.y() + C.y()) / 2);
}

void TVTFlowShape::DrawConnectors(TVTShapeCanvas &Canvas, const TRect &R)
{
    Canvas.Brush = FBrush;
    Canvas.Pen = FPen;
    const int W = width();
    const int H = height();
    // For 200x100: S=10 (arrow size), X1=66, X2=133, Ym=50. The loops hang at the thirds, and In
    // and Out use the middle height.
    const int S = qMin(W, H) / 10;
    const int X1 = W / 3;
    const int X2 = (2 * W) / 3;
    const int Ym = H / 2;
    const bool Bottom = FLoopPosition == lpBottom;
    const int EdgeY = Bottom ? H : 0;
    const int BodyY = Bottom ? R.Bottom : R.Top;
    // When sending first, the left loop is an outgoing plain line and the right loop an incoming
    // arrow; otherwise the two swap roles.
    const bool SendFirst = FLoopDirection == ldSendReceive;

    if (FConnectorIn.Active())
        DrawArrow(Canvas, QPoint(0, Ym), QPoint(R.Left, Ym), FConnectorIn.Pen(), S);
    if (FConnectorLeftLoop.Active()) {
        if (SendFirst)
            DrawLine(Canvas, QPoint(X1, BodyY), QPoint(X1, EdgeY), FConnectorLeftLoop.Pen());
        else
            DrawArrow(Canvas, QPoint(X1, EdgeY), QPoint(X1, BodyY), FConnectorLeftLoop.Pen(), S);
    }
    if (FConnectorRightLoop.Active()) {
        if (SendFirst)
            DrawArrow(Canvas, QPoint(X2, EdgeY), QPoint(X2, BodyY), FConnectorRightLoop.Pen(), S);
        else
            DrawLine(Canvas, QPoint(X2, BodyY), QPoint(X2, EdgeY), FConnectorRightLoop.Pen());
    }
    if (FConnectorOut.Active())
        DrawLine(Canvas, QPoint(R.Right, Ym), QPoint(W, Ym), FConnectorOut.Pen());

    // Inner wiring only for bare and task shapes: each active connector is wired to the middle
    // line, and the X1 to X2 span is drawn only when something arrives on the left side and
    // something leaves on the right.
    if (FShape == stNone || IsTaskSymbol(FShape)) {
        const bool In = FConnectorIn.Active();
        const bool Left = FConnectorLeftLoop.Active();
        const bool Right = FConnectorRightLoop.Active();
        const bool Out = FConnectorOut.Active();
        if (In)
            DrawLine(Canvas, QPoint(R.Left, Ym), QPoint(X1, Ym), FWirePen);
        if (Left)
            DrawLine(Canvas, QPoint(X1, BodyY), QPoint(X1, Ym), FWirePen);
        if (Right)
            DrawLine(Canvas, QPoint(X2, BodyY), QPoint(X2, Ym), FWirePen);
        if (Out)
            DrawLine(Canvas, QPoint(X2, Ym), QPoint(R.Right, Ym), FWirePen);
        if ((In || Left) && (Right || Out))
            DrawLine(Canvas, QPoint(X1, Ym), QPoint(X2, Ym), FWirePen);
    }

    if (FShowSendSwitch) {
        const int L = (X1 - R.Left) / 2;
        // D lifts the lever end above Ym for top loops and drops it below for bottom loops. For
        // R.Left 17 and X1 66: L=24, D=16.
        const int D = Bottom ? -((2 * L) / 3) : (2 * L) / 3;
        // The send switch sits on whichever loop sends.
        const int Xs = SendFirst ? X1 : X2;
        Canvas.Pen = FWirePen;
        DrawSwitch(Canvas, QPoint(Xs - L, Ym), QPoint(Xs, Ym - D), QPoint(Xs, Ym));
    }
    if (FShowOutSwitch) {
        const int L = (R.Right - X2) / 2;
        const int D = Bottom ? -((2 * L) / 3) : (2 * L) / 3;
        const int Q = L / 2;
        Canvas.Pen = FWirePen;
        DrawSwitch(Canvas, QPoint(X2 + Q, Ym), QPoint(R.Right - Q, Ym - D), QPoint(R.Right - Q, Ym));
    }
    if (FShape == stScriptTask)
        DrawScriptMark(Canvas, R, Ym);
}

void TVTFlowShape::DrawScriptMark(TVTShapeCanvas &Canvas, const TRect &R, int Ym)
{
    Canvas.SetFont(font());
    const int Th = Canvas.TextHeight(QStringLiteral("|"));
    const int Dx = R.Width() / 4;
    const int Dy = (5 * Th) / 4;
    const TRect B{R.Left + Dx, R.Top + Dy, R.Right - Dx, R.Bottom - Dy};
    Canvas.Brush = FBrush;
    Canvas.Pen = FPen;
    Canvas.Rectangle(B);
    Canvas.Brush.setStyle(Qt::NoBrush);
    QFont Mono(QStringLiteral("Courier New"));
    Mono.setStyleHint(QFont::TypeWriter);
    const QString Bits = QStringLiteral("0101");
    // Starts at half the box height and shrinks one pixel at a time until "0101" fits the box
    // width, stopping at size 1.
    int Size = qMax(1, B.Height() / 2);
    Mono.setPixelSize(Size);
    Canvas.SetFont(Mono);
    while (Size > 1 && Canvas.TextWidth(Bits) > B.Width()) {
        Mono.setPixelSize(--Size);
        Canvas.SetFont(Mono);
    }
    const int Cx = B.Left + B.Width() / 2;
    Canvas.TextOut(Cx - Canvas.TextWidth(Bits) / 2, Ym - Canvas.TextHeight(QStringLiteral("0")) / 2, Bits);
}

void TVTFlowShape::DrawFocusFrame(TVTShapeCanvas &Canvas)
{
    Canvas.Pen = QPen(QColor(0xA6, 0xCA, 0xF0), 1);
    Canvas.Brush = Qt::NoBrush;
    // The frame's inset grows with the pen so it clears thick outlines.
    const int Inset = 3 * FPen.width();
    Canvas.Rectangle(Inset, Inset, width() - Inset, height() - Inset);
}

void TVTFlowShape::paintEvent(QPaintEvent *)
{
    QPainter Painter(this);
    TVTShapeCanvas Canvas(Painter, width(), height());
    Paint(Canvas);
}

void TVTFlowShape::mousePressEvent(QMouseEvent *Event)
{
    FPressed = Event->button() == Qt::LeftButton;
    // Accepting the press is what routes the matching release to this widget; FPressed is set only
    // for the left button.
    Event->accept(); // the release then comes here as well
}

void TVTFlowShape::mouseReleaseEvent(QMouseEvent *Event)
{
    // A release outside the widget, for example after dragging off it, cancels the click.
    const bool Click = FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
    FPressed = false;
    Event->accept();
    if (Click)
        emit Clicked(this);
}
