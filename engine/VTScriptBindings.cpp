/*
 * Registers the engine's types with the scripter: the TVTMessage and TVTProgressConfig records,
 * the enums, and the TCustomTask, TCustomInterface, TVTTaskList and TVTDataFlow classes. Each
 * property and method is a lambda that casts the script's self back to the C++ object and converts
 * arguments and results. Records are copied field by field in both directions. Objects are passed
 * as values tagged with the most derived class that the scripter knows. AddTaskObject publishes
 * one task to scripts under the name "Task".
 */
#include "engine/VTScriptBindings.h"

#include "engine/VTCustomInterface.h"
#include "engine/VTDataFlow.h"
#include "engine/VTScripter.h"

#include <QMetaObject>

using scr::CallContext;

namespace {

const scr::Value &deref(const scr::Value &V)
{
    // A var parameter arrives as a Ref value. Reading through it lets by-value and by-reference
    // arguments be handled alike.
    return V.kind() == scr::Kind::Ref ? *V.asRef() : V;
}

template <class T>
T *selfOf(const CallContext &C)
{
    // Self is stored as a void pointer to a QObject, the form objectValue and the Tasks property
    // hand out, so it is cast back to QObject first and then down to T.
    return static_cast<T *>(static_cast<QObject *>(C.self()));
}

// The class of AObject that the scripter knows, walking up from the most derived.
const scr::ClassType *scriptClassOf(const scr::Scripter &AScripter, const QObject *AObject)
{
    // The walk goes up the Qt meta-object chain by class name. A TVTMessageParser maps to its own
    // script class if one is defined, or else to TCustomTask. The result is null when no ancestor
    // is known.
    for (const QMetaObject *Meta = AObject->metaObject(); Meta; Meta = Meta->superClass())
        if (const scr::ClassType *Class = AScripter.findClass(QString::fromLatin1(Meta->className())))
            return Class;
    return nullptr;
}

scr::Value objectValue(const scr::Scripter &AScripter, QObject *AObject)
{
    // A null object becomes the script's nil instead of an object value.
    if (!AObject)
        return scr::Value::nil();
    return scr::Value::object(scriptClassOf(AScripter, AObject), AObject);
}

scr::Value progressConfigToValue(const scr::Scripter &AScripter, const TVTProgressConfig &AConfig)
{
    // The field names and types must match the TVTProgressConfig record defined in DefineDataFlow.
    // Style crosses as its int ordinal.
    scr::Value V = scr::Value::record(AScripter.findRecord(QStringLiteral("TVTProgressConfig")));
    V.setField(QStringLiteral("CycleTime"), AConfig.CycleTime);
    V.setField(QStringLiteral("DefaultColor"), AConfig.DefaultColor);
    V.setField(QStringLiteral("Style"), int(AConfig.Style));
    V.setField(QStringLiteral("WarningColor"), AConfig.WarningColor);
    V.setField(QStringLiteral("WarningTime"), AConfig.WarningTime);
    return V;
}

} // namespace

namespace VTScriptBindings {

void DefineMessage(TorvScripter &AScripter)
{
    AScripter.defineRecord(QStringLiteral("TVTMessage"))
        .field(QStringLiteral("ID"), QStringLiteral("Integer"))
        .field(QStringLiteral("LastIn"), QStringLiteral("TDateTime"))
        .field(QStringLiteral("Text"), QStringLiteral("string"));
}

scr::Value MessageToValue(const TorvScripter &AScripter, const TVTMessage &AMsg)
{
    // The record is looked up by name on each call, so DefineMessage must have run before any
    // message crosses to a script.
    scr::Value V = scr::Value::record(AScripter.findRecord(QStringLiteral("TVTMessage")));
    V.setField(QStringLiteral("ID"), AMsg.ID);
    V.setField(QStringLiteral("LastIn"), scr::Value::dateTime(AMsg.LastIn));
    V.setField(QStringLiteral("Text"), AMsg.Text);
    return V;
}

TVTMessage ValueToMessage(const scr::Value &AValue)
{
    // deref lets this take the value of a var parameter as well as a plain one.
    const scr::Value &V = deref(AValue);
    TVTMessage Msg;
    Msg.ID = V.field(QStringLiteral("ID")).toInt();
    Msg.LastIn = V.field(QStringLiteral("LastIn")).toDouble();
    Msg.Text = V.field(QStringLiteral("Text")).toString();
    return Msg;
}

void DefineCustomTask(TorvScripter &AScripter)
{
    // Enum values cross as plain ints, so each name list must keep the same ordinal order as its
    // C++ enum.
    AScripter.defineEnum(QStringLiteral("TVTErrorCode"),
                         {QStringLiteral("ecNone"), QStringLiteral("ecGeneral"), QStringLiteral("ecSend"),
                          QStringLiteral("ecReceive"), QStringLiteral("ecConnect"), QStringLiteral("ecDisconnect"),
                          QStringLiteral("ecAccept"), QStringLiteral("ecInternal"), QStringLiteral("ecProcessMsg")});
    AScripter.defineEnum(QStringLiteral("TVTTaskCategory"),
                         {QStringLiteral("vtcUndefined"), QStringLiteral("vtcInboundInterface"),
                          QStringLiteral("vtcInlineInterface"), QStringLiteral("vtcOutboundInterface"),
                          QStringLiteral("vtcMsgParser"), QStringLiteral("vtcFlowOptions")});
    AScripter.defineEnum(QStringLiteral("TVTInterfaceType"),
                         {QStringLiteral("vitUndefined"), QStringLiteral("vitFilePolling"),
                          QStringLiteral("vitSocketServer"), QStringLiteral("vitSocketClient"),
                          QStringLiteral("vitAklanServer"), QStringLiteral("vitAklanClient"),
                          QStringLiteral("vitPascalScript"), QStringLiteral("vitOPCClient"),
                          QStringLiteral("vitFileExport"), QStringLiteral("vitIsoOverTcpServer"),
                          QStringLiteral("vitIsoOverTcpClient")});
    AScripter.defineEnum(QStringLiteral("TVTTaskState"),
                         {QStringLiteral("tsUndefined"), QStringLiteral("tsActive"),
                          QStringLiteral("tsMessageError"), QStringLiteral("tsConnectError")});

    // TStringList is looked up only once, here, and captured by the Params getter, so it must
    // already be defined when this runs.
    const scr::ClassType *StringListClass = AScripter.findClass(QStringLiteral("TStringList"));
    scr::ClassType &Class = AScripter.defineClass(QStringLiteral("TCustomTask"), QStringLiteral("TObject"));
    Class.property(QStringLiteral("Active"), QStringLiteral("Boolean"),
                   [](CallContext &C) { C.setResult(selfOf<TCustomTask>(C)->Active()); });
    Class.property(
        QStringLiteral("DataFlow"), QStringLiteral("TVTDataFlow"),
        [](CallContext &C) { C.setResult(objectValue(C.scripter(), selfOf<TCustomTask>(C)->DataFlow())); },
        [](CallContext &C) {
            const scr::Value &V = deref(C.arg(0));
            // An empty, null or nil value clears the flow. qobject_cast also gives null for an
            // object that is not a TVTDataFlow, so such a value clears it too.
            QObject *Flow = V.isEmptyOrNull() || V.isNil() ? nullptr : static_cast<QObject *>(V.objectPtr());
            selfOf<TCustomTask>(C)->SetDataFlow(qobject_cast<TVTDataFlow *>(Flow));
        });
    Class.property(QStringLiteral("Description"), QStringLiteral("string"),
                   [](CallContext &C) { C.setResult(selfOf<TCustomTask>(C)->Description()); });
    Class.property(QStringLiteral("LastError"), QStringLiteral("TVTErrorCode"),
                   [](CallContext &C) { C.setResult(int(selfOf<TCustomTask>(C)->LastError())); });
    Class.property(QStringLiteral("LastMsgIn"), QStringLiteral("TVTMessage"), [](CallContext &C) {
        C.setResult(MessageToValue(static_cast<TorvScripter &>(C.scripter()), selfOf<TCustomTask>(C)->LastMsgIn()));
    });
    Class.property(
        QStringLiteral("Name"), QStringLiteral("string"),
        [](CallContext &C) { C.setResult(selfOf<TCustomTask>(C)->Name()); },
        [](CallContext &C) { selfOf<TCustomTask>(C)->SetName(C.string(0)); });
    Class.property(QStringLiteral("Params"), QStringLiteral("TStringList"), [StringListClass](CallContext &C) {
        // Params is exposed by address, with TStringList as its class, so a script edits the
        // task's own list in place and not a copy.
        C.setResult(scr::Value::object(StringListClass, static_cast<void *>(&selfOf<TCustomTask>(C)->Params())));
    });
    Class.property(QStringLiteral("ScriptActive"), QStringLiteral("Boolean"),
                   [](CallContext &C) { C.setResult(selfOf<TCustomTask>(C)->ScriptActive()); });
    Class.property(
        QStringLiteral("TaskCategory"), QStringLiteral("TVTTaskCategory"),
        [](CallContext &C) { C.setResult(int(selfOf<TCustomTask>(C)->TaskCategory())); },
        [](CallContext &C) { selfOf<TCustomTask>(C)->SetTaskCategory(TVTTaskCategory(quint8(C.integer(0)))); });
    Class.property(
        QStringLiteral("TaskIndex"), QStringLiteral("Integer"),
        [](CallContext &C) { C.setResult(selfOf<TCustomTask>(C)->TaskIndex()); },
        [](CallContext &C) { selfOf<TCustomTask>(C)->SetTaskIndex(C.integer(0)); });
    Class.property(QStringLiteral("TaskType"), QStringLiteral("TVTInterfaceType"),
                   [](CallContext &C) { C.setResult(int(selfOf<TCustomTask>(C)->TaskType())); });

    // An empty result type declares a procedure. The last argument is the parameter text that
    // scripts see.
    Class.method(QStringLiteral("NewLogEntry"), 1, QString(),
                 [](CallContext &C) { selfOf<TCustomTask>(C)->NewLogEntry(C.string(0)); }, 0, {},
                 QStringLiteral("Text: string"));
    Class.method(QStringLiteral("ProcessMessage"), 1, QString(),
                 [](CallContext &C) { selfOf<TCustomTask>(C)->ProcessMessage(ValueToMessage(C.arg(0))); }, 0, {},
                 QStringLiteral("Msg: TVTMessage"));
    Class.method(QStringLiteral("SetParamText"), 1, QString(),
                 [](CallContext &C) { selfOf<TCustomTask>(C)->SetParamText(C.string(0)); }, 0, {},
                 QStringLiteral("AText: string"));
    Class.method(QStringLiteral("Start"), 0, QString(), [](CallContext &C) { selfOf<TCustomTask>(C)->Start(); });
    Class.method(QStringLiteral("Stop"), 0, QString(), [](CallContext &C) { selfOf<TCustomTask>(C)->Stop(); });
    Class.method(
        QStringLiteral("SetScriptText"), 1, QString(),
        [](CallContext &C) {
            // A script that calls SetScriptText on a task that is in use, including its own, gets
            // a script exception and the old script stays.
            TCustomTask *Task = selfOf<TCustomTask>(C);
            // Recompiling frees what the running script owns.
            if (Task->InUse())
                throw scr::ScriptException(QStringLiteral("The script of a task cannot be changed while it runs"));
            Task->SetScriptText(C.string(0));
        },
        0, {}, QStringLiteral("AText: string"));
}

void DefineCustomInterface(TorvScripter &AScripter)
{
    scr::ClassType &Class = AScripter.defineClass(QStringLiteral("TCustomInterface"), QStringLiteral("TCustomTask"));
    Class.property(QStringLiteral("AutoReconnect"), QStringLiteral("Boolean"),
                   [](CallContext &C) { C.setResult(selfOf<TCustomInterface>(C)->AutoReconnect()); });
    Class.property(
        QStringLiteral("TimeOutSecs"), QStringLiteral("Integer"),
        [](CallContext &C) { C.setResult(selfOf<TCustomInterface>(C)->TimeOutSecs()); },
        [](CallContext &C) { selfOf<TCustomInterface>(C)->SetTimeOutSecs(C.integer(0)); });
    Class.property(QStringLiteral("PendingMessageCount"), QStringLiteral("Integer"),
                   [](CallContext &C) { C.setResult(selfOf<TCustomInterface>(C)->PendingMessageCount()); });
    // The index is argument 0; for the setter the new value is argument 1.
    Class.indexedProperty(
        QStringLiteral("PendingMessages"), QStringLiteral("TVTMessage"), 1,
        [](CallContext &C) {
            C.setResult(MessageToValue(static_cast<TorvScripter &>(C.scripter()),
                                       selfOf<TCustomInterface>(C)->GetPendingMessage(C.integer(0))));
        },
        [](CallContext &C) { selfOf<TCustomInterface>(C)->SetPendingMessage(C.integer(0), ValueToMessage(C.arg(1))); });
    Class.method(
        QStringLiteral("FindPendingMessage"), 2, QStringLiteral("Boolean"),
        [](CallContext &C) {
            // Msg stays default-constructed when nothing is found, and it is still written back,
            // so the script's var Msg is overwritten even when the result is false.
            TVTMessage Msg;
            C.setResult(selfOf<TCustomInterface>(C)->FindPendingMessage(C.integer(0), Msg));
            C.setArg(1, MessageToValue(static_cast<TorvScripter &>(C.scripter()), Msg));
        },
        0, {1}, QStringLiteral("AMsgID: Integer; var Msg: TVTMessage"));
    Class.method(
        QStringLiteral("GetPendingMessage"), 1, QStringLiteral("TVTMessage"),
        [](CallContext &C) {
            C.setResult(MessageToValue(static_cast<TorvScripter &>(C.scripter()),
                                       selfOf<TCustomInterface>(C)->GetPendingMessage(C.integer(0))));
        },
        0, {}, QStringLiteral("Index: Integer"));
    Class.method(
        QStringLiteral("SetPendingMessage"), 2, QString(),
        [](CallContext &C) { selfOf<TCustomInterface>(C)->SetPendingMessage(C.integer(0), ValueToMessage(C.arg(1))); },
        0, {}, QStringLiteral("Index: Integer; Value: TVTMessage"));
}

void DefineDataFlow(TorvScripter &AScripter)
{
    AScripter.defineEnum(QStringLiteral("TVTProgressStyle"),
                         {QStringLiteral("psNone"), QStringLiteral("psLastLogEntry"), QStringLiteral("psCountDown")});
    AScripter.defineRecord(QStringLiteral("TVTProgressConfig"))
        .field(QStringLiteral("CycleTime"), QStringLiteral("Integer"))
        .field(QStringLiteral("DefaultColor"), QStringLiteral("Cardinal"))
        .field(QStringLiteral("Style"), QStringLiteral("TVTProgressStyle"))
        .field(QStringLiteral("WarningColor"), QStringLiteral("Cardinal"))
        .field(QStringLiteral("WarningTime"), QStringLiteral("Integer"));

    // The flow's task list: the flow object itself seen through Count and Items[].
    scr::ClassType &List = AScripter.defineClass(QStringLiteral("TVTTaskList"), QStringLiteral("TObject"));
    List.property(QStringLiteral("Count"), QStringLiteral("Integer"),
                  [](CallContext &C) { C.setResult(int(selfOf<TVTDataFlow>(C)->Tasks().size())); });
    List.indexedProperty(
        QStringLiteral("Items"), QStringLiteral("TCustomTask"), 1,
        [](CallContext &C) {
            const QList<TCustomTask *> &Tasks = selfOf<TVTDataFlow>(C)->Tasks();
            const int Index = C.integer(0);
            // Out-of-range indexes raise a script exception of class EListError rather than
            // reaching QList::at.
            if (Index < 0 || Index >= Tasks.size())
                throw scr::ScriptException(QStringLiteral("List index out of bounds (%1)").arg(Index),
                                           QStringLiteral("EListError"));
            C.setResult(objectValue(C.scripter(), Tasks.at(Index)));
        },
        {}, true);

    scr::ClassType &Class = AScripter.defineClass(QStringLiteral("TVTDataFlow"), QStringLiteral("TObject"));
    Class.property(QStringLiteral("Active"), QStringLiteral("Boolean"),
                   [](CallContext &C) { C.setResult(selfOf<TVTDataFlow>(C)->Active()); });
    Class.property(QStringLiteral("Loaded"), QStringLiteral("Boolean"),
                   [](CallContext &C) { C.setResult(selfOf<TVTDataFlow>(C)->Loaded()); });
    Class.property(QStringLiteral("Processing"), QStringLiteral("Boolean"),
                   [](CallContext &C) { C.setResult(selfOf<TVTDataFlow>(C)->Processing()); });
    Class.property(QStringLiteral("LastMsgIn"), QStringLiteral("TVTMessage"), [](CallContext &C) {
        C.setResult(MessageToValue(static_cast<TorvScripter &>(C.scripter()), selfOf<TVTDataFlow>(C)->LastMsgIn()));
    });
    Class.property(QStringLiteral("ProgressConfig"), QStringLiteral("TVTProgressConfig"), [](CallContext &C) {
        C.setResult(progressConfigToValue(C.scripter(), selfOf<TVTDataFlow>(C)->ProgressConfig()));
    });
    Class.property(QStringLiteral("FlowState"), QStringLiteral("TVTTaskState"),
                   [](CallContext &C) { C.setResult(int(selfOf<TVTDataFlow>(C)->FlowState())); });
    Class.property(
        QStringLiteral("Name"), QStringLiteral("string"),
        [](CallContext &C) { C.setResult(selfOf<TVTDataFlow>(C)->Name()); },
        [](CallContext &C) { selfOf<TVTDataFlow>(C)->SetName(C.string(0)); });
    Class.property(QStringLiteral("Tasks"), QStringLiteral("TVTTaskList"), [](CallContext &C) {
        // The TVTTaskList class is looked up on each read, so DefineDataFlow must have run before
        // this property is read.
        C.setResult(scr::Value::object(C.scripter().findClass(QStringLiteral("TVTTaskList")),
                                       static_cast<QObject *>(selfOf<TVTDataFlow>(C))));
    });
    // This is read-only: only a getter is given.
    Class.indexedProperty(QStringLiteral("TaskState"), QStringLiteral("TVTTaskState"), 1,
                          [](CallContext &C) { C.setResult(int(selfOf<TVTDataFlow>(C)->TaskState(C.integer(0)))); });
    Class.method(
        QStringLiteral("GetTaskState"), 1, QStringLiteral("TVTTaskState"),
        [](CallContext &C) { C.setResult(int(selfOf<TVTDataFlow>(C)->GetTaskState(C.integer(0)))); }, 0, {},
        QStringLiteral("Index: Integer"));
    Class.method(
        QStringLiteral("Load"), 2, QStringLiteral("Boolean"),
        [](CallContext &C) { C.setResult(selfOf<TVTDataFlow>(C)->Load(C.string(0), C.string(1))); }, 0, {},
        QStringLiteral("AConfigName, AFileName: string"));
    Class.method(QStringLiteral("Start"), 0, QStringLiteral("Boolean"),
                 [](CallContext &C) { C.setResult(selfOf<TVTDataFlow>(C)->Start()); });
    Class.method(QStringLiteral("Stop"), 0, QString(), [](CallContext &C) { selfOf<TVTDataFlow>(C)->Stop(); });
    // Class methods run without an instance and call TVTDataFlow's static functions.
    Class.classMethod(QStringLiteral("EmptyParams"), 0, QStringLiteral("string"),
                      [](CallContext &C) { C.setResult(TVTDataFlow::EmptyParams()); });
    Class.classMethod(QStringLiteral("EmptyScript"), 0, QStringLiteral("string"),
                      [](CallContext &C) { C.setResult(TVTDataFlow::EmptyScript()); });
}

void AddTaskObject(TorvScripter &AScripter, QObject *ATask)
{
    // The result of scriptClassOf is dereferenced, so the task's class or one of its ancestors
    // must already be defined, which DefineCustomTask provides for any TCustomTask.
    AScripter.addObject(QStringLiteral("Task"), *scriptClassOf(AScripter, ATask), ATask);
}

} // namespace VTScriptBindings
