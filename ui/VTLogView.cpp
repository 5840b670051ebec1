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

void TVTLogView::SetLines(const QStringList &ALines)
{
    FLines = ALines;
    FMaxLength = 0;
    for (const QString &Line : FLines)
        FMaxLength = qMax(FMaxLength, Line.size());
    UpdateScrollBars();
    viewport()->update();
}

void TVTLogView::FollowLog(const QStringList &ALog)
{
    const bool FollowsOn = !ALog.isEmpty()
        && (ALog.size() == 1 ? FLines.isEmpty() : !FLines.isEmpty() && FLines.first() == ALog.at(1));
    if (!FollowsOn) {
        SetLines(ALog);
        return;
    }
    FLines.prepend(ALog.first());
    FMaxLength = qMax(FMaxLength, ALog.first().size());
    while (FLines.size() > ALog.size())
        FLines.removeLast();
    // Keep the lines the user scrolled to in place.
    QScrollBar *Bar = verticalScrollBar();
    const int Value = Bar->value();
    UpdateScrollBars();
    if (Value > 0)
        Bar->setValue(Value + 1);
    viewport()->update();
}

int TVTLogView::LineHeight() const
{
    return fontMetrics().height();
}

void TVTLogView::UpdateScrollBars()
{
    const int Visible = qMax(1, viewport()->height() / LineHeight());
    verticalScrollBar()->setRange(0, qMax(0, int(FLines.size()) - Visible));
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
    for (int I = First, Y = 0; I < FLines.size() && Y < viewport()->height(); ++I, Y += Height)
        Painter.drawText(Left, Y + Ascent, FLines.at(I));
}
