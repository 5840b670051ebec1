/*
 * Lays out and draws the one-page picture of the flow chart for a printer or a PDF file.
 * PrintPageLayout and PdfPageLayout turn the page size and the captured area's size into a
 * TVTChartPage. DrawChartPage paints the title, hands the picture rectangle to the caller's
 * DrawChart and adds the product name and the byline with the logo. PrintChart and WriteChartPdf
 * open a painter on their device, pick the matching layout and report failures through Error.
 */
#include "VTFlowChartPrint.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

namespace {

const QColor ProductColor(0xAF, 0x15, 0x1B); // $001B15AF
const QColor BylineColor(0x80, 0x80, 0x80);

constexpr int PdfWidth = 297;
constexpr int PdfHeight = 210;
// Printer pixels per page unit of the PDF page (a millimetre at 1200 dots per inch).
constexpr int PdfResolution = 1200;
// About 47.24 dots per millimetre; WriteChartPdf scales its painter by this so the PDF layout's
// numbers are millimetres.
constexpr qreal PdfScale = PdfResolution / 25.4;

// With InUnits the size is in the painter's own units (millimetres on the PDF page), and hinting
// is turned off so glyph shapes are not fitted to a grid of whole units.
QFont PageFont(bool InUnits, int Size)
{
    QFont Font;
    if (InUnits) {
        Font.setPixelSize(Size);
        Font.setHintingPreference(QFont::PreferNoHinting);
    } else {
        Font.setPointSize(Size);
    }
    return Font;
}

// Text with its top-left corner at (X, Y).
void TextOut(QPainter &Painter, int X, int Y, const QString &Text)
{
    // drawText takes the baseline, so the font's ascent on this device turns the top edge into it.
    Painter.drawText(QPointF(X, Y + QFontMetricsF(Painter.font(), Painter.device()).ascent()), Text);
}

int TextWidth(const QPainter &Painter, const QString &Text)
{
    return int(QFontMetricsF(Painter.font(), Painter.device()).horizontalAdvance(Text));
}

int TextHeight(const QPainter &Painter)
{
    return int(QFontMetricsF(Painter.font(), Painter.device()).height());
}

} // namespace

TVTChartPage PrintPageLayout(int PageWidth, int PageHeight, QSize Capture)
{
    TVTChartPage Page;
    Page.Page = QRect(0, 0, PageWidth, PageHeight);
    // Example: a 2800 × 2000 page gives M = 100 and a picture 2600 wide; a 1000 × 400 capture
    // gives H = 1040, Top = 480 and height 1040. The 64-bit product keeps height × width from
    // overflowing, and a zero-width capture gives an empty picture at mid-height.
    const int M = PageWidth / 28;
    const int Left = M;
    const int Right = PageWidth - M;
    const int H = Capture.width() > 0 ? int(qint64(Capture.height()) * (Right - Left) / Capture.width()) : 0;
    const int Top = (PageHeight - H) / 2;
    Page.Picture = QRect(Left, Top, Right - Left, (PageHeight + H) / 2 - Top);
    Page.TitleCenterX = PageWidth / 2;
    Page.TitleY = 2 * M;
    Page.NameCenterX = PageWidth / 2;
    Page.LogoRight = Right;
    Page.LogoBottom = PageHeight - M;
    Page.TitleFont = PageFont(false, 16);
    Page.LabelFont = PageFont(false, 12);
    return Page;
}

TVTChartPage PdfPageLayout(QSize Capture)
{
    TVTChartPage Page;
    Page.Page = QRect(0, 0, PdfWidth, PdfHeight);
    int Left = 10, Top = 10, Width = 277, Height = 190;
    // Source is height over width. At 1000 × 400 it is 0.4, below 190 / 277, so the width fills:
    // Height 110, Top 50. At 400 × 1000 it is 2.5: Width 76, Left 110. At 0: Height 0, Top 105.
    const double Source = Capture.width() > 0 ? double(Capture.height()) / Capture.width() : 0;
    if (Source <= 0 || double(Height) / Width >= Source) {
        Height = int(Width * Source);
        Top = (PdfHeight - Height) / 2;
    } else {
        Width = int(Height / Source);
        Left = (PdfWidth - Width) / 2;
    }
    Page.Picture = QRect(Left, Top, Width, Height);
    const int CenterX = Left + Width / 2;
    Page.TitleCenterX = CenterX;
    Page.TitleY = 10;
    Page.NameCenterX = CenterX;
    Page.LogoRight = 287;
    Page.LogoBottom = 200;
    // 16 and 12 points scaled by 0.3937, cut to a whole number.
    Page.TitleFont = PageFont(true, 6);
    Page.LabelFont = PageFont(true, 4);
    Page.FillWhite = true;
    return Page;
}

void DrawChartPage(QPainter &Painter, const TVTChartPage &Page, const QString &Title, const TVTDrawChart &DrawChart,
                   const QImage &Logo)
{
    // Saved and restored so the caller's painter keeps its font, pen and hints.
    Painter.save();
    if (Page.FillWhite)
        Painter.fillRect(Page.Page, Qt::white);

    Painter.setFont(Page.TitleFont);
    Painter.setPen(Qt::black);
    TextOut(Painter, Page.TitleCenterX - TextWidth(Painter, Title) / 2, Page.TitleY, Title);

    DrawChart(Painter, Page.Picture);

    const QString Name = QStringLiteral("Vantrel");
    Painter.setFont(Page.LabelFont);
    Painter.setPen(ProductColor);
    const int Th = TextHeight(Painter);
    const int PictureBottom = Page.Picture.top() + Page.Picture.height();
    // The name sits half a text line below the picture's bottom edge.
    TextOut(Painter, Page.NameCenterX - TextWidth(Painter, Name) / 2, PictureBottom + Th / 2, Name);

    const QString Byline = QStringLiteral("Automation by ");
    Painter.setPen(BylineColor);
    // The logo box is one text line high and four times as wide; the byline ends at its left edge.
    const int LogoWidth = Th * 300 / 75;
    const QRect LogoBox(Page.LogoRight - LogoWidth, Page.LogoBottom - Th, LogoWidth, Th);
    TextOut(Painter, LogoBox.left() - TextWidth(Painter, Byline), LogoBox.top(), Byline);
    if (!Logo.isNull()) {
        Painter.setRenderHint(QPainter::SmoothPixmapTransform);
        Painter.drawImage(LogoBox, Logo);
    }
    Painter.restore();
}

bool PrintChart(QPrinter &Printer, const QString &Title, QSize Capture, const TVTDrawChart &DrawChart,
                const QImage &Logo, QString &Error)
{
    // Set before the painter begins, so the width and height the layout reads are those of the
    // landscape page.
    Printer.setPageOrientation(QPageLayout::Landscape);
    QPainter Painter;
    if (!Painter.begin(&Printer)) {
        Error = QStringLiteral("The printer could not be opened.");
        return false;
    }
    DrawChartPage(Painter, PrintPageLayout(Printer.width(), Printer.height(), Capture), Title, DrawChart, Logo);
    if (!Painter.end() || Printer.printerState() == QPrinter::Error) {
        Error = QStringLiteral("The page could not be printed.");
        return false;
    }
    return true;
}

bool WriteChartPdf(const QString &FileName, const QString &Title, QSize Capture, const TVTDrawChart &DrawChart,
                   const QImage &Logo, QString &Error)
{
    // QSaveFile writes to a temporary file; returning without commit discards it and leaves
    // FileName untouched.
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly)) {
        Error = File.errorString();
        return false;
    }
    {
        QPdfWriter Writer(&File);
        Writer.setCreator(QStringLiteral("Vantrel by Orv"));
        Writer.setTitle(Title);
        Writer.setResolution(PdfResolution);
        // No margins, so page coordinates start at the paper's corner as the 297 × 210 layout
        // expects.
        Writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
        QPainter Painter;
        if (!Painter.begin(&Writer)) {
            Error = QStringLiteral("The PDF page could not be started.");
            return false;
        }
        Painter.scale(PdfScale, PdfScale);
        DrawChartPage(Painter, PdfPageLayout(Capture), Title, DrawChart, Logo);
        Painter.end();
    }
    if (!File.commit()) {
        Error = File.errorString();
        return false;
    }
    return true;
}
