#include "engine/VTMessageParser.h"

#include "engine/VTScripter.h"

TVTMessageParser::TVTMessageParser()
{
    SetTaskCategory(vtcMsgParser);
}

QString TVTMessageParser::Description() const
{
    if (!Name().isEmpty())
        return Name();
    return QStringLiteral("Script task [") + QString::number(TaskIndex() + 1) + QLatin1Char(']');
}

QString TVTMessageParser::EmptyParams()
{
    return QString();
}

QString TVTMessageParser::EmptyScript()
{
    return TCustomTask::EmptyScript()
           + QStringLiteral("//procedure EditMessageID(var MsgId: Integer);\r\n"
                            "//begin\r\n"
                            "\r\n"
                            "//end;\r\n"
                            "\r\n"
                            "//procedure ValidateMessage(Msg: string; var Valid: Boolean);\r\n"
                            "//begin\r\n"
                            "\r\n"
                            "//end;\r\n"
                            "\r\n"
                            "//procedure EditMessage(var Msg: string);\r\n"
                            "//begin\r\n"
                            "\r\n"
                            "//end;\r\n");
}

void TVTMessageParser::Start()
{
    TCustomTask::Start();
    if (ScriptActive()) {
        FActive = true;
        DoStarted();
    }
}

void TVTMessageParser::DoAfterMessageIn(TVTMessage &Msg, bool &Valid)
{
    TCustomTask::DoAfterMessageIn(Msg, Valid);
    const QString Hook = QStringLiteral("ValidateMessage");
    if (!Valid || !ScriptActive() || !FScripter->ExistsScriptRoutine(Hook))
        return;
    scr::Value IsValid(Valid);
    const scr::Arg Args[] = {scr::Arg(Msg.Text), scr::Arg::byRef(IsValid)};
    ExecuteScriptRoutine(Hook, Args, QString::number(Msg.ID));
    Valid = IsValid.toBool();
    if (!Valid)
        ReportEvent(etInvalidMessage, QLatin1Char('"') + Hook + QLatin1Char('"'));
}

void TVTMessageParser::DoHandleMessage(TVTMessage &Msg, bool &Handled)
{
    if (!Active() || !ScriptActive())
        return;
    const QString EditId = QStringLiteral("EditMessageID");
    if (FScripter->ExistsScriptRoutine(EditId)) {
        scr::Value Id(Msg.ID);
        const scr::Arg Args[] = {scr::Arg::byRef(Id)};
        ExecuteScriptHook(EditId, Args, Id);
        Msg.ID = Id.toInt();
    }
    const QString Edit = QStringLiteral("EditMessage");
    if (FScripter->ExistsScriptRoutine(Edit)) {
        scr::Value Text(Msg.Text);
        const scr::Value Id(Msg.ID);
        const scr::Arg Args[] = {scr::Arg::byRef(Text)};
        ExecuteScriptHook(Edit, Args, Id);
        Msg.Text = Text.toString();
    }
    Handled = true;
}
