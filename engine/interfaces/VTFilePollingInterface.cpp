#include "engine/interfaces/VTFilePollingInterface.h"

#include "base/OrvLib.h"
#include "base/StringList.h"
#include "base/TextEncoding.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTScripter.h"
#include "engine/interfaces/VTFileInUse.h"
#include "engine/interfaces/VTFileNames.h"
#include "engine/interfaces/VTLocalDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <limits>

using VTFileNames::LocalFileName;

namespace {

constexpr int DefaultIntervalMS = 10000;
// A file is read whole into memory; beyond this it is left where it is.
constexpr int DefaultMaxFileSize = 256 * 1024 * 1024;

QString idText(qint32 Id)
{
    return QStringLiteral(", id: ") + QString::number(Id);
}

} // namespace

TFilePollingInterface::TFilePollingInterface()
{
    FTimer.setInterval(DefaultIntervalMS);
    connect(&FTimer, &QTimer::timeout, this, [this] { VTExceptionHook::GuardEntryPoint([this] { PollTimerTick(); }); });
}

bool TFilePollingInterface::Active() const
{
    return (FTimer.isActive() || FExecuting) && PathExists(FPath);
}

QString TFilePollingInterface::EmptyParams()
{
    return QStringLiteral("Interval=10\r\nPath=") + VTLocalDefaults::ImportPath()
           + QStringLiteral("\r\nFileFilter=*.*\r\n"
                            "MaxFileCount=All\r\n"
                            "ArchiveAfterImport=Yes\r\n"
                            "ArchivePath=")
           + VTLocalDefaults::ImportArchivePath() + QStringLiteral("\r\nDeleteAfterImport=No");
}

QString TFilePollingInterface::EmptyScript()
{
    return TCustomInterface::EmptyScript()
           + QStringLiteral("{procedure AfterOpenFile(FileName: string; var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
                            "begin\r\n"
                            "\r\n"
                            "end;}\r\n"
                            "\r\n");
}

void TFilePollingInterface::SetParamText(const QString &AText)
{
    TCustomInterface::SetParamText(AText);
    // Whole seconds; values below 1 or beyond the timer's range leave no usable interval,
    // which Start reports.
    const int Seconds = ReadParamInteger(QStringLiteral("Interval"), FTimer.interval() / 1000);
    const bool Usable = Seconds > 0 && Seconds <= std::numeric_limits<int>::max() / 1000;
    FTimer.setInterval(Usable ? Seconds * 1000 : 0);
    if (!Usable)
        FTimer.stop(); // a zero interval would fire without pause
    FPath = VTLocalDefaults::LocalPollingPlace(ReadParamString(QStringLiteral("Path"), QString()));
    FFileFilter = ReadParamString(QStringLiteral("FileFilter"), QString());
    FMaxFileCount = ReadParamInteger(QStringLiteral("MaxFileCount"), 0);
    FMaxFileSize = ReadParamInteger(QStringLiteral("MaxFileSize"), DefaultMaxFileSize);
    FArchiveAfterImport = ReadParamBool(QStringLiteral("ArchiveAfterImport"), false);
    FArchivePath = VTLocalDefaults::LocalPollingPlace(ReadParamString(QStringLiteral("ArchivePath"), QString()));
    FDeleteAfterImport = ReadParamBool(QStringLiteral("DeleteAfterImport"), false);
}

void TFilePollingInterface::Start()
{
    TCustomInterface::Start();
    if (FTimer.interval() == 0) {
        ReportEvent(etError, QStringLiteral("Invalid timer interval"));
        return;
    }
    // An empty name is no folder: reported like one that cannot be created.
    if (FPath.isEmpty() || !CheckDir(FPath)) {
        ReportEvent(etError, QStringLiteral("Unable to scan path ") + QuotedStr(FPath));
        return;
    }
    if (FArchiveAfterImport && (FArchivePath.isEmpty() || !CheckDir(FArchivePath))) {
        ReportEvent(etError, QStringLiteral("Invalid archive directory ") + QuotedStr(FArchivePath));
        return;
    }
    FStoppedDuringPoll = false;
    FTimer.start();
    DoStarted();
}

void TFilePollingInterface::Stop()
{
    TCustomInterface::Stop();
    FTimer.stop();
    if (FExecuting)
        FStoppedDuringPoll = true;
}

void TFilePollingInterface::PollTimerTick()
{
    // A hook that lets pending events run must not start a second poll inside this one.
    if (FExecuting)
        return;
    if (IsFlowProcessing()) {
        ReportEvent(etGeneral, QStringLiteral("waiting for unprocessed file"));
        return;
    }
    if (IsFlowSaturated()) {
        ReportEvent(etGeneral, QStringLiteral("waiting for the flow to send what it holds"));
        return;
    }
    TUseGuard Use(this);
    FExecuting = true;
    FStoppedDuringPoll = false;
    FTimer.stop();
    // However the poll ends, polling goes on unless the task was stopped meanwhile.
    const auto PollEnd = qScopeGuard([this] {
        FExecuting = false;
        if (!FStoppedDuringPoll && FTimer.interval() > 0)
            FTimer.start();
    });

    if (PathExists(FPath))
        ReportEvent(etGeneral, QStringLiteral("scan directory ") + QuotedStr(FPath));
    else
        ReportEvent(etGeneral, QStringLiteral("directory not found: ") + QuotedStr(FPath));
    const QStringList Names = ListFiles();
    ReportEvent(etGeneral, QString::number(Names.size()) + QStringLiteral(" file(s) found"));

    for (const QString &Name : Names) {
        // A stopped task hands nothing more to its flow; a saturated flow takes nothing more:
        // the files wait in their folder.
        if (FStoppedDuringPoll || IsFlowSaturated())
            break;
        TakeFile(Name);
    }
}

void TFilePollingInterface::TakeFile(const QString &Name)
{
    // A listed name is taken as it is: a "\" in it is no folder delimiter.
    const QString FileName = IncludeBackSlash(FPath) + Name;
    const QString LocalName = LocalFileName(IncludeBackSlash(FPath)) + Name;
    TVTMessage Msg;
    bool Taken = false;
    // Until it was taken, the file counts as failed: a hook that throws leaves it there too.
    FFailedFiles.insert(Name);
    VTExceptionHook::GuardEntryPoint([&] { Taken = ProcessFile(FileName, LocalName, Msg); });
    if (!Taken) {
        ReportEvent(etFileNotProcessed, QuotedStr(FileName));
        return;
    }
    FFailedFiles.remove(Name);
    FLastError = ecNone;
    VTExceptionHook::GuardEntryPoint([&] { TCustomTask::DoMessageProcessed(Msg); });
}

QStringList TFilePollingInterface::ListFiles()
{
    if (!PathExists(FPath))
        return {};
    ReportUndecodableNames();
    // Keys "yyyymmddhhnnss=name": oldest first, then by name without regard to case.
    TStringList Keys;
    Keys.SetCaseSensitive(true);
    Keys.SetSorted(true);
    QSet<QString> TooLarge;
    QSet<QString> Listed;
    const QFileInfoList Entries = QDir(LocalFileName(FPath)).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo &Entry : Entries) {
        if (!VTFileNames::MatchesFileMask(Entry.fileName(), FFileFilter))
            continue;
        if (Entry.size() > FMaxFileSize) {
            // Reported once while it stays; it neither uses up MaxFileCount nor is read.
            TooLarge.insert(Entry.fileName());
            if (!FTooLargeFiles.contains(Entry.fileName()))
                ReportEvent(etError, QStringLiteral("file too large, left in place: ")
                                         + QuotedStr(IncludeBackSlash(FPath) + Entry.fileName())
                                         + QStringLiteral(" (%1 bytes)").arg(Entry.size()));
            continue;
        }
        Listed.insert(Entry.fileName());
        Keys.Add(Entry.lastModified().toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('=') + Entry.fileName());
    }
    FTooLargeFiles = TooLarge;
    FFailedFiles.intersect(Listed);
    // Files that failed before come after all others, so that they cannot starve them; the
    // limit takes the oldest files of that order, so a steady stream cannot starve an old one.
    QStringList Names;
    QStringList Failed;
    for (int I = 0; I < Keys.Count(); ++I) {
        const QString Name = Keys.ValueFromIndex(I);
        (FFailedFiles.contains(Name) ? Failed : Names).append(Name);
    }
    Names += Failed;
    if (FMaxFileCount > 0 && Names.size() > FMaxFileCount)
        Names.resize(FMaxFileCount);
    return Names;
}

void TFilePollingInterface::ReportUndecodableNames()
{
    QSet<QByteArray> Present;
    for (const QByteArray &Bytes : VTFileNames::UndecodableNames(FPath)) {
        const QString Shown = VTFileNames::EscapedName(Bytes);
        if (!VTFileNames::MatchesFileMask(Shown, FFileFilter))
            continue;
        Present.insert(Bytes);
        if (!FUndecodableNames.contains(Bytes))
            ReportEvent(etError, QStringLiteral("file name is no valid text, file left in place: ")
                                     + QuotedStr(IncludeBackSlash(FPath) + Shown));
    }
    FUndecodableNames = Present;
}

bool TFilePollingInterface::ProcessFile(const QString &FileName, const QString &LocalName, TVTMessage &Msg)
{
    NumberMessageIn(Msg);
    const QString ReadId = idText(Msg.ID);
    ReportEvent(etNewFile, QuotedStr(FileName) + ReadId);
    QString Text;
    if (!ReadFileText(FileName, LocalName, Text)) {
        ReportEvent(etError, QStringLiteral("reading file ") + FileName);
        return false;
    }
    Msg.Text = Text;
    FLastMsgIn = Msg;
    ReportEvent(etGeneral, QStringLiteral("file read ") + QuotedStr(FileName) + ReadId);

    bool Valid = true;
    DoAfterOpenFile(FileName, LocalName, Msg, Valid);
    if (!Valid)
        return false;

    const QString Id = idText(Msg.ID);
    if (FArchiveAfterImport) {
        const QString NewName = MoveToArchive(LocalName);
        if (NewName.isEmpty()) {
            ReportEvent(etError, QStringLiteral("unable to move file ") + QuotedStr(FileName) + Id);
            return false;
        }
        const QString ArchivedName = IncludeBackSlash(FArchivePath) + NewName;
        if (NewName != QFileInfo(LocalName).fileName())
            ReportEvent(etGeneral,
                        QStringLiteral("name already in the archive, file kept as ") + QuotedStr(ArchivedName) + Id);
        ReportEvent(etGeneral, QStringLiteral("file moved ") + QuotedStr(ArchivedName) + Id);
    } else if (FDeleteAfterImport) {
        if (!QFile::remove(LocalName)) {
            ReportEvent(etError, QStringLiteral("unable to delete file ") + QuotedStr(FileName) + Id);
            return false;
        }
        ReportEvent(etGeneral, QStringLiteral("file deleted ") + QuotedStr(FileName) + Id);
    }
    return true;
}

QString TFilePollingInterface::MoveToArchive(const QString &LocalName) const
{
    // The archive keeps every file: a name it already holds gets a number, "order (2).txt".
    const QString Name = QFileInfo(LocalName).fileName();
    const QString Folder = LocalFileName(IncludeBackSlash(FArchivePath));
    QString NewName = Name;
    // QFile::rename never replaces an existing file.
    for (int N = 2; !QFile::rename(LocalName, Folder + NewName); ++N) {
        if (!QFile::exists(Folder + NewName))
            return {};
        NewName = VTFileNames::NumberedName(Name, N);
    }
    return NewName;
}

bool TFilePollingInterface::ReadFileText(const QString &FileName, const QString &LocalName, QString &Text)
{
    QFile File(LocalName);
    if (!File.exists())
        return false;
    Text.clear();
    if (!File.open(QIODevice::ReadOnly)) {
        ReportEvent(etError, QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, File.errorString()));
        return false;
    }
    if (FileOpenForWriting(File)) {
        ReportEvent(etError, QStringLiteral("Cannot open file \"%1\". The file is still being written by another program")
                                 .arg(FileName));
        return false;
    }
    const QByteArray Bytes = File.readAll();
    if (File.error() != QFileDevice::NoError) {
        ReportEvent(etError, QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, File.errorString()));
        return false;
    }
    // As a string list has it: every line, the last one too, ends with CR LF.
    TStringList Lines;
    Lines.SetText(TEncoding::DecodeText(Bytes));
    Text = Lines.Text();
    return true;
}

void TFilePollingInterface::DoAfterOpenFile(const QString &FileName, const QString &LocalName, TVTMessage &Msg,
                                            bool &Valid)
{
    // The script's file routines read every "\" as a delimiter. A listed name holding one
    // would lead them to another file, so the hook gets the file through a handle held open
    // while it runs.
    QString HookName = FileName;
    QFile Held(LocalName);
    if (QFileInfo(LocalName).fileName().contains(QLatin1Char('\\'))) {
        if (!Held.open(QIODevice::ReadOnly)) {
            ReportEvent(etError, QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, Held.errorString()));
            Valid = false;
            return;
        }
        HookName = QStringLiteral("/proc/self/fd/") + QString::number(Held.handle());
    }
    const scr::Arg Leading[] = {scr::Arg(HookName)};
    if (RunMessageHook(shAfterOpenFile, Msg, Valid, {false, 0}, Leading) && !Valid)
        ReportEvent(etInvalidMessage, QLatin1Char('"') + ScriptHookName(shAfterOpenFile) + QStringLiteral("\", ")
                                          + FileName + idText(Msg.ID));
}
