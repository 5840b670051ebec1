/*
 * Tests the flow-file layer end to end: a table built with TVTFlowTable::CreateStandard and
 * AppendRecord/Set* is written with FlowTableToPacket or SaveFlowTable, then read back with
 * FlowTableFromPacket or LoadFlowTable. Writing tests compare exact bytes against PacketHead plus
 * expected ROW elements, so any change to the writer's attribute order, escaping or spacing shows
 * up as a failure here. Reading tests feed hand-built packets and sample files and check values,
 * column metadata and the IndexTaskId order. Failure tests expect EVTFlowFileError, EFCreateError
 * or EFOpenError, usually with a message naming the cause. The helpers in the anonymous namespace
 * build the shared row shapes and compare tables field by field.
 */
#include "engine/VTFlowFile.h"

#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Options text with CR LF line breaks; the writer has to turn each CR LF into &#013;&#010;, which
// the exact-bytes test below spells out.
const QString DefaultProgressText = u"ActiveProgressStyle=1\r\nCycleTime=120\r\nDefaultColor=$0047AD70\r\n"
                                    u"WarningColor=$0000FFFF\r\nWarningTime=100"_s;

// The declaration, the two blanks, the root and the metadata of every file this system writes.
const QByteArray PacketHead =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  "
    "<DATAPACKET Version=\"2.0\">"
    "<METADATA><FIELDS>"
    "<FIELD attrname=\"TASKID\" fieldtype=\"i4\" required=\"true\"/>"
    "<FIELD attrname=\"TASKCATEGORY\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"TASKTYPE\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"PARAMS\" fieldtype=\"bin.hex\" SUBTYPE=\"WideText\" WIDTH=\"4000\"/>"
    "<FIELD attrname=\"SCRIPT\" fieldtype=\"bin.hex\" SUBTYPE=\"WideText\" WIDTH=\"20000\"/>"
    "<FIELD attrname=\"EXTPARAMS\" fieldtype=\"bin.hex\" SUBTYPE=\"WideText\" WIDTH=\"4000\"/>"
    "<FIELD attrname=\"TASKNAME\" fieldtype=\"string.uni\" WIDTH=\"200\"/>"
    "</FIELDS><PARAMS/></METADATA>";

// Rows must already be escaped bytes; the result is the whole packet the writer produces for them,
// with no trailing line break after the root.
QByteArray PacketWithRows(const QByteArray &Rows)
{
    return PacketHead + "<ROWDATA>" + Rows + "</ROWDATA></DATAPACKET>";
}

// MORVO_TEST_DATA is a string literal macro, so the slash is joined to it at compile time before
// the name is appended.
QString DataFile(const char *Name)
{
    return QStringLiteral(MORVO_TEST_DATA "/") + QLatin1StringView(Name);
}

// TASKTYPE is left null, so the writer emits no TASKTYPE attribute for this row, as the expected
// line in EmptyFlowIsTheExactLine shows.
int AppendOptionsRecord(TVTFlowTable &Table, const QString &ProgressText)
{
    const int Record = Table.AppendRecord();
    Table.SetInteger(Record, FieldTaskId, 0);
    Table.SetInteger(Record, FieldTaskCategory, 5);
    Table.SetString(Record, FieldParams, ProgressText);
    return Record;
}

// SCRIPT, EXTPARAMS and TASKNAME stay null, so a case sets only the extra columns it needs and the
// rest produce no attributes.
int AppendTask(TVTFlowTable &Table, int TaskId, int Category, int Type, const QString &Params)
{
    const int Record = Table.AppendRecord();
    Table.SetInteger(Record, FieldTaskId, TaskId);
    Table.SetInteger(Record, FieldTaskCategory, Category);
    Table.SetInteger(Record, FieldTaskType, Type);
    Table.SetString(Record, FieldParams, Params);
    return Record;
}

// Metadata is compared first, and a column-count mismatch stops the test, because the cell loop
// below indexes Actual with Expected's counts.
void ExpectSameTable(const TVTFlowTable &Actual, const TVTFlowTable &Expected)
{
    ASSERT_EQ(Actual.FieldCount(), Expected.FieldCount());
    for (int F = 0; F < Expected.FieldCount(); ++F) {
        EXPECT_EQ(Actual.Field(F).Name, Expected.Field(F).Name);
        EXPECT_EQ(Actual.Field(F).DataType, Expected.Field(F).DataType);
        EXPECT_EQ(Actual.Field(F).Size, Expected.Field(F).Size);
        EXPECT_EQ(Actual.Field(F).Required, Expected.Field(F).Required);
    }
    // Same reason as above: a shorter Actual would make Value(R, F) reach past its last record.
    ASSERT_EQ(Actual.RecordCount(), Expected.RecordCount());
    for (int R = 0; R < Expected.RecordCount(); ++R)
        for (int F = 0; F < Expected.FieldCount(); ++F)
            EXPECT_EQ(Actual.Value(R, F), Expected.Value(R, F)) << "record " << R << ", column " << F;
}

using TestFiles::readBytes;
using TestFiles::writeBytes;

} // namespace

// ---- writing

TEST(FlowFileWrite, EmptyFlowIsTheExactLine)
{
    // The smallest flow in these tests is the standard columns plus the single options record.
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    AppendOptionsRecord(Table, DefaultProgressText);

    // Only the columns that hold a value appear in the ROW, in column order; the null TASKTYPE,
    // SCRIPT, EXTPARAMS and TASKNAME are absent.
    const QByteArray Expected = PacketHead
        + "<ROWDATA>"
          "<ROW TASKID=\"0\" TASKCATEGORY=\"5\" PARAMS=\"ActiveProgressStyle=1&#013;&#010;CycleTime=120&#013;&#010;"
          "DefaultColor=$0047AD70&#013;&#010;WarningColor=$0000FFFF&#013;&#010;WarningTime=100\"/>"
          "</ROWDATA></DATAPACKET>";
    // Guards the fixture itself: 778 is the byte length of Expected, so an accidental edit to
    // PacketHead or this literal fails here before the file comparison.
    ASSERT_EQ(Expected.size(), 778);

    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString FileName = Dir.filePath(u"Empty.xml"_s);
    // Compares the raw file bytes, so the writer must not add a byte-order mark, a line break or
    // any other change to the packet.
    SaveFlowTable(Table, FileName);
    EXPECT_EQ(readBytes(FileName), Expected);
}

TEST(FlowFileWrite, TextsAreEscapedAsTheFormatSays)
{
    struct Case
    {
        QString Text;
        QByteArray Written;
    };
    // Rules shown by these cases: < > & ' " become named entities, backslash, tab, CR and LF
    // become three-digit decimal references, and every code unit above 0x7F becomes a decimal
    // reference of its UTF-16 value, so the emoji becomes two references and a lone surrogate is
    // written as is. 0x7F and 0x01 pass through raw, and a null QString yields an empty attribute,
    // not an absent one.
    const Case Cases[] = {
        {u"if a < b then s := 'x';"_s, "if a &lt; b then s := &apos;x&apos;;"},
        {u"Path=C:\\data & more"_s, "Path=C:&#092;data &amp; more"},
        {u"a\r\nb\r\nc"_s, "a&#013;&#010;b&#013;&#010;c"},
        {u"\t\"q\">"_s, "&#009;&quot;q&quot;&gt;"},
        {u"\u20AC \u00E4"_s, "&#8364; &#228;"},
        {u"\u00DCbergabe"_s, "&#220;bergabe"},
        {QString::fromUcs4(U"\U0001F600", 1), "&#55357;&#56832;"},
        {QString(QChar(0xDC00)), "&#56320;"},
        {u"\x7F\x01 ~"_s, "\x7F\x01 ~"},
        {QString(), ""},
    };
    for (const Case &C : Cases) {
        TVTFlowTable Table = TVTFlowTable::CreateStandard();
        AppendTask(Table, 1, 4, 6, C.Text);
        // The streamed text labels a failing case with its input.
        EXPECT_EQ(FlowTableToPacket(Table),
                  PacketWithRows("<ROW TASKID=\"1\" TASKCATEGORY=\"4\" TASKTYPE=\"6\" PARAMS=\"" + C.Written + "\"/>"))
            << C.Text.toStdString();
    }
}

TEST(FlowFileWrite, NullValuesHaveNoAttributeAndIntegersAreDecimal)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    int Record = Table.AppendRecord();
    Table.SetInteger(Record, FieldTaskId, 12);
    Record = Table.AppendRecord();
    // INT_MIN is built as -2147483647 - 1 because 2147483648 does not fit in int as a literal; the
    // writer must print it in full as -2147483648.
    Table.SetInteger(Record, FieldTaskId, -2147483647 - 1);
    Table.SetInteger(Record, FieldTaskType, 0);
    Table.SetString(Record, FieldTaskName, u"n"_s);
    // The first row has only TASKID set, so it is written with one attribute; the zero TASKTYPE of
    // the second row is a value, not null, so it is written.
    EXPECT_EQ(FlowTableToPacket(Table),
              PacketWithRows("<ROW TASKID=\"12\"/><ROW TASKID=\"-2147483648\" TASKTYPE=\"0\" TASKNAME=\"n\"/>"));
}

TEST(FlowFileWrite, RecordsAreWrittenInStorageOrderAndReadInTaskIdOrder)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    AppendTask(Table, 2, 3, 3, u"Host=h"_s);
    AppendTask(Table, 1, 1, 2, u"Port=1"_s);
    // The options record is appended last, so storage order (2, 1, 0) differs from TASKID order
    // and the two can be told apart.
    AppendOptionsRecord(Table, DefaultProgressText);

    const QByteArray Packet = FlowTableToPacket(Table);
    const qsizetype Row2 = Packet.indexOf("<ROW TASKID=\"2\"");
    const qsizetype Row1 = Packet.indexOf("<ROW TASKID=\"1\"");
    const qsizetype Row0 = Packet.indexOf("<ROW TASKID=\"0\"");
    ASSERT_GE(Row2, 0);
    EXPECT_LT(Row2, Row1);
    EXPECT_LT(Row1, Row0);

    // Reading keeps the file's row order as record numbers and builds the TASKID index separately.
    const TVTFlowTable Read = FlowTableFromPacket(Packet);
    QList<int> Ids;
    // IndexOrder yields record numbers sorted by TASKID, so mapping them to IDs must give 0, 1, 2
    // even though record 0 holds ID 2.
    for (int Record : Read.IndexOrder(IndexTaskId))
        Ids.append(Read.AsInteger(Record, FieldTaskId));
    EXPECT_EQ(Ids, (QList<int>{0, 1, 2}));
    EXPECT_EQ(Read.AsInteger(0, FieldTaskId), 2) << "storage order is kept";
}

TEST(FlowFileWrite, AllBytesAreAsciiWithoutLineBreaks)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    QString Everything;
    // Every code unit below 0x300, including NUL, all control characters and the Latin ranges,
    // plus 0xFFFF.
    for (char16_t U = 0; U < 0x300; ++U)
        Everything += QChar(U);
    Everything += QChar(0xFFFF);
    AppendTask(Table, 1, 4, 6, Everything);
    const QByteArray Packet = FlowTableToPacket(Table);
    for (char C : Packet) {
        EXPECT_LT(uchar(C), 0x80);
        EXPECT_NE(C, '\r');
        EXPECT_NE(C, '\n');
    }
    // Every byte being ASCII without raw CR or LF only holds because all such units are written as
    // references; reading them back must restore the exact text, NUL and 0xFFFF included.
    EXPECT_EQ(FlowTableFromPacket(Packet).AsString(0, FieldParams), Everything);
}

// ---- saving

TEST(FlowFileSave, RoundTripKeepsEveryValue)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    // Backslashes and CR LF in PARAMS check that the escapes round-trip, not only that they are
    // written.
    int Record = AppendTask(Table, 1, 1, 2, u"Port=5000\r\nMessageEnd=#0\r\nArchive=C:\\data\\in"_s);
    Table.SetString(Record, FieldScript,
                    u"procedure AfterMessageIn(var Msg: string);\r\nbegin\r\n"
                    u"  if Length(Msg) < 3 then Msg := 'C:\\a & b';\r\nend;"_s);
    Table.SetString(Record, FieldTaskName, u"\u00DCbergabe"_s);
    Table.SetString(Record, FieldExtParams, u"Caption="_s + QString::fromUcs4(U"\U0001F600\u20AC\u00E4", 3));
    // PARAMS gets a null QString, which is stored as an empty text; EXTPARAMS of this record is
    // never set and so stays null.
    Record = AppendTask(Table, 3, 4, 6, QString());
    // Raw control characters 0x01 and 0x1F are written unescaped and must still read back
    // unchanged.
    Table.SetString(Record, FieldScript, u"{ }\x01\x1F"_s);
    Table.SetString(Record, FieldTaskName, QString());
    AppendOptionsRecord(Table, DefaultProgressText);

    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString FileName = Dir.filePath(u"Relay.xml"_s);
    SaveFlowTable(Table, FileName);

    const QByteArray Written = readBytes(FileName);
    EXPECT_TRUE(Written.contains("TASKNAME=\"&#220;bergabe\""));
    EXPECT_TRUE(Written.contains("Caption=&#55357;&#56832;&#8364;&#228;"));
    EXPECT_TRUE(Written.contains("&lt; 3 then Msg := &apos;C:&#092;a &amp; b&apos;;&#013;&#010;end;"));
    EXPECT_TRUE(Written.contains("C:&#092;data&#092;in"));

    const TVTFlowTable Read = LoadFlowTable(FileName);
    // Column metadata and every cell must survive a save and load, not only the texts spot-checked
    // above.
    ExpectSameTable(Read, Table);
    // Null and empty stay distinct: a never-set column reads back null, while a column set to a
    // null QString reads back as an empty, non-null text.
    EXPECT_TRUE(Read.IsNull(1, FieldExtParams));
    EXPECT_FALSE(Read.IsNull(1, FieldTaskName)) << "an empty name stays an empty text";
    // Loading a file is expected to leave the TASKID index in place without the caller building
    // it.
    EXPECT_TRUE(Read.HasIndex(IndexTaskId));
    // Writing the loaded table gives the same bytes as the first save, so nothing the writer emits
    // is lost or changed by reading.
    EXPECT_EQ(FlowTableToPacket(Read), Written);
}

TEST(FlowFileSave, ReplacesAnExistingFileWhole)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString FileName = Dir.filePath(u"Flow.xml"_s);
    // The old file is longer than the new packet, so any leftover tail bytes would make the
    // comparison below fail.
    writeBytes(FileName, QByteArray(5000, 'x'));

    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    AppendOptionsRecord(Table, DefaultProgressText);
    SaveFlowTable(Table, FileName);
    EXPECT_EQ(readBytes(FileName), FlowTableToPacket(Table));
    // The folder must hold exactly the target file after the save, so no side file may be left
    // behind.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{u"Flow.xml"_s}) << "no temporary file left";
}

TEST(FlowFileSave, FailedSaveThrowsAndKeepsTheOldFile)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    TVTFlowTable Good = TVTFlowTable::CreateStandard();
    AppendOptionsRecord(Good, DefaultProgressText);

    // A folder that does not exist.
    const QString Missing = Dir.filePath(u"nosuchfolder/Flow.xml"_s);
    // A save into a folder that does not exist must throw and must not create the file.
    EXPECT_THROW(SaveFlowTable(Good, Missing), EFCreateError);
    EXPECT_FALSE(QFile::exists(Missing));

    // A record without its required TASKID is refused before the file is touched.
    const QString FileName = Dir.filePath(u"Flow.xml"_s);
    SaveFlowTable(Good, FileName);
    const QByteArray Old = readBytes(FileName);
    TVTFlowTable Broken = TVTFlowTable::CreateStandard();
    // The record has a category but no TASKID, which PacketHead marks required="true".
    Broken.SetInteger(Broken.AppendRecord(), FieldTaskCategory, 1);
    try {
        SaveFlowTable(Broken, FileName);
        ADD_FAILURE() << "no exception";
    } catch (const EVTFlowFileError &E) {
        // The refusal must name the offending column in its message.
        EXPECT_TRUE(E.Message().contains(u"TASKID"_s)) << E.Message().toStdString();
    }
    // The earlier good file must be byte-for-byte unchanged, so the check happens before any write
    // to the target.
    EXPECT_EQ(readBytes(FileName), Old);

    // A path that is a folder.
    const QString Folder = Dir.filePath(u"Folder.xml"_s);
    // A folder already sits at the target path; the save must fail with EFCreateError and leave
    // the folder in place.
    ASSERT_TRUE(QDir(Dir.path()).mkdir(u"Folder.xml"_s));
    EXPECT_THROW(SaveFlowTable(Good, Folder), EFCreateError);
    EXPECT_TRUE(QFileInfo(Folder).isDir());

    // A disk with no room for the new file.
    {
        // The size cap equals the old file's size, and isSet is asserted so the case cannot pass
        // without the cap in force.
        const TestUtil::FileSizeLimit Full(QFileInfo(FileName).size());
        ASSERT_TRUE(Full.isSet());
        // A 4096-character PARAMS makes the new packet larger than the old file, so writing it
        // must run into the cap.
        AppendTask(Good, 1, 1, 1, QString(4096, u'p'));
        EXPECT_THROW(SaveFlowTable(Good, FileName), EFCreateError);
    }
    // After a save that failed while writing, the old file must still be the old content, not a
    // partly written one.
    EXPECT_EQ(readBytes(FileName), Old);
}

// ---- reading

TEST(FlowFileRead, EncodingsAndReferencesReadTheSame)
{
    // The same content stored as declared UTF-8, UTF-8 with a byte-order mark, Latin-1 and
    // character references must read into identical tables.
    const char *Files[] = {"flowfile_utf8_declared.xml", "flowfile_utf8_bom.xml", "flowfile_latin1.xml",
                           "flowfile_hexrefs.xml"};
    for (const char *File : Files) {
        SCOPED_TRACE(File);
        const TVTFlowTable Table = LoadFlowTable(DataFile(File));
        ASSERT_EQ(Table.RecordCount(), 2);
        EXPECT_EQ(Table.AsInteger(0, FieldTaskCategory), 5);
        EXPECT_EQ(Table.AsString(0, FieldParams), u"CycleTime=30"_s);
        EXPECT_TRUE(Table.IsNull(0, FieldScript));
        EXPECT_EQ(Table.AsInteger(1, FieldTaskId), 1);
        // Each file must yield the same non-ASCII TASKNAME, whatever encoding carried it.
        EXPECT_EQ(Table.AsString(1, FieldTaskName), u"\u00DCbergabe"_s);
        EXPECT_EQ(Table.AsString(1, FieldParams), u"Preis=5\u20AC\r\nOrt=Z\u00FCrich"_s);
        EXPECT_EQ(Table.AsString(1, FieldScript), u"a\tb"_s);
        EXPECT_EQ(Table.AsString(1, FieldExtParams), u"Icon="_s + QString::fromUcs4(U"\U0001F600", 1));
    }
}

TEST(FlowFileRead, ColumnsInAnotherOrderAndCase)
{
    const TVTFlowTable Table = LoadFlowTable(DataFile("flowfile_field_order.xml"));
    QStringList Names;
    // Names are kept in file order and as spelled, yet accessors given FieldTaskId still reach the
    // column written taskid, so column lookup ignores case.
    for (int F = 0; F < Table.FieldCount(); ++F)
        Names.append(Table.Field(F).Name);
    // REMARK is no column of a flow: it is not read.
    EXPECT_EQ(Names, (QStringList{u"TaskName"_s, u"SCRIPT"_s, u"taskid"_s, u"PARAMS"_s, u"TASKCATEGORY"_s,
                                  u"TASKTYPE"_s, u"EXTPARAMS"_s}));
    // Field 2 is taskid; its required flag is read from the file's metadata.
    EXPECT_TRUE(Table.Field(2).Required);
    EXPECT_EQ(Table.Field(0).Size, 100);

    const QList<int> Order = Table.IndexOrder(IndexTaskId);
    // Records come in file order, which the expected IndexOrder shows to be reverse TASKID order;
    // Order[0] is the options row with category 5.
    ASSERT_EQ(Order, (QList<int>{2, 1, 0}));
    EXPECT_EQ(Table.AsInteger(Order[0], FieldTaskCategory), 5);
    EXPECT_EQ(Table.AsString(Order[0], FieldParams), u"WarningTime=5"_s);
    EXPECT_EQ(Table.AsString(Order[1], FieldTaskName), u"In"_s);
    EXPECT_EQ(Table.AsInteger(Order[1], FieldTaskType), 2);
    EXPECT_EQ(Table.AsString(Order[1], FieldParams), u"Port=5000"_s);
    EXPECT_EQ(Table.AsString(Order[2], FieldTaskName), u"Out"_s);
    EXPECT_EQ(Table.AsInteger(Order[2], FieldTaskType), 3);
    EXPECT_TRUE(Table.IsNull(Order[2], FieldScript));
}

TEST(FlowFileRead, OldFileWithoutLaterColumns)
{
    TVTFlowTable Table = LoadFlowTable(DataFile("flowfile_old_columns.xml"));
    // An old file has only four columns; reading does not add the three later ones.
    EXPECT_EQ(Table.FieldCount(), 4);
    EXPECT_FALSE(Table.HasField(FieldScript));
    EXPECT_FALSE(Table.HasField(FieldExtParams));
    EXPECT_FALSE(Table.HasField(FieldTaskName));
    EXPECT_EQ(Table.IndexOrder(IndexTaskId), (QList<int>{1, 0}));
    EXPECT_EQ(Table.AsString(0, FieldParams), u"begin\r\nend."_s);
    EXPECT_EQ(Table.AsInteger(0, FieldTaskType), 0);
    EXPECT_EQ(Table.AsString(1, FieldParams), u"Path=\\in"_s);

    // After CheckFlowFields, EXTPARAMS and TASKNAME are expected to read as null on every record,
    // while SCRIPT is still reported absent afterwards.
    CheckFlowFields(Table);
    for (int Record = 0; Record < Table.RecordCount(); ++Record) {
        EXPECT_TRUE(Table.IsNull(Record, FieldExtParams));
        EXPECT_TRUE(Table.IsNull(Record, FieldTaskName));
    }
    EXPECT_FALSE(Table.HasField(FieldScript));
}

TEST(FlowFileRead, ChangeLogRowsThatAreNoRecordsAreLeftOut)
{
    // Rows whose RowState marks them as no record are dropped; the remaining rows keep their file
    // order, as IDs 6, 7 then 0 show.
    const TVTFlowTable Table = LoadFlowTable(DataFile("flowfile_rowstate.xml"));
    QList<int> Ids;
    QStringList Names;
    for (int Record = 0; Record < Table.RecordCount(); ++Record) {
        Ids.append(Table.AsInteger(Record, FieldTaskId));
        Names.append(Table.AsString(Record, FieldTaskName));
    }
    // The options record comes last and has no TASKNAME; AsString of that null compares equal to
    // the null QString in the list.
    EXPECT_EQ(Ids, (QList<int>{1, 2, 6, 7, 0}));
    EXPECT_EQ(Names, (QStringList{u"inserted"_s, u"changed"_s, u"inserted and changed"_s, u"unchanged"_s,
                                  QString()}));
}

TEST(FlowFileRead, ToleratedForms)
{
    // Minimal metadata with no declaration, no required flag and no WIDTH.
    const QByteArray Fields = "<METADATA><FIELDS><FIELD attrname=\"TASKID\" fieldtype=\"i4\"/>"
                              "<FIELD attrname=\"PARAMS\" fieldtype=\"bin.hex\" SUBTYPE=\"WideText\"/>"
                              "</FIELDS></METADATA>";
    auto Packet = [&](const QByteArray &Row) {
        return "<DATAPACKET>" + Fields + "<ROWDATA>" + Row + "</ROWDATA></DATAPACKET>";
    };
    auto Row = [](const QByteArray &Params) { return "<ROW TASKID=\"1\" PARAMS=\"" + Params + "\"/>"; };
    struct Case
    {
        const char *What;
        QByteArray Packet;
        QString Params;
    };
    // Each case must read as one record with TASKID 1 and the given PARAMS. Raw controls, NUL, <
    // and > inside values, lone surrogates, leading zeros and &#0; are accepted. A non-UTF-8
    // encoding maps each byte to the code unit of the same value, and the UTF-8 name is matched
    // ignoring case. Only a leading byte-order mark is dropped, so one inside a value stays
    // U+FEFF.
    const Case Cases[] = {
        {"no declaration", Packet(Row("a")), u"a"_s},
        {"raw control characters, NUL included", Packet(Row("\x01" + QByteArray(1, '\0') + "\x1F\r\n")),
         QString::fromLatin1("\x01\0\x1F\r\n", 5)},
        {"raw < and > in a value", Packet(Row("a<b>c")), u"a<b>c"_s},
        {"lone surrogate reference", Packet(Row("&#55357;x")), QString(QChar(0xD83D)) + u"x"_s},
        {"references with leading zeros and &#0;", Packet(Row("&#0065;&#x000042;&#0;")),
         QString::fromLatin1("AB\0", 3)},
        {"encoding other than UTF-8 reads bytes as code units",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + Packet(Row("\x80\xFF")), u"\x80\xFF"_s},
        {"encoding UTF-8 in any case", "<?xml version='1.0' encoding='Utf-8'?>" + Packet(Row("\xE2\x82\xAC")),
         u"\u20AC"_s},
        {"byte-order mark character inside a UTF-8 value", "\xEF\xBB\xBF" + Packet(Row("\xEF\xBB\xBF\xC3\xA4")),
         u"\uFEFF\u00E4"_s},
        {"blanks around =, unknown elements, a processing instruction",
         "<DATAPACKET><?pi x?><EXTRA a=\"1\"><X><Y/></X></EXTRA>" + Fields
             + "<ROWDATA><ROW TASKID = '1' PARAMS\t=\t'x'></ROW><NOTE/></ROWDATA></DATAPACKET>\r\n",
         u"x"_s},
        {"integers with a sign", Packet("<ROW TASKID=\"+1\" PARAMS=\"p\"/>"), u"p"_s},
        {"columns of other tools, whatever their names and types",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"MY NOTE\" fieldtype=\"string.uni\"/>"
         "<FIELD attrname=\"TASKID\" fieldtype=\"i4\"/><FIELD attrname=\"Stra&#223;e\" fieldtype=\"r8\"/>"
         "<FIELD attrname=\"COLOR\" fieldtype=\"bin.hex\"/><FIELD attrname=\"X\"/>"
         "<FIELD attrname=\"PARAMS\" fieldtype=\"bin.hex\" SUBTYPE=\"WideText\"/></FIELDS></METADATA>"
         "<ROWDATA><ROW TASKID=\"1\" COLOR=\"1.5e3\" PARAMS=\"q\"/></ROWDATA></DATAPACKET>",
         u"q"_s},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        // Exception is caught so a reader error becomes a failure with its text, letting the loop
        // go on to the next case.
        try {
            const TVTFlowTable Table = FlowTableFromPacket(C.Packet);
            ASSERT_EQ(Table.RecordCount(), 1);
            EXPECT_EQ(Table.AsInteger(0, FieldTaskId), 1);
            EXPECT_EQ(Table.AsString(0, FieldParams), C.Params);
        } catch (const Exception &E) {
            ADD_FAILURE() << E.what();
        }
    }
}

TEST(FlowFileRead, WidthIsTwiceTheSizeAndNeverANegativeSize)
{
    struct Case
    {
        const char *Width;
        int Size;
    };
    // Size is WIDTH halved, and any negative WIDTH gives 0: "200" gives 100, "-8" gives 0, and
    // "-2147483648" gives 0 as well.
    const Case Cases[] = {{"200", 100}, {"0", 0}, {"-8", 0}, {"-2147483648", 0}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Width);
        const QByteArray Packet = "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"TASKID\" fieldtype=\"i4\"/>"
                                  "<FIELD attrname=\"TASKNAME\" fieldtype=\"string.uni\" WIDTH=\""
            + QByteArray(C.Width) + "\"/></FIELDS></METADATA><ROWDATA/></DATAPACKET>";
        const TVTFlowTable Table = FlowTableFromPacket(Packet);
        const int Name = Table.FieldIndex(u"TASKNAME"_s);
        ASSERT_GE(Name, 0);
        EXPECT_EQ(Table.Field(Name).Size, C.Size);
        // What is read is written back as it was read.
        const TVTFlowTable Reread = FlowTableFromPacket(FlowTableToPacket(Table));
        EXPECT_EQ(Reread.Field(Reread.FieldIndex(u"TASKNAME"_s)).Size, C.Size);
    }
}

// A row without its required TASKID is accepted on reading and stored as null, unlike saving,
// which refuses such a record.
TEST(FlowFileRead, RowWithoutTaskIdReadsItAsNull)
{
    const TVTFlowTable Table = FlowTableFromPacket(
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"TASKID\" fieldtype=\"i4\" required=\"true\"/>"
        "<FIELD attrname=\"TASKCATEGORY\" fieldtype=\"i4\"/></FIELDS></METADATA>"
        "<ROWDATA><ROW TASKID=\"2\" TASKCATEGORY=\"3\"/><ROW TASKCATEGORY=\"1\"/></ROWDATA></DATAPACKET>");
    ASSERT_EQ(Table.RecordCount(), 2);
    EXPECT_TRUE(Table.IsNull(1, FieldTaskId));
    EXPECT_EQ(Table.AsInteger(1, FieldTaskCategory), 1);
    // The null TASKID sorts before 2 in the index, so record 1 comes first.
    EXPECT_EQ(Table.IndexOrder(IndexTaskId), (QList<int>{1, 0}));
}

TEST(FlowFileRead, BrokenPacketsThrow)
{
    const QByteArray Row = "<ROW TASKID=\"1\"/>";
    const QByteArray Field = "<FIELD attrname=\"TASKID\" fieldtype=\"i4\"/>";
    const QByteArray Name = "<FIELD attrname=\"N\" fieldtype=\"string.uni\"/>";
    const QByteArray TaskName = "<FIELD attrname=\"TASKNAME\" fieldtype=\"string.uni\"/>";
    // Rows defaults to empty, which still writes an empty ROWDATA element.
    auto WithFields = [&](const QByteArray &Fields, const QByteArray &Rows = QByteArray()) {
        return "<DATAPACKET><METADATA><FIELDS>" + Fields + "</FIELDS></METADATA><ROWDATA>" + Rows
            + "</ROWDATA></DATAPACKET>";
    };
    auto WithRows = [&](const QByteArray &Rows) { return WithFields(Field, Rows); };
    struct Case
    {
        const char *What;
        const char *Reason;
        QByteArray Packet;
    };
    // Each case pairs a packet with text its error message must contain. Type checks apply to flow
    // column names, so PARAMS as r8 or SCRIPT as bin.hex fail here while other tools' columns
    // passed in ToleratedForms. Integers allow no letters, blanks or empty text, and 2147483648 is
    // one past the int range. Character references need digits and a semicolon, and values above
    // the Unicode range are refused.
    const Case Cases[] = {
        {"empty", "Not an XML data packet", ""},
        {"no markup", "Not an XML data packet", "hello"},
        {"UTF-16 byte-order mark", "Not an XML data packet", "\xFF\xFE<\0"},
        {"declaration only", "Unexpected end of file", "<?xml version=\"1.0\"?>"},
        {"other root", "DATAPACKET expected", "<TABLE/>"},
        {"no metadata", "no METADATA", "<DATAPACKET><PARAMS/></DATAPACKET>"},
        {"rows before metadata", "ROWDATA before METADATA",
         "<DATAPACKET><ROWDATA>" + Row + "</ROWDATA><METADATA><FIELDS>" + Field + "</FIELDS></METADATA></DATAPACKET>"},
        {"second metadata", "Second METADATA", "<DATAPACKET><METADATA/><METADATA/></DATAPACKET>"},
        {"no TASKID column", "no integer column TASKID", WithFields(Name)},
        {"TASKID not an integer", "no integer column TASKID",
         WithFields("<FIELD attrname=\"TASKID\" fieldtype=\"string.uni\"/>")},
        {"unknown field type", "unknown type \"r8\"",
         WithFields(Field + "<FIELD attrname=\"PARAMS\" fieldtype=\"r8\"/>")},
        {"binary column", "unknown type \"bin.hex\"",
         WithFields(Field + "<FIELD attrname=\"SCRIPT\" fieldtype=\"bin.hex\"/>")},
        {"FIELD without type", "FIELD without attrname or fieldtype",
         WithFields(Field + "<FIELD attrname=\"TASKNAME\"/>")},
        {"FIELD without name", "FIELD without attrname or fieldtype", WithFields(Field + "<FIELD fieldtype=\"i4\"/>")},
        {"duplicate column", "Duplicate column name",
         WithFields(Field + "<FIELD attrname=\"taskid\" fieldtype=\"i4\"/>")},
        {"invalid WIDTH", "Invalid integer \"wide\"",
         WithFields(Field + "<FIELD attrname=\"TASKNAME\" fieldtype=\"string.uni\" WIDTH=\"wide\"/>")},
        {"integer with letters", "Invalid integer", WithRows("<ROW TASKID=\"1a\"/>")},
        {"empty integer", "Invalid integer", WithRows("<ROW TASKID=\"\"/>")},
        {"integer too large", "Invalid integer", WithRows("<ROW TASKID=\"2147483648\"/>")},
        {"integer far too large", "Invalid integer", WithRows("<ROW TASKID=\"99999999999999999999999\"/>")},
        {"integer with blank", "Invalid integer", WithRows("<ROW TASKID=\" 1\"/>")},
        {"invalid RowState", "in attribute RowState", WithRows("<ROW RowState=\"x\" TASKID=\"1\"/>")},
        {"value given twice", "Second value of column TASKID", WithRows("<ROW TASKID=\"1\" taskid=\"2\"/>")},
        {"reference without digits", "Malformed character reference", WithRows("<ROW TASKID=\"&#;\"/>")},
        {"reference without semicolon", "Malformed character reference", WithRows("<ROW TASKID=\"&#49\"/>")},
        {"bad hex reference", "Malformed character reference", WithRows("<ROW TASKID=\"&#xZZ;\"/>")},
        {"reference out of range", "out of range", WithRows("<ROW TASKID=\"&#1114112;\"/>")},
        {"huge reference", "out of range", WithRows("<ROW TASKID=\"&#99999999999999999999;\"/>")},
        {"unknown entity", "Unknown entity reference", WithRows("<ROW TASKID=\"&nbsp;\"/>")},
        {"bare ampersand", "Unknown entity reference", WithRows("<ROW TASKID=\"1 & 2\"/>")},
        {"unterminated value", "Unterminated value", WithRows("<ROW TASKID=\"1/>")},
        {"value without quotes", "Quoted value expected", WithRows("<ROW TASKID=1/>")},
        {"attribute without value", "\"=\" expected", WithRows("<ROW TASKID/>")},
        {"mismatched end tag", "End tag METADATA does not match FIELDS",
         "<DATAPACKET><METADATA><FIELDS>" + Field + "</METADATA></FIELDS></DATAPACKET>"},
        {"text between elements", "Unexpected text", WithRows("junk" + Row)},
        {"character data", "Unexpected character data", WithRows("<![CDATA[x]]>")},
        {"unterminated comment", "Unterminated comment", WithRows("<!-- " + Row)},
        {"text after the packet", "Unexpected text after the data packet", WithRows(Row) + "x"},
        {"second root", "Unexpected text after the data packet", WithRows(Row) + "<DATAPACKET/>"},
        {"unclosed root", "Unexpected end of file", "<DATAPACKET><METADATA><FIELDS>" + Field + "</FIELDS></METADATA>"},
        {"invalid UTF-8", "Invalid UTF-8",
         "\xEF\xBB\xBF" + WithFields(Field + TaskName, "<ROW TASKID=\"1\" TASKNAME=\"\xC3\x28\"/>")},
        {"truncated UTF-8", "Invalid UTF-8",
         "\xEF\xBB\xBF" + WithFields(Field + TaskName, "<ROW TASKID=\"1\" TASKNAME=\"\xE2\x82\"/>")},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        try {
            // Only EVTFlowFileError is caught, so any other exception type escapes the try block
            // and fails the test.
            FlowTableFromPacket(C.Packet);
            ADD_FAILURE() << "no exception";
        } catch (const EVTFlowFileError &E) {
            // The message may add context; only the reason text has to appear in it.
            EXPECT_TRUE(E.Message().contains(QLatin1StringView(C.Reason))) << E.what();
        }
    }
}

TEST(FlowFileRead, EveryTruncatedFileThrows)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    AppendTask(Table, 1, 4, 6, u"a&b\r\n\u20AC"_s);
    AppendOptionsRecord(Table, DefaultProgressText);
    const QByteArray Packet = FlowTableToPacket(Table);
    // Every proper prefix, from zero bytes to one byte short, must throw; the row's &, CR LF and
    // euro sign put some cuts inside references.
    for (qsizetype Size = 0; Size < Packet.size(); ++Size)
        EXPECT_THROW(FlowTableFromPacket(Packet.left(Size)), EVTFlowFileError) << Size;
    // Only the whole packet, which has nothing after the root's end tag, reads successfully.
    EXPECT_EQ(FlowTableFromPacket(Packet).RecordCount(), 2);
}

TEST(FlowFileRead, HostileInputIsBounded)
{
    struct Case
    {
        const char *What;
        QByteArray Packet;
    };
    QByteArray ManyRows;
    // The loop runs 65537 times, one row past 65536.
    for (int I = 0; I <= 65536; ++I)
        ManyRows += "<ROW TASKID=\"1\"/>";
    QByteArray ManyAttributes = "<ROW";
    // A single ROW with 5000 attributes, none of them a known column.
    for (int I = 0; I < 5000; ++I)
        ManyAttributes += " A" + QByteArray::number(I) + "=\"\"";
    ManyAttributes += "/>";
    QByteArray ManyFields;
    // Together with TASKID in Head this gives 101 columns.
    for (int I = 0; I < 100; ++I)
        ManyFields += "<FIELD attrname=\"F" + QByteArray::number(I) + "\" fieldtype=\"i4\"/>";
    const QByteArray Head = "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"TASKID\" fieldtype=\"i4\"/>";
    const Case Cases[] = {
        {"deep nesting", "<DATAPACKET>" + QByteArray("<X>").repeated(200000)},
        {"deep nesting, closed", "<DATAPACKET>" + QByteArray("<X>").repeated(1000) + QByteArray("</X>").repeated(1000)
                                     + "</DATAPACKET>"},
        {"too many rows", Head + "</FIELDS></METADATA><ROWDATA>" + ManyRows + "</ROWDATA></DATAPACKET>"},
        {"too many attributes", Head + "</FIELDS></METADATA><ROWDATA>" + ManyAttributes + "</ROWDATA></DATAPACKET>"},
        {"too many columns", Head + ManyFields + "</FIELDS></METADATA></DATAPACKET>"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        // Each oversized input must end in EVTFlowFileError rather than in any other outcome.
        EXPECT_THROW(FlowTableFromPacket(C.Packet), EVTFlowFileError);
    }
}

TEST(FlowFileLoad, FailuresThrowAndLeaveTheTableAlone)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    TVTFlowTable Table = LoadFlowTable(DataFile("flowfile_old_columns.xml"));

    // LoadFlowTable throws before returning, so the assignment never runs and Table keeps the
    // sample file's content.
    EXPECT_THROW(Table = LoadFlowTable(Dir.filePath(u"missing.xml"_s)), EFOpenError);
    EXPECT_THROW(Table = LoadFlowTable(Dir.path()), EFOpenError);

    const QString Broken = Dir.filePath(u"Broken.xml"_s);
    // The first row is valid and the second has a non-integer TASKID, so reading fails partway
    // through the rows.
    writeBytes(Broken, PacketWithRows("<ROW TASKID=\"1\"/><ROW TASKID=\"x\"/>"));
    try {
        Table = LoadFlowTable(Broken);
        ADD_FAILURE() << "no exception";
    } catch (const EVTFlowFileError &E) {
        // The message must name both the file and the offending column.
        EXPECT_TRUE(E.Message().contains(Broken)) << E.Message().toStdString();
        EXPECT_TRUE(E.Message().contains(u"TASKID"_s)) << E.Message().toStdString();
    }

    const QString Huge = Dir.filePath(u"Huge.xml"_s);
    {
        QFile File(Huge);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        // resize makes a file one byte over MaxFlowFileSize without writing its contents, so the
        // load must refuse it by its size.
        ASSERT_TRUE(File.resize(MaxFlowFileSize + 1)); // sparse
    }
    EXPECT_THROW(Table = LoadFlowTable(Huge), EVTFlowFileError);

    // After all failed loads, Table still holds the first sample's 2 records and 4 columns.
    EXPECT_EQ(Table.RecordCount(), 2);
    EXPECT_EQ(Table.FieldCount(), 4);
}
