/*
 * Stores the table as a list of column definitions, one QList<QVariant> per record holding one
 * slot per column in column order, and a list of index definitions that name a column. Each
 * accessor resolves its column through CheckedField and its record through CheckRecord, both of
 * which throw before any write happens. An index stores no order of its own: IndexOrder sorts the
 * record positions anew on each call.
 */
#include "VTFlowTable.h"

#include <algorithm>

namespace {

bool IsValidFieldName(const QString &AName)
{
    if (AName.isEmpty())
        return false;
    return std::all_of(AName.begin(), AName.end(), [](QChar Ch) {
        // Only ASCII letters, digits and "_" pass: "TASK_ID" is accepted, while "TASK ID" and a
        // name holding a non-ASCII letter are rejected.
        return Ch.unicode() < 0x80 && (Ch.isLetterOrNumber() || Ch == u'_');
    });
}

// Null first; the values of one column are all integers or all texts.
bool ValueLess(const QVariant &A, const QVariant &B)
{
    // Nothing sorts below null, and two nulls count as equal, which keeps them in storage order
    // under the stable sort.
    if (!B.isValid())
        return false;
    if (!A.isValid())
        return true;
    // The kind is taken from A alone, which relies on one column never mixing integers and texts.
    if (A.typeId() == QMetaType::Int)
        return A.toInt() < B.toInt();
    // QString comparison goes by UTF-16 code units with case counting, so "B" sorts before "a".
    return A.toString() < B.toString();
}

} // namespace

TVTFlowTable TVTFlowTable::CreateStandard()
{
    TVTFlowTable Table;
    // The order of these calls fixes the column order that records and files follow.
    Table.AddField({FieldTaskId, TVTFieldType::ftInteger, 0, true});
    Table.AddField({FieldTaskCategory, TVTFieldType::ftInteger, 0, false});
    Table.AddField({FieldTaskType, TVTFieldType::ftInteger, 0, false});
    Table.AddField({FieldParams, TVTFieldType::ftWideMemo, 2000, false});
    Table.AddField({FieldScript, TVTFieldType::ftWideMemo, 10000, false});
    Table.AddField({FieldExtParams, TVTFieldType::ftWideMemo, 2000, false});
    Table.AddField({FieldTaskName, TVTFieldType::ftWideString, 100, false});
    // The index is added last because AddIndex looks up its column and throws while TASKID is
    // absent.
    Table.AddIndex(IndexTaskId, FieldTaskId);
    return Table;
}

const TVTFieldDef &TVTFlowTable::Field(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FFields.size())
        throw EVTFlowTableError(QStringLiteral("Column index %1 out of bounds").arg(AIndex));
    return FFields.at(AIndex);
}

int TVTFlowTable::FieldIndex(const QString &AName) const
{
    // A linear scan; AddField rejects duplicate names, so at most one column can match.
    for (int I = 0; I < FFields.size(); ++I)
        if (FFields.at(I).Name.compare(AName, Qt::CaseInsensitive) == 0)
            return I;
    return -1;
}

void TVTFlowTable::AddField(const TVTFieldDef &ADef)
{
    // Both checks run before anything is appended, so a rejected column leaves the table
    // unchanged.
    if (!IsValidFieldName(ADef.Name))
        throw EVTFlowTableError(QStringLiteral("Invalid column name '%1'").arg(ADef.Name));
    if (HasField(ADef.Name))
        throw EVTFlowTableError(QStringLiteral("Duplicate column name '%1'").arg(ADef.Name));
    FFields.append(ADef);
    // This keeps each record exactly as wide as FFields, which the unchecked at(AField) in Value
    // relies on.
    for (QList<QVariant> &Record : FRecords)
        Record.append(QVariant());
}

int TVTFlowTable::AppendRecord()
{
    // A QList of n default QVariants holds n invalid values, that is, n nulls.
    FRecords.append(QList<QVariant>(FFields.size()));
    return FRecords.size() - 1;
}

void TVTFlowTable::DeleteRecord(int ARecord)
{
    CheckRecord(ARecord);
    // Every later record moves down one position, so positions taken from an earlier IndexOrder
    // call no longer match.
    FRecords.removeAt(ARecord);
}

bool TVTFlowTable::IsNull(int ARecord, const QString &AFieldName) const
{
    return !Value(ARecord, CheckedField(AFieldName)).isValid();
}

int TVTFlowTable::AsInteger(int ARecord, const QString &AFieldName) const
{
    const int F = CheckedField(AFieldName);
    if (FFields.at(F).DataType != TVTFieldType::ftInteger)
        throw EVTFlowTableError(
            QStringLiteral("Column '%1' does not hold integers").arg(FFields.at(F).Name));
    // An invalid QVariant converts to 0, which gives null its documented result.
    return Value(ARecord, F).toInt();
}

QString TVTFlowTable::AsString(int ARecord, const QString &AFieldName) const
{
    const QVariant V = Value(ARecord, CheckedField(AFieldName));
    return V.isValid() ? V.toString() : QString();
}

QVariant TVTFlowTable::Value(int ARecord, int AField) const
{
    CheckRecord(ARecord);
    if (AField < 0 || AField >= FFields.size())
        throw EVTFlowTableError(QStringLiteral("Column index %1 out of bounds").arg(AField));
    return FRecords.at(ARecord).at(AField);
}

void TVTFlowTable::SetInteger(int ARecord, const QString &AFieldName, int AValue)
{
    // The column is checked before the record, so an unknown column is reported even when the
    // record is out of range too.
    const int F = CheckedField(AFieldName);
    CheckRecord(ARecord);
    if (FFields.at(F).DataType != TVTFieldType::ftInteger)
        throw EVTFlowTableError(
            QStringLiteral("Column '%1' does not hold integers").arg(FFields.at(F).Name));
    // Stored as an int QVariant, which ValueLess and CopyRecord recognise by its type id.
    FRecords[ARecord][F] = AValue;
}

void TVTFlowTable::SetString(int ARecord, const QString &AFieldName, const QString &AValue)
{
    const int F = CheckedField(AFieldName);
    CheckRecord(ARecord);
    if (FFields.at(F).DataType == TVTFieldType::ftInteger)
        throw EVTFlowTableError(
            QStringLiteral("Column '%1' does not hold texts").arg(FFields.at(F).Name));
    // Both text kinds accept any length; Size is not checked here.
    FRecords[ARecord][F] = AValue;
}

void TVTFlowTable::SetNull(int ARecord, const QString &AFieldName)
{
    const int F = CheckedField(AFieldName);
    CheckRecord(ARecord);
    // Works on a column of any kind, Required included; a null required value is only refused when
    // the table is written.
    FRecords[ARecord][F] = QVariant();
}

void TVTFlowTable::AddIndex(const QString &AName, const QString &AFieldName)
{
    if (HasIndex(AName))
        throw EVTFlowTableError(QStringLiteral("Duplicate index name '%1'").arg(AName));
    // Stores the column's own spelling, so AddIndex("X", "taskid") records "TASKID".
    FIndexes.append({AName, FFields.at(CheckedField(AFieldName)).Name});
}

bool TVTFlowTable::HasIndex(const QString &AName) const
{
    return std::any_of(FIndexes.begin(), FIndexes.end(), [&](const TIndexDef &Index) {
        return Index.Name.compare(AName, Qt::CaseInsensitive) == 0;
    });
}

QList<int> TVTFlowTable::IndexOrder(const QString &AName) const
{
    const auto Index = std::find_if(FIndexes.begin(), FIndexes.end(), [&](const TIndexDef &I) {
        return I.Name.compare(AName, Qt::CaseInsensitive) == 0;
    });
    if (Index == FIndexes.end())
        throw EVTFlowTableError(QStringLiteral("Index '%1' not found").arg(AName));
    const int F = CheckedField(Index->FieldName);
    QList<int> Order(FRecords.size());
    for (int I = 0; I < Order.size(); ++I)
        Order[I] = I;
    // Equal keys keep storage order: TASKID values 3, null, 1, 3 in records 0 to 3 give the order
    // 1, 2, 0, 3.
    std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) {
        return ValueLess(FRecords.at(A).at(F), FRecords.at(B).at(F));
    });
    return Order;
}

int TVTFlowTable::CheckedField(const QString &AName) const
{
    const int F = FieldIndex(AName);
    if (F < 0)
        throw EVTFlowTableError(QStringLiteral("Field '%1' not found").arg(AName));
    return F;
}

void TVTFlowTable::CheckRecord(int ARecord) const
{
    if (ARecord < 0 || ARecord >= FRecords.size())
        throw EVTFlowTableError(QStringLiteral("Record %1 out of bounds").arg(ARecord));
}

void CheckFlowFields(TVTFlowTable &ATable)
{
    // Only absent columns are added, at the end of the column list; a column of that name already
    // present is kept whatever its kind or size.
    if (!ATable.HasField(FieldExtParams))
        ATable.AddField({FieldExtParams, TVTFieldType::ftWideMemo, 2000, false});
    if (!ATable.HasField(FieldTaskName))
        ATable.AddField({FieldTaskName, TVTFieldType::ftWideString, 100, false});
}
