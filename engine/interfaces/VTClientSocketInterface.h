#pragma once

#include "engine/interfaces/VTCustomSocketInterface.h"
#include "engine/interfaces/VTMessageFramer.h"
#include "engine/interfaces/VTSocketWriter.h"

#include <QTcpSocket>

// The TCP client task ("TCP/IP client"): connects to "Host" (else "Address") and "Port",
// writes every message the flow gives it in the ANSI code page followed by the terminator,
// and passes on every framed reply with the number of the last message it was given.
//
// A message given while not connected is not written: it is reported as etError naming the
// message and sets LastError to ecSend. Stop aborts a connect in progress, so a stopped task
// never starts by itself.
//
// A message counts as sent once the peer's system has acknowledged it: when the connection
// is reset, by the peer or by a stop that ran out of time, the messages it had not are named
// "not sent"; when the peer closed its end first, those our system had taken are named "not
// confirmed" (they may still arrive).
//
// Stop (and freeing a connected task) first sends what is queued, for at most
// TVTStopDrain::BoundMs, then closes the connection: "disconnected" is logged before Stop
// returns, with the messages that could not be sent.
class TClientSocketInterface : public TCustomSocketInterface
{
    Q_OBJECT

public:
    TClientSocketInterface();
    ~TClientSocketInterface() override;

    bool Active() const override { return FSocket.state() == QAbstractSocket::ConnectedState; }
    QString Description() const override;
    TVTInterfaceType TaskType() const override { return vitSocketClient; }
    static QString EmptyParams();
    void SetParamText(const QString &AText) override;
    void Start() override;
    void Stop() override;

    QString Address() const { return FAddress; }
    QString Host() const { return FHost; }
    int Port() const { return FPort; }
    // The peer as "name:port" or "address:port"; the configured peer while not connected.
    QString GetPeerText() const;
    // A write that failed holds the flow back too, until the lost connection is reported.
    bool OutputSaturated() const override { return FWriter.Saturated() || FWriter.Failed(); }

protected:
    void DoSendMessage(TVTMessage Msg) override;

private:
    void SocketConnected();
    void SocketRead();
    void SocketMessage(const QByteArray &AFrame);
    void SocketDisconnected();
    void SocketError(QAbstractSocket::SocketError AError);
    void ReportClientError(int AErrorEvent);
    void DrainAndClose();

    QString FAddress;
    QString FHost;
    int FPort = 0;
    int FClientType = 0;
    TMessageFramer FFramer;
    QTcpSocket FSocket;
    TSocketWriter FWriter;
};
