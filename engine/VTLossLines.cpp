/*
 * Turns a list of lost message numbers into log lines. ranges joins runs of numbers that ascend by
 * one, and pack fills lines with ranges up to a character budget. Lines first tries a single line,
 * then splits the ranges into labelled parts, and guesses the label's width again until the part
 * count fits it. Width gives the budget that a task event's type text leaves within MaxMsgLength.
 */
#include "engine/VTLossLines.h"

#include "engine/VTLogLine.h"
#include "engine/VTTaskNames.h"

namespace VTLossLines {

namespace {

// "5", "7-9": runs of consecutive numbers, in the order given.
QStringList ranges(const QList<qint32> &AIds)
{
    QStringList Ranges;
    for (qsizetype I = 0; I < AIds.size();) {
        qsizetype Last = I;
        // The comparison is done in qint64, so adding 1 to the largest qint32 cannot overflow.
        // Only steps of exactly +1 join: 5, 6, 7, 9 gives "5-7" and "9", while 7, 6 gives "7" and
        // "6".
        while (Last + 1 < AIds.size() && qint64(AIds.at(Last + 1)) == qint64(AIds.at(Last)) + 1)
            ++Last;
        QString Range = QString::number(AIds.at(I));
        if (Last > I)
            Range += QLatin1Char('-') + QString::number(AIds.at(Last));
        Ranges.append(Range);
        I = Last + 1;
    }
    return Ranges;
}

// The ranges packed into lines of at most ABudget characters, at least one range a line.
QList<QStringList> pack(const QStringList &ARanges, qsizetype ABudget)
{
    QList<QStringList> Lines;
    qsizetype Used = 0;
    for (const QString &Range : ARanges) {
        // The first range on a line costs its own length; each later one also costs 2 for the ", "
        // before it. A new line opens only when the current one already holds a range, so a range
        // longer than the budget still gets a line of its own.
        const qsizetype Needed = Lines.isEmpty() || Lines.last().isEmpty() ? Range.size() : Range.size() + 2;
        if (Lines.isEmpty() || (Used + Needed > ABudget && !Lines.last().isEmpty())) {
            Lines.append(QStringList());
            Used = 0;
        }
        Used += Lines.last().isEmpty() ? Range.size() : Range.size() + 2;
        Lines.last().append(Range);
    }
    return Lines;
}

} // namespace

int Width(int AEventType)
{
    // What is left is 200 minus the type text and its trailing blank: a 10-character type text
    // leaves 189.
    return VTLogLine::MaxMsgLength - int(VTLogLine::EventMessage(TaskEventTypeToStr(AEventType), QString()).size());
}

QStringList Lines(const QString &AHead, const QList<qint32> &AIds, const QString &ATail, int AWidth)
{
    if (AIds.isEmpty())
        return {};
    const QString Counted = AHead + QString::number(AIds.size())
                            + (AIds.size() == 1 ? QStringLiteral(" message") : QStringLiteral(" messages")) + ATail;
    const QStringList Ranges = ranges(AIds);
    const QString One = Counted + QStringLiteral(": ") + Ranges.join(QStringLiteral(", "));
    if (One.size() <= AWidth)
        return {One};
    // The part numbers' width depends on how many parts there are: packed again until the
    // number of digits holds still.
    QList<QStringList> Parts;
    // The first guess is 9 parts, a one-digit label " (9/9): ". If packing then gives 12 parts,
    // the label needs two digits, so the ranges are packed again with " (12/12): " reserved. The
    // loop stops once the part count has no more digits than the guess.
    for (qsizetype Guess = 9;;) {
        const QString Widest = QStringLiteral(" (%1/%1): ").arg(Guess);
        Parts = pack(Ranges, AWidth - Counted.size() - Widest.size());
        if (QString::number(Parts.size()).size() <= QString::number(Guess).size())
            break;
        Guess = Parts.size();
    }
    QStringList Lines;
    for (qsizetype Part = 0; Part < Parts.size(); ++Part)
        Lines.append(Counted + QStringLiteral(" (%1/%2): ").arg(Part + 1).arg(Parts.size())
                     + Parts.at(Part).join(QStringLiteral(", ")));
    return Lines;
}

} // namespace VTLossLines
