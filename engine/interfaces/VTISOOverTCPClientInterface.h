#pragma once

#include "engine/interfaces/VTISOOverTCPInterface.h"

// The RFC 1006 client task ("RFC1006 Client"): connects to "Address":"Port" with the TSAPs
// "SourceTSAP" and "DestTSAP" and sends every message it is given.
//
// Start blocks the calling thread for up to "ConnectTimeout" ms. It counts as started (and
// Active, reporting etConnected) once the connect succeeded. A connect that fails gives its
// number back, is reported as etError and as a lost connection, so that "AutoRestart" tries
// again. A connection lost later is reported in the same way.
class TISOOverTCPClientInterface : public TISOOverTCPInterface
{
    Q_OBJECT

public:
    bool Active() const override { return FConnectionState == 1; }
    TVTInterfaceType TaskType() const override { return vitIsoOverTcpClient; }
    void Start() override;

protected:
    void ConnectionLost() override;
};
