// libFuzzer target: the flow-file reader. A packet it accepts must take the missing columns,
// be written, and read back to the same table; writing that table again gives the same text.

#include "engine/VTFlowFile.h"
#include "engine/VTFlowTable.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool sameFields(const TVTFieldDef &A, const TVTFieldDef &B)
{
    return A.Name == B.Name && A.DataType == B.DataType && A.Size == B.Size && A.Required == B.Required;
}

bool sameTables(const TVTFlowTable &A, const TVTFlowTable &B)
{
    if (A.FieldCount() != B.FieldCount() || A.RecordCount() != B.RecordCount())
        return false;
    for (int F = 0; F < A.FieldCount(); ++F)
        if (!sameFields(A.Field(F), B.Field(F)))
            return false;
    for (int R = 0; R < A.RecordCount(); ++R)
        for (int F = 0; F < A.FieldCount(); ++F)
            if (A.Value(R, F) != B.Value(R, F))
                return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray Packet(reinterpret_cast<const char *>(data), qsizetype(size));
    TVTFlowTable Table;
    try {
        Table = FlowTableFromPacket(Packet);
        CheckFlowFields(Table);
    } catch (const Exception &) {
        return 0; // a rejected packet, reported with its reason
    }
    QByteArray Written;
    try {
        Written = FlowTableToPacket(Table);
    } catch (const EVTFlowFileError &) {
        return 0; // a required value is null: such a table is not written
    }
    const TVTFlowTable Reread = FlowTableFromPacket(Written); // must not throw
    if (!sameTables(Table, Reread) || FlowTableToPacket(Reread) != Written)
        std::abort();
    return 0;
}
