#include "VTLogFile.h"

#include "VTLogLine.h"
#include "base/AnsiCodec.h"
#include "base/OrvLib.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// True when the file exists, is not empty and its last byte does not end a line: an entry
// torn by an earlier failure, which a new line must not be glued to.
bool EndsInsideLine(const QString &AFilePath)
{
    QFile File(AFilePath);
    if (!File.open(QIODevice::ReadOnly) || File.size() == 0)
        return false;
    return File.seek(File.size() - 1) && File.read(1) != "\n";
}

} // namespace

QString TVTLogFile::DailyFileName(const QDate &ADate)
{
    return ADate.toString(QStringLiteral("yyMMdd")) + QStringLiteral(".log");
}

QDate TVTLogFile::DailyFileDate(const QString &AFileName, const QDate &AToday)
{
    static const QRegularExpression Pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{2})([0-9]{2})([0-9]{2})\\.log")));
    const QRegularExpressionMatch Match = Pattern.match(AFileName);
    if (!Match.hasMatch())
        return {};
    int Year = AToday.year() - AToday.year() % 100 + Match.captured(1).toInt();
    if (Year > AToday.year() + 49)
        Year -= 100;
    else if (Year < AToday.year() - 50)
        Year += 100;
    return QDate(Year, Match.captured(2).toInt(), Match.captured(3).toInt());
}

void TVTLogFile::SetDirectory(const QString &ADirectory)
{
    Close();
    FDirectory = ADirectory;
}

void TVTLogFile::Close()
{
    FFile.close();
}

bool TVTLogFile::Open(const QString &AFilePath)
{
    FFile.close();
    FFile.setFileName(AFilePath);
    if (!FDirectory.isEmpty())
        CheckDir(FDirectory);
    const bool Torn = EndsInsideLine(AFilePath);
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QByteArray Start;
    if (FFile.size() == 0)
        Start = "[Events]\r\n";
    else if (Torn)
        Start = "\r\n";
    if (!Start.isEmpty() && FFile.write(Start) != Start.size()) {
        FFile.close();
        return false;
    }
    return true;
}

bool TVTLogFile::Write(const QDateTime &ATimeStamp, const QString &AName, const QString &ACleanMsg)
{
    const QString FilePath = QDir(FDirectory).filePath(DailyFileName(ATimeStamp.date()));
    // A file removed while open is made anew rather than written into the void.
    const bool Current = FFile.isOpen() && FFile.fileName() == FilePath && FFile.exists();
    if (!Current && !Open(FilePath))
        return false;
    const QByteArray Entry = AnsiCodec::encode(VTLogLine::TimeStampStr(ATimeStamp)
                                               + QStringLiteral(" = ") + VTLogLine::PadName(AName)
                                               + QStringLiteral("  ") + ACleanMsg)
        + "\r\n";
    if (FFile.write(Entry) != Entry.size() || !FFile.flush()) {
        FFile.close();
        return false;
    }
    return true;
}
