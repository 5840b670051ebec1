#pragma once

#include "engine/VTCustomInterface.h"

// The file export task ("File"), an outbound task: writes the text of every message into a
// file, every line ended by CR LF, in the ANSI code page without a byte-order mark. The file
// is "DefaultFileName" in the folder "Path" (a name holding a delimiter is used as it is),
// unless "BeforeSaveFile" names another; "ForceDirectories" creates missing folders. Without
// any name the message's number and "FileExtension" name the file, numbered "6 (2).csv" when
// that name is taken, so that a restart replaces no earlier file.
//
// A file is replaced atomically: a failed save keeps the old file and is reported as
// etError; LastError stays as it was. The message is passed on either way.
class TFileExportInterface : public TCustomInterface
{
    Q_OBJECT

public:
    bool Active() const override;
    TVTInterfaceType TaskType() const override { return vitFileExport; }
    static QString EmptyParams();
    static QString EmptyScript();
    void SetParamText(const QString &AText) override;
    void Start() override;

    QString DefaultFileName() const { return FDefaultFileName; }
    QString FileExtension() const { return FFileExtension; }
    bool ForceDirectories() const { return FForceDirectories; }
    // Always ends with a delimiter.
    QString Path() const { return FPath; }

protected:
    void DoSendMessage(TVTMessage Msg) override;
    void DoBeforeSaveFile(const TVTMessage &Msg, QString &FileName);
    bool SaveMessageFile(const QString &FileName, const TVTMessage &Msg);

private:
    QString FDefaultFileName;
    QString FFileExtension;
    bool FForceDirectories = false;
    QString FPath = QStringLiteral("/");
};
