/*
 * Keeps a cursor over a TVTFlowTable of tasks: the current record is a table record index, and the
 * visible order is the task-id index with flow-options records removed while filtered. Each
 * navigation recomputes that order. Setters write straight into the table and switch to edit
 * state; Post only returns to browse. Signals go out unless DisableControls has been called more
 * often than EnableControls, which then catches up with one DataChanged and one AfterScroll.
 */
#include "ui/VTTaskDataSet.h"

#include "engine/VTTaskNames.h"

TVTTaskDataSet::TVTTaskDataSet(QObject *Parent) : QObject(Parent), FTable(TVTFlowTable::CreateStandard())
{
}

void TVTTaskDataSet::SetFiltered(bool Value)
{
    if (FFiltered == Value)
        return;
    // Any edit is posted before the visible set changes, and a current record that the filter now
    // hides gives way to the first visible one.
    Post();
    FFiltered = Value;
    const QList<int> Order = VisibleRecords();
    if (!Order.contains(FCurrent))
        SetCurrent(Order.isEmpty() ? -1 : Order.first(), true, Order.isEmpty());
    Changed();
}

QList<int> TVTTaskDataSet::VisibleRecords() const
{
    QList<int> Order = FTable.IndexOrder(IndexTaskId);
    if (FFiltered)
        Order.removeIf([this](int Record) { return FTable.AsInteger(Record, FieldTaskCategory) == vtcFlowOptions; });
    return Order;
}

int TVTTaskDataSet::RecordCount() const
{
    return VisibleRecords().size();
}

int TVTTaskDataSet::RecNo() const
{
    // -1 when there is no current record or the filter hides it.
    return VisibleRecords().indexOf(FCurrent);
}

void TVTTaskDataSet::First()
{
    const QList<int> Order = VisibleRecords();
    SetCurrent(Order.isEmpty() ? -1 : Order.first(), true, Order.isEmpty());
}

void TVTTaskDataSet::Last()
{
    const QList<int> Order = VisibleRecords();
    SetCurrent(Order.isEmpty() ? -1 : Order.last(), Order.isEmpty(), true);
}

void TVTTaskDataSet::Next()
{
    const QList<int> Order = VisibleRecords();
    const int Pos = Order.indexOf(FCurrent);
    // At the end, or with a hidden current record, the cursor stays and Eof is set.
    if (Pos < 0 || Pos + 1 >= Order.size())
        SetCurrent(FCurrent, Order.isEmpty(), true);
    else
        SetCurrent(Order.at(Pos + 1));
}

void TVTTaskDataSet::MoveTo(int ARecNo)
{
    const QList<int> Order = VisibleRecords();
    if (ARecNo >= 0 && ARecNo < Order.size())
        SetCurrent(Order.at(ARecNo));
}

bool TVTTaskDataSet::Locate(int ATaskId)
{
    for (int Record : VisibleRecords())
        if (!FTable.IsNull(Record, FieldTaskId) && FTable.AsInteger(Record, FieldTaskId) == ATaskId) {
            SetCurrent(Record);
            return true;
        }
    return false;
}

void TVTTaskDataSet::Edit()
{
    // Insert state stays as it is, and without a current record nothing changes.
    if (FCurrent >= 0 && FState == dsBrowse)
        SetState(dsEdit);
}

void TVTTaskDataSet::Post()
{
    if (FState != dsBrowse)
        SetState(dsBrowse);
}

void TVTTaskDataSet::Append()
{
    Post();
    const int Record = FTable.AppendRecord();
    SetCurrent(Record);
    // Comes after SetCurrent, whose Post would otherwise turn the insert state back to browse.
    SetState(dsInsert);
    Changed();
}

void TVTTaskDataSet::Delete()
{
    const int Record = CheckedCurrent();
    const int Pos = VisibleRecords().indexOf(Record);
    SetState(dsBrowse);
    FTable.DeleteRecord(Record);
    const QList<int> Rest = VisibleRecords();
    // The record at the deleted one's position takes its place, or else the new last one: deleting
    // the third of three visible records leaves the second current.
    FCurrent = Rest.isEmpty() ? -1 : Rest.at(qMin(Pos, int(Rest.size()) - 1));
    FBof = Rest.isEmpty();
    FEof = Rest.isEmpty();
    if (!ControlsDisabled()) {
        emit AfterDelete();
        emit AfterScroll();
    }
    Changed();
}

void TVTTaskDataSet::LoadTable(const TVTFlowTable &ATable)
{
    SetState(dsBrowse);
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    // Each standard column must sit at the same index in ATable, and extra trailing columns pass;
    // on failure the old table stays.
    for (int Field = 0; Field < Table.FieldCount(); ++Field)
        if (ATable.FieldIndex(Table.Field(Field).Name) != Field)
            throw EVTFlowTableError(QStringLiteral("The task table lacks the column ") + Table.Field(Field).Name);
    FTable = ATable;
    // Reset so that First always sees a change and emits AfterScroll, even if the new first record
    // has the old index.
    FCurrent = -1;
    First();
    Changed();
}

bool TVTTaskDataSet::GotoBookmark(int ABookmark)
{
    if (!VisibleRecords().contains(ABookmark))
        return false;
    SetCurrent(ABookmark);
    return true;
}

bool TVTTaskDataSet::IsNull(const QString &AFieldName) const
{
    return FTable.IsNull(CheckedCurrent(), AFieldName);
}

int TVTTaskDataSet::AsInteger(const QString &AFieldName) const
{
    return FTable.AsInteger(CheckedCurrent(), AFieldName);
}

QString TVTTaskDataSet::AsString(const QString &AFieldName) const
{
    return FTable.AsString(CheckedCurrent(), AFieldName);
}

void TVTTaskDataSet::SetInteger(const QString &AFieldName, int AValue)
{
    const int Record = CheckedCurrent();
    // CheckedCurrent runs first, so a missing record throws before the state changes.
    Edit();
    FTable.SetInteger(Record, AFieldName, AValue);
    Changed();
}

void TVTTaskDataSet::SetString(const QString &AFieldName, const QString &AValue)
{
    const int Record = CheckedCurrent();
    Edit();
    FTable.SetString(Record, AFieldName, AValue);
    Changed();
}

void TVTTaskDataSet::SetNull(const QString &AFieldName)
{
    const int Record = CheckedCurrent();
    Edit();
    FTable.SetNull(Record, AFieldName);
    Changed();
}

void TVTTaskDataSet::DisableControls()
{
    ++FDisableCount;
}

void TVTTaskDataSet::EnableControls()
{
    // Surplus calls at zero are ignored, and StateChanged is not re-sent.
    if (FDisableCount > 0 && --FDisableCount == 0) {
        emit DataChanged();
        emit AfterScroll();
    }
}

void TVTTaskDataSet::SetCurrent(int ARecord, bool ABof, bool AEof)
{
    FBof = ABof;
    FEof = AEof;
    // Bof and Eof update even when the record stays; only a real move posts and scrolls.
    if (ARecord == FCurrent)
        return;
    Post();
    FCurrent = ARecord;
    if (!ControlsDisabled())
        emit AfterScroll();
}

void TVTTaskDataSet::SetState(TVTDataSetState AState)
{
    if (FState == AState)
        return;
    FState = AState;
    if (!ControlsDisabled())
        emit StateChanged();
}

void TVTTaskDataSet::Changed()
{
    if (!ControlsDisabled())
        emit DataChanged();
}

int TVTTaskDataSet::CheckedCurrent() const
{
    if (FCurrent < 0)
        throw EVTFlowTableError(QStringLiteral("The task table has no current record"));
    return FCurrent;
}
