/*
 * Tests the flow-chart form end to end. Flow builds an in-memory task table: a hidden options
 * record, then tasks numbered from 1. It loads the table into a filtered data set, and Chart
 * points a form at it and calls BuildChart. The form reads each record's extended parameters to
 * shape its columns, and StoreShapeParams writes them back as CRLF-separated key=value lines.
 * Further tests check the layout's proportions, the frame in the captured picture, and the
 * inspector that edits the selected shape. The last tests check that ShowFlowChart runs the form
 * modally and stores the settings however the window closes.
 */
#include "base/BoolWords.h"
#include "engine/VTFlowTable.h"
#include "engine/VTTaskNames.h"
#include "gui/ModalDialogDriver.h"
#include "ui/VTCntrls.h"
#include "ui/VTDataFlowConfig.h"
#include "ui/VTFlowChart.h"
#include "ui/VTTaskDataSet.h"
#include "ui/VTValueListEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace ModalDialogDriver;

namespace {

// One task to append: category and type go to the integer fields, Params to the params field, and
// Ext, when not null, to the extended parameters that hold the shape settings.
struct TTask
{
    int Category;
    int Type;
    QString Params;
    // A null Ext leaves the field unset while an empty string sets it, because Flow tests isNull
    // rather than isEmpty.
    QString Ext;
};

// A task table with the flow-options record (TASKID 0, hidden) and the tasks from TASKID 1.
std::unique_ptr<TVTTaskDataSet> Flow(const QList<TTask> &Tasks)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    // The first record gets TASKID 0 and the flow-options category; the tasks then take IDs 1, 2,
    // 3 in list order.
    int Row = Table.AppendRecord();
    Table.SetInteger(Row, FieldTaskId, 0);
    Table.SetInteger(Row, FieldTaskCategory, vtcFlowOptions);
    Table.SetInteger(Row, FieldTaskType, vitUndefined);
    int Id = 1;
    for (const TTask &Task : Tasks) {
        Row = Table.AppendRecord();
        Table.SetInteger(Row, FieldTaskId, Id++);
        Table.SetInteger(Row, FieldTaskCategory, Task.Category);
        Table.SetInteger(Row, FieldTaskType, Task.Type);
        Table.SetString(Row, FieldParams, Task.Params);
        if (!Task.Ext.isNull())
            Table.SetString(Row, FieldExtParams, Task.Ext);
    }
    auto DataSet = std::make_unique<TVTTaskDataSet>();
    DataSet->LoadTable(Table);
    // With filtering on, the hidden options record is not among the records the tests move
    // through, so RecNo 0 is the first task, as ExtParams and the stored-key checks rely on.
    DataSet->SetFiltered(true);
    return DataSet;
}

// A file-polling inbound task, a "Loop" AK LAN client and an RFC 1006 outbound task.
std::unique_ptr<TVTTaskDataSet> ThreeTasks()
{
    // The inline task's params use the same CRLF-terminated key=value line form as the extended
    // parameters; its ConnectionName becomes the outside party's caption.
    return Flow({{vtcInboundInterface, vitFilePolling, QString(), QString()},
                 {vtcInlineInterface, vitAklanClient, "ConnectionName=Warehouse\r\n", QString()},
                 {vtcOutboundInterface, vitIsoOverTcpClient, QString(), QString()}});
}

// Leaves the data set on RecNo, so a test that checks the current record must not call this in
// between.
QString ExtParams(TVTTaskDataSet &DataSet, int RecNo)
{
    DataSet.MoveTo(RecNo);
    return DataSet.AsString(FieldExtParams);
}

// DataSet must be set before BuildChart, which reads it; the form gets only the data set's
// address, so the data set must outlive the returned form.
std::unique_ptr<TVTFlowChartForm> Chart(TVTTaskDataSet &DataSet)
{
    auto Form = std::make_unique<TVTFlowChartForm>();
    Form->Title = "Plant A Process Flow";
    Form->DataSet = &DataSet;
    Form->BuildChart();
    return Form;
}

TEST(TVTFlowChartForm, OpeningSetsTheBooleanWords)
{
    // Reset empties the word lists, so the checks show that constructing the form alone fills
    // them; the false list holds the empty string, so an empty stored value reads as false.
    BoolWords::Reset();
    TVTFlowChartForm Form;
    EXPECT_EQ(BoolWords::TrueBoolStrs(), QStringList({"Yes", "1", "True"}));
    EXPECT_EQ(BoolWords::FalseBoolStrs(), QStringList({"No", "0", "", "False"}));
    EXPECT_EQ(Form.windowTitle(), "Flow Chart");
    EXPECT_EQ(Form.PrintBtn()->toolTip(), "Print...");
    EXPECT_EQ(Form.CloseBtn()->toolTip(), "Close");
}

TEST(TVTFlowChartForm, OneColumnPerTaskWithItsOutsideParty)
{
    auto DataSet = ThreeTasks();
    auto Form = Chart(*DataSet);
    ASSERT_EQ(Form->ShapeCount(), 3);
    // One row per task: the task caption, which of its four connectors are active, and the outside
    // party's symbol, caption and two loop connectors. The inbound task lacks In, the outbound one
    // lacks Out, and only the inline task has both loops.
    const struct {
        const char *Name;
        const char *Caption;
        bool In, Left, Right, Out;
        TVTShapeType RemoteShape;
        const char *RemoteCaption;
        bool RemoteLeft, RemoteRight;
    } Expected[] = {
        {"1", "File polling", false, true, false, true, stFile, "*.*", true, false},
        {"2", "Aklan client", true, true, true, true, stDatabase, "Warehouse", true, true},
        {"3", "RFC1006 Client", true, true, false, false, stNone, "", true, false},
    };
    for (int I = 0; I < 3; ++I) {
        const auto &E = Expected[I];
        TVTFlowShape *S = Form->TaskShape(I);
        TVTFlowShape *R = Form->RemoteShape(I);
        EXPECT_EQ(S->Name(), QString("Task") + E.Name);
        EXPECT_EQ(R->Name(), QString("Remote") + E.Name);
        EXPECT_EQ(S->parentWidget(), Form->PnlVantrel());
        EXPECT_EQ(R->parentWidget(), Form->PnlExternal());
        EXPECT_EQ(S->Shape(), stTask);
        EXPECT_EQ(S->Caption(), E.Caption);
        EXPECT_EQ(S->Pen().width(), 2);
        EXPECT_EQ(R->Pen().width(), 2);
        EXPECT_EQ(S->ConnectorIn().Active(), E.In) << I;
        EXPECT_EQ(S->ConnectorLeftLoop().Active(), E.Left) << I;
        EXPECT_EQ(S->ConnectorRightLoop().Active(), E.Right) << I;
        EXPECT_EQ(S->ConnectorOut().Active(), E.Out) << I;
        EXPECT_FALSE(S->ShowSendSwitch()) << I; // also for the "Loop" task without stored keys
        EXPECT_FALSE(S->ShowOutSwitch()) << I;
        EXPECT_EQ(R->Shape(), E.RemoteShape) << I;
        EXPECT_EQ(R->Caption(), E.RemoteCaption) << I;
        EXPECT_EQ(R->LoopPosition(), lpBottom) << I;
        EXPECT_FALSE(R->ConnectorIn().Active() || R->ConnectorOut().Active()) << I;
        EXPECT_EQ(R->ConnectorLeftLoop().Active(), E.RemoteLeft) << I;
        EXPECT_EQ(R->ConnectorRightLoop().Active(), E.RemoteRight) << I;
        // Columns run left to right in task order, and each outside-party shape shares the x of
        // its task shape.
        if (I > 0) {
            EXPECT_GT(S->x(), Form->TaskShape(I - 1)->x());
            EXPECT_EQ(R->x(), S->x());
        }
    }
}

TEST(TVTFlowChartForm, OutsidePartySymbolByTaskType)
{
    // The ConnectionName picks the AK LAN symbol: "Line SPS 4" and "PLC" give stPLC but "Line sps
    // 4" gives a rectangle, so the match depends on case. Types without an outside party get
    // stNone and an empty caption, the script parser gets stScriptTask, and unknown type 42 falls
    // back to stTask.
    const struct {
        int Category, Type;
        const char *Params;
        TVTShapeType TaskShape, RemoteShape;
        const char *RemoteCaption;
    } Cases[] = {
        {vtcInboundInterface, vitSocketServer, "", stTask, stRectangle, "Misc."},
        {vtcOutboundInterface, vitSocketClient, "", stTask, stRectangle, "Misc."},
        {vtcInboundInterface, vitAklanServer, "ConnectionName=Line SPS 4", stTask, stPLC, "Line SPS 4"},
        {vtcInboundInterface, vitAklanServer, "ConnectionName=Line sps 4", stTask, stRectangle, "Line sps 4"},
        {vtcInboundInterface, vitAklanServer, "ConnectionName=PLC", stTask, stPLC, "PLC"},
        {vtcOutboundInterface, vitOPCClient, "", stTask, stDatabase, "DB"},
        {vtcOutboundInterface, vitFileExport, "", stTask, stNone, ""},
        {vtcInboundInterface, vitIsoOverTcpServer, "", stTask, stNone, ""},
        {vtcMsgParser, vitPascalScript, "", stScriptTask, stNone, ""},
        {vtcUndefined, 42, "", stTask, stNone, ""},
    };
    for (const auto &Case : Cases) {
        auto DataSet = Flow({{Case.Category, Case.Type, Case.Params, QString()}});
        auto Form = Chart(*DataSet);
        EXPECT_EQ(Form->TaskShape(0)->Shape(), Case.TaskShape) << Case.Type;
        // With no TaskCaption stored, the task caption is the type's display name from
        // InterfaceTypeToStr.
        EXPECT_EQ(Form->TaskShape(0)->Caption(), InterfaceTypeToStr(Case.Type));
        EXPECT_EQ(Form->RemoteShape(0)->Shape(), Case.RemoteShape) << Case.Type;
        EXPECT_EQ(Form->RemoteShape(0)->Caption(), Case.RemoteCaption) << Case.Type;
    }
}

TEST(TVTFlowChartForm, StoringFromEmptyWritesTheKeysInOrder)
{
    auto DataSet = ThreeTasks();
    // The temporary form is destroyed at the end of this statement, after StoreShapeParams has
    // written every task record.
    Chart(*DataSet)->StoreShapeParams();
    // Keys follow a fixed order, Task keys then Ext keys. Flags are written as -1 or 0 and the
    // symbol as an integer: 3 for the file symbol that the earlier test shows above task 1.
    EXPECT_EQ(ExtParams(*DataSet, 0),
              "TaskCaption=File polling\r\nTaskLoopDirection=1\r\nTaskPenWidth=2\r\nTaskShowInConnector=0\r\n"
              "TaskShowLeftLoopConnector=-1\r\nTaskShowRightLoopConnector=0\r\nTaskShowOutConnector=-1\r\n"
              "TaskShowSendSwitch=0\r\nTaskShowOutSwitch=0\r\nExtShape=3\r\nExtCaption=*.*\r\nExtLoopDirection=0\r\n"
              "ExtPenWidth=2\r\nExtShowInConnector=0\r\nExtShowLeftLoopConnector=-1\r\nExtShowRightLoopConnector=0\r\n"
              "ExtShowOutConnector=0\r\n");
    // No symbol above the RFC 1006 task: its empty caption writes no line.
    EXPECT_EQ(ExtParams(*DataSet, 2),
              "TaskCaption=RFC1006 Client\r\nTaskLoopDirection=0\r\nTaskPenWidth=2\r\nTaskShowInConnector=-1\r\n"
              "TaskShowLeftLoopConnector=-1\r\nTaskShowRightLoopConnector=0\r\nTaskShowOutConnector=0\r\n"
              "TaskShowSendSwitch=0\r\nTaskShowOutSwitch=0\r\nExtShape=0\r\nExtLoopDirection=1\r\nExtPenWidth=2\r\n"
              "ExtShowInConnector=0\r\nExtShowLeftLoopConnector=-1\r\nExtShowRightLoopConnector=0\r\n"
              "ExtShowOutConnector=0\r\n");
}

TEST(TVTFlowChartForm, SettingsSurviveStoringAndReopening)
{
    // The first task already stores an unknown key before and after a TaskPenWidth; storing must
    // keep them and their order and rewrite TaskPenWidth where it stands.
    auto DataSet = Flow({{vtcInboundInterface, vitSocketServer, QString(), "Custom=1\r\nTaskPenWidth=5\r\nLast=x"},
                         {vtcInlineInterface, vitSocketClient, QString(), QString()}});
    {
        // The block ends the first form's life before reopening, so the second form sees only what
        // was stored.
        auto Form = Chart(*DataSet);
        EXPECT_EQ(Form->TaskShape(0)->Pen().width(), 5);
        TVTFlowShape *S = Form->TaskShape(0);
        S->SetCaption("Reader");
        S->SetLoopDirection(ldSendReceive);
        S->SetPenWidth(3);
        S->ConnectorIn().SetActive(true);
        S->ConnectorOut().SetActive(false);
        S->SetShowSendSwitch(true);
        S->SetShowOutSwitch(true);
        TVTFlowShape *R = Form->RemoteShape(1);
        R->SetShape(stCloud);
        R->SetCaption("Partner");
        R->SetLoopDirection(ldSendReceive);
        R->ConnectorRightLoop().SetActive(false);
        R->ConnectorOut().SetActive(true);
        Form->TaskShape(1)->SetCaption(QString()); // the type's name again at the next opening
        Form->StoreShapeParams();
    }
    const QString First = ExtParams(*DataSet, 0);
    // Custom and Last keep their places, TaskPenWidth holds the new 3 in its own line, and the new
    // keys follow after the existing ones.
    EXPECT_TRUE(First.startsWith("Custom=1\r\nTaskPenWidth=3\r\nLast=x\r\nTaskCaption=Reader\r\n")) << First.toStdString();
    // An empty caption is not written, so the type's name returns when the chart is reopened.
    EXPECT_FALSE(ExtParams(*DataSet, 1).contains("TaskCaption"));

    auto Form = Chart(*DataSet);
    const TVTFlowShape *S = Form->TaskShape(0);
    EXPECT_EQ(S->Caption(), "Reader");
    EXPECT_EQ(S->LoopDirection(), ldSendReceive);
    EXPECT_EQ(S->Pen().width(), 3);
    EXPECT_TRUE(S->ConnectorIn().Active());
    EXPECT_TRUE(S->ConnectorLeftLoop().Active());
    EXPECT_FALSE(S->ConnectorOut().Active());
    EXPECT_TRUE(S->ShowSendSwitch());
    EXPECT_TRUE(S->ShowOutSwitch());
    const TVTFlowShape *R = Form->RemoteShape(1);
    EXPECT_EQ(R->Shape(), stCloud);
    EXPECT_EQ(R->Caption(), "Partner");
    EXPECT_EQ(R->LoopDirection(), ldSendReceive);
    EXPECT_TRUE(R->ConnectorLeftLoop().Active());
    EXPECT_FALSE(R->ConnectorRightLoop().Active());
    EXPECT_TRUE(R->ConnectorOut().Active());
    EXPECT_EQ(Form->TaskShape(1)->Caption(), "TCP/IP client");

    // Storing again changes the values in place.
    const QString Before = ExtParams(*DataSet, 0);
    // With nothing changed, storing again must give the same text, so no key is appended a second
    // time.
    Form->StoreShapeParams();
    EXPECT_EQ(ExtParams(*DataSet, 0), Before);
}

TEST(TVTFlowChartForm, StoredValuesAndTheirDefaults)
{
    // Key names match without case, and flags use the form's word lists, so "YES", "no" and " 1"
    // are read. Values that are no integer ("wide", "x", "abc", "?") keep their defaults instead.
    auto DataSet = Flow({
        {vtcInboundInterface, vitSocketServer, QString(),
         "taskshowinconnector=YES\r\nTaskShowRightLoopConnector=-1\r\nTaskShowOutConnector=no\r\n"
         "TaskShowSendSwitch= 1\r\nTaskShowOutSwitch=0\r\nTaskPenWidth=wide\r\nTaskLoopDirection=x\r\n"
         "ExtShape=abc\r\nExtLoopDirection=?\r\nExtShowInConnector=-1\r\nExtPenWidth=4"},
        {vtcInboundInterface, vitFilePolling, QString(), "TaskCaption=\r\nExtShape=12\r\nExtLoopDirection=7"},
        {vtcOutboundInterface, vitFilePolling, QString(), "ExtShape=9\r\nExtCaption=Screen"},
    });
    auto Form = Chart(*DataSet);
    const TVTFlowShape *S = Form->TaskShape(0);
    EXPECT_TRUE(S->ConnectorIn().Active());
    EXPECT_FALSE(S->ConnectorLeftLoop().Active()); // missing once the In key is there
    EXPECT_TRUE(S->ConnectorRightLoop().Active());
    EXPECT_FALSE(S->ConnectorOut().Active());
    EXPECT_TRUE(S->ShowSendSwitch());
    EXPECT_FALSE(S->ShowOutSwitch());
    // "wide" is no integer, so the pen keeps the default width of 2.
    EXPECT_EQ(S->Pen().width(), 2);
    // "x" is no integer either, so the task keeps its default loop direction.
    EXPECT_EQ(S->LoopDirection(), ldSendReceive);
    const TVTFlowShape *R = Form->RemoteShape(0);
    EXPECT_EQ(R->Shape(), stRectangle); // no integer: the symbol by type
    EXPECT_EQ(R->Caption(), "Misc.");
    EXPECT_EQ(R->LoopDirection(), ldReceiveSend);
    EXPECT_TRUE(R->ConnectorIn().Active());
    EXPECT_FALSE(R->ConnectorLeftLoop().Active());
    EXPECT_EQ(R->Pen().width(), 4);

    EXPECT_EQ(Form->TaskShape(1)->Caption(), "Task2"); // a present, empty caption shows the name
    EXPECT_EQ(Form->RemoteShape(1)->Shape(), stFile);  // no symbol of the list: the symbol by type
    // An ExtLoopDirection of 7 is not taken; the direction stays ldReceiveSend.
    EXPECT_EQ(Form->RemoteShape(1)->LoopDirection(), ldReceiveSend);

    // ExtShape 9 is taken here and overrides the file symbol the polling type would otherwise
    // give.
    EXPECT_EQ(Form->RemoteShape(2)->Shape(), stMonitor);
    EXPECT_EQ(Form->RemoteShape(2)->Caption(), "Screen");
}

TEST(TVTFlowChartForm, TheTableKeepsItsCurrentRecord)
{
    auto DataSet = ThreeTasks();
    // A current record other than the first shows that building and storing return the data set to
    // it.
    DataSet->MoveTo(1);
    int Changes = 0;
    // Counts DataChanged so the test shows that storing notifies listeners at least once.
    QObject::connect(DataSet.get(), &TVTTaskDataSet::DataChanged, [&] { ++Changes; });
    auto Form = Chart(*DataSet);
    EXPECT_EQ(DataSet->RecNo(), 1);
    EXPECT_FALSE(DataSet->ControlsDisabled());
    Form->StoreShapeParams();
    EXPECT_EQ(DataSet->RecNo(), 1);
    // After storing, the data set is back in browse state, with no edit left open and controls
    // enabled.
    EXPECT_EQ(DataSet->State(), dsBrowse);
    EXPECT_FALSE(DataSet->ControlsDisabled());
    EXPECT_GE(Changes, 1);
    EXPECT_EQ(DataSet->Table().AsString(0, FieldExtParams), ""); // the hidden options record is untouched
}

TEST(TVTFlowChartForm, RowsKeepTheProportionsOfTheShapes)
{
    auto DataSet = ThreeTasks();
    auto Form = Chart(*DataSet);
    Form->show();
    // Chart 984 x 260: columns 328 wide, half height 130 (ratio 0.40): rows 130 high, shapes 208.
    ASSERT_EQ(Form->PnlChart()->size(), QSize(984, 260));
    EXPECT_EQ(Form->PnlExternal()->height(), 130);
    // The shapes sit edge to edge from x 1, so the third starts at 1 + 2 * 208. The task shape
    // starts at y 0 and the remote shape at y 1, both one pixel less than the 130 row.
    EXPECT_EQ(Form->TaskShape(2)->geometry(), QRect(1 + 2 * 208, 0, 208, 129));
    EXPECT_EQ(Form->RemoteShape(2)->geometry(), QRect(1 + 2 * 208, 1, 208, 129));

    // Narrower: columns of 200 (ratio 0.76): shapes as wide as their columns, rows 125.
    auto Four = Flow({{1, 1, {}, {}}, {2, 5, {}, {}}, {4, 6, {}, {}}, {3, 3, {}, {}}});
    // Four tasks given by raw category and type numbers; resizing to 800 wide gives columns of
    // 200, as wide as the shapes.
    auto Narrow = Chart(*Four);
    Narrow->resize(800, 600);
    Narrow->show();
    EXPECT_EQ(Narrow->TaskShape(0)->width(), 200);
    EXPECT_EQ(Narrow->PnlVantrel()->height(), 125);
    // The two rows of 125 make 250, centred vertically in the chart panel.
    EXPECT_EQ(Narrow->PnlExternal()->y(), (Narrow->PnlChart()->height() - 250) / 2);
    // The print and PDF captures of the same chart differ in width, 802 against 799.
    EXPECT_EQ(Narrow->CaptureRect(false).width(), 802);
    EXPECT_EQ(Narrow->CaptureRect(true).width(), 799);

    // The hub frame around the task row.
    QImage Image(Narrow->size(), QImage::Format_RGB32);
    Narrow->render(&Image);
    // Points two pixels inside each side of the task row, at y 60, must carry the frame colour.
    const QPoint Frame = Narrow->PnlVantrel()->mapTo(Narrow.get(), QPoint(2, 60));
    EXPECT_EQ(Image.pixel(Frame), qRgb(0xAF, 0x15, 0x1B));
    const QPoint Right = Narrow->PnlVantrel()->mapTo(Narrow.get(), QPoint(Narrow->PnlVantrel()->width() - 3, 60));
    EXPECT_EQ(Image.pixel(Right), qRgb(0xAF, 0x15, 0x1B));
}

// On the printed and the PDF page the hub frame is closed on its right, also where the row
// on screen is wider than the chart.
TEST(TVTFlowChartForm, TheCapturedHubFrameIsClosed)
{
    auto DataSet = ThreeTasks();
    auto Form = Chart(*DataSet);
    Form->show();
    // Precondition: the row on screen is wider than its three shapes, the case in which the
    // frame's right side could fall outside the capture.
    ASSERT_GT(Form->PnlVantrel()->width(), 3 * Form->TaskShape(0)->width() + 2);
    const QRgb Red = qRgb(0xAF, 0x15, 0x1B);
    for (const bool Pdf : {false, true}) {
        SCOPED_TRACE(Pdf ? "PDF" : "print");
        const QRect Capture = Form->CaptureRect(Pdf);
        QImage Image(Capture.size(), QImage::Format_RGB32);
        {
            QPainter Painter(&Image);
            // DrawCapture paints the captured part of the form into the target, here the whole
            // image at 1:1.
            Form->DrawCapture(Painter, Capture, Image.rect());
        }
        // Along the middle of the hub row, both sides of the frame are within the picture.
        const int Y = Form->PnlVantrel()->mapTo(Form.get(), QPoint(0, Form->PnlVantrel()->height() / 2)).y()
                      - Capture.top();
        // Scans row Y, the hub row's middle mapped into image coordinates by subtracting the
        // capture's top, and keeps each column holding the exact frame colour.
        QList<int> RedColumns;
        for (int X = 0; X < Image.width(); ++X)
            if (Image.pixel(X, Y) == Red)
                RedColumns << X;
        // Exactly two such columns, the frame's left and right sides: one within 2 pixels of the
        // left edge and one within 4 of the right.
        ASSERT_EQ(RedColumns.size(), 2) << RedColumns.size();
        EXPECT_LE(RedColumns.first(), 2);
        EXPECT_GE(RedColumns.last(), Image.width() - 4);
    }
}

TEST(TVTFlowChartForm, InspectorShowsAndChangesTheSelectedShape)
{
    auto DataSet = ThreeTasks();
    auto Form = Chart(*DataSet);
    Form->show();
    TVTValueListEditor *Inspector = Form->Inspector();
    EXPECT_FALSE(Inspector->isEnabled());
    // With nothing selected the inspector still lists values and offers ten symbols in the Shape
    // pick list, and Name is never editable.
    EXPECT_EQ(Inspector->Values("Caption"), "TCP/IP Client");
    EXPECT_EQ(Inspector->PickList("Shape").size(), 10);
    EXPECT_TRUE(Inspector->ReadOnly("Name"));

    TVTFlowShape *Remote = Form->RemoteShape(1);
    // ShapeClick selects a shape as a mouse click would: the shape gets its focus frame, and the
    // inspector is filled and enabled.
    Form->ShapeClick(Remote);
    EXPECT_TRUE(Inspector->isEnabled());
    EXPECT_TRUE(Remote->Focused());
    EXPECT_EQ(Inspector->Values("Caption"), "Warehouse");
    EXPECT_EQ(Inspector->Values("Name"), "Remote2");
    EXPECT_EQ(Inspector->Values("Shape"), "stDatabase");
    EXPECT_EQ(Inspector->Values("LoopDirection"), "ldReceiveSend");
    EXPECT_EQ(Inspector->Values("ShowRightLoopConnector"), "Yes");
    EXPECT_EQ(Inspector->Values("ShowInConnector"), "No");
    // The two switch rows are read-only for an outside-party shape but editable for a task shape,
    // as the click on task 1 below shows.
    EXPECT_TRUE(Inspector->ReadOnly("ShowOutSwitch"));
    EXPECT_TRUE(Inspector->ReadOnly("ShowSendSwitch"));

    Inspector->SetValues("Shape", "stCloud");
    EXPECT_EQ(Remote->Shape(), stCloud);
    EXPECT_EQ(Remote->Caption(), "Warehouse"); // the caption shown in the inspector stays
    Inspector->SetValues("ShowInConnector", "Yes");
    EXPECT_TRUE(Remote->ConnectorIn().Active());
    // An enumeration name that is not in the list is ignored, and the direction stays as it was.
    Inspector->SetValues("LoopDirection", "nonsense");
    EXPECT_EQ(Remote->LoopDirection(), ldReceiveSend);

    Form->ShapeClick(Form->TaskShape(0));
    EXPECT_FALSE(Remote->Focused());
    EXPECT_FALSE(Inspector->ReadOnly("ShowOutSwitch"));
    Inspector->SetValues("ShowOutSwitch", "Yes");
    EXPECT_TRUE(Form->TaskShape(0)->ShowOutSwitch());

    // Typing a caption changes the shape at every key stroke.
    Inspector->setCurrentCell(Inspector->RowOf("Caption"), 1);
    // Setting the current cell opens a line editor for the caption; keyClicks sends each character
    // on its own.
    auto *Editor = Inspector->findChild<QLineEdit *>();
    ASSERT_NE(Editor, nullptr);
    Editor->selectAll();
    QTest::keyClicks(Editor, "Inbox");
    EXPECT_EQ(Form->TaskShape(0)->Caption(), "Inbox");
    // Restores the caption, so the check after FormClick shows the form left it alone.
    Form->TaskShape(0)->SetCaption("File polling");

    // Choosing from a pick list applies at once; moving to its row closes the caption's editor.
    Inspector->setCurrentCell(Inspector->RowOf("LoopDirection"), 1);
    auto *Combo = Inspector->findChild<QComboBox *>();
    ASSERT_NE(Combo, nullptr);
    // Two loop directions are offered. The test emits activated itself, the signal a user's choice
    // sends, and index 1 applies ldReceiveSend.
    EXPECT_EQ(Combo->count(), 2);
    Combo->setCurrentIndex(1);
    emit Combo->activated(1);
    EXPECT_EQ(Form->TaskShape(0)->LoopDirection(), ldReceiveSend);

    // A key while no control has the focus removes the frame and keeps the selection.
    QTest::mouseClick(Form->TaskShape(2), Qt::LeftButton);
    // A real mouse click on a shape selects and frames it the same way as ShapeClick.
    EXPECT_EQ(Form->SelectedShape(), Form->TaskShape(2));
    EXPECT_TRUE(Form->TaskShape(2)->Focused());
    Inspector->setCurrentCell(-1, -1); // closes the open editor
    if (QWidget *Focus = Form->focusWidget())
        Focus->clearFocus();
    // The key must reach the form with no focused child for the focus frame to be dropped.
    ASSERT_EQ(Form->focusWidget(), nullptr);
    pressKey(Form.get(), Qt::Key_A);
    EXPECT_FALSE(Form->TaskShape(2)->Focused());
    EXPECT_FALSE(Inspector->isEnabled());
    EXPECT_EQ(Form->SelectedShape(), Form->TaskShape(2));

    // FormClick clears the selection, and the inspector then shows blank values: a single-space
    // caption, stNone and "Yes" for the In connector.
    Form->FormClick();
    EXPECT_EQ(Form->SelectedShape(), nullptr);
    EXPECT_FALSE(Form->TaskShape(0)->Focused());
    EXPECT_FALSE(Inspector->isEnabled());
    EXPECT_EQ(Inspector->Values("Caption"), " ");
    EXPECT_EQ(Inspector->Values("Shape"), "stNone");
    EXPECT_EQ(Inspector->Values("ShowInConnector"), "Yes");
    EXPECT_EQ(Form->TaskShape(0)->Caption(), "File polling");
    EXPECT_TRUE(Form->isVisible());
}

TEST(ShowFlowChart, FitsTheConfigurationEditorsHook)
{
    // The assignment compiles only if ShowFlowChart has the hook's function-pointer type.
    const TVTShowFlowChart Hook = &ShowFlowChart;
    EXPECT_NE(Hook, nullptr);
}

TEST(ShowFlowChart, StoresTheSettingsHoweverTheWindowCloses)
{
    // Each way of closing must close the modal form and still store the edited caption.
    enum TClosing { CloseButton, Enter, CtrlBreak };
    for (const TClosing Closing : {CloseButton, Enter, CtrlBreak}) {
        bool StillOpen = false;
        auto DataSet = ThreeTasks();
        DataSet->MoveTo(2);
        // onNextModal runs once the form opens modally. It edits a caption and closes the form one
        // way; if the form is still open, it clicks Close so the test cannot hang.
        onNextModal([&](QWidget *Modal) {
            auto *Form = qobject_cast<TVTFlowChartForm *>(Modal);
            ASSERT_NE(Form, nullptr);
            EXPECT_EQ(Form->Title, "Plant A Process Flow");
            Form->TaskShape(0)->SetCaption("Inbox");
            if (Closing == Enter)
                pressKey(Modal, Qt::Key_Return);
            else if (Closing == CtrlBreak)
                pressKey(Modal, X11CtrlBreak);
            else
                Form->CloseBtn()->click();
            StillOpen = Modal->isVisible();
            if (StillOpen)
                Form->CloseBtn()->click();
        });
        // ShowFlowChart returns true, and the form it opened has the given name with " Process
        // Flow" appended as its title.
        EXPECT_TRUE(ShowFlowChart("Plant A", *DataSet, nullptr));
        EXPECT_FALSE(StillOpen) << Closing;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Record 0 is not the current record (2), so storing covers every task, not just the one
        // the data set stands on.
        EXPECT_TRUE(ExtParams(*DataSet, 0).startsWith("TaskCaption=Inbox\r\n")) << Closing;
        EXPECT_TRUE(ExtParams(*DataSet, 2).contains("ExtShape=0\r\n"));
    }
}

} // namespace
