#pragma once

#include <QString>

// Text for the send log lines: every CR and LF becomes the character 127, and only the
// first Len characters are kept.
QString ShortenLogText(const QString &Text, int Len);
