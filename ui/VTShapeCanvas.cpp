/*
 * Mirrors every geometry call onto the caller's painter and onto a private ARGB shadow image.
 * FloodFill finds borders by reading the shadow's pixels, so it works even when the target cannot
 * be read back. The constructor saves the target painter's state and the destructor restores it,
 * so pen, brush, font and hints set here do not outlast the canvas. FillRect and FloodFill paint
 * both surfaces; text goes only to the target.
 */
#include "VTShapeCanvas.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QScreen>

#include <QtMath>
#include <vector>

namespace {

// Qt draws the outline of QRect(x, y, w, h) over w + 1 pixels; the canvas rules leave the right
// and bottom edges out.
QRect outlineRect(int X1, int Y1, int X2, int Y2)
{
    // Example: (0, 0, 10, 10) becomes QRect(0, 0, 9, 9), whose one-pixel outline covers x and y
    // from 0 to 9, ten pixels wide.
    return QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
}

// The parametric angle (degrees, counter-clockwise, 0 at three o'clock) of the ray from the
// centre of the ellipse towards (X, Y).
qreal rayAngle(qreal Cx, qreal Cy, qreal A, qreal B, int X, int Y)
{
    // A flat ellipse has no defined angle, so 0 is used.
    if (A <= 0 || B <= 0)
        return 0;
    // Y is negated because screen y grows downwards, and dividing by the semi-axes gives the
    // parametric rather than the geometric angle.
    return qRadiansToDegrees(qAtan2(-(Y - Cy) / B, (X - Cx) / A));
}

} // namespace

TVTShapeCanvas::TVTShapeCanvas(QPainter &Target, int Width, int Height)
    : FTarget(Target)
    , FShadow(qMax(Width, 1), qMax(Height, 1), QImage::Format_ARGB32)
{
    FShadow.fill(Qt::transparent);
    FTarget.save();
    FTarget.setRenderHint(QPainter::Antialiasing, false);
    FTarget.setRenderHint(QPainter::TextAntialiasing, true);
}

TVTShapeCanvas::~TVTShapeCanvas()
{
    FTarget.restore();
}

void TVTShapeCanvas::SetFont(const QFont &AFont)
{
    FFont = AFont;
    if (AFont.pixelSize() <= 0) {
        const QScreen *Screen = QGuiApplication::primaryScreen();
        const qreal Dpi = Screen ? Screen->logicalDotsPerInchY() : 96;
        // Example: 9 pt at 96 dpi gives 12 px.
        FFont.setPixelSize(qMax(1, qRound(AFont.pointSizeF() * Dpi / 72)));
    }
}

void TVTShapeCanvas::Apply(QPainter &P) const
{
    QPen Copy = Pen;
    if (Copy.width() > 1) {
        Copy.setCapStyle(Qt::RoundCap);
        Copy.setJoinStyle(Qt::RoundJoin);
    } else {
        Copy.setCapStyle(Qt::FlatCap);
        Copy.setJoinStyle(Qt::MiterJoin);
    }
    P.setPen(Copy);
    P.setBrush(Brush);
}

template <typename Draw> void TVTShapeCanvas::Both(Draw &&DrawOn)
{
    Apply(FTarget);
    DrawOn(FTarget);
    QPainter Shadow(&FShadow);
    Shadow.setRenderHint(QPainter::Antialiasing, false);
    Apply(Shadow);
    DrawOn(Shadow);
}

void TVTShapeCanvas::MoveTo(int X, int Y)
{
    FPenPos = QPoint(X, Y);
}

void TVTShapeCanvas::LineTo(int X, int Y)
{
    const QPoint From = FPenPos;
    const QPoint To(X, Y);
    Both([&](QPainter &P) { P.drawLine(From, To); });
    FPenPos = To;
}

void TVTShapeCanvas::Rectangle(int X1, int Y1, int X2, int Y2)
{
    Both([&](QPainter &P) { P.drawRect(outlineRect(X1, Y1, X2, Y2)); });
}

void TVTShapeCanvas::FillRect(const TRect &R)
{
    const QRect Area(R.Left, R.Top, R.Width(), R.Height());
    FTarget.fillRect(Area, Brush);
    QPainter Shadow(&FShadow);
    Shadow.fillRect(Area, Brush);
}

void TVTShapeCanvas::Ellipse(int X1, int Y1, int X2, int Y2)
{
    Both([&](QPainter &P) { P.drawEllipse(outlineRect(X1, Y1, X2, Y2)); });
}

void TVTShapeCanvas::Arc(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4)
{
    const qreal Cx = (X1 + X2) / 2.0;
    const qreal Cy = (Y1 + Y2) / 2.0;
    const qreal A = (X2 - X1) / 2.0;
    const qreal B = (Y2 - Y1) / 2.0;
    const qreal Start = rayAngle(Cx, Cy, A, B, X3, Y3);
    // Example: a start ray at 90° and an end ray at 0° give -90, corrected to 270, running
    // counter-clockwise through 180° back to 0°.
    qreal Span = rayAngle(Cx, Cy, A, B, X4, Y4) - Start;
    if (Span <= 0)
        Span += 360; // the same ray twice gives the whole ellipse
    // Qt takes arc angles in sixteenths of a degree.
    const int Start16 = qRound(Start * 16);
    const int Span16 = qRound(Span * 16);
    Both([&](QPainter &P) { P.drawArc(outlineRect(X1, Y1, X2, Y2), Start16, Span16); });
}

void TVTShapeCanvas::Polygon(std::initializer_list<QPoint> Points)
{
    const QPolygon Poly(Points);
    Both([&](QPainter &P) { P.drawPolygon(Poly); });
}

void TVTShapeCanvas::FloodFill(int X, int Y, const QColor &Border)
{
    const int W = FShadow.width();
    const int H = FShadow.height();
    if (X < 0 || Y < 0 || X >= W || Y >= H || Brush.style() == Qt::NoBrush)
        return;
    // Alpha is forced opaque because painted shadow pixels are opaque; pixels never painted stay
    // transparent and never stop the fill.
    const QRgb Stop = Border.rgb() | 0xFF000000u;
    if (FShadow.pixel(X, Y) == Stop)
        return;

    // Pixels of index 1 (black) make the region.
    QImage Mask(W, H, QImage::Format_Mono);
    Mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    Mask.fill(0);
    // Seen marks pixels already queued, so each is pushed at most once; an explicit stack avoids
    // recursion on large areas.
    std::vector<bool> Seen(size_t(W) * size_t(H), false);
    std::vector<QPoint> Todo{QPoint(X, Y)};
    Seen[size_t(Y) * W + X] = true;
    while (!Todo.empty()) {
        const QPoint P = Todo.back();
        Todo.pop_back();
        Mask.setPixel(P, 1);
        for (const QPoint &D : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint N = P + D;
            if (N.x() < 0 || N.y() < 0 || N.x() >= W || N.y() >= H)
                continue;
            const size_t I = size_t(N.y()) * W + N.x();
            if (Seen[I] || FShadow.pixel(N) == Stop)
                continue;
            Seen[I] = true;
            Todo.push_back(N);
        }
    }
    const QRegion Area(QBitmap::fromImage(Mask));
    FTarget.save();
    // Intersecting keeps any clip the caller set, and save and restore drop the region again
    // afterwards.
    FTarget.setClipRegion(Area, Qt::IntersectClip);
    FTarget.fillRect(Area.boundingRect(), Brush);
    FTarget.restore();
    QPainter Shadow(&FShadow);
    Shadow.setClipRegion(Area);
    // The shadow gets the fill too, so a later FloodFill sees these pixels in the brush colour.
    Shadow.fillRect(Area.boundingRect(), Brush);
}

void TVTShapeCanvas::TextOut(int X, int Y, const QString &Text)
{
    const QFontMetrics Metrics(FFont);
    // The background goes only to the target, so text never becomes a border for FloodFill.
    if (Brush.style() != Qt::NoBrush)
        FTarget.fillRect(QRect(X, Y, Metrics.horizontalAdvance(Text), Metrics.height()), Brush.color());
    FTarget.setFont(FFont);
    FTarget.setPen(FontColor);
    // drawText takes the baseline, so adding the ascent makes Y the top of the text.
    FTarget.drawText(QPoint(X, Y + Metrics.ascent()), Text);
}

int TVTShapeCanvas::TextWidth(const QString &Text) const
{
    return QFontMetrics(FFont).horizontalAdvance(Text);
}

int TVTShapeCanvas::TextHeight(const QString &) const
{
    // The font's line height, the same for any text.
    return QFontMetrics(FFont).height();
}
