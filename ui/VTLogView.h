#pragma once

#include <QAbstractScrollArea>
#include <QStringList>

// A read-only view of log lines, newest at the top, painted line by line. It takes a new
// line at the top and drops the oldest at the bottom without touching the other lines, so a
// log of many thousand lines costs the same per entry as a short one.
class TVTLogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TVTLogView(QWidget *Parent = nullptr);

    const QStringList &Lines() const { return FLines; }
    void SetLines(const QStringList &ALines);
    // Brings the view in line with ALog (newest first) after one new entry: the newest line
    // is added at the top and lines beyond ALog's length are dropped at the bottom. Lines
    // that do not follow on from the view's are taken whole instead.
    void FollowLog(const QStringList &ALog);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    int LineHeight() const;
    void UpdateScrollBars();

    QStringList FLines;
    // The longest line's length in characters; may stay above the real maximum after lines
    // are dropped (the horizontal range is then a little wide).
    qsizetype FMaxLength = 0;
};
