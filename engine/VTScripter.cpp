#include "engine/VTScripter.h"

#include "base/SharedFolderLinks.h"
#include "base/StringList.h"
#include "engine/VTBufferFlush.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Scripts written for Windows build paths with "\".
QString scriptPath(const QString &AFileName)
{
    return QString(AFileName).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// A script deletes or moves no file through a link planted by another account in a shared
// folder (base/SharedFolderLinks.h): such a name is one that cannot be deleted or moved.
bool reachable(const QString &AFileName)
{
    QByteArray Resolved;
    QString Error;
    return ResolveFileName(AFileName, Resolved, Error);
}

// The system's move of a file onto its own name succeeds and changes nothing; QFile::rename
// refuses every existing target, that one too.
bool renameFile(const QString &OldName, const QString &NewName)
{
    const QFileInfo Old(OldName);
    if (Old.exists()
        && QDir::cleanPath(Old.absoluteFilePath()) == QDir::cleanPath(QFileInfo(NewName).absoluteFilePath()))
        return true;
    return QFile::rename(OldName, NewName);
}

// Flags: bit 0 replaces every occurrence, bit 1 ignores letter case.
QString replaceChar(QString S, QChar OldChar, QChar NewChar, int Flags)
{
    const bool All = Flags == 1 || Flags == 3;
    const bool IgnoreCase = Flags == 2 || Flags == 3;
    const QChar OldUpper = OldChar.toUpper();
    for (QChar &Ch : S) {
        if (Ch == OldChar || (IgnoreCase && Ch.toUpper() == OldUpper)) {
            Ch = NewChar;
            if (!All)
                break;
        }
    }
    return S;
}

// A routine that runs long, one that never returns among them, must not hold back what the
// flow sent and logged before it: the buffers are written by the clock.
void flushWhenRunningLong(qint64)
{
    TVTBufferFlush::Instance().FlushWhenDue();
}

const char *const HookNames[shHookCount] = {"InitScript",
                                             "OnStart",
                                             "AfterMessageIn",
                                             "BeforeSendMessage",
                                             "AfterReceiveMessage",
                                             "AfterReceiveAnsiMessage",
                                             "BeforeSendAnsiMessage",
                                             "ValidateMessage",
                                             "EditMessageID",
                                             "EditMessage",
                                             "AfterOpenFile",
                                             "BeforeSaveFile",
                                             "AfterDataRequestReceived",
                                             "AfterMessageReplyReceived"};

} // namespace

QString ScriptHookName(TVTScriptHook AHook)
{
    return QString::fromLatin1(HookNames[AHook]);
}

TorvScripter::TorvScripter()
{
    for (int Hook = 0; Hook < shHookCount; ++Hook)
        FHookSlots[Hook] = bindRoutine(ScriptHookName(TVTScriptHook(Hook)));
    explicitDeclarations = true;
    setCallout(flushWhenRunningLong);
    // Made now: host routines that wait flush through it from their first call.
    TVTBufferFlush::Instance();
    static const char *const Libraries[] = {"System",   "Classes",  "AnsiStrings",
                                            "Forms",    "FileCtrl", "IniFiles",
                                            "SysUtils", "OrvLib",   "OrvWin"};
    for (const char *Name : Libraries)
        loadLibrary(QString::fromLatin1(Name));
    // TStringList comes with "Classes" and its ancestors.
    DefineHostRoutines();
    defineProperty(QStringLiteral("VTConfigName"), QStringLiteral("string"),
                   [this](scr::CallContext &C) { C.setResult(FVTConfigName); });
}

void TorvScripter::DefineHostRoutines()
{
    const scr::ClassType *StringListClass = findClass(QStringLiteral("TStringList"));
    defineRoutine(
        QStringLiteral("CreateStringList"), 0, 0, QStringLiteral("TStringList"),
        [StringListClass](scr::CallContext &C) {
            C.setResult(C.newObject(StringListClass, new TStringList));
        });
    defineRoutine(
        QStringLiteral("DeleteFile"), 1, 0, QString(),
        [](scr::CallContext &C) {
            // The link or file itself goes, so only the way to its folder is checked.
            const QString Name = scriptPath(C.string(0));
            if (reachable(QFileInfo(Name).absolutePath()))
                QFile::remove(Name);
        },
        QStringLiteral("FileName: string"));
    defineRoutine(
        QStringLiteral("RenameFile"), 2, 0, QStringLiteral("Boolean"),
        [](scr::CallContext &C) {
            // A move between file systems copies the content: both names are checked whole.
            const QString OldName = scriptPath(C.string(0));
            const QString NewName = scriptPath(C.string(1));
            C.setResult(reachable(OldName) && reachable(NewName) && renameFile(OldName, NewName));
        },
        QStringLiteral("OldName, NewName: string"));
    defineRoutine(
        QStringLiteral("FileExists"), 1, 0, QStringLiteral("Boolean"),
        [](scr::CallContext &C) {
            const QFileInfo Info(scriptPath(C.string(0)));
            C.setResult(Info.exists() && !Info.isDir());
        },
        QStringLiteral("FileName: string"));
    defineRoutine(
        QStringLiteral("SetString"), 3, 0, QString(),
        [](scr::CallContext &C) {
            const int Len = C.integer(2);
            C.setArg(0, Len <= 0 ? QString() : C.string(1).left(Len));
        },
        QStringLiteral("var S: string; Buffer: string; Len: Integer"), {0});
    defineRoutine(
        QStringLiteral("StringReplace"), 4, 0, QStringLiteral("string"),
        [](scr::CallContext &C) {
            C.setResult(replaceChar(C.string(0), C.character(1), C.character(2), C.integer(3)));
        },
        QStringLiteral("S, OldChar, NewChar: string; Flags: Integer"));
}

bool TorvScripter::ExistsScriptRoutine(const QString &ALabel)
{
    if (source().isEmpty())
        return false;
    return hasRoutine(ALabel);
}

scr::Value TorvScripter::ExecuteMethod(const QString &MethodName, std::span<const scr::Arg> AParams)
{
    if (!ExistsScriptRoutine(MethodName))
        return scr::Value();
    return executeMethod(MethodName, AParams);
}
