#include "engine/interfaces/VTFileNames.h"

namespace VTFileNames {

QString LocalFileName(const QString &AName)
{
    QString Result = AName;
    Result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return Result;
}

QString NumberedName(const QString &AName, int N)
{
    if (N < 2)
        return AName;
    const qsizetype Dot = AName.lastIndexOf(QLatin1Char('.'));
    const QString Base = Dot > 0 ? AName.left(Dot) : AName;
    const QString Ext = Dot > 0 ? AName.mid(Dot) : QString();
    return Base + QStringLiteral(" (") + QString::number(N) + QLatin1Char(')') + Ext;
}

} // namespace VTFileNames
