/*
 * Lays the grid out without any stored geometry: rows sit at multiples of FDefaultRowHeight and
 * columns follow one another at their set widths, so CellRect and RowAt compute positions on
 * demand. paintEvent hands each cell that meets the dirty rectangle, clipped to itself, to
 * OnDrawCell; mousePressEvent maps a click back to a row through RowAt.
 */
#include "ui/VTTaskGrid.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

TVTTaskGrid::TVTTaskGrid(QWidget *Parent) : QWidget(Parent), FColWidths{64, 64, 64}
{
}

void TVTTaskGrid::SetRowCount(int Value)
{
    FRowCount = qMax(0, Value);
    // If the count shrinks below the current row, that row moves to the last one, or to -1 when
    // the count drops to zero.
    if (FRow >= FRowCount)
        FRow = FRowCount - 1;
    update();
}

void TVTTaskGrid::SetColWidth(int ACol, int Value)
{
    if (ACol < 0 || ACol >= FColWidths.size())
        return;
    FColWidths[ACol] = qMax(0, Value);
    update();
}

void TVTTaskGrid::SetDefaultRowHeight(int Value)
{
    FDefaultRowHeight = qMax(1, Value);
    update();
}

void TVTTaskGrid::SetRow(int Value)
{
    if (Value >= -1 && Value < FRowCount)
        FRow = Value;
}

QRect TVTTaskGrid::CellRect(int ACol, int ARow) const
{
    int Left = 0;
    for (int Col = 0; Col < ACol && Col < FColWidths.size(); ++Col)
        Left += FColWidths[Col];
    // With widths 64, 64, 64 and height 15, CellRect(2, 3) is (128, 45, 64, 15); a column past the
    // end gets width 0 from ColWidth.
    return QRect(Left, ARow * FDefaultRowHeight, ColWidth(ACol), FDefaultRowHeight);
}

int TVTTaskGrid::RowAt(int Y) const
{
    const int Row = Y / FDefaultRowHeight;
    // The Y >= 0 test is needed because integer division truncates, so Y = -5 would give row 0.
    return Y >= 0 && Row < FRowCount ? Row : -1;
}

void TVTTaskGrid::paintEvent(QPaintEvent *Event)
{
    if (!OnDrawCell)
        return;
    QPainter Painter(this);
    const QRect Dirty = Event->rect();
    for (int Row = 0; Row < FRowCount; ++Row) {
        for (int Col = 0; Col < FColWidths.size(); ++Col) {
            const QRect Cell = CellRect(Col, Row);
            // Zero-width columns are skipped, and save/restore keeps each cell's clip from
            // carrying into the next.
            if (Cell.isEmpty() || !Cell.intersects(Dirty))
                continue;
            Painter.save();
            Painter.setClipRect(Cell);
            OnDrawCell(Painter, Col, Row, Cell);
            Painter.restore();
        }
    }
}

void TVTTaskGrid::mousePressEvent(QMouseEvent *Event)
{
    const int Row = RowAt(Event->position().toPoint().y());
    if (Row >= 0)
        FRow = Row;
    if (Event->button() == Qt::RightButton && PopupMenu)
        PopupMenu->popup(Event->globalPosition().toPoint());
}
