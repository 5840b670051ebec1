/*
 * Record helpers built on TVTFlowTable: the interface types each task category offers, copying one
 * record's values into another table's record column by column, and a test for the flow's options
 * record. CopyRecord walks the destination's columns, finds each in the source by name through
 * FieldIndex (case ignored), and writes through SetString or SetInteger, so the destination
 * table's own checks apply to every value.
 */
#include "engine/VTFlowRecords.h"

#include "base/OrvLib.h"
#include "engine/VTFlowTable.h"
#include "engine/VTTaskNames.h"

QList<int> TypesOfCategory(int ACategory)
{
    // Every non-empty list begins with vitUndefined; vitOPCClient and vitIsoOverTcpServer appear
    // under all three interface categories.
    switch (ACategory) {
    case vtcInboundInterface:
        return {vitUndefined, vitFilePolling, vitSocketServer, vitAklanServer, vitOPCClient, vitIsoOverTcpServer};
    case vtcInlineInterface:
        return {vitUndefined, vitAklanClient, vitOPCClient, vitIsoOverTcpClient, vitIsoOverTcpServer};
    case vtcOutboundInterface:
        return {vitUndefined,   vitSocketClient,     vitAklanClient,     vitOPCClient,
                vitFileExport,  vitIsoOverTcpClient, vitIsoOverTcpServer};
    case vtcMsgParser:
        return {vitUndefined, vitPascalScript};
    default:
        return {};
    }
}

void CopyRecord(const TVTFlowTable &ASource, int ASourceRecord, TVTFlowTable &ADest, int ADestRecord)
{
    // Source columns that ADest lacks are never visited, so they are dropped silently.
    for (int Field = 0; Field < ADest.FieldCount(); ++Field) {
        const TVTFieldDef &Def = ADest.Field(Field);
        const int SourceField = ASource.FieldIndex(Def.Name);
        if (SourceField < 0)
            continue;
        const QVariant Value = ASource.Value(ASourceRecord, SourceField);
        // A null source value is skipped, not written, so the destination keeps whatever value it
        // already held.
        if (!Value.isValid())
            continue;
        // Any value goes into a text column as its text, so the integer 42 becomes "42".
        if (Def.DataType != TVTFieldType::ftInteger) {
            ADest.SetString(ADestRecord, Def.Name, Value.toString());
        } else if (Value.typeId() == QMetaType::Int) {
            ADest.SetInteger(ADestRecord, Def.Name, Value.toInt());
        } else {
            // Source text such as "17" becomes 17; text like "abc" throws, and columns copied
            // before it stay written in ADest.
            qint32 Number = 0;
            if (!TryStrToInt(Value.toString(), Number))
                throw EVTFlowTableError(QuotedStr(Value.toString())
                                        + QStringLiteral(" is not a valid integer value for ")
                                        + Def.Name);
            ADest.SetInteger(ADestRecord, Def.Name, Number);
        }
    }
}

bool IsFlowOptions(const TVTFlowTable &ATable, int ARecord)
{
    // AsInteger gives 0 for a null category and throws when the table has no integer TASKCATEGORY
    // column.
    return ATable.AsInteger(ARecord, FieldTaskCategory) == vtcFlowOptions;
}
