// The symbols of the flow-chart shapes. Each routine draws the body of one shape type into the
// body rectangle R that GetShapeRect gave and leaves in R the rectangle that the connectors
// attach to; all divisions truncate towards zero.

#include "VTCntrls.h"

#include <QtGlobal>

#include <limits>

void TVTFlowShape::DrawRectangle(TVTShapeCanvas &Canvas, const TRect &R)
{
    Canvas.Pen = FPen;
    Canvas.Brush = FBrush;
    Canvas.Rectangle(R);
}

// The same body as a task; the script mark is drawn with the connectors.
void TVTFlowShape::DrawScriptTask(TVTShapeCanvas &Canvas, const TRect &R)
{
    DrawRectangle(Canvas, R);
}

// A page with its top-left corner folded.
void TVTFlowShape::DrawFile(TVTShapeCanvas &Canvas, TRect &R)
{
    Canvas.Pen = FPen;
    Canvas.Brush = FBrush;
    const int P = FPen.width();
    const int Cw = width();
    const int Ch = height();
    int W = R.Width();
    int H = R.Height();
    const double Ratio = W > 0 ? double(H) / W : std::numeric_limits<double>::infinity();
    if (Ratio < 1)
        W = H;
    else if (Ratio > 1.67)
        H = (5 * W) / 3;
    int Y0 = (Ch - H) / 2 + P / 2;
    if (W < Cw / 3 + 6 * P) {
        W = Cw / 3 + 6 * P;
        H = qMin((6 * W) / 5, Ch - R.Top);
        Y0 = FLoopPosition == lpTop ? R.Top : R.Bottom - H;
    }
    const int X0 = (Cw - W) / 2 + P / 2;
    const int C = qMin(W, H) / 3;
    Canvas.Polygon({QPoint(X0 + C, Y0), QPoint(X0 + W, Y0), QPoint(X0 + W, Y0 + H - 1), QPoint(X0, Y0 + H - 1),
                    QPoint(X0, Y0 + C)});
    Canvas.MoveTo(X0, Y0 + C);
    Canvas.LineTo(X0 + C, Y0 + C);
    Canvas.LineTo(X0 + C, Y0);
    R = TRect{X0, Y0, X0 + W, Y0 + H};
}

// A cloud of one large and two small arcs, filled from its centre.
void TVTFlowShape::DrawCloud(TVTShapeCanvas &Canvas, TRect &R)
{
    const int W = R.Width();
    const int H = R.Height();
    const int Rad = qMin(H / 2, (7 * W) / 2);
    const int T = (2 * Rad) / 3;
    const int S = Rad / 2;
    const int Dx = (W - (7 * Rad) / 2) / 2;
    const int Dy = (H - 2 * Rad) / 2;
    R = TRect{R.Left + Dx, R.Top + Dy, R.Right - Dx, R.Bottom - Dy};
    const int L = R.Left;
    const int Rt = R.Right;
    const int B = R.Bottom;
    const int Cx = L + (Rt - L) / 2;
    const int Cy = R.Top + (B - R.Top) / 2;

    Canvas.Arc(Cx - Rad, Cy - Rad, Cx + Rad, Cy + Rad, Cx + Rad, Cy, L + T, B - 2 * T);
    Canvas.Arc(L, B - 2 * T, L + 2 * T, B, L + T + T / 2, B - 2 * T, L + T, B);
    Canvas.Arc(Rt - 2 * S, B - 2 * S, Rt, B, Rt - S, B, Rt - S, B - 2 * S);
    Canvas.MoveTo(Rt - S, B - 2 * S);
    Canvas.LineTo(Cx + Rad, B - 2 * S);
    Canvas.MoveTo(L + T, B);
    Canvas.LineTo(Rt - S, B);
    Canvas.FloodFill(Cx, Cy, Canvas.Pen.color());

    R.Top += Rad / 2;
    R.Right -= S / 2;
}

// An upright cylinder; the caption goes between its caps.
void TVTFlowShape::DrawDatabase(TVTShapeCanvas &Canvas, TRect &R, TRect &TextRect)
{
    const int H = R.Height();
    const int W = qMin(R.Width(), (5 * H) / 4);
    const int X0 = (width() - W) / 2;
    const int Y0 = R.Top;
    const int E = H / 6;
    TextRect = TRect{X0, Y0 + 2 * E, X0 + W, Y0 + H - (4 * E) / 3};
    R = TRect{X0, Y0, X0 + W, Y0 + H};

    Canvas.Ellipse(X0, Y0, X0 + W, Y0 + E);
    Canvas.MoveTo(X0, Y0 + E / 2);
    Canvas.LineTo(X0, Y0 + H - E / 2);
    Canvas.MoveTo(X0 + W, Y0 + E / 2);
    Canvas.LineTo(X0 + W, Y0 + H - E / 2);
    Canvas.Arc(X0, Y0 + H - E, X0 + W, Y0 + H, X0, Y0 + H - E / 2, X0 + W, Y0 + H - E / 2);
    Canvas.FloodFill(R.Left + R.Width() / 2, R.Top + R.Height() / 2, Canvas.Pen.color());
}

// A controller with an odd number of pins above and below its body; the caption goes into the
// body.
void TVTFlowShape::DrawPLC(TVTShapeCanvas &Canvas, const TRect &R, TRect &TextRect)
{
    const int Q = R.Height() / 8;
    const TRect K{R.Left, R.Top + 2 * Q, R.Right, R.Bottom - 2 * Q};
    TextRect = K;
    Canvas.Rectangle(K);

    int N = K.Width() / (2 * Q + 1);
    while (N % 2 == 0 || K.Width() < (2 * N - 1) * Q)
        --N;
    if (FBrush.style() != Qt::SolidPattern) {
        FBrush.setStyle(Qt::SolidPattern);
        update();
    }
    const int Cx = K.Left + K.Width() / 2;
    for (int I = -(N / 2); I <= N / 2; ++I) {
        const int X = Cx + 2 * I * Q;
        Canvas.Rectangle(X - Q / 2, R.Top, X + Q / 2, R.Top + Q);
        Canvas.MoveTo(X, R.Top + Q);
        Canvas.LineTo(X, K.Top);
        Canvas.Rectangle(X - Q / 2, R.Bottom - Q, X + Q / 2, R.Bottom);
        Canvas.MoveTo(X, K.Bottom);
        Canvas.LineTo(X, R.Bottom - Q);
    }
}

// A bar along the top with a scale, joined to a column down the right side.
void TVTFlowShape::DrawGauge(TVTShapeCanvas &Canvas, TRect &R)
{
    const int L = R.Left;
    const int T = R.Top;
    const int Rt = R.Right;
    const int B = R.Bottom;
    const int P = FPen.width();
    const int K = qMin(R.Width(), R.Height()) / 5;
    Canvas.Polygon({QPoint(L, T), QPoint(Rt - 1, T), QPoint(Rt - 1, B - 1), QPoint(Rt - K, B - 1),
                    QPoint(Rt - K, T + K), QPoint(L, T + K)});
    Canvas.MoveTo(Rt - K, T + K);
    Canvas.LineTo(Rt - 1, T);

    const int D = qMax(2 * P, K / 10);
    const int Step = 4 * P;
    if (Step > 0) { // a pen of width 0 gives no scale
        const int N = (R.Width() - K) / Step;
        for (int I = 1; I <= N; ++I) {
            const int X = L + I * Step;
            Canvas.MoveTo(X, I % 2 ? T + D : T + K / 2);
            Canvas.LineTo(X, T + K - D);
        }
    }
    R.Top += K;
    R.Right -= K;
}

// A screen on a stand; the caption goes onto the screen.
void TVTFlowShape::DrawMonitor(TVTShapeCanvas &Canvas, TRect &R)
{
    Canvas.Pen = FPen;
    Canvas.Brush = FBrush;
    const int F = R.Width() / 5;
    const int Yb = R.Bottom;
    const int Cx = R.Left + R.Width() / 2;
    Canvas.MoveTo(Cx - F, Yb);
    Canvas.LineTo(Cx + F, Yb);
    R.Bottom = R.Top + (4 * R.Height()) / 5;
    Canvas.Rectangle(R);
    Canvas.Brush.setColor(FPen.color());
    const int Cx2 = R.Left + R.Width() / 2;
    Canvas.Rectangle(Cx2 - F / 2, R.Bottom, Cx2 + F / 2, Yb);
    Canvas.Brush.setColor(FBrush.color());
}
