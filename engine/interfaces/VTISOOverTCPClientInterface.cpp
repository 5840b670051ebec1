#include "engine/interfaces/VTISOOverTCPClientInterface.h"

#include "engine/interfaces/VTRfc1006Lib.h"

namespace {

constexpr int KeepAliveIntervalMs = 1000;
constexpr int Connected = 1;

} // namespace

void TISOOverTCPClientInterface::Start()
{
    TISOOverTCPInterface::Start();
    // A number left from a lost connection goes back before a new one is taken.
    FTimer.stop();
    CloseConnection();
    if (!CheckLibrary())
        return;
    int Result = TRfc1006Lib::Open(FAddress, FSSAP, FDSAP, FPort, FConnectionTimeout);
    if (Result >= 0) {
        FConnection = Result;
        TRfc1006Lib::SetKeepAlive(FConnection, KeepAliveIntervalMs, FKeepAliveTime);
        Result = TRfc1006Lib::Connect(FConnection);
    }
    FClosing = false;
    if (Result != Connected) {
        CloseConnection();
        StartFailed(GetConnectionText() + QStringLiteral(", ") + IsoResultToStr(Result));
        // As a lost connection, so that "AutoRestart" tries again.
        DoConnectionFailure();
        return;
    }
    // Connected now: messages handed over from here on are sent, not lost until the first tick.
    FConnectionState = Connected;
    ReportEvent(etConnected, GetConnectionText());
    // A flow held back since the link was lost takes its input again.
    Settle();
    DoStarted();
}

void TISOOverTCPClientInterface::ConnectionLost()
{
    if (!FClosing)
        DoConnectionFailure();
    FClosing = false;
}
