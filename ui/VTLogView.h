#pragma once

#include <QAbstractScrollArea>
#include <QStringList>

#include <functional>

// A read-only view of log lines, newest at the top, painted line by line. It holds no copy of
// the log: it asks its source for the lines it paints, so a log of many thousand lines costs
// the same per refresh as a short one.
class TVTLogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // The text of the line at AIndex, 0 being the newest.
    using TLineFunc = std::function<QString(int AIndex)>;

    explicit TVTLogView(QWidget *Parent = nullptr);

    // The lines shown, newest first, made anew on each call.
    QStringList Lines() const;
    // Shows ACount lines of ALine.
    void SetSource(int ACount, TLineFunc ALine);
    // The source now holds ACount lines, AGrewBy of them new at the top (older ones may have
    // gone at the bottom). One repaint; lines the user scrolled to stay in place.
    void LogGrew(int ACount, int AGrewBy);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    int LineHeight() const;
    void UpdateScrollBars();

    int FCount = 0;
    TLineFunc FLine;
    // The longest line painted so far, in characters: the horizontal range grows with it.
    qsizetype FMaxLength = 0;
};
