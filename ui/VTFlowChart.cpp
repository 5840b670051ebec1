/*
 * Draws a configuration's flow as two rows of shapes, one column per task record: the lower row
 * holds each task's own symbol inside a framed hub, the upper row the outside party it talks to.
 * BuildChart turns each record's parameters and extended parameters into a task shape and a remote
 * shape, using stored drawing settings where present and defaults by category and type otherwise.
 * Clicking a shape loads it into the property inspector, whose edits go straight back to that
 * shape. PnlChartResize lays both rows out whenever the chart panel changes size. After the dialog
 * closes, StoreShapeParams writes every shape back into the extended parameters, and PDF export
 * and printing repaint the shapes onto the page.
 */
#include "VTFlowChart.h"

#include "VTCntrls.h"
#include "VTFlowChartPrint.h"
#include "VTMsg.h"
#include "VTTaskDataSet.h"
#include "VTValueListEditor.h"

#include "base/BoolWords.h"
#include "base/OrvLib.h"
#include "base/StringList.h"
#include "engine/VTFlowTable.h"
#include "gui/DialogButtons.h"
#include "engine/VTTaskNames.h"
#include "gui/DialogTypes.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QSplitter>
#include <QToolButton>

#include <memory>

namespace {

const QColor HubFrameColor(0xAF, 0x15, 0x1B); // $1B15AF

// The connector and switch keys are the extended-parameter keys without their Task or Ext prefix.
const QString RowCaption = QStringLiteral("Caption");
const QString RowLoopDirection = QStringLiteral("LoopDirection");
const QString RowName = QStringLiteral("Name");
const QString RowShape = QStringLiteral("Shape");
const QString RowShowIn = QStringLiteral("ShowInConnector");
const QString RowShowLeftLoop = QStringLiteral("ShowLeftLoopConnector");
const QString RowShowOut = QStringLiteral("ShowOutConnector");
const QString RowShowRightLoop = QStringLiteral("ShowRightLoopConnector");
const QString RowShowOutSwitch = QStringLiteral("ShowOutSwitch");
const QString RowShowSendSwitch = QStringLiteral("ShowSendSwitch");

// Position equals the enum value: the inspector maps a value to its name with value() and back
// with indexOf, so the order here must match TVTLoopDirection and TVTShapeType.
const QStringList LoopDirectionNames{QStringLiteral("ldSendReceive"), QStringLiteral("ldReceiveSend")};
const QStringList ShapeNames{QStringLiteral("stNone"),     QStringLiteral("stTask"),     QStringLiteral("stRectangle"),
                             QStringLiteral("stFile"),     QStringLiteral("stCloud"),    QStringLiteral("stDatabase"),
                             QStringLiteral("stPLC"),      QStringLiteral("stGauge"),    QStringLiteral("stScriptTask"),
                             QStringLiteral("stMonitor")};
// Both words are among the Boolean words set in the constructor, so each converts back.
const QStringList YesNo{QStringLiteral("Yes"), QStringLiteral("No")};

// The hub frame around the task row: from (2f, 2f) over the row's width less 4f and its height
// less 4f, right and bottom edges left out.
void DrawHubFrame(QPainter &Painter, int Width, int RowHeight)
{
    // F is the pen width. Antialiasing is off so the lines sit on whole pixels. Example: a row 600
    // wide and 100 high gets the rectangle (2, 2, 595, 95).
    constexpr int F = 1;
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setPen(QPen(HubFrameColor, F));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(QRect(2 * F, 2 * F, Width - 4 * F - 1, RowHeight - 4 * F - 1));
    Painter.restore();
}

// The lower row, framed as the hub: the frame is drawn behind the task shapes.
class THubPanel : public QWidget
{
public:
    using QWidget::QWidget;

    // Set by PnlChartResize on every layout; read by paintEvent and by DrawCapture for the page.
    int RowHeight = 0;

protected:
    // Paints only the frame; the task shapes are child widgets drawn over it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter Painter(this);
        DrawHubFrame(Painter, width(), RowHeight);
    }
};

// White through the palette, so the chart background stays white whatever the style; returns the
// panel for use inline.
QWidget *WhitePanel(QWidget *Panel)
{
    Panel->setAutoFillBackground(true);
    QPalette Palette = Panel->palette();
    Palette.setColor(QPalette::Window, Qt::white);
    Panel->setPalette(Palette);
    return Panel;
}

enum class TBarPicture { Close, Pdf, Print };

// Light line drawings that read on the dark button bar whatever the desktop's icon theme.
QIcon BarPicture(TBarPicture Kind)
{
    // 32 by 32 and transparent, the icon size BarButton sets.
    QPixmap Picture(32, 32);
    Picture.fill(Qt::transparent);
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(QPen(QColor(0xF0, 0xF3, 0xF6), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (Kind) {
    case TBarPicture::Close:
        Painter.drawLine(8, 8, 24, 24);
        Painter.drawLine(24, 8, 8, 24);
        break;
    case TBarPicture::Pdf: {
        Painter.drawPolygon(QPolygon({QPoint(7, 3), QPoint(20, 3), QPoint(26, 9), QPoint(26, 29), QPoint(7, 29)}));
        QFont Font(QStringLiteral("Sans"));
        Font.setPixelSize(9);
        Font.setBold(true);
        Painter.setFont(Font);
        Painter.drawText(QRect(7, 13, 19, 12), Qt::AlignCenter, QStringLiteral("PDF"));
        break;
    }
    case TBarPicture::Print:
        Painter.drawRect(10, 4, 12, 8);
        Painter.drawRoundedRect(4, 12, 24, 11, 2, 2);
        Painter.drawRect(10, 19, 12, 9);
        break;
    }
    return QIcon(Picture);
}

// NoFocus keeps a click on the bar from moving the keyboard focus.
QToolButton *BarButton(QWidget *Parent, TBarPicture Picture, const QString &Text, const QString &Hint)
{
    QToolButton *Button = DialogButtons::FlatButton(Text, Parent);
    Button->setFixedSize(45, 45);
    Button->setFocusPolicy(Qt::NoFocus);
    Button->setIcon(BarPicture(Picture));
    Button->setIconSize(QSize(32, 32));
    Button->setToolTip(Hint);
    return Button;
}

QString BoolToYesNo(bool Value)
{
    return Value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// The stored form of a Boolean in the extended parameters: -1 for true, 0 for false.
QString BoolToExtStr(bool Value)
{
    return Value ? QStringLiteral("-1") : QStringLiteral("0");
}

// Any stored value other than 0 draws as receive-send, so it is read as that.
TVTLoopDirection LoopDirectionOf(const TStringList &X, const QString &Key, int Default)
{
    // Example: stored 1 or 7 give ldReceiveSend, 0 gives ldSendReceive, and an empty or
    // non-numeric value follows Default.
    return StrToIntDef(X.Values(Key), Default) == 0 ? ldSendReceive : ldReceiveSend;
}

int PenWidthOf(const TStringList &X, const QString &Key)
{
    // A missing or non-numeric width gives 2, and so does a negative one; 0 is kept.
    const int Width = StrToIntDef(X.Values(Key), 2);
    return Width < 0 ? 2 : Width;
}

bool HasKey(const TStringList &X, const QString &Key)
{
    // Tests presence, not value, so a key stored with an empty value still counts as set.
    return X.IndexOfName(Key) >= 0;
}

void SetConnectors(TVTFlowShape *Shape, const TStringList &X, const QString &Prefix)
{
    // Prefix is Task or Ext, matching the keys StoreConnectors writes.
    Shape->ConnectorIn().SetActive(ParamStrToBool(X.Values(Prefix + "ShowInConnector")));
    Shape->ConnectorLeftLoop().SetActive(ParamStrToBool(X.Values(Prefix + "ShowLeftLoopConnector")));
    Shape->ConnectorRightLoop().SetActive(ParamStrToBool(X.Values(Prefix + "ShowRightLoopConnector")));
    Shape->ConnectorOut().SetActive(ParamStrToBool(X.Values(Prefix + "ShowOutConnector")));
}

void StoreConnectors(const TVTFlowShape *Shape, TStringList &X, const QString &Prefix)
{
    X.SetValues(Prefix + "ShowInConnector", BoolToExtStr(Shape->ConnectorIn().Active()));
    X.SetValues(Prefix + "ShowLeftLoopConnector", BoolToExtStr(Shape->ConnectorLeftLoop().Active()));
    X.SetValues(Prefix + "ShowRightLoopConnector", BoolToExtStr(Shape->ConnectorRightLoop().Active()));
    X.SetValues(Prefix + "ShowOutConnector", BoolToExtStr(Shape->ConnectorOut().Active()));
}

// The outside party's symbol and caption by the task's type.
void SetRemoteByType(TVTFlowShape *Shape, int TaskType, const TStringList &Params)
{
    // Read for every type but used only by the two Aklan types: as the caption and, for the
    // server, to choose the symbol; a connection named Main PLC gives stPLC.
    const QString Connection = Params.Values(QStringLiteral("ConnectionName"));
    switch (TaskType) {
    case vitFilePolling:
        Shape->SetShape(stFile);
        break;
    case vitSocketServer:
    case vitSocketClient:
        Shape->SetShape(stRectangle);
        break;
    case vitAklanServer:
        Shape->SetShape(Connection.contains(QStringLiteral("SPS")) || Connection.contains(QStringLiteral("PLC"))
                            ? stPLC
                            : stRectangle);
        Shape->SetCaption(Connection);
        break;
    case vitAklanClient:
        Shape->SetShape(stDatabase);
        Shape->SetCaption(Connection);
        break;
    case vitOPCClient:
        Shape->SetShape(stDatabase);
        break;
    default:
        Shape->SetShape(stNone);
        break;
    }
}

// The walk over the table's records, with its attached controls quiet and its current record
// kept, also when the walk fails.
template <typename Visit> void ForEachRecord(TVTTaskDataSet &DataSet, Visit &&Visitor)
{
    DataSet.DisableControls();
    const int Current = DataSet.Bookmark();
    auto Restore = qScopeGuard([&] {
        // A negative bookmark means there was no current record to return to.
        if (Current >= 0)
            DataSet.GotoBookmark(Current);
        DataSet.EnableControls();
    });
    // Position counts records from 0 in walk order, which is also the index into the shape lists.
    int Position = 0;
    DataSet.First();
    while (!DataSet.Eof()) {
        Visitor(Position++);
        DataSet.Next();
    }
}

} // namespace

TVTFlowChartForm::TVTFlowChartForm(QWidget *AOwner)
    : TorvCustomDlg(AOwner)
    , FLogo(QStringLiteral(":/images/logo.png"))
{
    setWindowTitle(QStringLiteral("Flow Chart"));
    // Title bar with system menu and close box; the size limits are cleared and a grip added so
    // the chart window can take any size.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizeGripEnabled(true);

    // The base dialog's bar becomes the toolbar at the top, without OK and Cancel.
    if (auto *Box = qobject_cast<QBoxLayout *>(layout())) {
        Box->removeWidget(Panel());
        Box->insertWidget(0, Panel());
    }
    OKBtn()->hide();
    CancelBtn()->hide();
    FCloseBtn = BarButton(Panel(), TBarPicture::Close, QStringLiteral("Close"), QStringLiteral("Close"));
    FSaveBtn = BarButton(Panel(), TBarPicture::Pdf, QStringLiteral("PDF"), QStringLiteral("PDF..."));
    FPrintBtn = BarButton(Panel(), TBarPicture::Print, QStringLiteral("Print"), QStringLiteral("Print..."));
    if (auto *Bar = qobject_cast<QBoxLayout *>(Panel()->layout())) {
        Bar->setContentsMargins(0, 0, 10, 0);
        Bar->insertWidget(0, FCloseBtn);
        Bar->insertWidget(1, FSaveBtn);
        Bar->insertWidget(2, FPrintBtn);
    }
    // Close ends the dialog as cancelled; ShowFlowChart stores the shapes' settings whatever the
    // result.
    connect(FCloseBtn, &QToolButton::clicked, this, [this] { done(mrCancel); });
    connect(FSaveBtn, &QToolButton::clicked, this, &TVTFlowChartForm::SaveBtnClick);
    connect(FPrintBtn, &QToolButton::clicked, this, &TVTFlowChartForm::PrintBtnClick);

    // The chart panel holds the two rows, FPnlExternal above and FPnlVantrel below; their geometry
    // is set only by PnlChartResize, reached through the event filter installed here.
    FPnlChart = WhitePanel(new QWidget(ClientArea()));
    FPnlExternal = WhitePanel(new QWidget(FPnlChart));
    FPnlVantrel = WhitePanel(new THubPanel(FPnlChart));
    FPnlChart->installEventFilter(this);

    auto *PnlBottom = new QSplitter(Qt::Horizontal, ClientArea());
    // The inspector strip keeps a fixed height of 250; the chart panel gets the rest through its
    // stretch of 1.
    PnlBottom->setFixedHeight(250);
    FInspector = new TVTValueListEditor(PnlBottom);
    // The property names always show in full; the values take the rest of the window's width.
    FInspector->horizontalHeader()->setMinimumSectionSize(175);
    FInspector->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    FInspector->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    PnlBottom->addWidget(FInspector);

    auto *ClientLayout = new QVBoxLayout(ClientArea());
    ClientLayout->setContentsMargins(0, 0, 0, 0);
    ClientLayout->setSpacing(0);
    ClientLayout->addWidget(FPnlChart, 1);
    ClientLayout->addWidget(PnlBottom);

    resize(984, 555);

    // The empty string is listed as false, so an empty inspector value reads as No.
    BoolWords::SetTrueBoolStrs({QStringLiteral("Yes"), QStringLiteral("1"), QStringLiteral("True")});
    BoolWords::SetFalseBoolStrs({QStringLiteral("No"), QStringLiteral("0"), QString(), QStringLiteral("False")});
    InitInspector();
    // Stays disabled until FocusShape gets a shape.
    FInspector->setEnabled(false);
    connect(FInspector, &TVTValueListEditor::StringsChange, this, &TVTFlowChartForm::InspectorStringsChange);
}

// Fills the rows with sample values; FUpdatingInspector keeps the change handler from applying
// them to a shape. Name is read-only because InspectorStringsChange never writes it back.
void TVTFlowChartForm::InitInspector()
{
    FUpdatingInspector = true;
    FInspector->AddRow(RowCaption, QStringLiteral("TCP/IP Client"));
    FInspector->AddRow(RowLoopDirection, QStringLiteral("ldSendReceive"));
    FInspector->AddRow(RowName, QStringLiteral("Task 1"));
    FInspector->AddRow(RowShape, QStringLiteral("stTask"));
    for (const QString &Row : {RowShowIn, RowShowLeftLoop, RowShowOut, RowShowRightLoop, RowShowOutSwitch, RowShowSendSwitch}) {
        FInspector->AddRow(Row, QStringLiteral("No"));
        FInspector->SetPickList(Row, YesNo);
    }
    FInspector->SetPickList(RowLoopDirection, LoopDirectionNames);
    FInspector->SetPickList(RowShape, ShapeNames);
    FInspector->SetReadOnly(RowName, true);
    FUpdatingInspector = false;
}

// Resets each row to its pick list's first entry, or a single space for rows without a list.
// Example: Shape becomes stNone, LoopDirection ldSendReceive and every switch row Yes.
void TVTFlowChartForm::ClearInspector()
{
    FUpdatingInspector = true;
    for (int Row = FInspector->rowCount() - 1; Row >= 0; --Row) {
        const QString Key = FInspector->Key(Row);
        const QStringList Items = FInspector->PickList(Key);
        FInspector->SetValues(Key, Items.isEmpty() ? QStringLiteral(" ") : Items.first());
    }
    FUpdatingInspector = false;
}

void TVTFlowChartForm::FreeShapes()
{
    // Cleared first so the inspector keeps no pointer to a deleted shape.
    FShape = nullptr;
    qDeleteAll(FTaskShapes);
    qDeleteAll(FRemoteShapes);
    FTaskShapes.clear();
    FRemoteShapes.clear();
    FShapeCount = 0;
}

void TVTFlowChartForm::BuildChart()
{
    FreeShapes();
    if (!DataSet)
        return;
    // Taken before the walk; PnlChartResize divides the chart width by it.
    FShapeCount = DataSet->RecordCount();
    TStringList P;
    TStringList X;
    ForEachRecord(*DataSet, [&](int) {
        P.SetText(DataSet->AsString(FieldParams));
        X.SetText(DataSet->AsString(FieldExtParams));
        // The category picks the task symbol and, when no connectors are stored, the default
        // connectors of both shapes.
        const auto Category = VTCntrls::TVTTaskCategory(quint8(DataSet->AsInteger(FieldTaskCategory)));
        const int TaskType = DataSet->AsInteger(FieldTaskType);
        const QString TaskId = DataSet->AsString(FieldTaskId);

        auto *S = new TVTFlowShape(FPnlVantrel);
        S->SetShape(Category == VTCntrls::vtcMsgParser ? stScriptTask : stTask);
        // A stored caption wins over the interface type's name, even when it is empty.
        S->SetCaption(HasKey(X, "TaskCaption") ? X.Values("TaskCaption") : InterfaceTypeToStr(TaskType));
        S->SetName("Task" + TaskId);
        S->SetPenWidth(PenWidthOf(X, "TaskPenWidth"));
        // The In key alone decides whether all four stored connector settings are read; without it
        // the defaults for the category apply.
        if (HasKey(X, "TaskShowInConnector"))
            SetConnectors(S, X, "Task");
        else
            S->SetTaskConnectors(Category);
        if (HasKey(X, "TaskLoopDirection"))
            S->SetLoopDirection(LoopDirectionOf(X, "TaskLoopDirection", 0));
        S->SetShowSendSwitch(ParamStrToBool(X.Values("TaskShowSendSwitch")));
        S->SetShowOutSwitch(ParamStrToBool(X.Values("TaskShowOutSwitch")));
        connect(S, &TVTFlowShape::Clicked, this, &TVTFlowChartForm::ShapeClick);
        FTaskShapes.append(S);

        auto *E = new TVTFlowShape(FPnlExternal);
        E->SetName("Remote" + TaskId);
        // Example: ExtShape 3 gives symbol 3 with the stored ExtCaption, while -1 or x fall back
        // to SetRemoteByType, which sets a caption only for the Aklan types.
        qint32 StoredShape = -1;
        const QString ExtShape = X.Values("ExtShape");
        // A stored symbol that is no integer or none of the symbols gives the symbol by type.
        if (!ExtShape.isEmpty() && TryStrToInt(ExtShape, StoredShape) && StoredShape >= 0
            && StoredShape < ShapeTypeCount) {
            E->SetShape(TVTShapeType(StoredShape));
            E->SetCaption(X.Values("ExtCaption"));
        } else {
            SetRemoteByType(E, TaskType, P);
        }
        E->SetPenWidth(PenWidthOf(X, "ExtPenWidth"));
        if (HasKey(X, "ExtShowInConnector"))
            SetConnectors(E, X, "Ext");
        else
            E->SetExternalConnectors(Category);
        if (HasKey(X, "ExtLoopDirection"))
            E->SetLoopDirection(LoopDirectionOf(X, "ExtLoopDirection", 1));
        connect(E, &TVTFlowShape::Clicked, this, &TVTFlowChartForm::ShapeClick);
        FRemoteShapes.append(E);
    });
    // The panels are already visible when the shapes are added, so each new child must be shown
    // itself.
    for (TVTFlowShape *Shape : FTaskShapes + FRemoteShapes)
        Shape->show();
    // Lays out the new shapes at once instead of waiting for a resize.
    PnlChartResize();
}

void TVTFlowChartForm::StoreShapeParams()
{
    if (!DataSet)
        return;
    TStringList X;
    ForEachRecord(*DataSet, [&](int Position) {
        // A record beyond the shape lists has no shape and keeps its extended parameters.
        if (Position >= FTaskShapes.size())
            return;
        const TVTFlowShape *S = FTaskShapes[Position];
        const TVTFlowShape *E = FRemoteShapes[Position];
        // Starts from the stored text, so keys other than those set below are kept.
        X.SetText(DataSet->AsString(FieldExtParams));
        X.SetValues("TaskCaption", S->Caption());
        // Directions and shapes are stored as enum numbers, which is what BuildChart reads back.
        X.SetValues("TaskLoopDirection", QString::number(S->LoopDirection()));
        X.SetValues("TaskPenWidth", QString::number(S->Pen().width()));
        StoreConnectors(S, X, "Task");
        X.SetValues("TaskShowSendSwitch", BoolToExtStr(S->ShowSendSwitch()));
        X.SetValues("TaskShowOutSwitch", BoolToExtStr(S->ShowOutSwitch()));
        X.SetValues("ExtShape", QString::number(E->Shape()));
        X.SetValues("ExtCaption", E->Caption());
        X.SetValues("ExtLoopDirection", QString::number(E->LoopDirection()));
        X.SetValues("ExtPenWidth", QString::number(E->Pen().width()));
        StoreConnectors(E, X, "Ext");
        // Each record is edited and posted on its own inside the walk.
        DataSet->Edit();
        DataSet->SetString(FieldExtParams, X.Text());
        DataSet->Post();
    });
}

void TVTFlowChartForm::PnlChartResize()
{
    const int ChartW = FPnlChart->width();
    const int ChartH = FPnlChart->height();
    const int Half = ChartH / 2;
    // With no shapes the two rows share the height equally and ShapeW stays 0.
    int RowH = Half;
    int ShapeW = 0;
    if (FShapeCount > 0) {
        // Example: 800 by 500 with 4 shapes gives Half 250 and ColW 200; 250/200 is above 0.625,
        // so RowH 125, ShapeW 200, Top 125. At 1600 by 200 with 4 shapes the ratio is 0.25, so
        // ShapeW 160, RowH 100, Top 0.
        const int ColW = ChartW / FShapeCount;
        // The 5:8 rule: every shape is 8 units wide and 5 high.
        if (ColW > 0 && double(Half) / ColW <= 0.625) {
            ShapeW = (8 * Half) / 5;
        } else {
            RowH = (5 * ColW) / 8;
            ShapeW = ColW;
        }
    }
    // Centres the two rows vertically in the panel.
    const int Top = (ChartH - 2 * RowH) / 2;
    FPnlExternal->setGeometry(0, Top, ChartW, RowH);
    FPnlVantrel->setGeometry(0, Top + RowH, ChartW, RowH);
    // The cast holds because the constructor creates FPnlVantrel as a THubPanel.
    static_cast<THubPanel *>(FPnlVantrel)->RowHeight = RowH;
    FPnlVantrel->update();
    // One pixel of inner margin: the upper row at left, top and right, the lower row at left,
    // right and bottom, so that the loop lines of a column meet at the border between the rows.
    for (int I = 0; I < FRemoteShapes.size(); ++I) {
        FRemoteShapes[I]->setGeometry(1 + I * ShapeW, 1, ShapeW, qMax(0, RowH - 1));
        FTaskShapes[I]->setGeometry(1 + I * ShapeW, 0, ShapeW, qMax(0, RowH - 1));
    }
}

bool TVTFlowChartForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // Handles only resizes of the chart panel; every event still goes on to the base filter.
    if (Watched == FPnlChart && Event->type() == QEvent::Resize)
        PnlChartResize();
    return TorvCustomDlg::eventFilter(Watched, Event);
}

void TVTFlowChartForm::FocusShape(TVTFlowShape *AShape)
{
    // At most one shape is focused, and the inspector is enabled only while one is.
    for (TVTFlowShape *Shape : FTaskShapes + FRemoteShapes)
        Shape->SetFocused(false);
    if (AShape)
        AShape->SetFocused(true);
    FInspector->setEnabled(AShape != nullptr);
}

void TVTFlowChartForm::ShapeClick(TVTFlowShape *Sender)
{
    // FShape becomes the target of the inspector's edits.
    FShape = Sender;
    FocusShape(Sender);
    FUpdatingInspector = true;
    // Keeps the values written below from being applied back to the shape, even if a setter
    // throws.
    auto Done = qScopeGuard([this] { FUpdatingInspector = false; });
    FInspector->SetValues(RowCaption, Sender->Caption());
    // value() gives an empty string for a number outside the list.
    FInspector->SetValues(RowLoopDirection, LoopDirectionNames.value(Sender->LoopDirection()));
    FInspector->SetValues(RowName, Sender->Name());
    FInspector->SetValues(RowShape, ShapeNames.value(Sender->Shape()));
    FInspector->SetValues(RowShowIn, BoolToYesNo(Sender->ConnectorIn().Active()));
    FInspector->SetValues(RowShowLeftLoop, BoolToYesNo(Sender->ConnectorLeftLoop().Active()));
    FInspector->SetValues(RowShowOut, BoolToYesNo(Sender->ConnectorOut().Active()));
    FInspector->SetValues(RowShowRightLoop, BoolToYesNo(Sender->ConnectorRightLoop().Active()));
    // The switch rows are editable only for the two task symbols, though their values show for
    // every shape.
    const bool TaskSymbol = Sender->Shape() == stTask || Sender->Shape() == stScriptTask;
    FInspector->SetReadOnly(RowShowOutSwitch, !TaskSymbol);
    FInspector->SetValues(RowShowOutSwitch, BoolToYesNo(Sender->ShowOutSwitch()));
    FInspector->SetReadOnly(RowShowSendSwitch, !TaskSymbol);
    FInspector->SetValues(RowShowSendSwitch, BoolToYesNo(Sender->ShowSendSwitch()));
}

void TVTFlowChartForm::InspectorStringsChange()
{
    // Writes made by code set FUpdatingInspector; without a selected shape there is nothing to
    // change.
    if (FUpdatingInspector || !FShape)
        return;
    // Texts outside a row's pick list and words that are no Boolean leave that setting as it is.
    const int Shape = ShapeNames.indexOf(FInspector->Values(RowShape));
    if (Shape >= 0)
        FShape->SetShape(TVTShapeType(Shape));
    // The caption is always applied, even when empty.
    FShape->SetCaption(FInspector->Values(RowCaption));
    const int Direction = LoopDirectionNames.indexOf(FInspector->Values(RowLoopDirection));
    if (Direction >= 0)
        FShape->SetLoopDirection(TVTLoopDirection(Direction));
    // A switch changes only when the row's text converts, such as Yes, 1 or True for true; any
    // other word leaves it as it is.
    const auto Apply = [this](const QString &Row, auto Setter) {
        bool Value = false;
        if (BoolWords::TryStrToBool(FInspector->Values(Row), Value))
            Setter(Value);
    };
    Apply(RowShowIn, [this](bool V) { FShape->ConnectorIn().SetActive(V); });
    Apply(RowShowLeftLoop, [this](bool V) { FShape->ConnectorLeftLoop().SetActive(V); });
    Apply(RowShowRightLoop, [this](bool V) { FShape->ConnectorRightLoop().SetActive(V); });
    Apply(RowShowOut, [this](bool V) { FShape->ConnectorOut().SetActive(V); });
    Apply(RowShowOutSwitch, [this](bool V) { FShape->SetShowOutSwitch(V); });
    Apply(RowShowSendSwitch, [this](bool V) { FShape->SetShowSendSwitch(V); });
    // Repaints the shape once all the settings are applied.
    FShape->update();
}

void TVTFlowChartForm::FormClick()
{
    // A mouse press that reaches the dialog itself deselects the shape and resets the inspector to
    // its list defaults.
    FShape = nullptr;
    FocusShape(nullptr);
    ClearInspector();
}

void TVTFlowChartForm::mousePressEvent(QMouseEvent *Event)
{
    TorvCustomDlg::mousePressEvent(Event);
    FormClick();
}

void TVTFlowChartForm::FormKeyDown(QKeyEvent *Key)
{
    // After the base handling, a focus on no widget or on the dialog itself clears the shape
    // focus; the inspector keeps its values.
    TorvCustomDlg::FormKeyDown(Key);
    QWidget *Focus = focusWidget();
    if (!Focus || Focus == this)
        FocusShape(nullptr);
}

QRect TVTFlowChartForm::CaptureRect(bool Pdf) const
{
    // The chart's area in dialog coordinates, from the upper row's top left to the end of the last
    // column in the lower row; empty without shapes.
    if (FRemoteShapes.isEmpty())
        return QRect();
    // All shapes of a row have the same size; the first measures the chart.
    const QSize Shape = FRemoteShapes.first()->size();
    const int Right = FShapeCount * Shape.width();
    // The PDF leaves out the one-pixel margins, and the printer keeps them plus two pixels at the
    // right. Example: 4 shapes 200 by 124 in rows 125 high give 799 by 247 for the PDF and 802 by
    // 249 for print.
    const QPoint TopLeft = FPnlExternal->mapTo(this, Pdf ? QPoint(1, 1) : QPoint(0, 0));
    const QPoint BottomRight =
        FPnlVantrel->mapTo(this, Pdf ? QPoint(Right, Shape.height() - 1) : QPoint(Right + 2, Shape.height()));
    return QRect(TopLeft, QSize(BottomRight.x() - TopLeft.x(), BottomRight.y() - TopLeft.y()));
}

void TVTFlowChartForm::DrawCapture(QPainter &Painter, const QRect &Capture, const QRect &Target)
{
    if (Capture.isEmpty())
        return;
    // The chart is painted afresh rather than copied from the screen, so that a printer or a PDF
    // page gets lines and text at its own resolution.
    Painter.save();
    Painter.translate(Target.topLeft());
    // Scales capture pixels to the target, so Capture sets the proportions and Target the size on
    // the page.
    Painter.scale(double(Target.width()) / Capture.width(), double(Target.height()) / Capture.height());
    Painter.setClipRect(QRect(QPoint(0, 0), Capture.size()), Qt::IntersectClip);
    Painter.fillRect(QRect(QPoint(0, 0), Capture.size()), Qt::white);
    // A widget's top left relative to the capture, so each part lands where it sits on screen.
    const auto Origin = [&](const QWidget *Widget) { return Widget->mapTo(this, QPoint(0, 0)) - Capture.topLeft(); };
    Painter.save();
    Painter.translate(Origin(FPnlVantrel));
    // The page shows the shapes' columns only: the frame closes round them, not at the far
    // side of a row wider than the chart.
    const int ChartWidth = FShapeCount * FRemoteShapes.first()->width() + 1;
    DrawHubFrame(Painter, qMin(FPnlVantrel->width(), ChartWidth), static_cast<THubPanel *>(FPnlVantrel)->RowHeight);
    Painter.restore();
    // Upper row first; each shape paints at its own widget size, and the scale above fits it to
    // the page.
    for (TVTFlowShape *Shape : FRemoteShapes + FTaskShapes) {
        Painter.save();
        Painter.translate(Origin(Shape));
        TVTShapeCanvas Canvas(Painter, Shape->width(), Shape->height());
        Shape->Paint(Canvas);
        Painter.restore();
    }
    Painter.restore();
}

bool TVTFlowChartForm::SavePdf(const QString &FileName)
{
    // No shape is drawn focused on the page.
    FocusShape(nullptr);
    const QRect Capture = CaptureRect(true);
    QString Error;
    bool Written = false;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Restores the cursor before any message box, even if writing throws.
        const auto Restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        Written = WriteChartPdf(
            FileName, Title, Capture.size(),
            [&](QPainter &Painter, const QRect &Target) { DrawCapture(Painter, Capture, Target); }, FLogo, Error);
    }
    if (!Written)
        VTMessageDlg(QStringLiteral("The PDF file '%1' could not be written: %2").arg(FileName, Error),
                     MsgDlgButtons({mbOK}));
    return Written;
}

void TVTFlowChartForm::SaveBtnClick()
{
    FocusShape(nullptr);
    // Nothing to export until BuildChart has made shapes.
    if (FRemoteShapes.isEmpty())
        return;
    QFileDialog SavePdfDlg(this);
    SavePdfDlg.setAcceptMode(QFileDialog::AcceptSave);
    SavePdfDlg.setDefaultSuffix(QStringLiteral("pdf"));
    SavePdfDlg.setNameFilter(QStringLiteral("*.pdf"));
    SavePdfDlg.selectFile(Title + ".pdf");
    // An empty selection counts as cancelled.
    if (SavePdfDlg.exec() != QDialog::Accepted || SavePdfDlg.selectedFiles().isEmpty())
        return;
    SavePdf(SavePdfDlg.selectedFiles().first());
}

void TVTFlowChartForm::PrintBtnClick()
{
    FocusShape(nullptr);
    if (FRemoteShapes.isEmpty())
        return;
    QPrinter Printer;
    Printer.setCopyCount(1);
    QPrintDialog PrintDlg(&Printer, this);
    // Lets the user send the print to a file from the same dialog.
    PrintDlg.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (PrintDlg.exec() != QDialog::Accepted)
        return;
    // The printer gets the capture with its margins, unlike the PDF.
    const QRect Capture = CaptureRect(false);
    QString Error;
    if (!PrintChart(
            Printer, Title, Capture.size(),
            [&](QPainter &Painter, const QRect &Target) { DrawCapture(Painter, Capture, Target); }, FLogo, Error))
        VTMessageDlg(Error, MsgDlgButtons({mbOK}));
}

// The form is deleted on return, after StoreShapeParams has written the shapes into ADataSet; the
// result is true however the window was closed.
bool ShowFlowChart(const QString &AName, TVTTaskDataSet &ADataSet, QWidget *AOwner)
{
    auto Form = std::make_unique<TVTFlowChartForm>(AOwner);
    // Title names the proposed PDF file and goes to the page writers.
    Form->Title = AName + " Process Flow";
    Form->DataSet = &ADataSet;
    Form->BuildChart();
    Form->exec();
    Form->StoreShapeParams();
    return true;
}
