#pragma once

#include "base/Exceptions.h"

#include <QList>
#include <QString>
#include <QVariant>

// Column names and the index of a flow's task table.
inline constexpr QLatin1StringView FieldTaskId("TASKID");
inline constexpr QLatin1StringView FieldTaskCategory("TASKCATEGORY");
inline constexpr QLatin1StringView FieldTaskType("TASKTYPE");
inline constexpr QLatin1StringView FieldParams("PARAMS");
inline constexpr QLatin1StringView FieldScript("SCRIPT");
inline constexpr QLatin1StringView FieldExtParams("EXTPARAMS");
inline constexpr QLatin1StringView FieldTaskName("TASKNAME");
inline constexpr QLatin1StringView IndexTaskId("IDX_TASKID");

// A column that is not there, a value of the wrong kind, a record or index that does not exist.
class EVTFlowTableError : public Exception
{
public:
    using Exception::Exception;
};

enum class TVTFieldType { ftInteger, ftWideMemo, ftWideString };

struct TVTFieldDef
{
    QString Name;
    TVTFieldType DataType = TVTFieldType::ftInteger;
    // Declared size in characters of a text column; 0 for integers. Texts are never cut to it.
    int Size = 0;
    bool Required = false;
};

// The in-memory task table of a flow: columns with nullable values, records kept in the order
// in which they were appended (the order in which they are written), and ascending indexes
// that give the records in the order of one column.
//
// Records are addressed by their storage position. Column names are matched without regard
// to case. Every misuse (unknown column, record or index, a value of the wrong kind) throws
// EVTFlowTableError and leaves the table unchanged.
class TVTFlowTable
{
public:
    // The seven columns of a flow file in their order (TASKID required) and the index
    // IDX_TASKID on TASKID; no records.
    static TVTFlowTable CreateStandard();

    int FieldCount() const { return FFields.size(); }
    const TVTFieldDef &Field(int AIndex) const;
    // -1 when the table has no such column.
    int FieldIndex(const QString &AName) const;
    bool HasField(const QString &AName) const { return FieldIndex(AName) >= 0; }
    // Appends a column; every existing record holds null in it. The name must be letters,
    // digits or "_" and not yet used.
    void AddField(const TVTFieldDef &ADef);

    int RecordCount() const { return FRecords.size(); }
    // Appends a record with every value null; returns its position.
    int AppendRecord();
    void DeleteRecord(int ARecord);

    bool IsNull(int ARecord, const QString &AFieldName) const;
    // 0 for null; throws for a text column.
    int AsInteger(int ARecord, const QString &AFieldName) const;
    // The empty text for null; an integer as decimal digits.
    QString AsString(int ARecord, const QString &AFieldName) const;
    // An int, a QString, or an invalid QVariant for null.
    QVariant Value(int ARecord, int AField) const;

    // Throws for a text column.
    void SetInteger(int ARecord, const QString &AFieldName, int AValue);
    // Throws for an integer column.
    void SetString(int ARecord, const QString &AFieldName, const QString &AValue);
    void SetNull(int ARecord, const QString &AFieldName);

    // An ascending index on one column; index names are matched without regard to case.
    void AddIndex(const QString &AName, const QString &AFieldName);
    bool HasIndex(const QString &AName) const;
    // The record positions in the order of the index: null first, then ascending values;
    // equal values keep their storage order.
    QList<int> IndexOrder(const QString &AName) const;

private:
    struct TIndexDef
    {
        QString Name;
        QString FieldName;
    };

    int CheckedField(const QString &AName) const;
    void CheckRecord(int ARecord) const;

    QList<TVTFieldDef> FFields;
    QList<QList<QVariant>> FRecords;
    QList<TIndexDef> FIndexes;
};

// Adds the columns EXTPARAMS (wide memo, 2000) and TASKNAME (wide string, 100) to a table read
// from a flow file when it lacks them, null in every record, so that files written before these
// columns existed read like newer ones.
void CheckFlowFields(TVTFlowTable &ATable);
