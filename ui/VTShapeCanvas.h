#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QString>

#include <initializer_list>

class QPainter;

// A rectangle by its edges; Right and Bottom lie outside it, as in the drawing rules of the
// flow-chart shapes.
struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TRect &, const TRect &) = default;
};

// The drawing canvas of a flow-chart shape, in the shape's own pixels. Pen, brush and font are
// copied into the canvas; a change of them changes only the canvas. Lines leave out their end
// pixel, rectangles and ellipses leave out their right and bottom edges, arcs run
// counter-clockwise from the ray towards one point to the ray towards another, and FloodFill
// fills outwards up to pixels of a border colour.
//
// Geometry is painted without anti-aliasing onto the target painter and, at the same time, into
// a shadow image of the control's pixels that FloodFill reads; the fill is then painted onto the
// target as a region. The target may thus be a screen, a printer or a PDF page.
class TVTShapeCanvas
{
public:
    TVTShapeCanvas(QPainter &Target, int Width, int Height);
    ~TVTShapeCanvas();
    TVTShapeCanvas(const TVTShapeCanvas &) = delete;
    TVTShapeCanvas &operator=(const TVTShapeCanvas &) = delete;

    QPen Pen;
    QBrush Brush;
    // Sizes in points are taken in pixels of the screen's resolution, so that text keeps its
    // size in shape pixels on any target.
    void SetFont(const QFont &AFont);
    const QFont &Font() const { return FFont; }
    QColor FontColor = Qt::black;

    void MoveTo(int X, int Y);
    void LineTo(int X, int Y);
    void Rectangle(int X1, int Y1, int X2, int Y2);
    void Rectangle(const TRect &R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
    // The brush, without an outline.
    void FillRect(const TRect &R);
    void Ellipse(int X1, int Y1, int X2, int Y2);
    void Arc(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4);
    void Polygon(std::initializer_list<QPoint> Points);
    // Fills with the brush from (X, Y) outwards over 4-connected pixels up to pixels of Border;
    // nothing when (X, Y) lies outside or on the border.
    void FloodFill(int X, int Y, const QColor &Border);
    // Top-left corner at (X, Y); on the brush's colour unless the brush is clear.
    void TextOut(int X, int Y, const QString &Text);
    int TextWidth(const QString &Text) const;
    int TextHeight(const QString &Text) const;

    // The shadow image: what the geometry has painted so far (transparent elsewhere).
    const QImage &Pixels() const { return FShadow; }

private:
    void Apply(QPainter &P) const;
    template <typename Draw> void Both(Draw &&DrawOn);

    QPainter &FTarget;
    QImage FShadow;
    QFont FFont;
    QPoint FPenPos;
};
