/*
 * Tests the record helpers built on the flow table: which task types each category offers, how
 * CopyRecord copies a record column by column with type conversion, and how IsFlowOptions reads
 * the category. TextSource builds a source whose TASKID is a text column and which has a column
 * the standard table lacks. The copy tests use it to show conversion from text, case-insensitive
 * matching of column names and the dropping of columns that exist only in the source.
 */
#include "engine/VTFlowRecords.h"
#include "engine/VTFlowTable.h"
#include "engine/VTTaskNames.h"

#include <gtest/gtest.h>

namespace {

TEST(FlowRecords, TypesOfferedPerCategory)
{
    // Each category that offers types lists vitUndefined first; the flow-options and undefined
    // categories offer none, so their lists are empty.
    EXPECT_EQ(TypesOfCategory(vtcInboundInterface),
              QList<int>({vitUndefined, vitFilePolling, vitSocketServer, vitAklanServer, vitOPCClient, vitIsoOverTcpServer}));
    EXPECT_EQ(TypesOfCategory(vtcInlineInterface),
              QList<int>({vitUndefined, vitAklanClient, vitOPCClient, vitIsoOverTcpClient, vitIsoOverTcpServer}));
    EXPECT_EQ(TypesOfCategory(vtcOutboundInterface),
              QList<int>({vitUndefined, vitSocketClient, vitAklanClient, vitOPCClient, vitFileExport,
                          vitIsoOverTcpClient, vitIsoOverTcpServer}));
    EXPECT_EQ(TypesOfCategory(vtcMsgParser), QList<int>({vitUndefined, vitPascalScript}));
    EXPECT_TRUE(TypesOfCategory(vtcFlowOptions).isEmpty());
    EXPECT_TRUE(TypesOfCategory(vtcUndefined).isEmpty());
}

// A source with integer columns held as text (an older or hand-edited file) and a column the
// destination lacks.
TVTFlowTable TextSource()
{
    TVTFlowTable Source;
    // Members left out of the braces are value-initialised; the category column is spelt in lower
    // case to exercise name matching.
    Source.AddField({QStringLiteral("TASKID"), TVTFieldType::ftWideString, 10});
    Source.AddField({QStringLiteral("taskcategory"), TVTFieldType::ftInteger});
    Source.AddField({QStringLiteral("PARAMS"), TVTFieldType::ftWideMemo});
    Source.AddField({QStringLiteral("OTHER"), TVTFieldType::ftWideString, 10});
    return Source;
}

TEST(FlowRecords, CopyRecordConvertsByColumnNameAndKeepsNulls)
{
    TVTFlowTable Source = TextSource();
    const int From = Source.AppendRecord();
    // The leading space in ' 7' is tolerated: the copy still reads it as the integer 7.
    Source.SetString(From, QStringLiteral("TASKID"), QStringLiteral(" 7"));
    Source.SetInteger(From, QStringLiteral("TASKCATEGORY"), vtcFlowOptions);
    Source.SetString(From, QStringLiteral("OTHER"), QStringLiteral("x"));

    TVTFlowTable Dest = TVTFlowTable::CreateStandard();
    const int To = Dest.AppendRecord();
    // Columns pair up by name regardless of case, so taskcategory fills TASKCATEGORY; unset source
    // values stay null, SCRIPT, which the source lacks, stays null, and OTHER, which the
    // destination lacks, is not added.
    CopyRecord(Source, From, Dest, To);
    EXPECT_EQ(Dest.AsInteger(To, QStringLiteral("TASKID")), 7);
    EXPECT_TRUE(IsFlowOptions(Dest, To));
    EXPECT_TRUE(Dest.IsNull(To, QStringLiteral("PARAMS")));
    EXPECT_TRUE(Dest.IsNull(To, QStringLiteral("SCRIPT")));
    EXPECT_FALSE(Dest.HasField(QStringLiteral("OTHER")));
}

TEST(FlowRecords, CopyRecordRejectsTextThatIsNoInteger)
{
    TVTFlowTable Source = TextSource();
    const int From = Source.AppendRecord();
    Source.SetString(From, QStringLiteral("TASKID"), QStringLiteral("seven"));
    TVTFlowTable Dest = TVTFlowTable::CreateStandard();
    const int To = Dest.AppendRecord();
    try {
        CopyRecord(Source, From, Dest, To);
        FAIL() << "no error";
    } catch (const EVTFlowTableError &E) {
        // The message quotes the rejected text and names the column it was meant for.
        EXPECT_EQ(E.Message(), QStringLiteral("'seven' is not a valid integer value for TASKID"));
    }
}

TEST(FlowRecords, IsFlowOptionsReadsTheCategory)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    const int Options = Table.AppendRecord();
    Table.SetInteger(Options, QStringLiteral("TASKCATEGORY"), vtcFlowOptions);
    const int Task = Table.AppendRecord();
    Table.SetInteger(Task, QStringLiteral("TASKCATEGORY"), vtcMsgParser);
    const int Null = Table.AppendRecord();
    EXPECT_TRUE(IsFlowOptions(Table, Options));
    EXPECT_FALSE(IsFlowOptions(Table, Task));
    // A record whose TASKCATEGORY is null does not count as a flow-options record.
    EXPECT_FALSE(IsFlowOptions(Table, Null));
}

} // namespace
