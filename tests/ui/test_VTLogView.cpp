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

TEST(LogView, FollowsTheLogLineByLine)
{
    TVTLogView View;
    QStringList Log;
    for (int I = 1; I <= 5; ++I) {
        Log.prepend(QString("line %1").arg(I));
        View.FollowLog(Log);
    }
    EXPECT_EQ(View.Lines(), numbered(1, 5));

    // The limit drops the oldest line with every new one.
    Log.prepend("line 6");
    Log.removeLast();
    View.FollowLog(Log);
    EXPECT_EQ(View.Lines(), numbered(2, 6));

    // A lowered limit drops several at once.
    Log.prepend("line 7");
    Log = Log.mid(0, 2);
    View.FollowLog(Log);
    EXPECT_EQ(View.Lines(), numbered(6, 7));
}

TEST(LogView, TakesTheWholeLogWhenItDoesNotFollowOn)
{
    TVTLogView View;
    View.SetLines({"b", "a"});
    View.FollowLog({"z", "y", "x"});
    EXPECT_EQ(View.Lines(), QStringList({"z", "y", "x"}));
    View.FollowLog({});
    EXPECT_TRUE(View.Lines().isEmpty());
    View.FollowLog({"first"});
    EXPECT_EQ(View.Lines(), QStringList({"first"}));
}

TEST(LogView, KeepsTheScrolledLinesInPlace)
{
    TVTLogView View;
    View.resize(300, 100);
    QStringList Log = numbered(1, 200);
    View.SetLines(Log);
    View.verticalScrollBar()->setValue(10);
    Log.prepend("line 201");
    View.FollowLog(Log);
    EXPECT_EQ(View.verticalScrollBar()->value(), 11);
    View.verticalScrollBar()->setValue(0);
    Log.prepend("line 202");
    View.FollowLog(Log);
    EXPECT_EQ(View.verticalScrollBar()->value(), 0);
}

} // namespace
