/*
 * Writes each outbound message to one file, building its name in a fixed order: the default name,
 * prefixed by the folder when it has no delimiter, then the BeforeSaveFile hook, then the
 * LocalPlace mapping, then a message-number name when no file part remains. SetParamText fills the
 * fields that Start and DoSendMessage read, and SaveMessageFile does the write and reports the
 * outcome as events.
 */
#include "engine/interfaces/VTFileExportInterface.h"

#include "base/Exceptions.h"
#include "base/OrvLib.h"
#include "base/StringList.h"
#include "base/TextEncoding.h"
#include "engine/VTScripter.h"
#include "engine/interfaces/VTFileNames.h"
#include "engine/interfaces/VTLocalDefaults.h"
#include "script/libs/SysUtilsFiles.h"

#include <QFileInfo>

bool TFileExportInterface::Active() const
{
    // Reflects whether the folder exists now, not whether Start succeeded.
    return PathExists(FPath);
}

QString TFileExportInterface::EmptyParams()
{
    // ForceDirectories is Yes in this template, while SetParamText reads false when the key is
    // missing.
    return TCustomInterface::EmptyParams()
           + QStringLiteral("Path=") + VTLocalDefaults::ExportPath()
           + QStringLiteral("\r\n"
                            "FileExtension=.csv\r\n"
                            "DefaultFileName=\r\n"
                            "ForceDirectories=Yes\r\n");
}

QString TFileExportInterface::EmptyScript()
{
    return TCustomInterface::EmptyScript()
           + QStringLiteral("{procedure BeforeSaveFile(MsgId: Integer; Msg: string; var FileName: string);\r\n"
                            "begin\r\n"
                            "\r\n"
                            "end;}\r\n"
                            "\r\n");
}

void TFileExportInterface::SetParamText(const QString &AText)
{
    TCustomInterface::SetParamText(AText);
    // The trailing delimiter lets DoSendMessage prepend FPath to a bare name directly.
    FPath = IncludeBackSlash(VTLocalDefaults::LocalPlace(ReadParamString(QStringLiteral("Path"), QString())));
    FFileExtension = ReadParamString(QStringLiteral("FileExtension"), QString());
    FDefaultFileName = ReadParamString(QStringLiteral("DefaultFileName"), QString());
    FForceDirectories = ReadParamBool(QStringLiteral("ForceDirectories"), false);
}

void TFileExportInterface::Start()
{
    TCustomInterface::Start();
    // If the folder is missing and ForceDirectories is off or creating it fails, DoStarted is
    // never called.
    if (PathExists(FPath) || (FForceDirectories && CheckDir(FPath)))
        DoStarted();
    else
        ReportEvent(etError, QStringLiteral("Directory not found ") + QuotedStr(FPath));
}

void TFileExportInterface::DoSendMessage(TVTMessage Msg)
{
    TCustomInterface::DoSendMessage(Msg);
    QString FileName = FDefaultFileName;
    // Example: "out.csv" with FPath "/exp/" gives "/exp/out.csv"; "sub/out.csv" stays as it is; an
    // empty name gives "/exp/", which has no file part.
    if (!FileName.contains(QLatin1Char('/')) && !FileName.contains(QLatin1Char('\\')))
        FileName.prepend(FPath);
    DoBeforeSaveFile(Msg, FileName);
    // A name under the old share, from the parameters or the script, lies under the export folder.
    FileName = VTLocalDefaults::LocalPlace(FileName);
    // No name from the parameters or the script: the message's number names the file. Numbers
    // start again in every run, so such a name never replaces a file: a taken one is numbered.
    if (rtl::ExtractFileName(FileName).isEmpty()) {
        // Message 6 with ".csv" gives "6.csv"; if that file exists the loop tries "6 (2).csv", "6
        // (3).csv" and so on until one is free.
        const QString Name = QString::number(Msg.ID) + FFileExtension;
        QString FreeName = Name;
        for (int N = 2; QFileInfo::exists(VTFileNames::LocalFileName(FileName + FreeName)); ++N)
            FreeName = VTFileNames::NumberedName(Name, N);
        if (FreeName != Name)
            ReportEvent(etGeneral, QStringLiteral("name already in the folder, message saved as ")
                                       + QuotedStr(FileName + FreeName) + QStringLiteral(", id: ")
                                       + QString::number(Msg.ID));
        FileName += FreeName;
    }
    SaveMessageFile(FileName, Msg);
}

void TFileExportInterface::DoBeforeSaveFile(const TVTMessage &Msg, QString &FileName)
{
    scr::Value Name(FileName);
    const scr::Value Id(Msg.ID);
    const scr::Arg Args[] = {scr::Arg(Id), scr::Arg(Msg.Text), scr::Arg::byRef(Name)};
    // The script's value is taken only when RunScriptHook returns true.
    if (RunScriptHook(shBeforeSaveFile, Args, Id, {false, 0}))
        FileName = Name.toString();
}

bool TFileExportInterface::SaveMessageFile(const QString &FileName, const TVTMessage &Msg)
{
    const QString Folder = rtl::ExtractFilePath(FileName);
    try {
        // An empty folder part is never passed to CheckDir, so a bare name fails unless PathExists
        // accepts it.
        if (!PathExists(Folder) && !(FForceDirectories && !Folder.isEmpty() && CheckDir(Folder))) {
            ReportEvent(etError, QStringLiteral("unable to save file ") + QuotedStr(FileName));
            return false;
        }
        TStringList Lines;
        Lines.SetText(Msg.Text);
        // An exception from the write lands in the catch below and returns false.
        Lines.SaveToFile(VTFileNames::LocalFileName(FileName), TEncoding::ANSI());
    } catch (const Exception &E) {
        ReportEvent(etError, QStringLiteral("unable to save file ") + QuotedStr(FileName) + QStringLiteral(", ")
                                 + E.Message());
        return false;
    }
    // Only a successful save clears LastError.
    FLastError = ecNone;
    ReportEvent(etSent, FileName);
    return true;
}
