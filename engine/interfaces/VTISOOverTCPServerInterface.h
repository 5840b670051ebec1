#pragma once

#include "engine/interfaces/VTISOOverTCPInterface.h"

// The RFC 1006 server task ("RFC1006 Server"): offers a passive connection with the TSAPs
// "SourceTSAP" (the partner's called TSAP) and "DestTSAP" (its calling TSAP; empty accepts any)
// on a listener at "Address":"Port", and sends every message it is given to the partner
// joined to it.
//
// Active from a successful Start until Stop, whether or not a partner is connected; a
// partner that comes or goes only gives etConnected and etDisconnected (a partner lost holds
// the flow back until the next one joins). Each port has one listener for the whole process,
// which outlives the task: a start that finds the port listening already joins that listener.
// A start that cannot take a number or listen is reported as etError; nothing retries it.
//
// Parameter (after the base's): "MaxConnectionCount" (16), handed to the listener.
class TISOOverTCPServerInterface : public TISOOverTCPInterface
{
    Q_OBJECT

public:
    bool Active() const override { return FOpened; }
    TVTInterfaceType TaskType() const override { return vitIsoOverTcpServer; }
    static QString EmptyParams();
    void SetParamText(const QString &AText) override;
    void Start() override;
    void Stop() override;

    int MaxConnectionCount() const { return FMaxConnectionCount; }

protected:
    void ConnectionLost() override;

private:
    int FMaxConnectionCount = 16;
    bool FOpened = false;
};
