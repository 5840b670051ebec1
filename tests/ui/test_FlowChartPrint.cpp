/*
 * Tests the chart's page output. PdfPageLayout and PrintPageLayout place a capture of a given size
 * on a page, and DrawChartPage paints the title, the picture and a byline with a logo. The form's
 * SavePdf and printing paths are tested as well. The fixture loads three tasks into a data set and
 * shows the form, so CaptureRect has a laid-out chart; that rectangle's size feeds the layout, and
 * DrawCapture paints it into the page's picture rectangle. PDF contents are checked with poppler's
 * pdfinfo and pdftotext only where those tools are installed.
 */
#include "gui/ModalDialogDriver.h"
#include "engine/VTFlowTable.h"
#include "engine/VTTaskNames.h"
#include "ui/VTCntrls.h"
#include "ui/VTFlowChart.h"
#include "ui/VTFlowChartPrint.h"
#include "ui/VTTaskDataSet.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace ModalDialogDriver;

// The resources of the static ui library; the macro must stand outside any namespace.
static void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

class FlowChartPrint : public ::testing::Test
{
protected:
    // Loads the resources once per suite, before any test reads the logo image from them.
    static void SetUpTestSuite() { InitResources(); }

    // Each test gets a new table and shown form. The table has no options record and SetFiltered
    // is not called, so the three tasks are records 0 to 2.
    void SetUp() override
    {
        TVTFlowTable Table = TVTFlowTable::CreateStandard();
        const struct {
            int Category, Type;
            const char *Params;
        } Tasks[] = {{vtcInboundInterface, vitFilePolling, ""},
                     {vtcInlineInterface, vitAklanClient, "ConnectionName=Warehouse"},
                     {vtcOutboundInterface, vitIsoOverTcpClient, ""}};
        int Id = 1;
        for (const auto &Task : Tasks) {
            const int Row = Table.AppendRecord();
            Table.SetInteger(Row, FieldTaskId, Id++);
            Table.SetInteger(Row, FieldTaskCategory, Task.Category);
            Table.SetInteger(Row, FieldTaskType, Task.Type);
            Table.SetString(Row, FieldParams, Task.Params);
        }
        DataSet.LoadTable(Table);
        Form = std::make_unique<TVTFlowChartForm>();
        Form->Title = "Plant A Process Flow";
        Form->DataSet = &DataSet;
        Form->BuildChart();
        Form->show();
    }

    TVTTaskDataSet DataSet;
    std::unique_ptr<TVTFlowChartForm> Form;
    // The temporary folder and every PDF written into it are removed when the fixture is
    // destroyed.
    QTemporaryDir Dir;
};

// The output of a poppler tool on the file; empty when the tool is not installed.
QString Poppler(const QString &ToolName, const QString &FileName)
{
    const QString Tool = QStandardPaths::findExecutable(ToolName);
    if (Tool.isEmpty())
        return QString();
    QProcess Process;
    // pdftotext is given "-" as its output so it writes the text to standard output; pdfinfo takes
    // the file alone.
    Process.start(Tool, ToolName == "pdftotext" ? QStringList{FileName, "-"} : QStringList{FileName});
    // Waits at most 30 seconds, then returns whatever output the tool produced.
    Process.waitForFinished(30000);
    return QString::fromUtf8(Process.readAllStandardOutput());
}

// Share of pixels in Area that are not white.
double Ink(const QImage &Image, const QRect &Area)
{
    int Dark = 0;
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
        for (int X = Area.left(); X <= Area.right(); ++X)
            Dark += Image.pixel(X, Y) != qRgb(255, 255, 255);
    // Area must not be empty or the division is by zero; the share runs from 0 for all white to 1.
    return double(Dark) / (Area.width() * Area.height());
}

TEST(TVTChartPage, PdfPictureKeepsTheChartsProportions)
{
    // A4 landscape in millimetres with 10 mm margins leaves 277 x 190. A 799 x 248 capture fills
    // the width and gets 277 * 248 / 799 = 85 high, centred at top 62. A 199 x 248 capture fills
    // the height and gets 152 wide, centred at left 72.
    const struct {
        QSize Capture;
        QRect Picture;
    } Cases[] = {
        {{799, 248}, {10, 62, 277, 85}},
        {{199, 248}, {72, 10, 152, 190}},
        {{277, 190}, {10, 10, 277, 190}},
    };
    for (const auto &Case : Cases) {
        const TVTChartPage Page = PdfPageLayout(Case.Capture);
        EXPECT_EQ(Page.Picture, Case.Picture) << Case.Capture.width() << "x" << Case.Capture.height();
        EXPECT_EQ(Page.Page, QRect(0, 0, 297, 210));
        // The title is centred over the picture rather than over the page.
        EXPECT_EQ(Page.TitleCenterX, Case.Picture.left() + Case.Picture.width() / 2);
    }
}

TEST(TVTChartPage, PrintPictureFillsThePageWidthLessMargins)
{
    // Page 2800 x 2000: margin 100, picture 2600 wide; capture 802 x 258 gives 836 high.
    const TVTChartPage Page = PrintPageLayout(2800, 2000, QSize(802, 258));
    // 2600 * 258 / 802 gives 836 once rounded down, and the picture is centred vertically.
    EXPECT_EQ(Page.Picture, QRect(100, (2000 - 836) / 2, 2600, 836));
    // The title stands two margins from the top, and the logo's corner one margin in from the
    // bottom right: 2800 - 100 and 2000 - 100.
    EXPECT_EQ(Page.TitleY, 200);
    EXPECT_EQ(Page.LogoRight, 2700);
    EXPECT_EQ(Page.LogoBottom, 1900);
}

TEST_F(FlowChartPrint, PageShowsTitleChartNameAndByline)
{
    const QRect Capture = Form->CaptureRect(false);
    ASSERT_FALSE(Capture.isEmpty());
    QImage Image(1400, 1000, QImage::Format_RGB32);
    Image.fill(Qt::white);
    // Built from the same capture size that DrawCapture later paints, so the picture keeps the
    // chart's proportions.
    const TVTChartPage Page = PrintPageLayout(Image.width(), Image.height(), Capture.size());
    {
        QPainter Painter(&Image);
        DrawChartPage(
            Painter, Page, Form->Title,
            [&](QPainter &P, const QRect &Target) { Form->DrawCapture(P, Capture, Target); },
            QImage(":/images/logo.png"));
    }
    const QRect Pic = Page.Picture;
    EXPECT_GT(Ink(Image, QRect(0, Page.TitleY, Image.width(), 20)), 0.01);             // the title
    // The band from 60 below the title down to the picture must be blank, so the title and the
    // chart do not overlap.
    EXPECT_EQ(Ink(Image, QRect(0, Page.TitleY + 60, Image.width(), Pic.top() - Page.TitleY - 60)), 0);
    EXPECT_GT(Ink(Image, Pic), 0.01);                                                   // the chart
    EXPECT_GT(Ink(Image, QRect(Pic.left() + Pic.width() / 2 - 40, Pic.bottom() + 2, 80, 30)), 0.01); // "Vantrel"
    EXPECT_GT(Ink(Image, QRect(Page.LogoRight - 200, Page.LogoBottom - 25, 200, 25)), 0.01); // byline and logo
    // The hub frame's red shows in the chart.
    bool Red = false;
    // A loose test for red, since the picture is painted scaled into the page.
    for (int Y = Pic.top(); Y <= Pic.bottom() && !Red; ++Y)
        for (int X = Pic.left(); X <= Pic.right() && !Red; ++X)
            Red = qRed(Image.pixel(X, Y)) > 150 && qGreen(Image.pixel(X, Y)) < 80;
    EXPECT_TRUE(Red);
}

TEST_F(FlowChartPrint, PdfFileHoldsTheChartsTexts)
{
    // Selecting a shape first shows that SavePdf removes the focus frame before capturing.
    Form->ShapeClick(Form->TaskShape(0));
    const QString FileName = Dir.filePath("Plant A Process Flow.pdf");
    ASSERT_TRUE(Form->SavePdf(FileName));
    EXPECT_FALSE(Form->TaskShape(0)->Focused()); // no focus frame in the picture
    QFile File(FileName);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QByteArray Content = File.readAll();
    EXPECT_TRUE(Content.startsWith("%PDF"));
    const QString Info = Poppler("pdfinfo", FileName);
    // Where pdfinfo is installed, the title metadata and an A4 landscape page of 842 x 595 points
    // are checked.
    if (!Info.isEmpty()) {
        EXPECT_TRUE(Info.contains(QRegularExpression("Creator: +Vantrel by Orv"))) << Info.toStdString();
        EXPECT_TRUE(Info.contains(QRegularExpression("Title: +Plant A Process Flow"))) << Info.toStdString();
        EXPECT_TRUE(Info.contains("842 x 595 pts (A4)")) << Info.toStdString();
    }
    const QString Text = Poppler("pdftotext", FileName);
    if (!Text.isEmpty()) {
        for (const char *Expected : {"Plant A Process Flow", "Vantrel", "Automation by", "File polling", "Warehouse",
                                     "RFC1006 Client", "*.*"})
            EXPECT_TRUE(Text.contains(Expected)) << Expected << "\n" << Text.toStdString();
    }
}

TEST_F(FlowChartPrint, FailedPdfWriteIsReportedAndLeavesNoFile)
{
    // The folders in this path do not exist, so writing must fail.
    const QString FileName = Dir.filePath("missing/folder/chart.pdf");
    QString Message;
    // Keeps the error box's text and answers the box with Enter.
    onNextModal([&](QWidget *Modal) {
        if (auto *Label = Modal->findChild<QLabel *>())
            Message = Label->text();
        pressKey(Modal, Qt::Key_Return);
    });
    EXPECT_FALSE(Form->SavePdf(FileName));
    EXPECT_TRUE(Message.contains("could not be written")) << Message.toStdString();
    EXPECT_FALSE(QFile::exists(FileName));
    // No busy cursor may be left set after the failure.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FlowChartPrint, PrintingTurnsThePageToLandscape)
{
    QPrinter Printer;
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(Dir.filePath("printed.pdf"));
    // Starting in portrait shows that PrintChart itself turns the printer to landscape.
    Printer.setPageOrientation(QPageLayout::Portrait);
    const QRect Capture = Form->CaptureRect(false);
    QString Error;
    // Printing is asked to succeed with an empty logo image, and Error receives any message.
    ASSERT_TRUE(PrintChart(
        Printer, Form->Title, Capture.size(),
        [&](QPainter &P, const QRect &Target) { Form->DrawCapture(P, Capture, Target); }, QImage(), Error));
    EXPECT_EQ(Printer.pageLayout().orientation(), QPageLayout::Landscape);
    QFile File(Dir.filePath("printed.pdf"));
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    EXPECT_TRUE(File.read(4) == "%PDF");
}

TEST_F(FlowChartPrint, NothingToCaptureWithoutShapes)
{
    TVTTaskDataSet Empty;
    TVTFlowChartForm EmptyForm;
    EmptyForm.DataSet = &Empty;
    EmptyForm.BuildChart();
    EmptyForm.show();
    EXPECT_EQ(EmptyForm.ShapeCount(), 0);
    EXPECT_TRUE(EmptyForm.CaptureRect(true).isEmpty());
    // With nothing to capture, Save and Print return without opening a dialog, as the check on
    // activeModalWidget confirms.
    EmptyForm.SaveBtnClick(); // no dialog opens
    EmptyForm.PrintBtnClick();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FlowChartPrint, AFlowWithoutTaskOneIsStillCaptured)
{
    // Deleting task 1 leaves a gap in the task numbers: such a flow must still print.
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    for (const int Id : {2, 3}) {
        const int Row = Table.AppendRecord();
        Table.SetInteger(Row, FieldTaskId, Id);
        Table.SetInteger(Row, FieldTaskCategory, vtcInboundInterface);
        Table.SetInteger(Row, FieldTaskType, vitFilePolling);
    }
    TVTTaskDataSet WithoutOne;
    WithoutOne.LoadTable(Table);
    TVTFlowChartForm Chart;
    Chart.DataSet = &WithoutOne;
    Chart.BuildChart();
    Chart.show();
    // Both tasks are shown, although neither has ID 1.
    EXPECT_EQ(Chart.ShapeCount(), 2);
    EXPECT_FALSE(Chart.CaptureRect(true).isEmpty());
    EXPECT_FALSE(Chart.CaptureRect(false).isEmpty());
}

} // namespace
