/*
 * Paints only the rows that fit in the viewport, each fetched through the FLine callback, and uses
 * the vertical scroll value as the index of the top row. The vertical range is the line count
 * minus the rows that fit. The horizontal range is the longest line painted so far times the width
 * of 'M', so it widens only as longer lines come into view. SetSource starts that width again from
 * zero; LogGrew moves the scroll position down by the number of new lines.
 */
#include "ui/VTLogView.h"

#include <QPainter>
#include <QScrollBar>

TVTLogView::TVTLogView(QWidget *Parent) : QAbstractScrollArea(Parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

QStringList TVTLogView::Lines() const
{
    // Unlike painting, this calls the source once for every line, so its cost grows with the log.
    QStringList Result;
    Result.reserve(FCount);
    for (int I = 0; I < FCount; ++I)
        Result.append(FLine(I));
    return Result;
}

void TVTLogView::SetSource(int ACount, TLineFunc ALine)
{
    FCount = ACount;
    FLine = std::move(ALine);
    FMaxLength = 0;
    UpdateScrollBars();
    viewport()->update();
}

void TVTLogView::LogGrew(int ACount, int AGrewBy)
{
    FCount = ACount;
    // Keep the lines the user scrolled to in place.
    QScrollBar *Bar = verticalScrollBar();
    const int Value = Bar->value();
    UpdateScrollBars();
    // At the top (value 0) the view stays put and shows the new lines; otherwise, scrolled to 10
    // with 3 new lines, it moves to 13 and the same lines stay on screen. setValue clamps to the
    // range just set.
    if (Value > 0)
        Bar->setValue(Value + qMin(AGrewBy, ACount));
    viewport()->update();
}

int TVTLogView::LineHeight() const
{
    return fontMetrics().height();
}

void TVTLogView::UpdateScrollBars()
{
    // Rows that fit whole, at least 1: a 200-pixel viewport with 14-pixel lines gives 14 rows, so
    // 100 lines give a range of 0 to 86.
    const int Visible = qMax(1, viewport()->height() / LineHeight());
    verticalScrollBar()->setRange(0, qMax(0, FCount - Visible));
    verticalScrollBar()->setPageStep(Visible);
    const int TextWidth = int(FMaxLength) * fontMetrics().horizontalAdvance(QLatin1Char('M')) + 4;
    horizontalScrollBar()->setRange(0, qMax(0, TextWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('M')));
}

void TVTLogView::resizeEvent(QResizeEvent *Event)
{
    QAbstractScrollArea::resizeEvent(Event);
    UpdateScrollBars();
}

void TVTLogView::paintEvent(QPaintEvent *)
{
    QPainter Painter(viewport());
    Painter.setPen(palette().color(QPalette::Text));
    const int Height = LineHeight();
    const int Ascent = fontMetrics().ascent();
    const int First = verticalScrollBar()->value();
    const int Left = 2 - horizontalScrollBar()->value();
    const qsizetype MaxLength = FMaxLength;
    for (int I = First, Y = 0; I < FCount && Y < viewport()->height(); ++I, Y += Height) {
        const QString Line = FLine(I);
        FMaxLength = qMax(FMaxLength, Line.size());
        Painter.drawText(Left, Y + Ascent, Line);
    }
    // A longer line found while painting widens the horizontal range after the loop, never during
    // it.
    if (FMaxLength > MaxLength)
        UpdateScrollBars();
}
