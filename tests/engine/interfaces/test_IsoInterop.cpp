// The RFC 1006 tasks against a third-party ISO-on-TCP implementation (the npm package
// "iso-on-tcp", driven by tests/rfc1006/peer/peer.js). Skipped when node or the package is
// missing.

#include "InterfaceTestSupport.h"
#include "engine/interfaces/peer/IsoPeers.h"

#include "engine/VTApp.h"
#include "engine/interfaces/VTIntSocket.h"

#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace IsoTest;

namespace {

// The peer's TSAPs are 16-bit numbers: "VT" is 0x5654, "CL" 0x434C.
const QString VT = QString::number(0x5654);
const QString CL = QString::number(0x434C);

class IsoInterop : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TaskTest::RegisterFlowTaskClasses(); }

    void SetUp() override
    {
        const QString Why = TNodePeer::Unavailable();
        if (!Why.isEmpty())
            GTEST_SKIP() << Why.toStdString();
    }

    // The port the listening peer reports.
    static int PeerPort(TNodePeer &APeer)
    {
        const QString Line = APeer.WaitLine(QStringLiteral("PORT "));
        return Line.mid(5).toInt();
    }
};

// The line after a lost connection's: the last message that arrived (a free line, no event text).
QString LastAcknowledged(int AId)
{
    return QStringLiteral(" last message acknowledged by the partner's TCP: %1").arg(AId);
}

// Plain, non-ASCII and a text longer than one TPDU (the largest size is 2048 bytes).
QStringList Texts()
{
    return {QStringLiteral("plain text"), QStringLiteral("Gr\u00fc\u00dfe \u2013 \u2603 \U0001F600 \u00ff"),
            QString(QStringLiteral("0123456789\u00e4\u20ac")).repeated(500)};
}

TEST_F(IsoInterop, PeerReceivesExactUtf8FromTheClientTask)
{
    TNodePeer Peer({QStringLiteral("listen")});
    const int Port = PeerPort(Peer);
    ASSERT_GT(Port, 0);
    TLogLines Log;
    auto Client = MakeTask(vitIsoOverTcpClient,
                           QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nSourceTSAP=CL\r\nDestTSAP=VT\r\n"
                                          "HeartbeatInterval=20\r\nMessageTimeout=-1\r\n")
                               .arg(Port));
    Log.Attach(*Client);
    Client->Start();
    ASSERT_TRUE(Client->Active()) << Log.Text().toStdString();
    EXPECT_EQ(Log.Lines.first(), QStringLiteral("connected 127.0.0.1:%1/VT").arg(Port));

    QList<QByteArray> Expected;
    int Id = 0;
    for (const QString &Text : Texts()) {
        Client->ProcessMessage(TVTMessage::Create(++Id, Text));
        Expected.append(Text.toUtf8());
    }
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Peer.Messages().size() >= Expected.size(); }))
        << Peer.Lines.join('\n').toStdString();
    EXPECT_EQ(Peer.Messages(), Expected);
    EXPECT_GT(Expected.last().size(), 2048);
    EXPECT_EQ(Log.Count(QStringLiteral("message sent 127.0.0.1:%1/VT").arg(Port)), int(Expected.size()));

    // The peer closing its end is a lost connection; the last message it got is named in a line
    // of its own.
    int Failures = 0;
    Client->OnConnectionFailure = [&](TCustomTask *, TVTTaskEventType, const QString &) { ++Failures; };
    Peer.Write(QStringLiteral("END"));
    const QString Lost = QStringLiteral("disconnected 127.0.0.1:%1/VT, not connected").arg(Port);
    ASSERT_TRUE(Log.WaitFor(Lost)) << Log.Text().toStdString();
    EXPECT_EQ(Log.Lines.value(Log.Lines.indexOf(Lost) + 1), LastAcknowledged(Id)) << Log.Text().toStdString();
    EXPECT_EQ(Failures, 1);
}

TEST_F(IsoInterop, PeerCallsTheServerTaskAndAWrongTsapIsRefused)
{
    const int Port = FreePort();
    ASSERT_GT(Port, 0);
    TLogLines Log;
    auto Server = StartServer(Port, Log);
    ASSERT_TRUE(Server->Active()) << Log.Text().toStdString();

    {
        // Called TSAP "XX": refused with a disconnect request.
        TNodePeer Wrong({QStringLiteral("call"), QString::number(Port), CL, QString::number(0x5858)});
        EXPECT_FALSE(Wrong.WaitLine(QStringLiteral("CLOSED")).isEmpty()) << Wrong.Lines.join('\n').toStdString();
        EXPECT_FALSE(Wrong.Lines.contains(QStringLiteral("CONNECTED")));
        EXPECT_EQ(Server->ConnectionState(), 0);
    }

    const QString Connected = QStringLiteral("connected 127.0.0.1:%1/CL").arg(Port);
    const QString Lost = QStringLiteral("disconnected 127.0.0.1:%1/CL, not connected").arg(Port);
    for (int Round = 1; Round <= 2; ++Round) {
        TNodePeer Peer({QStringLiteral("call"), QString::number(Port), CL, VT});
        ASSERT_FALSE(Peer.WaitLine(QStringLiteral("CONNECTED")).isEmpty()) << Peer.Lines.join('\n').toStdString();
        ASSERT_TRUE(Log.WaitFor(Connected, Round)) << Log.Text().toStdString();
        QList<QByteArray> Expected;
        for (const QString &Text : Texts()) {
            Server->ProcessMessage(TVTMessage::Create(Round, Text));
            Expected.append(Text.toUtf8());
        }
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Peer.Messages().size() >= Expected.size(); }))
            << Peer.Lines.join('\n').toStdString();
        EXPECT_EQ(Peer.Messages(), Expected);
        Peer.Write(QStringLiteral("END"));
        ASSERT_TRUE(Log.WaitFor(Lost, Round)) << Log.Text().toStdString();
        EXPECT_EQ(Log.Lines.value(Log.Lines.lastIndexOf(Lost) + 1), LastAcknowledged(Round)) << Log.Text().toStdString();
        EXPECT_TRUE(Server->Active());
    }
}

// A flow end to end: a TCP server takes ANSI text in, a message parser edits it, and the RFC 1006
// client delivers it as UTF-8 to the peer; the log shows the connection.
TEST_F(IsoInterop, FlowRelaysFromTcpThroughAScriptToThePeer)
{
    TNodePeer Peer({QStringLiteral("listen")});
    const int Port = PeerPort(Peer);
    ASSERT_GT(Port, 0);
    QTemporaryDir Tmp;
    ASSERT_TRUE(Tmp.isValid());
    ASSERT_TRUE(QDir(Tmp.path()).mkpath(QStringLiteral("apps/hub")));
    ASSERT_TRUE(QDir(Tmp.path()).mkpath(QStringLiteral("apps/config")));
    TaskTest::WriteFlowFile(
        Tmp.filePath(QStringLiteral("apps/config")), QStringLiteral("ToPlc"),
        {TaskTest::DefaultOptionsRow(),
         {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0"), QString(), QString()},
         {2, vtcMsgParser, vitPascalScript, QString(),
          QStringLiteral("procedure EditMessage(var Msg: string);\r\nbegin\r\n  Msg := Msg + ';OK';\r\nend;\r\n"),
          QStringLiteral("Check")},
         {3, vtcOutboundInterface, vitIsoOverTcpClient,
          QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nSourceTSAP=CL\r\nDestTSAP=VT\r\nHeartbeatInterval=20").arg(Port),
          QString(), QString()}});

    // The program's folder is the test's, where the library is; the flow lives elsewhere.
    TVTApp App(Tmp.filePath(QStringLiteral("apps/hub/MorvoVantrel")));
    ASSERT_TRUE(App.LoadFlowConfiguration(QStringLiteral("ToPlc")));
    TVTDataFlow &Flow = *App.DataFlow();
    ASSERT_TRUE(Flow.Start());
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Flow.FlowState() == tsActive; }))
        << App.Log().mid(0, 10).join('\n').toStdString();
    const QString Source = VTLogLine::PadName(QStringLiteral("  RFC1006 Client (127.0.0.1:%1/VT)").arg(Port));
    EXPECT_TRUE(App.Log().filter(Source + QStringLiteral("  connected 127.0.0.1:%1/VT").arg(Port)).size() == 1)
        << App.Log().mid(0, 10).join('\n').toStdString();
    auto *Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().first());
    ASSERT_NE(Server, nullptr);

    QTcpSocket Sender;
    Sender.connectToHost(QHostAddress::LocalHost, quint16(Server->ListeningPort()));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Sender.state() == QAbstractSocket::ConnectedState; }));
    Sender.write(QByteArray("Gr\xfc\xdf" "e \x80 1") + '\0' + QByteArray("second") + '\0');
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Peer.Messages().size() >= 2; })) << Peer.Lines.join('\n').toStdString();
    EXPECT_EQ(Peer.Messages(), (QList<QByteArray>{QStringLiteral("Gr\u00fc\u00dfe \u20ac 1;OK").toUtf8(), "second;OK"}));
    Flow.Stop();
}

} // namespace
