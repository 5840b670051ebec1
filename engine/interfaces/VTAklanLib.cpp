/*
 * Prepares text for one log line; a negative Len is taken as 0 and gives empty text.
 */
#include "engine/interfaces/VTAklanLib.h"

QString ShortenLogText(const QString &Text, int Len)
{
    QString Result = Text.left(qMax(Len, 0));
    for (QChar &C : Result)
        if (C == QLatin1Char('\r') || C == QLatin1Char('\n'))
            C = QChar(127);
    return Result;
}
