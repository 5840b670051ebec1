#pragma once

#include "engine/VTCustomTask.h"
#include "engine/VTStopDrain.h"

#include <QList>
#include <QTimer>

// The base of every task that talks to the outside: the send path ("BeforeSendMessage",
// then the class's own DoSendMessage), the list of messages that wait for a reply (matched
// by message number, dropped once older than TimeOutSecs) and reconnection after a lost
// connection ("AutoRestart", every "RestartIntervalMS" milliseconds).
//
// Parameters: "AutoRestart" (Boolean, default off), "RestartIntervalMS" (the current
// interval when missing or invalid; 0 or less never restarts) and "TimeOutSecs" (the
// current value when missing or invalid, 60 for a new task).
class TCustomInterface : public TCustomTask
{
    Q_OBJECT

public:
    ~TCustomInterface() override;

    QString Description() const override;
    static QString EmptyParams();
    static QString EmptyScript();
    void SetParamText(const QString &AText) override;
    void Stop() override;
    bool AwaitsReply() const override;

    bool AutoReconnect() const { return FAutoReconnect; }
    int RestartIntervalMS() const { return FRestartIntervalMS; }
    int TimeOutSecs() const { return FTimeOutSecs; }
    void SetTimeOutSecs(int Value);
    int PendingMessageCount() const { return int(FPendingMessages.size()); }
    // The entry at Index; number -1, LastIn 0 and an empty text outside the list.
    TVTMessage GetPendingMessage(int Index) const;
    // Replaces the entry at Index; nothing outside the list.
    void SetPendingMessage(int Index, const TVTMessage &Value);
    // The oldest entry numbered AMsgID into Msg; else Msg is cleared and the result false.
    bool FindPendingMessage(int AMsgID, TVTMessage &Msg) const;
    // True while the reconnect timer waits to restart the task.
    bool Reconnecting() const { return FReconnectTimer.isActive(); }

protected:
    TCustomInterface();

    void DoMessageProcessed(TVTMessage Msg) override;
    void DoStarted() override;
    void DoHandleMessage(TVTMessage &Msg, bool &Handled) override;

    virtual void DoBeforeSendMessage(TVTMessage &Msg, bool &Skip);
    virtual void DoAfterReceiveMessage(TVTMessage &Msg, bool &Valid);
    // Reports the lost connection and, with AutoReconnect, switches the reconnect timer on.
    virtual void DoConnectionFailure();
    virtual bool ExpectsReply() const;
    virtual void ReconnectTimerTick();
    virtual void DoSendMessage(TVTMessage Msg);

    int AddPendingMsg(const TVTMessage &Msg);
    int IndexOfPendingMessage(int AMsgID) const;
    void DeletePendingMessage(int Index);
    void DeleteTimedOutMessages();
    // Gives a message taken in from outside the number after the last one taken in and makes
    // it the last one, before any hook runs: a hook that fails cannot give its number again.
    void NumberMessageIn(TVTMessage &Msg);

    bool FAutoReconnect = false;
    QList<TVTMessage> FPendingMessages;

private:
    void SchedulePurge();
    void PendingMessagesDropped();

    QTimer FReconnectTimer;
    QTimer FPurgeTimer;
    int FRestartIntervalMS = 5000;
    int FTimeOutSecs = 60;
    // Messages sent whose reply has not come back. An entry whose number the reply no longer
    // carries (a hook changed it) waits for its time-out, but keeps nothing busy.
    int FRepliesAwaited = 0;
};
