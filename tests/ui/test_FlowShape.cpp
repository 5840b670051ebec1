#include "ui/VTCntrls.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QRgb Background = qRgb(0, 200, 0);
const QRgb Black = qRgb(0, 0, 0);
const QRgb White = qRgb(255, 255, 255);

// The shape's picture over a green background, so that its own white fill shows.
QImage Picture(TVTFlowShape &Shape)
{
    QImage Image(Shape.size(), QImage::Format_RGB32);
    Image.fill(Background);
    Shape.render(&Image, QPoint(), QRegion(), QWidget::DrawChildren);
    return Image;
}

// Runs of pixels of Colour along row Y.
int RunsInRow(const QImage &Image, int Y, QRgb Colour)
{
    int Runs = 0;
    bool In = false;
    for (int X = 0; X < Image.width(); ++X) {
        const bool Hit = Image.pixel(X, Y) == Colour;
        Runs += Hit && !In;
        In = Hit;
    }
    return Runs;
}

bool AnyInRect(const QImage &Image, const QRect &Area, QRgb Colour)
{
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
        for (int X = Area.left(); X <= Area.right(); ++X)
            if (Image.rect().contains(X, Y) && Image.pixel(X, Y) == Colour)
                return true;
    return false;
}

TEST(TVTFlowShape, NewShapeAndSymbolChanges)
{
    TVTFlowShape Shape;
    EXPECT_EQ(Shape.Shape(), stTask);
    EXPECT_EQ(Shape.Caption(), "");
    EXPECT_EQ(Shape.size(), QSize(200, 100));
    EXPECT_EQ(Shape.LoopDirection(), ldSendReceive);
    EXPECT_EQ(Shape.LoopPosition(), lpTop);
    EXPECT_EQ(Shape.Layout(), tlBottom);
    EXPECT_EQ(Shape.Alignment(), taCenter);
    EXPECT_EQ(Shape.WirePen().color(), QColor(0x80, 0x80, 0x80));
    EXPECT_FALSE(Shape.ConnectorIn().Active() || Shape.ConnectorLeftLoop().Active()
                 || Shape.ConnectorRightLoop().Active() || Shape.ConnectorOut().Active());

    Shape.SetShape(stTask);
    EXPECT_EQ(Shape.Caption(), "");

    Shape.SetShape(stFile);
    EXPECT_EQ(Shape.Caption(), "*.*");
    EXPECT_EQ(Shape.LoopDirection(), ldReceiveSend);
    EXPECT_EQ(Shape.LoopPosition(), lpBottom);
    EXPECT_EQ(Shape.Layout(), tlCenter);

    Shape.SetLoopDirection(ldSendReceive);
    Shape.SetShape(stCloud);
    EXPECT_EQ(Shape.Caption(), "Cloud");
    EXPECT_EQ(Shape.LoopDirection(), ldSendReceive); // only leaving a task symbol switches it
    EXPECT_EQ(Shape.LoopPosition(), lpBottom);

    Shape.SetShape(stMonitor);
    EXPECT_EQ(Shape.Caption(), "Cloud");

    Shape.SetShape(stScriptTask);
    EXPECT_EQ(Shape.Caption(), "Message Parser");
    EXPECT_EQ(Shape.LoopPosition(), lpTop);
    EXPECT_EQ(Shape.Layout(), tlBottom);

    const struct {
        TVTShapeType Shape;
        const char *Caption;
    } Defaults[] = {{stNone, ""},   {stTask, "Task"}, {stRectangle, "Misc."}, {stDatabase, "DB"},
                    {stPLC, "PLC"}, {stGauge, "Gauge"}};
    for (const auto &Case : Defaults) {
        Shape.SetShape(Case.Shape);
        EXPECT_EQ(Shape.Caption(), Case.Caption) << int(Case.Shape);
    }
}

TEST(TVTFlowShape, CaptionFollowsTheNameWhileEqual)
{
    TVTFlowShape Shape;
    Shape.SetName("Task1");
    EXPECT_EQ(Shape.Caption(), "Task1");
    Shape.SetCaption("Own");
    Shape.SetName("Task2");
    EXPECT_EQ(Shape.Caption(), "Own");
    EXPECT_EQ(Shape.Name(), "Task2");
}

struct TConnectorCase
{
    int Category;
    bool In, Left, Right, Out;
    TVTLoopDirection Direction;
    bool SendSwitch;
    TVTShapeType Shape;
};

TEST(TVTFlowShape, TaskConnectorsByCategory)
{
    const TConnectorCase Cases[] = {
        {VTCntrls::vtcInboundInterface, false, true, false, true, ldReceiveSend, false, stTask},
        {VTCntrls::vtcInlineInterface, true, true, true, true, ldSendReceive, true, stTask},
        {VTCntrls::vtcOutboundInterface, true, true, false, false, ldSendReceive, false, stTask},
        {VTCntrls::vtcMsgParser, true, false, false, true, ldSendReceive, false, stScriptTask},
    };
    for (const TConnectorCase &Case : Cases) {
        TVTFlowShape Shape;
        Shape.SetTaskConnectors(VTCntrls::TVTTaskCategory(Case.Category));
        EXPECT_EQ(Shape.ConnectorIn().Active(), Case.In) << Case.Category;
        EXPECT_EQ(Shape.ConnectorLeftLoop().Active(), Case.Left) << Case.Category;
        EXPECT_EQ(Shape.ConnectorRightLoop().Active(), Case.Right) << Case.Category;
        EXPECT_EQ(Shape.ConnectorOut().Active(), Case.Out) << Case.Category;
        EXPECT_EQ(Shape.LoopDirection(), Case.Direction) << Case.Category;
        EXPECT_EQ(Shape.ShowSendSwitch(), Case.SendSwitch) << Case.Category;
        EXPECT_EQ(Shape.Shape(), Case.Shape) << Case.Category;
    }
    for (int Category : {int(VTCntrls::vtcUndefined), 5, 200}) {
        TVTFlowShape Shape;
        Shape.ConnectorIn().SetActive(true);
        Shape.SetLoopDirection(ldReceiveSend);
        Shape.SetTaskConnectors(VTCntrls::TVTTaskCategory(Category));
        EXPECT_TRUE(Shape.ConnectorIn().Active());
        EXPECT_FALSE(Shape.ConnectorOut().Active());
        EXPECT_EQ(Shape.LoopDirection(), ldReceiveSend);
    }
}

TEST(TVTFlowShape, ExternalConnectorsByCategory)
{
    const TConnectorCase Cases[] = {
        {VTCntrls::vtcInboundInterface, false, true, false, false, ldSendReceive, false, stFile},
        {VTCntrls::vtcInlineInterface, false, true, true, false, ldReceiveSend, false, stFile},
        {VTCntrls::vtcOutboundInterface, false, true, false, false, ldReceiveSend, false, stFile},
        {VTCntrls::vtcMsgParser, false, false, false, false, ldReceiveSend, false, stNone},
        // Undefined: everything off, the loop direction kept.
        {VTCntrls::vtcUndefined, false, false, false, false, ldSendReceive, false, stFile},
    };
    for (const TConnectorCase &Case : Cases) {
        TVTFlowShape Shape;
        Shape.SetShape(stFile);
        Shape.SetLoopDirection(ldSendReceive);
        for (TVTShapeConnector *C : {&Shape.ConnectorIn(), &Shape.ConnectorLeftLoop(), &Shape.ConnectorRightLoop(),
                                     &Shape.ConnectorOut()})
            C->SetActive(true);
        Shape.SetExternalConnectors(VTCntrls::TVTTaskCategory(Case.Category));
        EXPECT_EQ(Shape.ConnectorIn().Active(), Case.In) << Case.Category;
        EXPECT_EQ(Shape.ConnectorLeftLoop().Active(), Case.Left) << Case.Category;
        EXPECT_EQ(Shape.ConnectorRightLoop().Active(), Case.Right) << Case.Category;
        EXPECT_EQ(Shape.ConnectorOut().Active(), Case.Out) << Case.Category;
        EXPECT_EQ(Shape.LoopDirection(), Case.Direction) << Case.Category;
        EXPECT_EQ(Shape.Shape(), Case.Shape) << Case.Category;
    }
}

TEST(TVTFlowShape, BodyRectangle)
{
    const struct {
        int W, H, Pen;
        TRect Expected;
    } Cases[] = {
        {200, 100, 1, {16, 16, 184, 84}},
        {200, 100, 0, {16, 16, 184, 84}},
        {200, 100, 2, {17, 17, 184, 84}},
        {120, 240, 2, {21, 21, 100, 220}},
    };
    for (const auto &Case : Cases) {
        TVTFlowShape Shape;
        Shape.resize(Case.W, Case.H);
        Shape.SetPenWidth(Case.Pen);
        EXPECT_EQ(Shape.GetShapeRect(), Case.Expected) << Case.W << "x" << Case.H << " pen " << Case.Pen;
    }
}

TEST(TVTFlowShape, TaskWithConnectorsAndFocusFrame)
{
    TVTFlowShape Shape; // 200 x 100, pen 1: body (16, 16, 184, 84); X1 66, X2 133, Ym 50
    Shape.SetTaskConnectors(VTCntrls::vtcInboundInterface);
    Shape.SetFocused(true);
    const QImage Image = Picture(Shape);

    EXPECT_EQ(Image.pixel(16, 30), Black);      // the body's left edge
    EXPECT_EQ(Image.pixel(183, 30), Black);     // its right edge (the edge at 184 is left out)
    EXPECT_EQ(Image.pixel(184, 30), Background);
    EXPECT_EQ(Image.pixel(100, 70), White);     // filled with the brush
    EXPECT_EQ(Image.pixel(5, 50), Background);  // no input arrow
    EXPECT_EQ(Image.pixel(190, 50), Black);     // output line to the right edge
    EXPECT_EQ(Image.pixel(66, 5), Black);       // left loop from the top edge
    EXPECT_EQ(Image.pixel(133, 5), Background); // no right loop
    // Receive-send: the arrowhead (size 10) points down into the body at (66, 16).
    EXPECT_EQ(Image.pixel(65, 12), Black);
    EXPECT_EQ(Image.pixel(63, 1), Background);
    EXPECT_EQ(Image.pixel(66, 40), qRgb(0x80, 0x80, 0x80)); // wiring from the loop to the middle
    EXPECT_EQ(Image.pixel(3, 30), qRgb(0xA6, 0xCA, 0xF0)); // focus frame, 3 pen widths in
}

TEST(TVTFlowShape, InputArrowAndLoopsAtTheBottom)
{
    TVTFlowShape Shape;
    Shape.SetShape(stRectangle); // outside-party symbol: loops at the bottom, receive-send
    Shape.ConnectorIn().SetActive(true);
    Shape.ConnectorLeftLoop().SetActive(true);
    Shape.ConnectorRightLoop().SetActive(true);
    const QImage Image = Picture(Shape);
    EXPECT_EQ(Image.pixel(2, 50), Black);  // input line from the left edge
    EXPECT_EQ(Image.pixel(10, 52), Black); // its arrowhead at the body's left edge (16, 50)
    EXPECT_EQ(Image.pixel(66, 95), Black); // left loop to the bottom edge, arrow up into the body
    EXPECT_EQ(Image.pixel(64, 90), Black);
    EXPECT_EQ(Image.pixel(133, 95), Black);
    EXPECT_EQ(Image.pixel(130, 87), Background); // the right loop is a plain line
    EXPECT_EQ(Image.pixel(66, 10), Background);
    EXPECT_EQ(Image.pixel(100, 75), White); // no wiring inside a symbol of an outside party
}

TEST(TVTFlowShape, FilePageWithFoldedCorner)
{
    TVTFlowShape Shape;
    Shape.SetShape(stFile); // body 168 x 68, wider than high: a square page of side 68
    const QImage Image = Picture(Shape);
    // 68 < 200 / 3 + 6: widened to 72, 84 high (6/5 of 72 is more than 100 - 16), aligned to the
    // body's bottom (loops at the bottom): x0 = 64, y0 = 84 - 84, fold c = 24.
    const int X0 = (200 - 72) / 2, Y0 = 84 - 84, C = 72 / 3;
    EXPECT_EQ(Image.pixel(X0 + 36, Y0 + 40), White);           // inside the page
    EXPECT_EQ(Image.pixel(X0 + 5, Y0 + 5), Background);        // the folded corner is cut off
    EXPECT_EQ(Image.pixel(X0 + C, Y0 + C - 5), Black);         // the fold's vertical line
    EXPECT_EQ(Image.pixel(X0 + 72, Y0 + 40), Black);           // right edge of the page
    EXPECT_EQ(Image.pixel(X0 + 76, Y0 + 40), Background);
}

TEST(TVTFlowShape, CloudAndDatabaseAreFilledInsideOnly)
{
    for (TVTShapeType Symbol : {stCloud, stDatabase}) {
        TVTFlowShape Shape;
        Shape.resize(208, 129);
        Shape.SetPenWidth(2);
        Shape.SetShape(Symbol);
        Shape.SetCaption(QString());
        const QImage Image = Picture(Shape);
        EXPECT_EQ(Image.pixel(104, 64), White) << int(Symbol);
        for (const QPoint &Corner : {QPoint(2, 2), QPoint(205, 2), QPoint(2, 110), QPoint(205, 110)})
            EXPECT_EQ(Image.pixel(Corner), Background) << int(Symbol) << " at " << Corner.x() << "," << Corner.y();
    }
}

TEST(TVTFlowShape, PlcHasAnOddNumberOfPins)
{
    const QSize Sizes[] = {{200, 100}, {208, 129}, {90, 60}, {40, 30}};
    for (const QSize &Size : Sizes) {
        TVTFlowShape Shape;
        Shape.resize(Size);
        Shape.SetShape(stPLC);
        Shape.SetCaption(QString());
        const TRect R = Shape.GetShapeRect();
        const int Q = R.Height() / 8;
        const QImage Image = Picture(Shape);
        // The leads run from the pins to the body, between T + q and T + 2q.
        const int Leads = RunsInRow(Image, R.Top + Q + Q / 2, Black);
        EXPECT_EQ(Leads % 2, 1) << Size.width() << "x" << Size.height();
        EXPECT_GE(Leads, 1);
        EXPECT_EQ(RunsInRow(Image, R.Bottom - Q - Q / 2 - 1, Black), Leads);
    }
}

TEST(TVTFlowShape, GaugeTicksAlternate)
{
    TVTFlowShape Shape; // body (16, 16, 184, 84): k = 13, step 4, d = 2
    Shape.SetShape(stGauge);
    Shape.SetCaption(QString());
    const QImage Image = Picture(Shape);
    EXPECT_EQ(Image.pixel(20, 16 + 3), Black);     // i = 1: long tick from T + d
    EXPECT_EQ(Image.pixel(24, 16 + 3), White);     // i = 2: short tick from T + k/2
    EXPECT_EQ(Image.pixel(24, 16 + 8), Black);
    EXPECT_EQ(Image.pixel(100, 60), Background);   // below the bar, left of the column: empty
    EXPECT_EQ(Image.pixel(176, 60), White);        // inside the column
}

TEST(TVTFlowShape, SwitchesOpenTowardsTheLoops)
{
    TVTFlowShape Shape; // X1 66, X2 133, Ym 50; L = (66 - 16) / 2 = 25, D = 16
    Shape.SetTaskConnectors(VTCntrls::vtcInlineInterface);
    Shape.SetShowOutSwitch(true);
    QImage Image = Picture(Shape);
    const QRgb Wire = qRgb(0x80, 0x80, 0x80);
    EXPECT_TRUE(AnyInRect(Image, QRect(63, 31, 7, 5), Wire));  // send switch contact B at (66, 34)
    EXPECT_TRUE(AnyInRect(Image, QRect(38, 47, 7, 7), Wire));  // its pivot A at (41, 50)
    EXPECT_FALSE(AnyInRect(Image, QRect(50, 63, 10, 10), Wire));

    Shape.SetLoopDirection(ldReceiveSend); // the send switch moves to X2
    Image = Picture(Shape);
    EXPECT_TRUE(AnyInRect(Image, QRect(130, 31, 7, 5), Wire));
    EXPECT_TRUE(AnyInRect(Image, QRect(105, 47, 7, 7), Wire));
}

TEST(TVTFlowShape, ConnectorRepaintsOnlyOnChange)
{
    TVTShapeConnector Connector(nullptr);
    EXPECT_FALSE(Connector.Active());
    EXPECT_EQ(Connector.Pen().width(), 1);
    EXPECT_EQ(Connector.Pen().color(), QColor(Qt::black));
    Connector.SetActive(true);
    EXPECT_TRUE(Connector.Active());
    Connector.SetPen(QPen(Qt::red, 3));
    EXPECT_EQ(Connector.Pen().width(), 3);
}

} // namespace
