#pragma once

// Loss lines read back: what a reader of the log learns from them.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace LossTest {

// One report, its parts joined: the text before the count, the count, the text after it,
// the numbers named, and whether its parts came complete and in order.
struct TLossReport
{
    QString Head;
    int Count = 0;
    QString Tail;
    QList<qint32> Ids;
    bool Whole = true;
};

// The reports among ALines, in their order; lines that are no loss lines are passed over.
inline QList<TLossReport> ReadLossLines(const QStringList &ALines)
{
    static const QRegularExpression Line(QStringLiteral(
        "^(.*?)(\\d+) messages?(.*?)(?: \\((\\d+)/(\\d+)\\))?: (-?\\d+(?:--?\\d+)?(?:, -?\\d+(?:--?\\d+)?)*)$"));
    static const QRegularExpression Range(QStringLiteral("^(-?\\d+)(?:-(-?\\d+))?$"));
    QList<TLossReport> Reports;
    int PartsLeft = 0;
    for (const QString &Text : ALines) {
        const QRegularExpressionMatch Match = Line.match(Text);
        if (!Match.hasMatch())
            continue;
        const int Part = Match.captured(4).isEmpty() ? 1 : Match.captured(4).toInt();
        const int Parts = Match.captured(5).isEmpty() ? 1 : Match.captured(5).toInt();
        const bool Continues = PartsLeft > 0 && Part > 1 && Reports.last().Head == Match.captured(1)
                               && Reports.last().Count == Match.captured(2).toInt()
                               && Reports.last().Tail == Match.captured(3) && Part == Parts - PartsLeft + 1;
        if (!Continues) {
            if (PartsLeft > 0)
                Reports.last().Whole = false;
            Reports.append({Match.captured(1), Match.captured(2).toInt(), Match.captured(3), {}, Part == 1});
            PartsLeft = Parts - Part + 1;
        }
        --PartsLeft;
        for (const QString &Item : Match.captured(6).split(QStringLiteral(", "))) {
            const QRegularExpressionMatch R = Range.match(Item);
            const qint32 First = R.captured(1).toInt();
            const qint32 Last = R.captured(2).isEmpty() ? First : R.captured(2).toInt();
            for (qint64 Id = First; Id <= Last; ++Id)
                Reports.last().Ids.append(qint32(Id));
        }
    }
    if (PartsLeft > 0)
        Reports.last().Whole = false;
    return Reports;
}

} // namespace LossTest
