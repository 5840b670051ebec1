/*
 * Tests TVTLogView, which reads lines on demand through a callback into a newest-first source and
 * is told of growth by LogGrew with the new total and the number of lines added. The tests cover a
 * line limit that drops the oldest lines, keeping a scrolled position steady, and painting that
 * asks only for the lines on screen.
 */
#include "ui/VTLogView.h"

#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

QStringList numbered(int From, int To)
{
    QStringList Lines;
    for (int I = To; I >= From; --I)
        Lines << QString("line %1").arg(I);
    return Lines;
}

// A log the view reads from, newest first, counting the lines asked for.
struct TLog
{
    QStringList Lines;
    int Asked = 0;

    void Show(TVTLogView &AView)
    {
        // The callback counts each line the view asks for, so tests can see how much of the log
        // was read.
        AView.SetSource(int(Lines.size()), [this](int AIndex) {
            ++Asked;
            return Lines.at(AIndex);
        });
    }
};

TEST(LogView, TakesWhatTheLogGrewBy)
{
    TVTLogView View;
    TLog Log;
    Log.Show(View);
    EXPECT_TRUE(View.Lines().isEmpty());
    for (int I = 1; I <= 5; ++I)
        Log.Lines.prepend(QString("line %1").arg(I));
    View.LogGrew(5, 5);
    EXPECT_EQ(View.Lines(), numbered(1, 5));

    // The limit drops the oldest lines as new ones come.
    Log.Lines.prepend("line 6");
    Log.Lines.prepend("line 7");
    Log.Lines = Log.Lines.mid(0, 3);
    View.LogGrew(3, 2);
    EXPECT_EQ(View.Lines(), numbered(5, 7));
}

TEST(LogView, KeepsTheScrolledLinesInPlace)
{
    TVTLogView View;
    View.resize(300, 100);
    TLog Log{numbered(1, 200)};
    Log.Show(View);
    View.verticalScrollBar()->setValue(10);
    Log.Lines = numbered(1, 203);
    View.LogGrew(203, 3);
    // Scrolled 10 lines down, three new lines on top move the value to 13, so the same lines stay
    // in view.
    EXPECT_EQ(View.verticalScrollBar()->value(), 13);
    View.verticalScrollBar()->setValue(0);
    Log.Lines = numbered(1, 204);
    View.LogGrew(204, 1);
    // At the top, the value stays 0 and the newest line shows.
    EXPECT_EQ(View.verticalScrollBar()->value(), 0);
}

TEST(LogView, PaintAsksOnlyForTheVisibleLines)
{
    TVTLogView View;
    View.resize(300, 100);
    TLog Log{numbered(1, 10000)};
    Log.Show(View);
    View.LogGrew(10000, 10000);
    Log.Asked = 0;
    View.grab();
    // Lines that fit the viewport, plus one partly shown.
    const int Visible = View.viewport()->height() / View.fontMetrics().height() + 1;
    EXPECT_GT(Log.Asked, 0);
    // A grab may paint more than once; never the whole log.
    EXPECT_LE(Log.Asked, 2 * Visible);
}

} // namespace
