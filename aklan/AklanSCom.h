#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The connection object of the AK LAN component, as its users see it. Identifiers are 16-bit
// signed; every failure of a call is thrown as EAklanError. The events are emitted from the
// event loop, never from inside a call, one at a time.
//
// Connection states: 0 closed, 1 listening (server, no partner), 2 connecting (client),
// 3 disconnected (client, connection failed or lost), 4 connected (client), 5 connected
// (server, partner accepted). 4 and 5 are the connected states.
class IAklanSCom : public QObject
{
    Q_OBJECT

public:
    static constexpr int csClosed = 0;
    static constexpr int csListening = 1;
    static constexpr int csConnecting = 2;
    static constexpr int csDisconnected = 3;
    static constexpr int csConnected = 4;
    static constexpr int csAccepted = 5;

    static bool IsConnectedState(int State) { return State == csConnected || State == csAccepted; }

    virtual void Open() = 0;
    virtual void Close() = 0;
    // A send while not connected waits in the spool and goes out, in order, once connected.
    // This component does not interpret the spool flag and the time-out.
    virtual void SendDataRequest(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                                 qint32 SpoolFlag, qint32 TimeOutSec) = 0;
    virtual void SendMessage(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                             qint32 SpoolFlag, qint32 TimeOutSec) = 0;
    virtual void SendDataReply(const QString &Channel, const QString &VCode, const QString &Data, qint16 ReplyId) = 0;
    virtual void SendMessageReply(const QString &Channel, const QString &VCode, const QString &Data,
                                  qint16 ReplyId) = 0;
    // Discards the oldest EntryCount spooled entries (all of them when there are fewer).
    virtual void DeleteSpool(qint32 EntryCount) = 0;

    // While paused the connection takes nothing more from the partner, so TCP holds the
    // partner back; telegrams read before still come as events.
    virtual void PauseReading(bool APaused) = 0;

    // Sending at stop without the event loop (a stop may run inside a handler): the descriptor
    // to wait on (-1 while not connected) and whether bytes wait to be written.
    virtual int DrainDescriptor() const = 0;
    virtual bool DrainWriting() const = 0;
    // Writes what waits and reads what has arrived, without waiting. Each telegram read goes to
    // AReceived (its kind, TAklanTelegram::TKind, and number) instead of an event; a connection
    // lost meanwhile is reported from the event loop afterwards.
    virtual void DrainStep(const std::function<void(int AKind, qint16 AId)> &AReceived) = 0;

    virtual QString connectionName() const = 0;
    virtual QString iniFile() const = 0;
    virtual QString connectionStateString() const = 0;
    virtual qint32 connectionState() const = 0;
    virtual qint32 spoolCount() const = 0;

signals:
    // A request of the partner; the data reply goes back with ReplyId.
    void OnDataRequestReceived(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                               qint16 ReplyId);
    // A message of the partner; the message reply goes back with ReplyId.
    void OnMessageReceived(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                           qint16 ReplyId);
    // The partner's answer to the data request sent with MyId.
    void OnDataReplyReceived(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId);
    // The partner's answer to the message sent with MyId.
    void OnMessageReplyReceived(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId);
    // The connection state changed: connected, lost, failed or closed.
    void OnStatus(qint32 nAklanStatus, qint32 nSpool, const QString &sStatus);
    // Information only (listening, connecting, a refused partner): never a connection loss.
    void OnExtStatus(qint32 nAklanStatus, qint32 nSpool, const QString &sStatus);

protected:
    using QObject::QObject;
};
