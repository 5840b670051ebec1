/*
 * Checks the in-memory flow table: the standard column layout and task-id index, null handling,
 * case-insensitive column lookup, the errors thrown on misuse, index ordering and CheckFlowFields.
 * Two helpers drive most tests: AddTask appends a record and sets its TASKID, and
 * TaskIdsInIndexOrder reads TASKID values back in the order the task-id index gives. Records are
 * addressed by their storage position, and an index yields a list of those positions without
 * moving any record.
 */
#include "engine/VTFlowTable.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

int AddTask(TVTFlowTable &Table, int TaskId)
{
    // AppendRecord returns the new record's storage position, which every later call uses to
    // address it.
    const int Record = Table.AppendRecord();
    Table.SetInteger(Record, FieldTaskId, TaskId);
    return Record;
}

QList<int> TaskIdsInIndexOrder(const TVTFlowTable &Table)
{
    QList<int> Ids;
    for (int Record : Table.IndexOrder(IndexTaskId))
        Ids.append(Table.IsNull(Record, FieldTaskId) ? -999 : Table.AsInteger(Record, FieldTaskId));
    return Ids;
}

} // namespace

TEST(FlowTable, StandardTableHasTheSevenColumnsInOrderAndTheIndex)
{
    const TVTFlowTable Table = TVTFlowTable::CreateStandard();
    struct Expected
    {
        const char *Name;
        TVTFieldType Type;
        int Size;
        bool Required;
    };
    // Field(I) is checked by position, so the standard table must create its columns in exactly
    // this sequence; only TASKID is required, and the integer columns carry size 0.
    const Expected Columns[] = {
        {"TASKID", TVTFieldType::ftInteger, 0, true},
        {"TASKCATEGORY", TVTFieldType::ftInteger, 0, false},
        {"TASKTYPE", TVTFieldType::ftInteger, 0, false},
        {"PARAMS", TVTFieldType::ftWideMemo, 2000, false},
        {"SCRIPT", TVTFieldType::ftWideMemo, 10000, false},
        {"EXTPARAMS", TVTFieldType::ftWideMemo, 2000, false},
        {"TASKNAME", TVTFieldType::ftWideString, 100, false},
    };
    ASSERT_EQ(Table.FieldCount(), 7);
    for (int I = 0; I < 7; ++I) {
        SCOPED_TRACE(Columns[I].Name);
        EXPECT_EQ(Table.Field(I).Name, QString::fromLatin1(Columns[I].Name));
        EXPECT_EQ(Table.Field(I).DataType, Columns[I].Type);
        EXPECT_EQ(Table.Field(I).Size, Columns[I].Size);
        EXPECT_EQ(Table.Field(I).Required, Columns[I].Required);
    }
    EXPECT_TRUE(Table.HasIndex(u"idx_taskid"_s));
    EXPECT_EQ(Table.RecordCount(), 0);
}

TEST(FlowTable, ValuesAreNullUntilSetAndColumnsMatchWithoutCase)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    const int Record = Table.AppendRecord();
    // Column names match regardless of case, so 'taskname' finds TASKNAME. A value never set is
    // null, reads as a null QString and, in an integer column, as 0.
    EXPECT_TRUE(Table.IsNull(Record, u"taskname"_s));
    EXPECT_EQ(Table.AsString(Record, FieldTaskName), QString());
    EXPECT_EQ(Table.AsInteger(Record, FieldTaskType), 0);

    // Setting an empty QString still marks the value as set, so null and empty text stay distinct.
    Table.SetString(Record, u"TaskName"_s, QString());
    EXPECT_FALSE(Table.IsNull(Record, FieldTaskName)) << "an empty text is not null";
    Table.SetInteger(Record, FieldTaskType, -3);
    EXPECT_EQ(Table.AsInteger(Record, FieldTaskType), -3);
    // AsString turns an integer into its decimal text, sign included.
    EXPECT_EQ(Table.AsString(Record, FieldTaskType), u"-3"_s);
    Table.SetNull(Record, FieldTaskType);
    EXPECT_TRUE(Table.IsNull(Record, FieldTaskType));
}

TEST(FlowTable, MisuseThrowsAndLeavesTheTableUnchanged)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    const int Record = AddTask(Table, 4);
    Table.SetString(Record, FieldParams, u"A=1"_s);

    // Each misuse throws EVTFlowTableError: an unknown column, reading or writing an integer in a
    // memo column, writing text to an integer column, a record position outside 0..RecordCount-1,
    // a field name that repeats an existing one in another case or holds a space or quote, a
    // second index of the same name, an index on an unknown column and an unknown index name.
    EXPECT_THROW(Table.AsInteger(Record, u"NOSUCH"_s), EVTFlowTableError);
    EXPECT_THROW(Table.SetString(Record, u"NOSUCH"_s, u"x"_s), EVTFlowTableError);
    EXPECT_THROW(Table.AsInteger(Record, FieldParams), EVTFlowTableError);
    EXPECT_THROW(Table.SetInteger(Record, FieldParams, 1), EVTFlowTableError);
    EXPECT_THROW(Table.SetString(Record, FieldTaskId, u"5"_s), EVTFlowTableError);
    EXPECT_THROW(Table.AsString(1, FieldParams), EVTFlowTableError);
    EXPECT_THROW(Table.AsString(-1, FieldParams), EVTFlowTableError);
    EXPECT_THROW(Table.DeleteRecord(1), EVTFlowTableError);
    EXPECT_THROW(Table.AddField({u"params"_s, TVTFieldType::ftInteger, 0, false}), EVTFlowTableError);
    EXPECT_THROW(Table.AddField({u"BAD NAME"_s, TVTFieldType::ftInteger, 0, false}), EVTFlowTableError);
    EXPECT_THROW(Table.AddField({u"X\"Y"_s, TVTFieldType::ftInteger, 0, false}), EVTFlowTableError);
    EXPECT_THROW(Table.AddIndex(IndexTaskId, FieldTaskId), EVTFlowTableError);
    EXPECT_THROW(Table.AddIndex(u"IDX_X"_s, u"NOSUCH"_s), EVTFlowTableError);
    EXPECT_THROW(Table.IndexOrder(u"IDX_X"_s), EVTFlowTableError);

    // After all the throws the table still has its seven columns, its one record and both values,
    // so a failed call changes nothing.
    EXPECT_EQ(Table.FieldCount(), 7);
    EXPECT_EQ(Table.RecordCount(), 1);
    EXPECT_EQ(Table.AsInteger(Record, FieldTaskId), 4);
    EXPECT_EQ(Table.AsString(Record, FieldParams), u"A=1"_s);
}

TEST(FlowTable, IndexOrdersByTaskIdAndKeepsStorageOrder)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    for (int Id : {5, 2, 0, 2, -1, 9})
        AddTask(Table, Id);
    // A record with no TASKID is still listed by the index and, as null, sorts before every
    // number, even -1.
    Table.AppendRecord(); // no TASKID yet, as while the editor inserts it

    EXPECT_EQ(TaskIdsInIndexOrder(Table), (QList<int>{-999, -1, 0, 2, 2, 5, 9}));
    // Equal numbers keep the order in which they were added.
    const QList<int> Order = Table.IndexOrder(IndexTaskId);
    // The two records with TASKID 2 sit at storage positions 1 and 3, and the index keeps them in
    // that order at slots 3 and 4.
    EXPECT_EQ(Order.at(3), 1);
    EXPECT_EQ(Order.at(4), 3);
    // Storage order stays as appended.
    EXPECT_EQ(Table.AsInteger(0, FieldTaskId), 5);

    // Deleting position 0 shifts each later record down by one, so the former record 1 (TASKID 2)
    // is now 0, and the index no longer lists the deleted 5.
    Table.DeleteRecord(0);
    EXPECT_EQ(Table.RecordCount(), 6);
    EXPECT_EQ(Table.AsInteger(0, FieldTaskId), 2);
    EXPECT_EQ(TaskIdsInIndexOrder(Table), (QList<int>{-999, -1, 0, 2, 2, 9}));
}

TEST(FlowTable, IndexOnATextColumnOrdersByText)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    for (const char *Name : {"b", "a", "c"})
        Table.SetString(AddTask(Table, 1), FieldTaskName, QString::fromLatin1(Name));
    // An index added after the records exist still covers them: names b, a, c at positions 0, 1, 2
    // come back as 1, 0, 2.
    Table.AddIndex(u"IDX_NAME"_s, FieldTaskName);
    EXPECT_EQ(Table.IndexOrder(u"IDX_NAME"_s), (QList<int>{1, 0, 2}));
}

TEST(FlowTable, CheckFlowFieldsAddsMissingColumnsAsNull)
{
    TVTFlowTable Table;
    Table.AddField({u"TASKID"_s, TVTFieldType::ftInteger, 0, true});
    Table.AddField({u"PARAMS"_s, TVTFieldType::ftWideMemo, 2000, false});
    const int Record = AddTask(Table, 1);
    Table.SetString(Record, FieldParams, u"Port=1"_s);

    // Of the five standard columns missing here, just EXTPARAMS and TASKNAME are appended, after
    // the existing ones and with the standard types and sizes; TASKCATEGORY, TASKTYPE and SCRIPT
    // stay absent, so the count is 4.
    CheckFlowFields(Table);

    ASSERT_EQ(Table.FieldCount(), 4);
    EXPECT_EQ(Table.Field(2).Name, u"EXTPARAMS"_s);
    EXPECT_EQ(Table.Field(2).DataType, TVTFieldType::ftWideMemo);
    EXPECT_EQ(Table.Field(2).Size, 2000);
    EXPECT_EQ(Table.Field(3).Name, u"TASKNAME"_s);
    EXPECT_EQ(Table.Field(3).DataType, TVTFieldType::ftWideString);
    EXPECT_EQ(Table.Field(3).Size, 100);
    // Records that existed before get the new columns as null and keep their earlier values.
    EXPECT_TRUE(Table.IsNull(Record, FieldExtParams));
    EXPECT_TRUE(Table.IsNull(Record, FieldTaskName));
    EXPECT_EQ(Table.AsString(Record, FieldParams), u"Port=1"_s);
    EXPECT_FALSE(Table.HasField(FieldScript));

    // Records appended later have the new columns too.
    const int Later = AddTask(Table, 2);
    Table.SetString(Later, FieldTaskName, u"n"_s);
    EXPECT_EQ(Table.AsString(Later, FieldTaskName), u"n"_s);
}

TEST(FlowTable, CheckFlowFieldsKeepsPresentColumns)
{
    TVTFlowTable Table;
    Table.AddField({u"TASKID"_s, TVTFieldType::ftInteger, 0, true});
    // The present column is spelt in lower case and has a non-standard size of 30.
    Table.AddField({u"taskname"_s, TVTFieldType::ftWideString, 30, false});
    Table.SetString(AddTask(Table, 1), FieldTaskName, u"In"_s);

    CheckFlowFields(Table);

    // The lower-case column counts as TASKNAME, so only EXTPARAMS is added, and the existing
    // column keeps its spelling, size and value.
    ASSERT_EQ(Table.FieldCount(), 3);
    EXPECT_EQ(Table.Field(1).Name, u"taskname"_s);
    EXPECT_EQ(Table.Field(1).Size, 30);
    EXPECT_EQ(Table.Field(2).Name, u"EXTPARAMS"_s);
    EXPECT_EQ(Table.AsString(0, FieldTaskName), u"In"_s);

    TVTFlowTable Standard = TVTFlowTable::CreateStandard();
    // A table that already has every standard column is left at seven.
    CheckFlowFields(Standard);
    EXPECT_EQ(Standard.FieldCount(), 7);
}
