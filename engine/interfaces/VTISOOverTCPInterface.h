#pragma once

#include "engine/VTCustomInterface.h"
#include "engine/interfaces/VTISOOverTCPSendQueue.h"

#include <QByteArray>
#include <QTimer>

// The base of the RFC 1006 tasks: sends the text of every message it is given as one TSDU of
// UTF-8 bytes over its Rfc1006Lib connection, and watches the connection's status with a
// heartbeat timer, reporting each change as etConnected or etDisconnected. Nothing is read
// from the connection.
//
// Parameters (after the interface base's): "Address", "SourceTSAP" and "DestTSAP" (8-bit
// text), "Port" (102), "HeartbeatInterval" (250 ms; 0 or less: no heartbeat), "AliveTime"
// (5000 ms), "ConnectTimeout" (5000 ms) and "MessageTimeout" (-1: until sent; 0: no wait;
// above 0: at most that long; "until sent" and longer waits are capped at MaxSendWaitMs).
//
// Every message goes into the library's queue at once; the GUI thread never waits for it.
// With "MessageTimeout" 0 it is reported sent when queued; otherwise when its bytes have all
// reached TCP, or as an error naming it when its time-out passes first, and the flow is held
// back (OutputSaturated) while such a message waits. The flow is held back as well while the
// library's queue holds more than SaturationSize bytes.
//
// Every message either arrives at the partner's TCP (which acknowledges it) or is named in an
// error line: one not acknowledged when its link was lost (the disconnect line is followed by
// one with the last message acknowledged) or when Stop's bound passed (what the library still
// held then never arrives; what TCP held goes out before TCP's close and may arrive: it is
// named "not confirmed"), one given while not connected, one the library refused.
//
// A link found lost (by the heartbeat, or on the way: a send, the look at the library while the
// flow is held back) is "not connected" at once, and the flow is held back from then on until
// the task is connected again or stops: what the flow's input holds waits for the reconnect
// instead of failing message by message. The client then reports the lost connection (not
// from inside the send that found it), so that "AutoRestart" reconnects.
//
// A library that offers only the eight operations the tasks need at the least (no accounting
// of its sends) is used as it is: each message is handed to it with "MessageTimeout" and
// reported sent or failed by its result; what a lost link takes is then not known.
//
// The task owns its connection number: Stop, a new Start and the destructor give it back,
// Stop and the destructor after sending what is queued (DrainAndClose) for at most
// TVTStopDrain::BoundMs, counted from the start of the stop it is part of. A failed send's
// LastError lasts until the next successful send or connect; a server without a partner names
// the message but leaves LastError alone.
class TISOOverTCPInterface : public TCustomInterface
{
    Q_OBJECT

public:
    // The longest a message may wait to go out.
    static constexpr int MaxSendWaitMs = 60000;
    // Bytes in the library's queue above which the flow is held back, until half of it is left.
    static constexpr quint64 SaturationSize = 4 * 1024 * 1024;

    ~TISOOverTCPInterface() override;

    QString Description() const override;
    static QString EmptyParams();
    void SetParamText(const QString &AText) override;
    void Stop() override;
    bool OutputSaturated() const override { return FSaturated; }

    QByteArray Address() const { return FAddress; }
    int Port() const { return FPort; }
    QByteArray SourceTSAP() const { return FSSAP; }
    QByteArray DestTSAP() const { return FDSAP; }
    int HeartbeatInterval() const { return FHeartbeatInterval; }
    int KeepAliveTime() const { return FKeepAliveTime; }
    int ConnectionTimeout() const { return FConnectionTimeout; }
    int MessageTimeout() const { return FMessageTimeout; }
    // The Rfc1006Lib connection number; -1 while the task holds none.
    int Connection() const { return FConnection; }
    // The last status the heartbeat saw: 1 connected, 0 not connected, negative see IsoStatusToStr.
    int ConnectionState() const { return FConnectionState; }

    // "Address:Port/DestTSAP".
    QString GetConnectionText() const;
    QString IsoResultToStr(int AResult) const;
    static QString IsoStatusToStr(int AStatus);
    // The time-out a send hands to the library for a "MessageTimeout" value.
    static int SendTimeout(int AMessageTimeout);
    // Loads the library file and releases it at once; true when it could be loaded.
    static bool LibraryExists(const QString &AFilePath);

protected:
    TISOOverTCPInterface();

    void DoStarted() override;
    void DoSendMessage(TVTMessage Msg) override;
    void ReconnectTimerTick() override;
    // Reads the status: a change is reported, a loss as Settle says.
    virtual void HeartbeatTimerTick();
    // The link was lost while the task was not closing it (FClosing tells), or the status went
    // from one not-connected value to another.
    virtual void ConnectionLost() = 0;

    // False, after reporting the missing library as etError, when it cannot be loaded.
    bool CheckLibrary();
    // Gives the connection number back (when one is held) and forgets its status; the messages
    // the library still holds are named as not sent. A flow held back after a lost link stays so.
    void CloseConnection();
    // Lets the library send what it holds within the stop's bound, then closes the connection.
    void DrainAndClose();
    // Brings the queue up to date with the library: names the messages a lost link took,
    // reports awaited messages that went out, fails those whose time-out passed, and holds the
    // flow back or lets it go on. A link found lost changes the status to its own at once, is
    // reported (etDisconnected, then the last message acknowledged) and handed to
    // ConnectionLost.
    void Settle();
    // Reports a start that failed as etError with AText.
    void StartFailed(const QString &AText);

    QByteArray FAddress;
    bool FClosing = false;
    int FConnection = -1;
    int FConnectionState = 0;
    int FConnectionTimeout = 5000;
    QByteArray FDSAP;
    int FKeepAliveTime = 5000;
    int FMessageTimeout = -1;
    int FPort = 102;
    QByteArray FSSAP;
    int FHeartbeatInterval = 250;
    QTimer FTimer;

private:
    // Reports the status AState that ended the link, and the last message that arrived.
    void ReportDisconnected(int AState);
    // Hands the lost link to ConnectionLost: at once, or after the send that found it.
    void HandOverLoss();
    // Fails the awaited messages whose time-out passed (ASent counts those that went out just
    // then); true when taking one back ended the link.
    bool FailExpiredWaits(int &ASent);
    void UpdateSaturation(quint64 AQueuedBytes);
    void EndSaturation();
    void ReportSent();
    // Names the messages AIds of a lost link: " not sent", or " not confirmed" for those TCP
    // held when the link ended while the partner was still there (they may have arrived).
    void ReportNotSent(const QList<qint32> &AIds, const QString &AWhat);
    // A message the library refused (AResult) or that was not sent in time (-1).
    void FailSend(qint32 AMsgId, int AResult);

    TISOOverTCPSendQueue FQueue;
    // Runs while the flow is held back: the library sends on its own thread and tells nothing.
    QTimer FProgressTimer;
    bool FSaturated = false;
    // The link was lost: the flow stays held back until the task is connected again or stops.
    bool FLinkLost = false;
    // Inside DoSendMessage, a hand-over of the flow.
    bool FSending = false;
    // Counts the connections closed: a loss handed over later belongs to the connection that
    // found it.
    quint32 FRun = 0;
};
