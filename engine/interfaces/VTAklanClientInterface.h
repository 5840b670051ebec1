#pragma once

#include "engine/interfaces/VTAklanCustomInterface.h"

// The AK LAN client task ("Aklan client"). As an outbound task it sends each message as an
// AK LAN message and passes it on at once; as a "Loop" task it sends each message as a data
// request, keeps it pending and passes it on with the text of the partner's data reply.
//
// Parameters (after the common ones): "MaxPendingTimeSec" (seconds a data request waits for
// its reply, read at each reply, 10 when missing or invalid) and "StatusAsReply" (kept,
// not used). A reply is matched by the low 16 bits of the message number, the bits that
// travel, so messages numbered beyond 16 bits still find their reply.
class TAklanClientInterface : public TAklanCustomInterface
{
    Q_OBJECT

public:
    TAklanClientInterface() = default;

    TVTInterfaceType TaskType() const override { return vitAklanClient; }
    static QString EmptyParams();
    void SetParamText(const QString &AText) override;

    bool StatusAsReply() const { return FStatusAsReply; }

    void AklanDataReplyReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                                const QString &AData, qint16 MyId) override;

protected:
    void DoSendMessage(TVTMessage Msg) override;

private:
    bool FStatusAsReply = false;
};
