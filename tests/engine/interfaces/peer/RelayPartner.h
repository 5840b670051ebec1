#pragma once

// The outbound side of the relay property test (RelayProperty::TRelayOutbound) played by the
// partner of an RFC 1006 or AK LAN client (OutboundPartners.h), the task restarting by itself.

#include "engine/interfaces/RelayProperty.h"
#include "engine/interfaces/peer/OutboundPartners.h"

#include <QTemporaryDir>

#include <memory>

namespace OutboundTest {

class TRelayPartner : public RelayProperty::TRelayOutbound
{
public:
    explicit TRelayPartner(std::unique_ptr<TOutboundPartner> APartner)
        : FPartner(std::move(APartner))
    {
    }

    TaskTest::TTaskRow Row(int ATaskId) const override
    {
        return {ATaskId, vtcOutboundInterface, FPartner->TaskType(),
                FPartner->Params(FFiles.path()) + QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=50\r\n"),
                QString(), QString()};
    }
    void Poll() override { FDelivered += FPartner->TakeArrived(); }
    const QList<QByteArray> &Delivered() const override { return FDelivered; }
    void Stall() override { FPartner->Peer().Hold(); }
    void Resume() override { FPartner->Peer().Read(); }
    void Reset() override { FPartner->Peer().Reset(); }
    void Restart() override { FPartner->Peer().Restart(); }
    QString CheckLossLines(const QStringList &AErrors, qsizetype ALostLinks) const override
    {
        return FPartner->CheckLossLines(AErrors, ALostLinks);
    }

private:
    std::unique_ptr<TOutboundPartner> FPartner;
    QTemporaryDir FFiles;
    QList<QByteArray> FDelivered;
};

} // namespace OutboundTest
