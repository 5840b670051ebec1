#include "RelayProperty.h"
#include "engine/interfaces/peer/RelayPartner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// The seeds every test run tries; seeds that once failed stay as rows: 16 (the judge took a
// task's error line for a task not running), 11 (an RFC 1006 partner that reset lost what
// reached it while it took in what it had).
const unsigned Seeds[] = {1, 2, 3, 4, 5, 11, 16};
constexpr int Events = 40;

// A longer campaign is one command:
//   RELAY_SEEDS=1-500 [RELAY_EVENTS=80] build/bin/engine_interfaces_test_RelayProperty
QList<unsigned> SeedsToRun()
{
    const QStringList Range = qEnvironmentVariable("RELAY_SEEDS").split(QLatin1Char('-'));
    if (Range.size() != 2)
        return QList<unsigned>(std::begin(Seeds), std::end(Seeds));
    QList<unsigned> Campaign;
    for (unsigned Seed = Range.at(0).toUInt(); Seed <= Range.at(1).toUInt(); ++Seed)
        Campaign.append(Seed);
    return Campaign;
}

// The outbound task and its far end: the TCP client, the RFC 1006 client (also waiting for each
// message to reach TCP, so that it holds the flow back at once and a time-out may end its link)
// and the AK LAN client (also with a partner that never answers).
using TOutboundMaker = std::function<std::unique_ptr<RelayProperty::TRelayOutbound>()>;

class RelayProperty_ : public ::testing::TestWithParam<TOutboundMaker>
{
};

TEST_P(RelayProperty_, EveryMessageIsDeliveredOrNamedOnceInOrderWithinTheBound)
{
    const bool Campaign = qEnvironmentVariableIsSet("RELAY_SEEDS");
    const int EventCount = qEnvironmentVariableIntValue("RELAY_EVENTS") > 0 ? qEnvironmentVariableIntValue("RELAY_EVENTS")
                                                                           : Events;
    for (const unsigned Seed : SeedsToRun()) {
        RelayProperty::TRelayRun Run(Seed, GetParam()());
        const QStringList Violations = Run.Run(EventCount);
        EXPECT_TRUE(Violations.isEmpty()) << "seed " << Seed << " (" << Run.Summary().toStdString() << "):\n"
                                          << Violations.join('\n').toStdString();
        if (Campaign)
            std::fprintf(stderr, "seed %u: %s, %s\n", Seed, Violations.isEmpty() ? "ok" : "FAILED",
                         qPrintable(Run.Summary()));
    }
}

std::unique_ptr<RelayProperty::TRelayOutbound> TcpClient()
{
    return std::make_unique<RelayProperty::TTcpSink>();
}

std::unique_ptr<RelayProperty::TRelayOutbound> Rfc1006Client()
{
    return std::make_unique<OutboundTest::TRelayPartner>(std::make_unique<OutboundTest::TIsoPartner>());
}

std::unique_ptr<RelayProperty::TRelayOutbound> Rfc1006ClientAwaiting()
{
    return std::make_unique<OutboundTest::TRelayPartner>(std::make_unique<OutboundTest::TIsoPartner>(300));
}

std::unique_ptr<RelayProperty::TRelayOutbound> AklanClient()
{
    return std::make_unique<OutboundTest::TRelayPartner>(std::make_unique<OutboundTest::TAklanPartner>());
}

std::unique_ptr<RelayProperty::TRelayOutbound> AklanClientNeverAnswered()
{
    return std::make_unique<OutboundTest::TRelayPartner>(
        std::make_unique<OutboundTest::TAklanPartner>(1, [](qint16, qsizetype) { return false; }));
}

std::string OutboundName(const ::testing::TestParamInfo<TOutboundMaker> &AInfo)
{
    const char *const Names[] = {"TcpClient", "Rfc1006Client", "Rfc1006ClientAwaiting", "AklanClient",
                                 "AklanClientNeverAnswered"};
    return Names[AInfo.index];
}

INSTANTIATE_TEST_SUITE_P(Outbound, RelayProperty_,
                         ::testing::Values(TcpClient, Rfc1006Client, Rfc1006ClientAwaiting, AklanClient,
                                           AklanClientNeverAnswered),
                         OutboundName);

} // namespace
