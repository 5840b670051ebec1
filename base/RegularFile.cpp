/*
 * Classifies a name with stat, which follows links; a name that cannot be stat'ed gives no error,
 * so the later open reports the failure.
 */
#include "RegularFile.h"

#include <QFile>

#include <sys/stat.h>

QString SpecialFileError(const QString &FileName)
{
    struct stat Info;
    if (FileName.isEmpty() || ::stat(QFile::encodeName(FileName).constData(), &Info) != 0 || S_ISREG(Info.st_mode)
        || S_ISDIR(Info.st_mode))
        return QString();
    return QStringLiteral("Not a regular file");
}
