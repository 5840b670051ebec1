// The RFC 1006 tasks with a transport library that offers only the eight operations they need
// at the least, not the calls that account for its sends: they start, and send each message as
// "MessageTimeout" says, reported sent or failed by the library's result. An executable of its
// own: a process binds the library once.

#include "InterfaceTestSupport.h"
#include "engine/interfaces/peer/IsoPeers.h"
#include "engine/interfaces/peer/IsoSinkPeer.h"

#include <gtest/gtest.h>

using namespace IsoTest;

namespace {

class IsoEightOperations : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TaskTest::RegisterFlowTaskClasses();
        // Points the library loader at the folder holding the reduced library before any test
        // runs; the teardown clears this setting again.
        TRfc1006Lib::SetFolder(QStringLiteral(RFC1006_EIGHT_FOLDER));
    }
    static void TearDownTestSuite() { TRfc1006Lib::SetFolder(QString()); }

    // Includes an empty text, so an empty payload must still be sent, received and logged as sent.
    static QStringList Texts() { return {QStringLiteral("first"), QString(), QStringLiteral("dritte \u00e4\u20ac")}; }
};

TEST_F(IsoEightOperations, TheLibraryHasOnlyTheEightOperations)
{
    // The transmit call resolves while the progress and drain calls do not, which proves the tasks
    // are running without them.
    EXPECT_NE(TRfc1006Lib::Resolve("Rfc1006Tx"), nullptr);
    EXPECT_EQ(TRfc1006Lib::Resolve("Rfc1006TxProgress"), nullptr);
    EXPECT_EQ(TRfc1006Lib::Resolve("Rfc1006Drain"), nullptr);
}

TEST_F(IsoEightOperations, TheClientSendsEachMessageAsTheMessageTimeoutSays)
{
    // Each MessageTimeout value gets a fresh sink peer, client and log, so the counts below start
    // at zero in every round.
    for (const int Timeout : {-1, 0, 1000}) {
        SCOPED_TRACE(Timeout);
        PeerTest::TIsoSinkPeer Peer;
        TLogLines Log;
        auto Client = MakeTask(vitIsoOverTcpClient,
                               QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nSourceTSAP=CL\r\nDestTSAP=VT\r\n"
                                              "HeartbeatInterval=20\r\nMessageTimeout=%2\r\n")
                                   .arg(Peer.Port())
                                   .arg(Timeout));
        Log.Attach(*Client);
        Client->Start();
        ASSERT_TRUE(Client->Active()) << Log.Text().toStdString();
        int Id = 0;
        for (const QString &Text : Texts())
            Client->ProcessMessage(TVTMessage::Create(++Id, Text));
        // After the loop, Id equals the number of texts sent, here three, and the peer must have
        // received that many.
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Peer.Count() == Id; })) << Log.Text().toStdString();
        QList<QByteArray> Expected;
        for (const QString &Text : Texts())
            Expected.append(Text.toUtf8());
        EXPECT_EQ(Peer.Received(), Expected);
        // Each message must log exactly one "message sent" line naming the client's connection.
        EXPECT_EQ(Log.Count(QStringLiteral("message sent ") + Client->GetConnectionText()), Id);
        Client->Stop();
        EXPECT_EQ(Log.Lines.filter(QStringLiteral("error")), QStringList()) << Log.Text().toStdString();
    }
}

TEST_F(IsoEightOperations, TheServerSendsToTheCallingPartner)
{
    const int Port = FreePort();
    ASSERT_GT(Port, 0);
    TLogLines Log;
    auto Server = StartServer(Port, Log);
    ASSERT_TRUE(Server->Active()) << Log.Text().toStdString();
    // Calls the server directly through the library with source TSAP "CL" and destination "VT";
    // Connect must return 1.
    const int Calling = TRfc1006Lib::Open("127.0.0.1", "CL", "VT", Port, 5000);
    ASSERT_GE(Calling, 0);
    ASSERT_EQ(TRfc1006Lib::Connect(Calling), 1);
    // Waits until the server reports the partner as connected, because messages sent earlier would
    // have nobody to go to.
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Server->ConnectionState() == 1; })) << Log.Text().toStdString();
    int Id = 0;
    for (const QString &Text : Texts())
        Server->ProcessMessage(TVTMessage::Create(++Id, Text));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return ReceivedOn(Calling).Tsdus == quint64(Id); }));
    // Only the last message's content is checked, by comparing its FNV-1a hash with the one
    // recorded for the connection.
    EXPECT_EQ(ReceivedOn(Calling).LastHash, Fnv1a(Texts().last().toUtf8()));
    EXPECT_EQ(Log.Count(QStringLiteral("message sent ") + Server->GetConnectionText()), Id);
    Server->Stop();
    TRfc1006Lib::Close(Calling);
    EXPECT_EQ(Log.Lines.filter(QStringLiteral("error")), QStringList()) << Log.Text().toStdString();
}

} // namespace
