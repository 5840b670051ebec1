#include "VTMemoryLog.h"

#include "base/AnsiCodec.h"

#include <QSaveFile>

void TVTMemoryLog::Add(const QString &ALine)
{
    FLines.prepend(ALine);
    if (FMaxLogLineCount > 0 && FLines.size() > FMaxLogLineCount)
        FLines.resize(FMaxLogLineCount);
}

bool TVTMemoryLog::SaveToFile(const QString &AFileName) const
{
    QSaveFile File(AFileName);
    if (!File.open(QIODevice::WriteOnly))
        return false;
    for (const QString &Line : FLines)
        File.write(AnsiCodec::encode(Line) + "\r\n");
    return File.commit();
}
