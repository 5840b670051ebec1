#include "engine/interfaces/VTISOOverTCPServerInterface.h"

#include "engine/interfaces/VTRfc1006Lib.h"

namespace {

constexpr int Started = 0;
constexpr int PortListensAlready = -10;

} // namespace

QString TISOOverTCPServerInterface::EmptyParams()
{
    return TISOOverTCPInterface::EmptyParams() + QStringLiteral("MaxConnectionCount=16\r\n");
}

void TISOOverTCPServerInterface::SetParamText(const QString &AText)
{
    TISOOverTCPInterface::SetParamText(AText);
    FMaxConnectionCount = ReadParamInteger(QStringLiteral("MaxConnectionCount"), 16);
}

void TISOOverTCPServerInterface::Start()
{
    TISOOverTCPInterface::Start();
    FClosing = false;
    FTimer.stop();
    CloseConnection();
    FOpened = false;
    if (!CheckLibrary())
        return;
    const int Number = TRfc1006Lib::OpenServer(FAddress, FSSAP, FDSAP);
    if (Number < 0) {
        StartFailed(IsoResultToStr(Number));
        return;
    }
    FConnection = Number;
    // A port that listens already (an earlier start, another server task) takes the new number.
    // A failure stays one: the server never hands it on as a lost connection, so nothing retries.
    const int Listener = TRfc1006Lib::StartServer(FPort, FAddress, FMaxConnectionCount);
    if (Listener != Started && Listener != PortListensAlready) {
        CloseConnection();
        StartFailed(IsoResultToStr(Listener));
        return;
    }
    FOpened = true;
    FConnectionState = TRfc1006Lib::Status(FConnection);
    DoStarted();
}

void TISOOverTCPServerInterface::Stop()
{
    TISOOverTCPInterface::Stop();
    FOpened = false;
}

// A partner that goes away is no failure of the server: the next one is awaited.
void TISOOverTCPServerInterface::ConnectionLost()
{
    FClosing = false;
}
