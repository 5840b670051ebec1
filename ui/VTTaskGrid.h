#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QMenu;

// An owner-drawn grid: rows of one height, columns of set widths, no scroll bars, no border.
// Every cell is painted by OnDrawCell; the grid paints nothing of its own. A click (either
// button) makes its row the current row; the right button then opens PopupMenu.
class TVTTaskGrid : public QWidget
{
    Q_OBJECT

public:
    using TDrawCellEvent = std::function<void(QPainter &Painter, int ACol, int ARow, const QRect &ARect)>;

    explicit TVTTaskGrid(QWidget *Parent = nullptr);

    int RowCount() const { return FRowCount; }
    void SetRowCount(int Value);
    int ColWidth(int ACol) const { return FColWidths.value(ACol); }
    void SetColWidth(int ACol, int Value);
    int DefaultRowHeight() const { return FDefaultRowHeight; }
    void SetDefaultRowHeight(int Value);
    // -1 when no row is current.
    int Row() const { return FRow; }
    void SetRow(int Value);
    QRect CellRect(int ACol, int ARow) const;

    TDrawCellEvent OnDrawCell;
    // Not owned.
    QMenu *PopupMenu = nullptr;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;

private:
    int RowAt(int Y) const;

    int FRowCount = 1;
    int FDefaultRowHeight = 15;
    int FRow = 0;
    QList<int> FColWidths;
};
