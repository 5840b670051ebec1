#include "engine/interfaces/VTFileNames.h"

namespace VTFileNames {

QString LocalFileName(const QString &AName)
{
    QString Result = AName;
    Result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return Result;
}

} // namespace VTFileNames
