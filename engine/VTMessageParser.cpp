/*
 * The script-only task built on TCustomTask. Start sets FActive only when a script is active.
 * DoAfterMessageIn lets the ValidateMessage hook reject a message the base class accepted.
 * DoHandleMessage runs EditMessageID and then EditMessage, and marks the message handled.
 */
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
    // Without an active script FActive stays false, so DoHandleMessage returns at once and leaves
    // Handled unchanged.
    if (ScriptActive()) {
        FActive = true;
        DoStarted();
    }
}

void TVTMessageParser::DoAfterMessageIn(TVTMessage &Msg, bool &Valid)
{
    TCustomTask::DoAfterMessageIn(Msg, Valid);
    // A message the base class already rejected never reaches the hook.
    if (!Valid)
        return;
    // The script receives Valid by reference. Its value is read back only when
    // ExecuteScriptRoutine returns true; otherwise Valid keeps its incoming value.
    scr::Value IsValid(Valid);
    const scr::Arg Args[] = {scr::Arg(Msg.Text), scr::Arg::byRef(IsValid)};
    try {
        if (!ExecuteScriptRoutine(shValidateMessage, Args, QString::number(Msg.ID)))
            return;
    } catch (...) {
        // The message is reported as dropped, under the hook's name and with its ID, before the
        // exception travels on to the caller.
        ReportDroppedMessage(ScriptHookName(shValidateMessage), Msg.ID);
        throw;
    }
    Valid = IsValid.toBool();
    if (!Valid)
        ReportEvent(etInvalidMessage, QLatin1Char('"') + ScriptHookName(shValidateMessage) + QLatin1Char('"'));
}

void TVTMessageParser::DoHandleMessage(TVTMessage &Msg, bool &Handled)
{
    if (!Active() || !ScriptActive())
        return;
    scr::Value Id(Msg.ID);
    const scr::Arg IdArgs[] = {scr::Arg::byRef(Id)};
    // The ID is edited before the text, so SameId holds the ID as EditMessageID left it. Each
    // result is applied only when RunScriptHook returns true.
    if (RunScriptHook(shEditMessageID, IdArgs, Id, {}))
        Msg.ID = Id.toInt();
    scr::Value Text(Msg.Text);
    const scr::Value SameId(Msg.ID);
    const scr::Arg TextArgs[] = {scr::Arg::byRef(Text)};
    if (RunScriptHook(shEditMessage, TextArgs, SameId, {}))
        Msg.Text = Text.toString();
    // Handled is set even when neither hook changed anything, because the message has passed
    // through the task.
    Handled = true;
}
