#pragma once

#include "aklan/AklanSCom.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Stands between a task and the AK LAN connection object: forwards the calls and hands the
// object's events to the task's handlers. An event without a handler is ignored. Every
// event is an entry point of the event loop: what a handler throws goes to VTExceptionHook.
// Freeing the wrapper detaches it and releases its reference to the connection object.
class TAklanSCom : public QObject
{
    Q_OBJECT

public:
    using TRequestEvent = std::function<void(TAklanSCom *Sender, const QString &Channel, const QString &VCode,
                                             const QString &Data, qint16 MyId, qint16 ReplyId)>;
    using TReplyEvent = std::function<void(TAklanSCom *Sender, const QString &Channel, const QString &VCode,
                                           const QString &Data, qint16 MyId)>;
    using TStatusEvent =
        std::function<void(TAklanSCom *Sender, qint32 nAklanStatus, qint32 nSpool, const QString &sStatus)>;

    TAklanSCom() = default;
    ~TAklanSCom() override;

    // Drops any earlier connection object, keeps SvrIntf and attaches to its events.
    void ConnectTo(std::shared_ptr<IAklanSCom> SvrIntf);

    // Forwarders; each throws EAklanError when no connection object is kept.
    void Open();
    void Close();
    void SendDataRequest(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                         qint32 SpoolFlag, qint32 TimeOutSec);
    void SendMessage(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                     qint32 SpoolFlag, qint32 TimeOutSec);
    void SendDataReply(const QString &Channel, const QString &VCode, const QString &Data, qint16 ReplyId);
    void SendMessageReply(const QString &Channel, const QString &VCode, const QString &Data, qint16 ReplyId);
    void DeleteSpool(qint32 EntryCount);
    void PauseReading(bool APaused);
    int DrainDescriptor() const;
    bool DrainWriting() const;
    void DrainStep(const std::function<void(int AKind, qint16 AId)> &AReceived);
    qint32 connectionState() const;
    qint32 spoolCount() const;
    // True for the connected states 4 and 5.
    bool Connected() const;

    TRequestEvent OnDataRequestReceived;
    TRequestEvent OnMessageReceived;
    TReplyEvent OnDataReplyReceived;
    TReplyEvent OnMessageReplyReceived;
    TStatusEvent OnStatus;
    TStatusEvent OnExtStatus;

private:
    IAklanSCom &Intf() const;
    void Detach();

    std::shared_ptr<IAklanSCom> FIntf;
};
