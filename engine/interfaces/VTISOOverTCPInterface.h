#pragma once

#include "engine/VTCustomInterface.h"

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
// The task owns its connection number: Stop, a new Start and the destructor give it back.
// A message given to a client while not connected is reported as etError naming the message;
// a server without a partner drops it silently. A failed send's LastError lasts until the
// next successful send or connect.
class TISOOverTCPInterface : public TCustomInterface
{
    Q_OBJECT

public:
    // The longest a send may keep the GUI thread waiting.
    static constexpr int MaxSendWaitMs = 60000;

    ~TISOOverTCPInterface() override;

    QString Description() const override;
    static QString EmptyParams();
    void SetParamText(const QString &AText) override;
    void Stop() override;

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
    virtual void HeartbeatTimerTick() = 0;

    // False, after reporting the missing library as etError, when it cannot be loaded.
    bool CheckLibrary();
    // Gives the connection number back (when one is held) and forgets its status.
    void CloseConnection();
    // Reads the status; on a change reports it and returns true.
    bool UpdateConnectionState();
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
};
