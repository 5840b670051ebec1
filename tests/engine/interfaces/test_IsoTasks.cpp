// The RFC 1006 client and server tasks against each other over loopback, through the real
// transport library loaded from the test's folder.

#include "InterfaceTestSupport.h"
#include "engine/interfaces/peer/IsoPeers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace IsoTest;

namespace {

// Each case gets a fresh loopback port from SetUp; the helpers below only build tasks and attach
// their logs, and each case starts, stops and destroys the tasks itself.
class IsoTasks : public ::testing::Test
{
protected:
    // gtest runs this once before the first case of the suite, so every MakeTask call below finds
    // the task kinds registered.
    static void SetUpTestSuite() { TaskTest::RegisterFlowTaskClasses(); }

    // ASSERT in SetUp ends the case before its body runs, so no task is ever built on a port that
    // is not above zero.
    void SetUp() override { Port = FreePort(); ASSERT_GT(Port, 0); }

    // Server: local TSAP "VT", partner "CL". Client: the other way round.
    static QString ServerParams(int APort, const QString &AExtra = QString())
    {
        // The TSAPs mirror ClientParams, so a client and a server made with the same port find
        // each other. "MessageTimeout=-1" waits for every send, which SendTimeout caps at 60000
        // ms.
        return QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nSourceTSAP=VT\r\nDestTSAP=CL\r\n"
                              "HeartbeatInterval=20\r\nMessageTimeout=-1\r\n")
                   .arg(APort)
               + AExtra;
    }
    static QString ClientParams(int APort, const QString &AExtra = QString())
    {
        // The short heartbeat and the two-second connect time-out keep a connect that cannot
        // succeed from holding a case up for long.
        return QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nSourceTSAP=CL\r\nDestTSAP=VT\r\n"
                              "HeartbeatInterval=20\r\nConnectTimeout=2000\r\nMessageTimeout=-1\r\n")
                   .arg(APort)
               + AExtra;
    }
    // Returned unstarted, with its log lines going to ALog from the first event on.
    std::unique_ptr<TISOOverTCPInterface> Server(TLogLines &ALog, const QString &AParams)
    {
        auto Task = MakeTask(vitIsoOverTcpServer, AParams);
        ALog.Attach(*Task);
        return Task;
    }
    // Same as Server, for the client kind; a case that needs another category calls MakeTask
    // itself, as LoopTaskKeepsEveryMessagePending does.
    std::unique_ptr<TISOOverTCPInterface> Client(TLogLines &ALog, const QString &AParams)
    {
        auto Task = MakeTask(vitIsoOverTcpClient, AParams);
        ALog.Attach(*Task);
        return Task;
    }
    // "127.0.0.1:<port>/<DestTSAP>", as the tasks name their connection.
    QString Conn(const QString &ADestTsap) const
    {
        return QStringLiteral("127.0.0.1:%1/%2").arg(Port).arg(ADestTsap);
    }
    static bool WaitState(const TISOOverTCPInterface &ATask, int AState)
    {
        // Polls ConnectionState until it equals AState (1 connected, 0 not connected, as the
        // status table shows) and returns waitUntil's result, so callers wrap it in ASSERT_TRUE.
        return TestUtil::waitUntil([&] { return ATask.ConnectionState() == AState; });
    }

    // Stays 0 until SetUp picks the case's port.
    int Port = 0;
    // A case may attach several tasks to one log, as ConnectionNumbersAreGivenBack does with
    // ClientLog, so counts there cover all of them.
    TLogLines ServerLog, ClientLog;
};

TEST_F(IsoTasks, FactoryTemplatesAndParameters)
{
    // Both kinds share this template; only the server adds MaxConnectionCount. The template's
    // MessageTimeout is 0, while a task whose text lacks the key gets -1, as the Defaults task
    // below shows.
    const QString Base = TCustomInterface::EmptyParams()
                         + QStringLiteral("Address=127.0.0.1\r\nPort=102\r\nSourceTSAP=Vantrel\r\nDestTSAP=\r\n"
                                          "HeartbeatInterval=250\r\nAliveTime=5000\r\nConnectTimeout=5000\r\n"
                                          ";MessageTimeout: -1 (wait until completed), 0 (do not wait), "
                                          ">0 (timeout in [ms]) \r\nMessageTimeout=0\r\n"
                                          ";MaxMessageLength max. number of bytes for messages (default)\r\n"
                                          "MaxMessageLength=1000\r\n");
    EXPECT_EQ(GetTaskEmptyParams(vitIsoOverTcpClient), Base);
    EXPECT_EQ(GetTaskEmptyParams(vitIsoOverTcpServer), Base + QStringLiteral("MaxConnectionCount=16\r\n"));
    EXPECT_EQ(GetTaskEmptyScript(vitIsoOverTcpClient), TCustomInterface::EmptyScript());

    // Missing keys and numbers that are no integers give the defaults.
    auto Defaults = MakeTask(vitIsoOverTcpServer, QStringLiteral("Port=abc\r\nHeartbeatInterval=\r\n"));
    // "Port=abc" is no integer and the heartbeat is empty, so both fall back to 102 and 250; the
    // keys left out take 5000 and -1.
    ASSERT_TRUE(Defaults);
    EXPECT_EQ(Defaults->TaskType(), vitIsoOverTcpServer);
    EXPECT_EQ(Defaults->Port(), 102);
    EXPECT_EQ(Defaults->HeartbeatInterval(), 250);
    EXPECT_EQ(Defaults->KeepAliveTime(), 5000);
    EXPECT_EQ(Defaults->ConnectionTimeout(), 5000);
    EXPECT_EQ(Defaults->MessageTimeout(), -1);
    // MaxConnectionCount exists only on the server class, so the task is cast down to reach it.
    EXPECT_EQ(static_cast<TISOOverTCPServerInterface &>(*Defaults).MaxConnectionCount(), 16);
    // With no address and no DestTSAP, the description keeps only ":102/".
    EXPECT_EQ(Defaults->Description(), QStringLiteral("RFC1006 Server (:102/)"));
    // -1 means the task holds no library connection number, which stays so until a start succeeds.
    EXPECT_EQ(Defaults->Connection(), -1);
    EXPECT_FALSE(Defaults->Active());

    // TSAPs and the address are 8-bit text in the ANSI code page.
    auto Client = MakeTask(vitIsoOverTcpClient,
                           QStringLiteral("address=plc\u00e9\r\nPORT=4711\r\nSourceTSAP=a\u00fc\r\nDestTSAP=TCP-1\r\n"
                                          "AliveTime=900\r\nMessageTimeout=0\r\n"));
    // Keys match whatever their case: "address" and "PORT" are read, as the description's "4711"
    // shows.
    ASSERT_TRUE(Client);
    EXPECT_EQ(Client->TaskType(), vitIsoOverTcpClient);
    // é is stored as the single byte 0xE9 and ü as 0xFC, not as two UTF-8 bytes; the description
    // shows the text decoded again.
    EXPECT_EQ(Client->Address(), QByteArray("plc\xe9"));
    EXPECT_EQ(Client->SourceTSAP(), QByteArray("a\xfc"));
    EXPECT_EQ(Client->KeepAliveTime(), 900);
    EXPECT_EQ(Client->MessageTimeout(), 0);
    EXPECT_EQ(Client->Description(), QStringLiteral("RFC1006 Client (plc\u00e9:4711/TCP-1)"));
}

TEST_F(IsoTasks, ResultStatusAndTimeOutTables)
{
    // DestTSAP is given so the text for -6 can name the partner "PLC1".
    auto Task = MakeTask(vitIsoOverTcpClient, QStringLiteral("DestTSAP=PLC1\r\n"));
    // Codes without a text (-4 and 1) give an empty string; each text is compared exactly as the
    // task builds it.
    const QList<QPair<int, QString>> Results = {
        {0, "OK"}, {-1, "time-out"}, {-2, "no resources available for connection"}, {-3, "connection closed"},
        {-5, "general error"}, {-6, "unknown partner 'PLC1'"}, {-7, "socket error"},
        {-10, "server already runing"}, {-11, "unable to start server"}, {-12, "server not running"},
        {-13, "no client connected to server"}, {-14, "buffer too small"}, {-20, "array too small"},
        {-21, "connection already established."}, {-99, "invalid connection Id"}, {-4, ""}, {1, ""}};
    for (const auto &[Code, Text] : Results)
        EXPECT_EQ(Task->IsoResultToStr(Code), Text) << Code;

    // IsoStatusToStr is static and needs no task; -1 has no text.
    const QList<QPair<int, QString>> States = {
        {1, "connected"}, {0, "not connected"}, {-3, "connection never opened"}, {-99, "invalid connection Id"}, {-1, ""}};
    for (const auto &[Code, Text] : States)
        EXPECT_EQ(TISOOverTCPInterface::IsoStatusToStr(Code), Text) << Code;

    // A send never waits without bound: "until sent" and waits beyond a minute are capped; what
    // the user sets up to that holds.
    const QList<QPair<int, int>> TimeOuts = {{-1, 60000}, {-7, 60000}, {0, 0},          {1, 1},
                                             {5000, 5000}, {5001, 5001}, {60000, 60000}, {60001, 60000}};
    // Worked through the table: any negative value means "until sent" and becomes 60000, 0 stays
    // 0, positive values pass unchanged up to 60000, and 60001 is cut to 60000.
    for (const auto &[Param, Used] : TimeOuts)
        EXPECT_EQ(TISOOverTCPInterface::SendTimeout(Param), Used) << Param;
}

TEST_F(IsoTasks, MissingLibraryIsReportedAtEveryStart)
{
    // Checks first that the library is present in the default place, so the missing case below
    // comes only from the empty folder.
    EXPECT_TRUE(TISOOverTCPInterface::LibraryExists(TRfc1006Lib::FilePath()));
    QTemporaryDir Empty;
    ASSERT_TRUE(Empty.isValid());
    // From here on FilePath points into the empty folder, and every start below looks for the
    // library there.
    TRfc1006Lib::SetFolder(Empty.path());
    EXPECT_FALSE(TISOOverTCPInterface::LibraryExists(TRfc1006Lib::FilePath()));

    auto Client = this->Client(ClientLog, ClientParams(Port, QStringLiteral("AutoRestart=Yes\r\n")));
    auto Server = this->Server(ServerLog, ServerParams(Port, QStringLiteral("AutoRestart=Yes\r\n")));
    int Started = 0;
    // One counter for both tasks: any successful start would raise it.
    Client->OnStarted = Server->OnStarted = [&](TCustomTask *, const QString &) { ++Started; };
    // Two starts each show that the failure is logged at every start and that "AutoRestart" does
    // not set off a retry.
    for (int I = 0; I < 2; ++I) {
        Client->Start();
        Server->Start();
    }
    // Done straight after the starts, so none of the checks below runs with the empty folder still
    // set.
    TRfc1006Lib::SetFolder(QString());

    const QString Line = QStringLiteral("error library 'librfc1006lib.so' not found");
    EXPECT_EQ(ClientLog.Lines, QStringList({Line, Line}));
    EXPECT_EQ(ServerLog.Lines, QStringList({Line, Line}));
    EXPECT_EQ(Started, 0);
    EXPECT_FALSE(Client->Active());
    EXPECT_FALSE(Server->Active());
    // Even with "AutoRestart=Yes", a missing library leaves the client without a pending
    // reconnect.
    EXPECT_FALSE(Client->Reconnecting());
    EXPECT_EQ(Client->Connection(), -1);
    EXPECT_EQ(Server->Connection(), -1);
}

TEST_F(IsoTasks, ClientAndServerSendExactUtf8BothWays)
{
    auto Server = this->Server(ServerLog, ServerParams(Port));
    auto Client = this->Client(ClientLog, ClientParams(Port));
    Server->Start();
    ASSERT_TRUE(Server->Active()) << ServerLog.Text().toStdString();
    // The server is active as soon as it listens, but its state stays 0 until a partner joins.
    EXPECT_EQ(Server->ConnectionState(), 0);
    Client->Start();
    ASSERT_TRUE(Client->Active()) << ClientLog.Text().toStdString();
    // The client logs "connected" inside Start, so it is already the first line; the server's own
    // line comes later and is waited for.
    EXPECT_EQ(ClientLog.Lines.first(), QStringLiteral("connected ") + Conn("VT"));
    ASSERT_TRUE(ServerLog.WaitFor(QStringLiteral("connected ") + Conn("CL")));

    // Worked size: each round has 10 ASCII bytes, ä (2 bytes) and € (3 bytes), so 15 bytes; times
    // 600 gives 9000 bytes, well above the 2048 checked below.
    const QString Long = QString(QStringLiteral("0123456789\u00e4\u20ac")).repeated(600);
    // The empty text still has to arrive as one TSDU of size 0; the last emoji lies outside the
    // BMP and takes 4 UTF-8 bytes.
    const QStringList Texts = {QStringLiteral("plain"), QString(),
                               QStringLiteral("Gr\u00fc\u00dfe \u2013 \u2603 \U0001F600"), Long};
    int Id = 0;
    // The first pass sends client to server, the second server to client, with the same texts and
    // rising ids.
    for (TISOOverTCPInterface *From : {Client.get(), Server.get()}) {
        TISOOverTCPInterface *To = From == Client.get() ? Server.get() : Client.get();
        TLogLines &Log = From == Client.get() ? ClientLog : ServerLog;
        for (const QString &Text : Texts) {
            const QByteArray Utf8 = Text.toUtf8();
            // The receiving side's count is taken before each send, so each message is checked on
            // its own.
            const quint64 Before = ReceivedOn(To->Connection()).Tsdus;
            ASSERT_TRUE(ReceivedOn(To->Connection()).Valid);
            From->ProcessMessage(TVTMessage::Create(++Id, Text));
            // The "message sent" line is already written when ProcessMessage returns.
            EXPECT_EQ(Log.Lines.last(), QStringLiteral("message sent ") + From->GetConnectionText());
            ASSERT_TRUE(TestUtil::waitUntil([&] { return ReceivedOn(To->Connection()).Tsdus == Before + 1; }))
                << Id;
            const TReceived Got = ReceivedOn(To->Connection());
            EXPECT_EQ(Got.LastSize, quint64(Utf8.size())) << Id;
            // Size and FNV-1a hash of the received bytes must equal those of the UTF-8 text, so
            // nothing was added, cut or encoded differently.
            EXPECT_EQ(Got.LastHash, Fnv1a(Utf8)) << Id;
        }
    }
    EXPECT_GT(Long.toUtf8().size(), 2048);
    EXPECT_EQ(Client->LastError(), ecNone);
}

// The client is connected once Start returns, heartbeat or not: nothing waits for a first tick.
TEST_F(IsoTasks, ClientSendsRightAfterStartEvenWithoutHeartbeat)
{
    auto Server = this->Server(ServerLog, ServerParams(Port));
    // Heartbeat 0 shows that the client is connected after Start without any timer tick.
    auto Client = this->Client(ClientLog, ClientParams(Port).replace(QStringLiteral("HeartbeatInterval=20"),
                                                                     QStringLiteral("HeartbeatInterval=0")));
    Server->Start();
    Client->Start();
    ASSERT_TRUE(Client->Active()) << ClientLog.Text().toStdString();
    Client->ProcessMessage(TVTMessage::Create(2, QStringLiteral("at once")));
    // Exactly two lines: nothing logs between the connect and the first send.
    EXPECT_EQ(ClientLog.Lines, QStringList({QStringLiteral("connected ") + Conn("VT"),
                                            QStringLiteral("message sent ") + Conn("VT")}));
    // Only the server's state is waited for; the client was connected when Start returned.
    ASSERT_TRUE(WaitState(*Server, 1));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return ReceivedOn(Server->Connection()).Tsdus == 1; }));
    EXPECT_EQ(ReceivedOn(Server->Connection()).LastHash, Fnv1a("at once"));
}

// Either way the message is named; only the client counts it against LastError.
TEST_F(IsoTasks, MessageWhileNotConnectedIsNamedAndOnlyTheClientSetsLastError)
{
    auto Server = this->Server(ServerLog, ServerParams(Port));
    auto Client = this->Client(ClientLog, ClientParams(Port));
    QList<int> Passed;
    // Only the server's passing on is watched; it is an outbound task.
    Server->OnMessageProcessed = [&](TCustomTask *, TVTMessage Msg) { Passed.append(Msg.ID); };
    Server->Start();
    ASSERT_TRUE(Server->Active());

    // The server listens but has no partner yet.
    Server->ProcessMessage(TVTMessage::Create(7, QStringLiteral("nobody there")));
    // The client was never started, so it holds no connection at all.
    Client->ProcessMessage(TVTMessage::Create(8, QStringLiteral("never started")));

    // A server without a partner is waiting for one, which is no error of the task.
    EXPECT_EQ(ServerLog.Lines, QStringList{QStringLiteral("error not connected, 1 message not sent: 7")});
    EXPECT_EQ(ClientLog.Lines.last(), QStringLiteral("error not connected, 1 message not sent: 8"));
    EXPECT_EQ(Server->LastError(), ecNone);
    // Both report the same line, but only the client records ecSend.
    EXPECT_EQ(Client->LastError(), ecSend);
    // An outbound task passes the message on all the same.
    EXPECT_EQ(Passed, QList<int>{7});
}

TEST_F(IsoTasks, ClientThatCannotConnectReportsAndRetriesWithAutoRestart)
{
    // Nothing listens on Port yet, so the connect inside Start fails at once; the 30 ms interval
    // keeps the retries quick.
    auto Client = this->Client(ClientLog, ClientParams(Port, QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=30\r\n")));
    int Failures = 0, Started = 0;
    Client->OnConnectionFailure = [&](TCustomTask *, TVTTaskEventType, const QString &) { ++Failures; };
    Client->OnStarted = [&](TCustomTask *, const QString &) { ++Started; };

    Client->Start();
    // "socket error" is the text of result -7 in the table above.
    EXPECT_EQ(ClientLog.Lines, QStringList{QStringLiteral("error ") + Conn("VT") + QStringLiteral(", socket error")});
    EXPECT_EQ(Client->LastError(), ecConnect);
    EXPECT_EQ(Client->Connection(), -1);
    EXPECT_EQ(Failures, 1);
    // The failure is reported once and a reconnect is pending; no start has happened yet.
    EXPECT_TRUE(Client->Reconnecting());
    EXPECT_EQ(Started, 0);

    // The partner appears later: the reconnect timer gets the client started.
    auto Server = this->Server(ServerLog, ServerParams(Port));
    Server->Start();
    // Started only changes when a reconnect attempt succeeds, since nothing calls Start again.
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Started == 1; })) << ClientLog.Text().toStdString();
    EXPECT_TRUE(Client->Active());
    EXPECT_FALSE(Client->Reconnecting());
    // One "connected" line: the failed attempts before it log no such line.
    EXPECT_EQ(ClientLog.Count(QStringLiteral("connected ") + Conn("VT")), 1);
    EXPECT_EQ(Client->LastError(), ecNone);

    // Without AutoRestart the failure is reported once and nothing retries.
    TLogLines OtherLog;
    // A second free port with no server on it and no "AutoRestart".
    auto Other = this->Client(OtherLog, ClientParams(FreePort()));
    Other->Start();
    // One line only: without "AutoRestart" nothing retries, so no second error follows.
    EXPECT_EQ(OtherLog.Lines.size(), 1);
    EXPECT_TRUE(OtherLog.Lines.first().endsWith(QStringLiteral(", socket error")));
    EXPECT_FALSE(Other->Reconnecting());
}

// A server is no connection that can be lost: even with "AutoRestart" a failed start is
// reported once and the task stays failed until it is started again.
TEST_F(IsoTasks, ServerThatCannotListenReportsOnceAndDoesNotRetry)
{
    // A plain Qt listener holds the port, so the library cannot listen there.
    auto Blocker = std::make_unique<QTcpServer>();
    ASSERT_TRUE(Blocker->listen(QHostAddress::LocalHost, quint16(Port)));
    auto Server = this->Server(ServerLog, ServerParams(Port, QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=30\r\n")));
    int Started = 0, Failures = 0;
    Server->OnStarted = [&](TCustomTask *, const QString &) { ++Started; };
    Server->OnConnectionFailure = [&](TCustomTask *, TVTTaskEventType, const QString &) { ++Failures; };

    Server->Start();
    // The text of result -11.
    EXPECT_EQ(ServerLog.Lines, QStringList{QStringLiteral("error unable to start server")});
    EXPECT_FALSE(Server->Active());
    EXPECT_EQ(Server->Connection(), -1);
    // A server start that fails counts as no connection failure: the handler never runs.
    EXPECT_EQ(Failures, 0);
    EXPECT_FALSE(Server->Reconnecting());

    Blocker.reset();
    // Releasing the port starts nothing: no retry is pending.
    EXPECT_EQ(Started, 0);
    // A manual start after the port is free succeeds at once and raises Started.
    Server->Start();
    EXPECT_EQ(Started, 1);
    EXPECT_TRUE(Server->Active());
    auto Client = this->Client(ClientLog, ClientParams(Port));
    Client->Start();
    EXPECT_TRUE(Client->Active()) << ClientLog.Text().toStdString();
}

TEST_F(IsoTasks, ServerWithoutAFreeNumberReportsTheResultText)
{
    // Every number of the process taken: the open answers -2.
    QList<int> Taken;
    // Opens servers until the library answers with a negative result or 300 are open; only the
    // numbers that were handed out are kept, so they can be closed again.
    for (int I = 0; I < 300; ++I) {
        // The TSAPs only serve to take numbers; no client ever connects to them.
        const int Number = TRfc1006Lib::OpenServer("127.0.0.1", "XX", "YY");
        if (Number < 0)
            break;
        Taken.append(Number);
    }
    auto Server = this->Server(ServerLog, ServerParams(Port));
    Server->Start();
    // Closed only after the server's start, so that start found no free number, and given back so
    // the cases after this one have numbers again.
    for (const int Number : Taken)
        TRfc1006Lib::Close(Number);

    // The text of result -2.
    EXPECT_EQ(ServerLog.Lines, QStringList{QStringLiteral("error no resources available for connection")});
    EXPECT_FALSE(Server->Active());
    EXPECT_EQ(Server->Connection(), -1);
}

TEST_F(IsoTasks, ConnectionNumbersAreGivenBack)
{
    // More failed starts than the library has numbers: each gives its number back.
    auto Failing = this->Client(ClientLog, ClientParams(Port));
    // Every start fails since nothing listens; had a failed start kept its number, the later
    // starts would run out of numbers and log another text, and the count of 300 would not be
    // reached.
    for (int I = 0; I < 300; ++I)
        Failing->Start();
    EXPECT_EQ(ClientLog.Count(QStringLiteral("error ") + Conn("VT") + QStringLiteral(", socket error")), 300)
        << ClientLog.Lines.last().toStdString();

    auto Server = this->Server(ServerLog, ServerParams(Port));
    auto Client = this->Client(ClientLog, ClientParams(Port));
    // Start and Stop in turns; the start after the loop succeeds only if every Stop gave its
    // number back.
    for (int I = 0; I < 300; ++I) {
        Server->Start();
        Server->Stop();
    }
    Server->Start();
    ASSERT_TRUE(Server->Active()) << ServerLog.Lines.last().toStdString();

    // Stop gives back the number of a connected client and of one whose partner went away.
    Client->Start();
    ASSERT_TRUE(Client->Active());
    ASSERT_TRUE(WaitState(*Server, 1));
    // Kept before Stop, which sets Connection back to -1.
    int Number = Client->Connection();
    Client->Stop();
    EXPECT_EQ(Client->Connection(), -1);
    // -99 is "invalid connection Id": the library no longer knows the number.
    EXPECT_EQ(TRfc1006Lib::Status(Number), -99);
    // A client's own Stop logs no "disconnected" line.
    EXPECT_FALSE(ClientLog.Text().contains(QStringLiteral("disconnected")));

    // The server must have seen the partner leave before the next client joins.
    ASSERT_TRUE(WaitState(*Server, 0));
    Client->Start();
    ASSERT_TRUE(Client->Active());
    Number = Client->Connection();
    // Stopping the server sets the client's state to 0; the client's Stop must still give back its
    // number.
    Server->Stop();
    ASSERT_TRUE(WaitState(*Client, 0));
    Client->Stop();
    EXPECT_EQ(TRfc1006Lib::Status(Number), -99);
}

TEST_F(IsoTasks, LostServerGivesDisconnectAndReconnectWithAutoRestart)
{
    auto Server = this->Server(ServerLog, ServerParams(Port));
    auto Client = this->Client(ClientLog, ClientParams(Port, QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=30\r\n")));
    int Failures = 0;
    Client->OnConnectionFailure = [&](TCustomTask *, TVTTaskEventType, const QString &) { ++Failures; };
    Server->Start();
    Client->Start();
    ASSERT_TRUE(Client->Active());
    const QString Connected = QStringLiteral("connected ") + Conn("VT");
    // The line a client logs when its partner goes away: the status text for 0 is "not connected".
    const QString Lost = QStringLiteral("disconnected ") + Conn("VT") + QStringLiteral(", not connected");

    Server->Stop();
    ASSERT_TRUE(ClientLog.WaitFor(Lost)) << ClientLog.Text().toStdString();
    EXPECT_FALSE(Client->Active());
    EXPECT_EQ(Failures, 1);
    EXPECT_TRUE(Client->Reconnecting());
    // The reconnect attempts fail while the server is away: the port still listens but no
    // number takes the partner.
    ASSERT_TRUE(ClientLog.WaitFor(QStringLiteral("error ") + Conn("VT") + QStringLiteral(", connection closed")));

    Server->Start();
    // Waits for the second "connected" line: the first came from the start above.
    ASSERT_TRUE(ClientLog.WaitFor(Connected, 2)) << ClientLog.Text().toStdString();
    EXPECT_TRUE(Client->Active());
    EXPECT_FALSE(Client->Reconnecting());
    ASSERT_TRUE(WaitState(*Server, 1));
    Client->ProcessMessage(TVTMessage::Create(1, QStringLiteral("after the reconnect")));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return ReceivedOn(Server->Connection()).Tsdus == 1; }));
    EXPECT_EQ(ReceivedOn(Server->Connection()).LastHash, Fnv1a("after the reconnect"));
    // Still one "disconnected" line: the failed reconnect attempts log errors only.
    EXPECT_EQ(ClientLog.Count(Lost), 1);
}

// A lost connection's line is the status in words; the last message that arrived at the
// partner's TCP follows in a line of its own.
TEST_F(IsoTasks, ALostConnectionsLastMessageArrivedFollowsInALineOfItsOwn)
{
    auto Server = this->Server(ServerLog, ServerParams(Port));
    auto Client = this->Client(ClientLog, ClientParams(Port));
    Server->Start();
    Client->Start();
    ASSERT_TRUE(Client->Active());
    ASSERT_TRUE(WaitState(*Server, 1));
    // Ids 1 to 3 go out in order on one connection.
    for (int Id = 1; Id <= 3; ++Id)
        Client->ProcessMessage(TVTMessage::Create(Id, QStringLiteral("m%1").arg(Id)));
    // Waits until the library reports that the partner's TCP acknowledged message 3, so the line
    // after the loss must name 3.
    ASSERT_TRUE(TestUtil::waitUntil([&] {
        TRfc1006Lib::TTxProgress Progress;
        return TRfc1006Lib::TxProgress(Client->Connection(), Progress) == 0 && Progress.LastAcked == 3;
    }));

    Server->Stop();
    const QString Lost = QStringLiteral("disconnected ") + Conn("VT") + QStringLiteral(", not connected");
    ASSERT_TRUE(ClientLog.WaitFor(Lost)) << ClientLog.Text().toStdString();
    // The loss line must be followed directly by the acknowledged line, whose text begins with a
    // space.
    EXPECT_EQ(ClientLog.Lines.mid(ClientLog.Lines.indexOf(Lost)),
              QStringList({Lost, QStringLiteral(" last message acknowledged by the partner's TCP: 3")}));
}

// The heartbeat by hand: the test decides when the server looks at its connection.
class TManualServer : public TISOOverTCPServerInterface
{
public:
    using TISOOverTCPServerInterface::HeartbeatTimerTick;
};

TEST_F(IsoTasks, FailedSendLastsUntilTheNextConnect)
{
    // TManualServer exposes HeartbeatTimerTick, so the case decides when the server checks its
    // connection.
    TManualServer Server;
    // Set by hand: a task built directly gets no category from MakeTask.
    Server.SetTaskCategory(vtcOutboundInterface);
    // Heartbeat 0 keeps the timer from ticking on its own; only the explicit calls below tick.
    Server.SetParamText(ServerParams(Port).replace(QStringLiteral("HeartbeatInterval=20"),
                                                   QStringLiteral("HeartbeatInterval=0")));
    ServerLog.Attach(Server);
    auto Client = this->Client(ClientLog, ClientParams(Port));
    Server.Start();
    ASSERT_TRUE(Server.Active());
    // Asks the library for the server connection's status, which changes before the task's own
    // state does.
    auto libraryState = [&](bool Connected) {
        return TestUtil::waitUntil([&] { return (TRfc1006Lib::Status(Server.Connection()) == 1) == Connected; });
    };
    // The partner leaves before the server's heartbeat has seen it: the send fails and finds
    // the link lost, which is reported at once.
    auto sendToALostPartner = [&](int Id) {
        // The partner is stopped and the library already shows it gone before the send.
        Client->Stop();
        ASSERT_TRUE(libraryState(false));
        Server.ProcessMessage(TVTMessage::Create(Id, QStringLiteral("lost")));
        const QString Failed =
            QStringLiteral("error %1: connection closed, 1 message not sent: %2").arg(Server.GetConnectionText()).arg(Id);
        ASSERT_TRUE(ServerLog.Has(Failed)) << ServerLog.Text().toStdString();
        EXPECT_EQ(ServerLog.Lines.value(ServerLog.Lines.indexOf(Failed) + 1),
                  QStringLiteral("disconnected ") + Conn("CL") + QStringLiteral(", not connected"));
        // The lost link is reported straight after the failed send, without a tick.
        EXPECT_EQ(Server.ConnectionState(), 0);
        EXPECT_EQ(Server.LastError(), ecSend);
    };

    Client->Start();
    ASSERT_TRUE(libraryState(true));
    // One tick makes the task see the first partner, so the send below meets a connected task
    // whose link is gone.
    Server.HeartbeatTimerTick();
    sendToALostPartner(1);
    // The next partner counts once the heartbeat has seen it.
    Client->Start();
    ASSERT_TRUE(libraryState(true));
    // The library has the new partner, but no tick has run yet, so the task still counts as not
    // connected and keeps ecSend.
    Server.ProcessMessage(TVTMessage::Create(2, QStringLiteral("not yet")));
    EXPECT_EQ(ServerLog.Lines.last(), QStringLiteral("error not connected, 1 message not sent: 2"));
    EXPECT_EQ(Server.LastError(), ecSend);
    // The tick sees the partner and clears LastError.
    Server.HeartbeatTimerTick();
    EXPECT_EQ(Server.LastError(), ecNone);
    Server.ProcessMessage(TVTMessage::Create(3, QStringLiteral("back")));
    EXPECT_EQ(ServerLog.Lines.last(), QStringLiteral("message sent ") + Server.GetConnectionText());
    EXPECT_EQ(Server.LastError(), ecNone);

    sendToALostPartner(4);
    // A tick with no partner keeps ecSend; only the next connect clears it.
    Server.HeartbeatTimerTick();
    EXPECT_EQ(Server.LastError(), ecSend);
    Client->Start();
    ASSERT_TRUE(libraryState(true));
    // The tick that finds the partner logs "connected" and clears the error.
    Server.HeartbeatTimerTick();
    EXPECT_EQ(ServerLog.Lines.last(), QStringLiteral("connected ") + Conn("CL"));
    EXPECT_EQ(Server.LastError(), ecNone);
}

TEST_F(IsoTasks, ServerReportsPartnersThatComeAndGoAndStaysActive)
{
    auto Server = this->Server(ServerLog, ServerParams(Port));
    auto Client = this->Client(ClientLog, ClientParams(Port));
    int Failures = 0;
    // Partners that leave a server raise no connection failure.
    Server->OnConnectionFailure = [&](TCustomTask *, TVTTaskEventType, const QString &) { ++Failures; };
    Server->Start();
    const QString Connected = QStringLiteral("connected ") + Conn("CL");
    const QString Lost = QStringLiteral("disconnected ") + Conn("CL") + QStringLiteral(", not connected");
    for (int Round = 1; Round <= 2; ++Round) {
        Client->Start();
        // The count passed to WaitFor lets each round wait for one more matching line.
        ASSERT_TRUE(ServerLog.WaitFor(Connected, Round)) << ServerLog.Text().toStdString();
        Client->Stop();
        ASSERT_TRUE(ServerLog.WaitFor(Lost, Round)) << ServerLog.Text().toStdString();
        EXPECT_TRUE(Server->Active());
    }
    EXPECT_EQ(Failures, 0);
}

TEST_F(IsoTasks, EachPortHasItsOwnListenerAndAPortCanServeSeveralTasks)
{
    // A second port, so two separate listeners are in use.
    const int OtherPort = FreePort();
    ASSERT_NE(OtherPort, Port);
    TLogLines Logs[3];
    auto First = this->Server(Logs[0], ServerParams(Port));
    auto Second = this->Server(Logs[1], ServerParams(OtherPort));
    // Same port, other TSAPs: joins the first task's listener.
    auto SamePort = this->Server(Logs[2], ServerParams(Port).replace(QStringLiteral("SourceTSAP=VT"),
                                                                      QStringLiteral("SourceTSAP=V2")));
    // All three must start, even though the third shares its port with the first.
    for (auto *Task : {First.get(), Second.get(), SamePort.get()}) {
        Task->Start();
        EXPECT_TRUE(Task->Active());
    }
    auto ToFirst = this->Client(ClientLog, ClientParams(Port));
    auto ToSecond = this->Client(ClientLog, ClientParams(OtherPort));
    // DestTSAP V2 reaches the third server task through the first task's port.
    auto ToSamePort = this->Client(ClientLog, ClientParams(Port).replace(QStringLiteral("DestTSAP=VT"),
                                                                         QStringLiteral("DestTSAP=V2")));
    const QList<QPair<TISOOverTCPInterface *, TISOOverTCPInterface *>> Pairs = {
        {ToFirst.get(), First.get()}, {ToSecond.get(), Second.get()}, {ToSamePort.get(), SamePort.get()}};
    // Each client sends its own connection text; it must arrive on the matching server's
    // connection, so a message routed to another task would leave the count there at 0.
    for (const auto &[From, To] : Pairs) {
        From->Start();
        ASSERT_TRUE(From->Active()) << ClientLog.Text().toStdString();
        ASSERT_TRUE(WaitState(*To, 1));
        From->ProcessMessage(TVTMessage::Create(1, From->GetConnectionText()));
        ASSERT_TRUE(TestUtil::waitUntil([&] { return ReceivedOn(To->Connection()).Tsdus == 1; }));
        EXPECT_EQ(ReceivedOn(To->Connection()).LastHash, Fnv1a(From->GetConnectionText().toUtf8()));
    }
    // No server logged an error, either while sharing the port or on any connection.
    for (const TLogLines &Log : Logs)
        EXPECT_FALSE(Log.Text().contains(QStringLiteral("error"))) << Log.Text().toStdString();
}

TEST_F(IsoTasks, DestroyedTaskClosesItsConnection)
{
    auto Server = this->Server(ServerLog, ServerParams(Port));
    auto Client = this->Client(ClientLog, ClientParams(Port));
    Server->Start();
    Client->Start();
    ASSERT_TRUE(WaitState(*Server, 1));
    // Kept before the task is destroyed.
    const int Number = Client->Connection();
    Client.reset();
    // The number is invalid right after the reset, with no wait: the destructor closed it.
    EXPECT_EQ(TRfc1006Lib::Status(Number), -99);
    EXPECT_TRUE(ServerLog.WaitFor(QStringLiteral("disconnected ") + Conn("CL") + QStringLiteral(", not connected")));

    // And the other way round.
    Client = this->Client(ClientLog, ClientParams(Port));
    Client->Start();
    ASSERT_TRUE(WaitState(*Server, 1));
    // Destroying the server must end the client's link as well.
    Server.reset();
    EXPECT_TRUE(ClientLog.WaitFor(QStringLiteral("disconnected ") + Conn("VT") + QStringLiteral(", not connected")));
}

TEST_F(IsoTasks, ScriptSeesTheTaskAndChangesWhatIsSent)
{
    auto Server = this->Server(ServerLog, ServerParams(Port));
    auto Client = this->Client(ClientLog, ClientParams(Port));
    // The script appends the state and connection text that it reads from the task just before
    // sending.
    Client->SetScriptText(QStringLiteral(
        "procedure BeforeSendMessage(var SendMsgId: Integer; var SendMsg: string; var SkipSending: Boolean);\r\n"
        "begin\r\n"
        "  SendMsg := SendMsg + ' ' + IntToStr(Task.ConnectionState) + ' ' + Task.GetConnectionText;\r\n"
        "end;\r\n"));
    // The script is already active once its text is set, before the task starts.
    ASSERT_TRUE(Client->ScriptActive()) << ClientLog.Text().toStdString();
    Server->Start();
    Client->Start();
    ASSERT_TRUE(WaitState(*Server, 1));
    Client->ProcessMessage(TVTMessage::Create(3, QStringLiteral("state")));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return ReceivedOn(Server->Connection()).Tsdus == 1; }));
    // Worked out: "state" plus " 1 " plus Conn("VT"); state 1 shows the client was connected when
    // the script ran.
    EXPECT_EQ(ReceivedOn(Server->Connection()).LastHash, Fnv1a(("state 1 " + Conn("VT")).toUtf8()));
}

TEST_F(IsoTasks, LoopTaskKeepsEveryMessagePending)
{
    auto Server = this->Server(ServerLog, ServerParams(Port));
    // The same client, built as an inline task instead of an outbound one.
    auto Client = MakeTask(vitIsoOverTcpClient, ClientParams(Port), vtcInlineInterface);
    ClientLog.Attach(*Client);
    int Passed = 0;
    Client->OnMessageProcessed = [&](TCustomTask *, TVTMessage) { ++Passed; };
    Server->Start();
    Client->Start();
    ASSERT_TRUE(WaitState(*Server, 1));
    Client->ProcessMessage(TVTMessage::Create(4, QStringLiteral("one way")));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return ReceivedOn(Server->Connection()).Tsdus == 1; }));
    // The message reached the server, yet the inline task keeps it pending and does not pass it
    // on, unlike the outbound server earlier.
    EXPECT_EQ(Client->PendingMessageCount(), 1);
    EXPECT_EQ(Passed, 0);
}

} // namespace
