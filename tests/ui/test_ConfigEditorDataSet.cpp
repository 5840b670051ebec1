/*
 * Tests TVTTaskDataSet: walking records in task-number order, hiding the flow-options record while
 * filtered, where the cursor lands after a delete, and how edits, moves and suspended controls
 * drive its signals. TableOf builds a standard flow table whose records get a task id and category
 * in storage order. Walk collects each task id from First until Eof.
 */
#include "engine/VTFlowTable.h"
#include "engine/VTTaskNames.h"
#include "ui/VTTaskDataSet.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Records with (TASKID, TASKCATEGORY) in storage order.
TVTFlowTable TableOf(const QList<QPair<int, int>> &ARecords)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    for (const auto &[TaskId, Category] : ARecords) {
        const int Record = Table.AppendRecord();
        Table.SetInteger(Record, FieldTaskId, TaskId);
        Table.SetInteger(Record, FieldTaskCategory, Category);
    }
    return Table;
}

// Walk leaves the cursor on the last record, which the check after the filtered walk relies on.
QList<int> Walk(TVTTaskDataSet &ADataSet)
{
    QList<int> Ids;
    ADataSet.First();
    while (!ADataSet.Eof()) {
        Ids << ADataSet.AsInteger(FieldTaskId);
        ADataSet.Next();
    }
    return Ids;
}

TEST(TaskDataSet, WalksTheRecordsByTaskNumberAndHidesTheFlowOptionsWhileFiltered)
{
    TVTTaskDataSet DataSet;
    DataSet.LoadTable(TableOf({{3, vtcOutboundInterface}, {0, vtcFlowOptions}, {1, vtcInboundInterface},
                               {2, vtcMsgParser}}));
    // The records are stored as 3, 0, 1, 2 but come out as 0, 1, 2, 3, so the walk goes by task
    // number.
    EXPECT_EQ(Walk(DataSet), QList<int>({0, 1, 2, 3}));
    DataSet.SetFiltered(true);
    EXPECT_EQ(Walk(DataSet), QList<int>({1, 2, 3}));
    EXPECT_EQ(DataSet.RecordCount(), 3);
    EXPECT_EQ(DataSet.AsInteger(FieldTaskId), 3) << "a walk ends on the last record";
    // The filter hides task 0, so Locate fails and the cursor stays on task 3.
    EXPECT_FALSE(DataSet.Locate(0));
    EXPECT_EQ(DataSet.AsInteger(FieldTaskId), 3);

    TVTTaskDataSet Empty;
    EXPECT_TRUE(Empty.Bof());
    EXPECT_TRUE(Empty.Eof());
    EXPECT_EQ(Walk(Empty), QList<int>());
    EXPECT_FALSE(Empty.HasCurrent());
}

TEST(TaskDataSet, DeletingMovesToTheNextRecordOrTheOneBefore)
{
    const struct
    {
        int Deleted;
        int CurrentAfter;
    } Cases[] = {{1, 2}, {2, 3}, {3, 2}};
    for (const auto &Case : Cases) {
        TVTTaskDataSet DataSet;
        DataSet.LoadTable(TableOf({{1, 1}, {2, 1}, {3, 1}}));
        ASSERT_TRUE(DataSet.Locate(Case.Deleted));
        QSignalSpy Scrolled(&DataSet, &TVTTaskDataSet::AfterScroll);
        DataSet.Delete();
        EXPECT_EQ(Scrolled.count(), 1);
        EXPECT_EQ(DataSet.AsInteger(FieldTaskId), Case.CurrentAfter);
    }
    TVTTaskDataSet Single;
    Single.LoadTable(TableOf({{1, 1}}));
    QSignalSpy Scrolled(&Single, &TVTTaskDataSet::AfterScroll);
    Single.Delete();
    EXPECT_EQ(Scrolled.count(), 1) << "the controls learn that no record is left";
    EXPECT_FALSE(Single.HasCurrent());
    EXPECT_THROW(Single.AsInteger(FieldTaskId), EVTFlowTableError);
}

TEST(TaskDataSet, WritingEditsAndMovingPostsAndSuspendedControlsHearOnceAtTheEnd)
{
    TVTTaskDataSet DataSet;
    DataSet.LoadTable(TableOf({{1, 1}, {2, 1}}));
    QSignalSpy Changed(&DataSet, &TVTTaskDataSet::DataChanged);
    QSignalSpy Scrolled(&DataSet, &TVTTaskDataSet::AfterScroll);

    DataSet.SetString(FieldTaskName, "first");
    EXPECT_EQ(DataSet.State(), dsEdit);
    // Moving posts the pending edit, giving one DataChanged and one AfterScroll.
    DataSet.Next();
    EXPECT_EQ(DataSet.State(), dsBrowse);
    EXPECT_EQ(Changed.count(), 1);
    EXPECT_EQ(Scrolled.count(), 1);

    // While the controls are disabled, Append, SetInteger and First emit nothing; EnableControls
    // then emits one of each.
    DataSet.DisableControls();
    DataSet.Append();
    DataSet.SetInteger(FieldTaskId, 3);
    DataSet.First();
    EXPECT_EQ(Changed.count(), 1);
    EXPECT_EQ(Scrolled.count(), 1);
    DataSet.EnableControls();
    EXPECT_EQ(Changed.count(), 2);
    EXPECT_EQ(Scrolled.count(), 2);
    EXPECT_EQ(DataSet.AsString(FieldTaskName), "first");
    EXPECT_EQ(DataSet.RecordCount(), 3);
}

} // namespace
