#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;
class QPrinter;

// The page on which the flow chart is printed or exported: the title above the chart's picture,
// the product's name below it and the byline "Automation by " with the logo in the lower right
// corner. Coordinates are those of the painter that draws the page.
struct TVTChartPage
{
    QRect Page;
    // Its right edge is left + width, its bottom edge top + height.
    QRect Picture;
    int TitleCenterX = 0;
    int TitleY = 0;
    int NameCenterX = 0;
    int LogoRight = 0;
    int LogoBottom = 0;
    QFont TitleFont;
    QFont LabelFont;
    // The page is blanked first (a PDF page; paper is white already).
    bool FillWhite = false;
};

// Draws the chart's picture stretched into Target.
using TVTDrawChart = std::function<void(QPainter &Painter, const QRect &Target)>;

// A landscape printer page of PageWidth × PageHeight device pixels: margins of a 28th of the
// width, the picture as wide as the page less the margins, in the middle of its height.
TVTChartPage PrintPageLayout(int PageWidth, int PageHeight, QSize Capture);
// An A4 landscape PDF page in millimetres (297 × 210): the picture fits 277 × 190 from
// (10, 10), centred along the direction it does not fill.
TVTChartPage PdfPageLayout(QSize Capture);

void DrawChartPage(QPainter &Painter, const TVTChartPage &Page, const QString &Title, const TVTDrawChart &DrawChart,
                   const QImage &Logo);

// Prints the page on Printer, switched to landscape; false with the reason in Error when the
// printer could not be opened.
bool PrintChart(QPrinter &Printer, const QString &Title, QSize Capture, const TVTDrawChart &DrawChart,
                const QImage &Logo, QString &Error);
// Writes the one-page PDF file, replacing FileName only when the whole file was written; false
// with the reason in Error otherwise.
bool WriteChartPdf(const QString &FileName, const QString &Title, QSize Capture, const TVTDrawChart &DrawChart,
                   const QImage &Logo, QString &Error);
