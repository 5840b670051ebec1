#pragma once

#include "engine/VTCustomInterface.h"
#include "engine/interfaces/VTAklanUnconfirmed.h"

#include <QTimer>

#include <functional>
#include <memory>

class IAklanSCom;
class TAklanSCom;

// The base of the AK LAN tasks: the connection object of the AK LAN component (found by
// "ServerType", "IniFile" and "ConnectionName" at Start), its status reports, the two sends,
// unsolicited messages and message replies, and the common parameters "Channel",
// "VCodeOut", "VCodeIn", "SpoolFlag" (legacy "Spool_Data") and "TimeOut" (legacy
// "TimeOut_Data").
//
// The task counts as started when the component reports a connected status (4 or 5) after
// a non-connected one; a non-connected status outside a Stop is a connection failure.
// Failures of the component's calls other than at Start, Close and the two sends are thrown
// (EAklanError); a send the component refuses is named as not sent, with the reason.
//
// Every message sent while connected waits for the partner's reply (TAklanUnconfirmed), which
// confirms it; while too many wait, the flow is held back (OutputSaturated). A message is named
// "not confirmed" when a reply to a later one comes first, when it got none within the time-out
// of its send ("TimeOut" seconds; 10 for a time-out of 0 or less), when the connection is lost,
// and at Stop, which first awaits the replies due for at most TVTStopDrain::BoundMs (counted
// from the start of the stop it is part of) and then closes the connection.
class TAklanCustomInterface : public TCustomInterface
{
    Q_OBJECT

public:
    ~TAklanCustomInterface() override;

    bool Active() const override;
    QString Description() const override;
    static QString EmptyParams();
    static QString EmptyScript();
    // Throws when "SpoolFlag" (or, without it, "Spool_Data") is not an integer or both are absent.
    void SetParamText(const QString &AText) override;
    void Start() override;
    void Stop() override;
    bool OutputSaturated() const override { return FUnconfirmed.Saturated(); }

    QString Channel() const { return FChannel; }
    void SetChannel(const QString &Value) { FChannel = Value; }
    bool ClearSpoolAfterStop() const { return FClearSpoolAfterStop; }
    quint32 SpoolFlag() const { return FSpoolFlag; }
    void SetSpoolFlag(quint32 Value) { FSpoolFlag = Value; }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int Value) { FTimeOut = Value; }
    QString VCode() const { return FVCode; }
    void SetVCode(const QString &Value) { FVCode = Value; }
    // The last status the component reported (0 before any).
    int CurrentStatus() const { return FCurrentStatus; }

    // Sends only while connected; nothing happens otherwise. The number goes out as its low
    // 16 bits.
    virtual void SendAklanDataRequest(const QString &AChannel, const QString &AVCode, const QString &AMsgText,
                                      int AMsgID, int ASpoolFlag, int ATimeOutSec);
    // Goes to the component whatever its state (it spools); reported as etError when the task
    // holds no connection (not started) or the component refuses it.
    virtual void SendAklanMessage(const QString &AChannel, const QString &AVCode, const QString &AMsgText,
                                  int AMsgID, int ASpoolFlag, int ATimeOutSec);

    // Handlers of the connection's events.
    void AklanStatusChanged(TAklanSCom *Sender, qint32 nAklanStatus, qint32 nSpool, const QString &sStatus);
    void AklanExtStatusChanged(TAklanSCom *Sender, qint32 nAklanStatus, qint32 nSpool, const QString &sStatus);
    virtual void AklanDataReplyReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                                        const QString &AData, qint16 MyId) = 0;
    virtual void AklanMessageReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                                      const QString &AData, qint16 MyId, qint16 ReplyId);
    virtual void AklanMessageReplyReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                                           const QString &AData, qint16 MyId);

protected:
    TAklanCustomInterface();

    // The connection object for this task's parameters, from the component's finder.
    virtual std::shared_ptr<IAklanSCom> GetAklanConnection();
    // Creates the wrapper, sets its handlers and attaches it to the connection object.
    void ConnectAklanSCom();
    // Hook "AfterMessageReplyReceived" (Msg: string).
    virtual void DoAfterMessageReplyReceived(const QString &Msg);
    // True when the wrapper exists and the component reports a connected state.
    bool AklanConnected() const;

    bool FClearSpoolAfterStop = false;
    bool FClosing = false;
    std::shared_ptr<IAklanSCom> FIAklanSCom;
    int FTimeOut = 10;
    QString FChannel;
    QString FVCode;
    quint32 FSpoolFlag = 0;
    std::unique_ptr<TAklanSCom> FAklanSCom;
    int FCurrentStatus = 0;

    // Names the messages still awaiting their reply (AHead: what happened), and lets the flow
    // take input again.
    void ReportUnconfirmed(const QString &AHead);
    // Runs AStep now, or, while a script hook runs the event loop (or earlier steps still
    // wait), in order once no hook runs: what a reply starts never runs inside another hook.
    void AfterHooks(std::function<void()> AStep);

private:
    void ApplyConnectedStatus(qint32 nAklanStatus);
    // Makes a send call of the component; false, after naming message AMsgID with the
    // component's reason, when it refused.
    bool Send(int AMsgID, const std::function<void()> &ACall);
    // After replies or their absence took messages out: names those that a reply overtook,
    // looks for the next time-out, and lets the flow take input again once the unconfirmed
    // messages are few enough.
    void AfterConfirmed(bool AWasSaturated);
    // Names the messages whose reply did not come in time.
    void ReplyTimedOut();
    void NameUnconfirmed(const QString &AHead, const QList<qint32> &AIds);

    void TakeAfterHooks();

    TAklanUnconfirmed FUnconfirmed;
    QTimer FReplyTimer;
    QList<std::function<void()>> FAfterHooks;
    // The hook gate keeps one resume per context, and the task's own may be waiting already.
    QObject FAfterHooksContext;
};
