#pragma once

// The message numbers that error lines name as lost ("... messages 5-9, 12 not sent"), each as
// often as it is named.

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace PeerTest {

inline QList<int> NamedMessages(const QStringList &AErrors)
{
    static const QRegularExpression Named(QStringLiteral("messages? ([0-9, -]+) not (?:sent|confirmed)"));
    QList<int> Ids;
    for (const QString &Line : AErrors) {
        const QRegularExpressionMatch Match = Named.match(Line);
        if (!Match.hasMatch())
            continue;
        for (const QString &Part : Match.captured(1).split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
            const QStringList Ends = Part.split(QLatin1Char('-'));
            const int First = Ends.first().toInt();
            const int Last = Ends.last().toInt();
            for (int Id = First; Id <= Last; ++Id)
                Ids.append(Id);
        }
    }
    return Ids;
}

} // namespace PeerTest
