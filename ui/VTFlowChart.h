#pragma once

#include "gui/OrvCustomDlg.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QPainter;
class QToolButton;
class TVTFlowShape;
class TVTTaskDataSet;
class TVTValueListEditor;

// The flow chart window: one column per task record, the task's own shape in the lower row
// (framed as the hub) and the outside party it talks to in the upper row; below them an
// inspector for the look of the selected shape. The look is kept per task in the EXTPARAMS text
// of the task table ("TaskCaption", "TaskLoopDirection", "TaskPenWidth", "TaskShow…Connector",
// "TaskShowSendSwitch", "TaskShowOutSwitch", "ExtShape", "ExtCaption", "ExtLoopDirection",
// "ExtPenWidth", "ExtShow…Connector"; Booleans as "-1" and "0"). Other lines of that text stay.
//
// Creating the window sets the program-wide Boolean word lists to "Yes", "1", "True" and "No",
// "0", "", "False" for the rest of the run.
class TVTFlowChartForm : public TorvCustomDlg
{
    Q_OBJECT

public:
    explicit TVTFlowChartForm(QWidget *AOwner = nullptr);

    // Heading of the printed and exported page: the configuration name and " Process Flow".
    QString Title;
    // The task table being drawn (the caller's, task records only); not owned.
    TVTTaskDataSet *DataSet = nullptr;

    // Rebuilds both rows of shapes from the records of DataSet.
    void BuildChart();
    // Writes every shape's settings into EXTPARAMS of its record.
    void StoreShapeParams();

    int ShapeCount() const { return FShapeCount; }
    // The shapes of the record at Position (in the table's order).
    TVTFlowShape *TaskShape(int Position) const { return FTaskShapes.value(Position); }
    TVTFlowShape *RemoteShape(int Position) const { return FRemoteShapes.value(Position); }
    // The shape shown in the inspector; nullptr when none.
    TVTFlowShape *SelectedShape() const { return FShape; }
    TVTValueListEditor *Inspector() const { return FInspector; }
    QWidget *PnlChart() const { return FPnlChart; }
    QWidget *PnlExternal() const { return FPnlExternal; }
    QWidget *PnlVantrel() const { return FPnlVantrel; }
    QToolButton *CloseBtn() const { return FCloseBtn; }
    QToolButton *SaveBtn() const { return FSaveBtn; }
    QToolButton *PrintBtn() const { return FPrintBtn; }

    void ShapeClick(TVTFlowShape *Sender);
    // Frames the given shape alone and enables the inspector; nullptr removes every frame and
    // disables it.
    void FocusShape(TVTFlowShape *AShape);
    void FormClick();

    // The part of the window that makes the printed (Pdf false) or exported picture, in window
    // coordinates; empty without shapes.
    QRect CaptureRect(bool Pdf) const;
    // Draws that part of the window stretched into Target.
    void DrawCapture(QPainter &Painter, const QRect &Capture, const QRect &Target);
    // Writes the chart's PDF page; a failure is shown to the user and gives false.
    bool SavePdf(const QString &FileName);
    void PrintBtnClick();
    void SaveBtnClick();

protected:
    void FormKeyDown(QKeyEvent *Key) override;
    void mousePressEvent(QMouseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void InitInspector();
    void ClearInspector();
    void InspectorStringsChange();
    void PnlChartResize();
    void FreeShapes();

    TVTFlowShape *FShape = nullptr;
    int FShapeCount = 0;
    bool FUpdatingInspector = false;
    QList<TVTFlowShape *> FTaskShapes;
    QList<TVTFlowShape *> FRemoteShapes;
    QImage FLogo;

    QToolButton *FCloseBtn;
    QToolButton *FSaveBtn;
    QToolButton *FPrintBtn;
    QWidget *FPnlChart;
    QWidget *FPnlExternal;
    QWidget *FPnlVantrel;
    TVTValueListEditor *FInspector;
};

// Shows the flow chart of the configuration AName drawn from the task records of ADataSet,
// modally over AOwner, and stores the drawing settings into their EXTPARAMS however the window
// was closed. The current record of ADataSet stays current. Always true; an error while the
// chart is built reaches the caller after the window is gone.
bool ShowFlowChart(const QString &AName, TVTTaskDataSet &ADataSet, QWidget *AOwner);
