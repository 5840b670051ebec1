/*
 * Tests the AK LAN connection component end to end over loopback TCP. TAklanFinder builds each
 * connection from an INI section written into a temporary folder. A server opened on port 0
 * reports the port it got, and clients built afterwards take that port. TEvents records every
 * telegram and status signal of one object, so a test can wait through waitUntil for a state that
 * the event loop delivers. The cases cover rejected settings, exchanges both ways, the bounded
 * spool and its life beyond one object, and thrown call failures. They also cover raw peers that
 * break the protocol or stay silent, a partner that stops reading, a refused second partner, and
 * releasing the object inside an event.
 */
#include "aklan/AklanConnection.h"
#include "aklan/AklanError.h"
#include "aklan/AklanFinder.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTcpSocket>

#include <gtest/gtest.h>

using TestUtil::waitUntil;

namespace {

// One received telegram. Event names the signal it came from, and ReplyId stays 0 for the two
// reply signals, which carry no such argument.
struct TReceived
{
    QString Event;
    QString Channel;
    QString VCode;
    QString Data;
    int MyId = 0;
    int ReplyId = 0;
};

// One status signal: Ext tells OnExtStatus from OnStatus, State and Spool hold its two integers in
// order, and Text holds its message.
struct TStatus
{
    bool Ext = false;
    int State = 0;
    int Spool = 0;
    QString Text;
};

// Keeps every event of one connection object.
class TEvents
{
public:
    // Each of the six signals of C appends one entry in arrival order, so a test can check both
    // the content and the order of events.
    explicit TEvents(IAklanSCom &C)
    {
        QObject::connect(&C, &IAklanSCom::OnDataRequestReceived,
                         [this](const QString &Ch, const QString &V, const QString &D, qint16 My, qint16 Re) {
                             Received.append({QStringLiteral("DataRequest"), Ch, V, D, My, Re});
                         });
        QObject::connect(&C, &IAklanSCom::OnMessageReceived,
                         [this](const QString &Ch, const QString &V, const QString &D, qint16 My, qint16 Re) {
                             Received.append({QStringLiteral("Message"), Ch, V, D, My, Re});
                         });
        QObject::connect(&C, &IAklanSCom::OnDataReplyReceived,
                         [this](const QString &Ch, const QString &V, const QString &D, qint16 My) {
                             Received.append({QStringLiteral("DataReply"), Ch, V, D, My, 0});
                         });
        QObject::connect(&C, &IAklanSCom::OnMessageReplyReceived,
                         [this](const QString &Ch, const QString &V, const QString &D, qint16 My) {
                             Received.append({QStringLiteral("MessageReply"), Ch, V, D, My, 0});
                         });
        QObject::connect(&C, &IAklanSCom::OnStatus,
                         [this](qint32 S, qint32 N, const QString &T) { Statuses.append({false, S, N, T}); });
        QObject::connect(&C, &IAklanSCom::OnExtStatus,
                         [this](qint32 S, qint32 N, const QString &T) { Statuses.append({true, S, N, T}); });
    }
    // Looks only at the latest status: it must be a plain (not extended) one with this State. An
    // earlier match followed by other statuses does not count.
    bool WaitStatus(int State)
    {
        return waitUntil([&] { return !Statuses.isEmpty() && !Statuses.last().Ext && Statuses.last().State == State; });
    }

    QList<TReceived> Received;
    QList<TStatus> Statuses;
};

class AklanConnectionTest : public ::testing::Test
{
protected:
    // Every INI file goes into Dir, so a temporary folder that could not be made stops the test
    // before any file is written.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    // Each call writes a new numbered file (aklan1.ini, aklan2.ini, …), so a test can build
    // several connections without one overwriting another's settings.
    QString WriteIni(const QString &Text)
    {
        const QString Name = Dir.filePath(QStringLiteral("aklan%1.ini").arg(++IniCount));
        QFile File(Name);
        EXPECT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Text.toUtf8());
        return Name;
    }
    // The kind "AKLANS" and the section name are matched without regard to case, as
    // FinderRejectsWhatItCannotUse shows.
    std::shared_ptr<IAklanSCom> Get(const QString &Ini, const QString &Name)
    {
        return TAklanFinder().GetConnection(QStringLiteral("AKLANS"), Ini, Name);
    }
    // An open server on a port of the system's choice.
    std::shared_ptr<IAklanSCom> OpenServer(const QString &Extra = QString())
    {
        // Port=0 lets the system choose a free port. ListenPort reads the real one after Open, and
        // Client builds its INI from it, so OpenServer must run before Client.
        auto Server = Get(WriteIni(QStringLiteral("[Srv]\r\nRole=Server\r\nHost=127.0.0.1\r\nPort=0\r\n") + Extra),
                          QStringLiteral("Srv"));
        Server->Open();
        // ListenPort exists only on the concrete TAklanConnection, hence the cast from the
        // interface.
        Port = qobject_cast<TAklanConnection *>(Server.get())->ListenPort();
        EXPECT_NE(Port, 0);
        return Server;
    }
    std::shared_ptr<IAklanSCom> Client(const QString &Extra = QString())
    {
        return Get(WriteIni(QStringLiteral("[Cli]\r\nRole=client\r\nHost=127.0.0.1\r\nPort=%1\r\n").arg(Port) + Extra),
                   QStringLiteral("Cli"));
    }

    QTemporaryDir Dir;
    int IniCount = 0;
    // Stays 0 until OpenServer or the test itself sets it; Client and the other INI texts write it
    // in.
    quint16 Port = 0;
};

TEST_F(AklanConnectionTest, FinderRejectsWhatItCannotUse)
{
    const QString Ini = WriteIni(QStringLiteral("[NoRole]\r\nHost=a\r\nPort=1\r\n"
                                                "[BadPort]\r\nRole=Client\r\nHost=a\r\nPort=70000\r\n"
                                                "[NoPort]\r\nRole=Client\r\nHost=a\r\n"
                                                "[NoHost]\r\nRole=Client\r\nPort=5\r\n"
                                                "[ZeroPort]\r\nRole=Client\r\nHost=a\r\nPort=0\r\n"
                                                "[BadSpool]\r\nRole=Server\r\nPort=0\r\nSpoolLimit=x\r\n"
                                                "[TinyTelegram]\r\nRole=Server\r\nPort=0\r\nMaxTelegramSize=10\r\n"
                                                "[NoWait]\r\nRole=Server\r\nPort=0\r\nHandshakeTimeoutMS=0\r\n"
                                                "[Good]\r\nRole=Server\r\nPort=0\r\n"));
    // Each section name is paired with text its error message must contain. "Missing" and the
    // empty name match no section in the file.
    const QList<QPair<QString, QString>> Cases = {
        {QStringLiteral("NoRole"), QStringLiteral("invalid Role")},
        {QStringLiteral("BadPort"), QStringLiteral("invalid Port '70000'")},
        {QStringLiteral("NoPort"), QStringLiteral("invalid Port")},
        {QStringLiteral("NoHost"), QStringLiteral("invalid Host")},
        {QStringLiteral("ZeroPort"), QStringLiteral("invalid Port '0'")},
        {QStringLiteral("BadSpool"), QStringLiteral("invalid SpoolLimit 'x'")},
        {QStringLiteral("TinyTelegram"), QStringLiteral("invalid MaxTelegramSize '10'")},
        {QStringLiteral("NoWait"), QStringLiteral("invalid HandshakeTimeoutMS '0'")},
        {QStringLiteral("Missing"), QStringLiteral("AK LAN connection 'Missing' not found in")},
        {QString(), QStringLiteral("AK LAN connection '' not found in")},
    };
    for (const auto &[Name, Text] : Cases) {
        SCOPED_TRACE(Name.toStdString());
        try {
            Get(Ini, Name);
            // Reached only if Get returned a connection, which this case counts as a failure.
            ADD_FAILURE() << "no exception";
        } catch (const EAklanError &E) {
            EXPECT_TRUE(E.Message().contains(Text)) << E.Message().toStdString();
        }
    }
    // A kind other than AKLANS is refused even for a valid section, and so is a file that does not
    // exist.
    EXPECT_THROW(TAklanFinder().GetConnection(QStringLiteral("OTHER"), Ini, QStringLiteral("Good")), EAklanError);
    EXPECT_THROW(Get(Dir.filePath(QStringLiteral("none.ini")), QStringLiteral("Good")), EAklanError);

    // Kind and name given in lower case still find [Good], and connectionName keeps the spelling
    // that was asked for.
    auto Good = TAklanFinder().GetConnection(QStringLiteral("aklans"), Ini, QStringLiteral("good"));
    EXPECT_EQ(Good->connectionState(), IAklanSCom::csClosed);
    EXPECT_EQ(Good->connectionName(), QStringLiteral("good"));
    EXPECT_EQ(Good->iniFile(), Ini);
    EXPECT_EQ(Good->connectionStateString(), QStringLiteral("closed"));
}

TEST_F(AklanConnectionTest, TwoComponentsExchangeEveryTelegramKindBothWays)
{
    auto Server = OpenServer();
    TEvents ServerEvents(*Server);
    auto Cli = Client();
    TEvents ClientEvents(*Cli);
    Cli->Open();
    // Open of a client returns while still connecting; the connected state arrives later from the
    // event loop.
    EXPECT_EQ(Cli->connectionState(), IAklanSCom::csConnecting);
    ASSERT_TRUE(ClientEvents.WaitStatus(IAklanSCom::csConnected));
    ASSERT_TRUE(ServerEvents.WaitStatus(IAklanSCom::csAccepted));
    EXPECT_EQ(Cli->connectionStateString(), QStringLiteral("connected"));

    // Events arrive later, from the event loop: listening and connecting are information only.
    ASSERT_EQ(ServerEvents.Statuses.size(), 2);
    // The first status on each side is the extended one: listening on the server, connecting on
    // the client.
    EXPECT_TRUE(ServerEvents.Statuses[0].Ext);
    EXPECT_EQ(ServerEvents.Statuses[0].State, IAklanSCom::csListening);
    ASSERT_EQ(ClientEvents.Statuses.size(), 2);
    EXPECT_TRUE(ClientEvents.Statuses[0].Ext);
    EXPECT_EQ(ClientEvents.Statuses[0].State, IAklanSCom::csConnecting);
    // The second, plain status of the client names the partner's address and port.
    EXPECT_TRUE(ClientEvents.Statuses[1].Text.startsWith(QStringLiteral("connected with 127.0.0.1:")));

    // 3000 characters outside Latin-1, so a long non-ASCII text must arrive whole and unchanged.
    const QString Long(3000, QChar(0x20AC));
    // Each side sends the same four kinds in turn. The receiving side must get them in that order
    // with every field kept.
    for (IAklanSCom *From : {Cli.get(), Server.get()}) {
        From->SendDataRequest(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("req"), 7, 1, 10);
        // -25536 checks that a negative 16-bit id survives the trip.
        From->SendMessage(QStringLiteral("CH"), QStringLiteral("MS"), Long, -25536, 0, 10);
        // Question marks and CR LF in the data must pass through unchanged, and 32767 is the
        // largest qint16.
        From->SendDataReply(QStringLiteral("C2"), QStringLiteral("??"), QStringLiteral("rep\r\n"), 32767);
        // Empty channel, code and data, with -1 as the only id.
        From->SendMessageReply(QString(), QString(), QString(), -1);
    }
    for (TEvents *To : {&ServerEvents, &ClientEvents}) {
        ASSERT_TRUE(waitUntil([&] { return To->Received.size() == 4; }));
        const QList<TReceived> &R = To->Received;
        EXPECT_EQ(R[0].Event, QStringLiteral("DataRequest"));
        EXPECT_EQ(R[0].Channel, QStringLiteral("CH"));
        EXPECT_EQ(R[0].VCode, QStringLiteral("DT"));
        EXPECT_EQ(R[0].Data, QStringLiteral("req"));
        EXPECT_EQ(R[0].MyId, 7);
        // The received ReplyId equals the sender's MyId (7 here), not the 1 passed after it; the
        // message case below shows the same with 0.
        EXPECT_EQ(R[0].ReplyId, 7);
        EXPECT_EQ(R[1].Event, QStringLiteral("Message"));
        EXPECT_EQ(R[1].Data, Long);
        EXPECT_EQ(R[1].MyId, -25536);
        EXPECT_EQ(R[1].ReplyId, -25536);
        EXPECT_EQ(R[2].Event, QStringLiteral("DataReply"));
        EXPECT_EQ(R[2].Channel, QStringLiteral("C2"));
        EXPECT_EQ(R[2].VCode, QStringLiteral("??"));
        EXPECT_EQ(R[2].Data, QStringLiteral("rep\r\n"));
        EXPECT_EQ(R[2].MyId, 32767);
        EXPECT_EQ(R[3].Event, QStringLiteral("MessageReply"));
        EXPECT_EQ(R[3].MyId, -1);
    }

    // The partner's loss: the server goes back to listening and a new client gets in.
    Cli->Close();
    // Close takes effect at once on the closing side. The server only learns of the loss from the
    // event loop and goes back to listening.
    EXPECT_EQ(Cli->connectionState(), IAklanSCom::csClosed);
    ASSERT_TRUE(ServerEvents.WaitStatus(IAklanSCom::csListening));
    EXPECT_TRUE(ServerEvents.Statuses.last().Text.contains(QStringLiteral("lost")));
    ASSERT_TRUE(ClientEvents.WaitStatus(IAklanSCom::csClosed));
    EXPECT_EQ(ClientEvents.Statuses.last().Text, QStringLiteral("closed"));

    // The same client object reopens, and the server, back to listening, accepts it again.
    Cli->Open();
    ASSERT_TRUE(ServerEvents.WaitStatus(IAklanSCom::csAccepted));
    Server->Close();
    // When the server closes, the client ends in disconnected rather than closed, and the text
    // names the loss.
    ASSERT_TRUE(ClientEvents.WaitStatus(IAklanSCom::csDisconnected));
    EXPECT_TRUE(ClientEvents.Statuses.last().Text.contains(QStringLiteral("lost")));
    EXPECT_EQ(Cli->connectionState(), IAklanSCom::csDisconnected);
}

TEST_F(AklanConnectionTest, SendsWhileNotConnectedWaitInABoundedSpool)
{
    auto Server = OpenServer();
    TEvents ServerEvents(*Server);
    // With SpoolLimit=3, sends made while the client is closed fill the spool, and a fourth send
    // throws instead of being dropped.
    auto Cli = Client(QStringLiteral("SpoolLimit=3\r\n"));
    for (int I = 1; I <= 3; ++I)
        Cli->SendMessage(QStringLiteral("C"), QStringLiteral("V"), QStringLiteral("m%1").arg(I), qint16(I), 0, 10);
    EXPECT_EQ(Cli->spoolCount(), 3);
    try {
        Cli->SendDataRequest(QStringLiteral("C"), QStringLiteral("V"), QStringLiteral("m4"), 4, 0, 10);
        ADD_FAILURE() << "a full spool took a fourth entry";
    } catch (const EAklanError &E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("spool full (3 entries)"))) << E.Message().toStdString();
    }
    // DeleteSpool(1) drops one entry, the oldest (m1), since only m2 and m3 arrive later.
    // DeleteSpool(0) drops none.
    Cli->DeleteSpool(1);
    EXPECT_EQ(Cli->spoolCount(), 2);
    Cli->DeleteSpool(0);
    EXPECT_EQ(Cli->spoolCount(), 2);

    TEvents ClientEvents(*Cli);
    Cli->Open();
    ASSERT_TRUE(ClientEvents.WaitStatus(IAklanSCom::csConnected));
    // Connecting sends the spool out in order and leaves it empty.
    EXPECT_EQ(Cli->spoolCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return ServerEvents.Received.size() == 2; }));
    EXPECT_EQ(ServerEvents.Received[0].Data, QStringLiteral("m2"));
    EXPECT_EQ(ServerEvents.Received[1].Data, QStringLiteral("m3"));

    // A count larger than the entries held is accepted and leaves zero.
    Cli->DeleteSpool(100);
    EXPECT_EQ(Cli->spoolCount(), 0);
}

// The spool belongs to the connection, not to one object of it: only DeleteSpool discards it.
TEST_F(AklanConnectionTest, TheSpoolOutlivesTheObjectUntilDeleted)
{
    const QString Ini = WriteIni(QStringLiteral("[Cli]\r\nRole=Client\r\nHost=127.0.0.1\r\nPort=1\r\n"
                                                "[Other]\r\nRole=Client\r\nHost=127.0.0.1\r\nPort=1\r\n"));
    auto First = Get(Ini, QStringLiteral("Cli"));
    for (int I = 1; I <= 2; ++I)
        First->SendMessage(QStringLiteral("C"), QStringLiteral("V"), QStringLiteral("m%1").arg(I), qint16(I), 0, 10);
    // Releasing the only object of "Cli" does not discard the two spooled messages.
    First.reset();
    // Another section of the same file has its own spool, which stays empty.
    EXPECT_EQ(Get(Ini, QStringLiteral("Other"))->spoolCount(), 0);
    // "cli" in lower case reaches the spool written through "Cli".
    auto Second = Get(Ini, QStringLiteral("cli"));
    EXPECT_EQ(Second->spoolCount(), 2);
    // Deleting every entry empties the spool for objects made later as well.
    Second->DeleteSpool(Second->spoolCount());
    Second.reset();
    EXPECT_EQ(Get(Ini, QStringLiteral("Cli"))->spoolCount(), 0);
}

TEST_F(AklanConnectionTest, FailuresOfTheCallsAreThrown)
{
    // MaxTelegramSize=100 sets the limit that the 200-character message must exceed.
    auto Server = OpenServer(QStringLiteral("MaxTelegramSize=100\r\n"));
    // A second listener on the same port cannot open.
    auto Twin = Get(WriteIni(QStringLiteral("[T]\r\nRole=Server\r\nHost=127.0.0.1\r\nPort=%1\r\n").arg(Port)),
                    QStringLiteral("T"));
    // Opening a second listener on the port fails with a throw and leaves that object closed.
    EXPECT_THROW(Twin->Open(), EAklanError);
    EXPECT_EQ(Twin->connectionState(), IAklanSCom::csClosed);

    try {
        // The server is open but has no partner, so an accepted telegram would wait in the spool.
        // The oversized one is refused before that, and spoolCount stays 0.
        Server->SendMessage(QStringLiteral("C"), QStringLiteral("V"), QString(200, QLatin1Char('x')), 1, 0, 0);
        ADD_FAILURE() << "an oversized telegram was taken";
    } catch (const EAklanError &E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("exceeds the limit of 100 bytes")));
    }
    EXPECT_EQ(Server->spoolCount(), 0);
}

TEST_F(AklanConnectionTest, AClientThatCannotConnectReportsTheFailureAndMayTryAgain)
{
    {
        // The listener closes at the end of the block, which leaves a local port number with no
        // listener behind it.
        QTcpServer Probe;
        ASSERT_TRUE(Probe.listen(QHostAddress::LocalHost, 0));
        Port = Probe.serverPort();
    }
    auto Cli = Client();
    TEvents Events(*Cli);
    Cli->Open();
    // The failed attempt ends in disconnected, and the text names the address and port.
    ASSERT_TRUE(Events.WaitStatus(IAklanSCom::csDisconnected));
    EXPECT_TRUE(Events.Statuses.last().Text.contains(QStringLiteral("connection to 127.0.0.1:%1 failed").arg(Port)));

    auto Server = Get(WriteIni(QStringLiteral("[S]\r\nRole=Server\r\nHost=127.0.0.1\r\nPort=%1\r\n").arg(Port)),
                      QStringLiteral("S"));
    Server->Open();
    // The same client object may call Open again after a failure and then connects.
    Cli->Open();
    EXPECT_TRUE(Events.WaitStatus(IAklanSCom::csConnected));
}

// Raw peers that break the protocol are cut off; the server keeps serving well-behaved ones.
TEST_F(AklanConnectionTest, APeerThatBreaksTheProtocolIsDisconnected)
{
    // The 1000-byte limit is what the two oversized cases go past.
    auto Server = OpenServer(QStringLiteral("MaxTelegramSize=1000\r\n"));
    TEvents Events(*Server);
    TAklanTelegram Data;
    Data.Kind = TAklanTelegram::tkMessage;
    Data.Data = QStringLiteral("x");
    // Hello is encoded once to prefix the cases that first greet correctly.
    const QByteArray Hello = TAklanTelegram::Hello().Encode();
    TAklanTelegram WrongVersion = TAklanTelegram::Hello();
    // The case list pairs an Id of 99 with a Hello of another version.
    WrongVersion.Id = 99;
    const QList<QPair<const char *, QByteArray>> Cases = {
        {"data before Hello", Data.Encode()},
        {"Hello of another version", WrongVersion.Encode()},
        {"garbage", QByteArray("GET / HTTP/1.0\r\n\r\n")},
        {"oversized length", QByteArray::fromHex("7fffffff") + QByteArray(64, 'a')},
        {"oversized after Hello", Hello + QByteArray::fromHex("000003e9")},
        {"unknown kind after Hello", Hello + QByteArray::fromHex("0000000309ffff")},
        {"second Hello", Hello + Hello},
        {"malformed text after Hello", Hello + QByteArray::fromHex("0000000702000100000005")},
    };
    for (const auto &[Name, Bytes] : Cases) {
        SCOPED_TRACE(Name);
        // The count taken before each peer shows whether a new status came for that peer.
        const int Before = int(Events.Statuses.size());
        QTcpSocket Peer;
        bool Closed = false;
        QObject::connect(&Peer, &QTcpSocket::disconnected, [&] { Closed = true; });
        Peer.connectToHost(QHostAddress::LocalHost, Port);
        ASSERT_TRUE(waitUntil([&] { return Peer.state() == QAbstractSocket::ConnectedState; }));
        Peer.write(Bytes);
        // The server must cut each such peer off, deliver nothing and stay listening.
        ASSERT_TRUE(waitUntil([&] { return Closed; }));
        EXPECT_TRUE(Events.Received.isEmpty());
        EXPECT_EQ(Server->connectionState(), IAklanSCom::csListening);
        // Only a partner that had said Hello counts as lost.
        if (Bytes.startsWith(Hello) && Bytes.size() > Hello.size()) {
            // Only peers that sent a full Hello followed by more bytes must add a status naming a
            // protocol error.
            ASSERT_GT(Events.Statuses.size(), Before);
            EXPECT_TRUE(Events.Statuses.last().Text.contains(QStringLiteral("protocol error")))
                << Events.Statuses.last().Text.toStdString();
        }
    }
    // After all the bad peers, a proper client still connects and its message is delivered.
    auto Cli = Client();
    TEvents ClientEvents(*Cli);
    Cli->Open();
    ASSERT_TRUE(ClientEvents.WaitStatus(IAklanSCom::csConnected));
    Cli->SendMessage(QStringLiteral("C"), QStringLiteral("V"), QStringLiteral("fine"), 1, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return Events.Received.size() == 1; }));
}

// A peer that connects but never says Hello does not hold either side.
TEST_F(AklanConnectionTest, APartnerSilentPastTheHandshakeTimeOutIsDropped)
{
    // A listener that accepts but never answers, so the client never gets a Hello.
    QTcpServer Silent;
    ASSERT_TRUE(Silent.listen(QHostAddress::LocalHost, 0));
    Port = Silent.serverPort();
    auto Cli = Client(QStringLiteral("HandshakeTimeoutMS=50\r\n"));
    TEvents Events(*Cli);
    Cli->Open();
    ASSERT_TRUE(Events.WaitStatus(IAklanSCom::csDisconnected));
    // With HandshakeTimeoutMS=50, the client gives up and reports the wait in its failure text.
    EXPECT_TRUE(Events.Statuses.last().Text.endsWith(QStringLiteral("failed (no Hello within 50 ms)")))
        << Events.Statuses.last().Text.toStdString();

    // The server side with the same limit drops a raw peer that sends nothing, then still takes a
    // good client.
    auto Server = OpenServer(QStringLiteral("HandshakeTimeoutMS=50\r\n"));
    TEvents ServerEvents(*Server);
    QTcpSocket Peer;
    bool Closed = false;
    QObject::connect(&Peer, &QTcpSocket::disconnected, [&] { Closed = true; });
    Peer.connectToHost(QHostAddress::LocalHost, Port);
    ASSERT_TRUE(waitUntil([&] { return Closed; }));
    EXPECT_EQ(Server->connectionState(), IAklanSCom::csListening);
    auto Good = Client();
    TEvents GoodEvents(*Good);
    Good->Open();
    EXPECT_TRUE(GoodEvents.WaitStatus(IAklanSCom::csConnected));
}

// A partner that says Hello and then stops reading is dropped before the unsent bytes grow
// without bound, whatever the largest telegram may be; the loss is reported from the event
// loop, not inside the send.
TEST_F(AklanConnectionTest, APartnerThatStopsReadingIsDropped)
{
    // The bound on unsent bytes must hold whether the largest telegram is 64 KiB or 64 MiB.
    for (const int MaxTelegramSize : {65536, 64 * 1024 * 1024}) {
        SCOPED_TRACE(MaxTelegramSize);
        QTcpServer Stuck;
        ASSERT_TRUE(Stuck.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&Stuck, &QTcpServer::newConnection, [&] {
            QTcpSocket *Accepted = Stuck.nextPendingConnection();
            Accepted->setReadBufferSize(1); // reads no further than this
            // The stuck listener greets with a Hello so the client counts as connected before it
            // starts sending.
            Accepted->write(TAklanTelegram::Hello().Encode());
        });
        Port = Stuck.serverPort();
        auto Cli = Client(QStringLiteral("MaxTelegramSize=%1\r\n").arg(MaxTelegramSize));
        TEvents Events(*Cli);
        Cli->Open();
        ASSERT_TRUE(Events.WaitStatus(IAklanSCom::csConnected));
        const QString Data(30000, QLatin1Char('x'));
        int Sent = 0;
        // Sends 30000-character messages until the client drops the partner, at most 2000 of them.
        while (Cli->connectionState() == IAklanSCom::csConnected && Sent < 2000) {
            Cli->SendMessage(QStringLiteral("C"), QStringLiteral("V"), Data, qint16(Sent), 0, 0);
            ++Sent;
        }
        // The state has already changed inside the send, but the last status still says connected,
        // because the loss is reported later.
        ASSERT_EQ(Cli->connectionState(), IAklanSCom::csDisconnected) << Sent << " telegrams went out";
        EXPECT_EQ(Events.Statuses.last().State, IAklanSCom::csConnected) << "not reported inside the send";
        ASSERT_TRUE(Events.WaitStatus(IAklanSCom::csDisconnected));
        const QRegularExpressionMatch Unsent =
            QRegularExpression(QStringLiteral("partner does not read, (\\d+) bytes unsent")).match(Events.Statuses.last().Text);
        ASSERT_TRUE(Unsent.hasMatch()) << Events.Statuses.last().Text.toStdString();
        // The unsent count lies above WriteBufferLimit and at most WriteBufferLimit + 30019 + 4,
        // the test's allowance for one more 30000-character telegram.
        EXPECT_GT(Unsent.captured(1).toLongLong(), TAklanConnection::WriteBufferLimit);
        EXPECT_LE(Unsent.captured(1).toLongLong(), TAklanConnection::WriteBufferLimit + 30019 + 4);
    }
}

TEST_F(AklanConnectionTest, AFurtherPartnerIsRefusedWhileOneIsConnected)
{
    auto Server = OpenServer();
    TEvents Events(*Server);
    auto First = Client();
    TEvents FirstEvents(*First);
    First->Open();
    ASSERT_TRUE(Events.WaitStatus(IAklanSCom::csAccepted));

    auto Second = Client();
    TEvents SecondEvents(*Second);
    Second->Open();
    // The second client ends disconnected. The server reports the refusal as an extended status
    // and stays with the first partner, which remains connected.
    ASSERT_TRUE(SecondEvents.WaitStatus(IAklanSCom::csDisconnected));
    EXPECT_TRUE(Events.Statuses.last().Ext);
    EXPECT_TRUE(Events.Statuses.last().Text.contains(QStringLiteral("refused: already connected")));
    EXPECT_EQ(Server->connectionState(), IAklanSCom::csAccepted);
    EXPECT_EQ(First->connectionState(), IAklanSCom::csConnected);
}

// A receiver may close or release the object from inside one of its events.
TEST_F(AklanConnectionTest, AReceiverMayReleaseTheObjectInsideAnEvent)
{
    auto Server = OpenServer();
    std::shared_ptr<IAklanSCom> Cli = Client();
    TEvents Events(*Server);
    int Seen = 0;
    // The first message releases the last shared_ptr to the client from inside its own signal.
    QObject::connect(Cli.get(), &IAklanSCom::OnMessageReceived, [&] {
        ++Seen;
        Cli.reset();
    });
    // The handler takes only the state argument of OnStatus. Once connected, it has the server
    // send two telegrams back to back so they can arrive in one read.
    QObject::connect(Cli.get(), &IAklanSCom::OnStatus, [&](qint32 State) {
        if (State == IAklanSCom::csConnected) {
            // Two telegrams in one read: the second is never delivered to a released object.
            Server->SendMessage(QStringLiteral("C"), QStringLiteral("V"), QStringLiteral("a"), 1, 0, 0);
            Server->SendMessage(QStringLiteral("C"), QStringLiteral("V"), QStringLiteral("b"), 2, 0, 0);
        }
    });
    Cli->Open();
    // The wait ends once the handler has released the client.
    ASSERT_TRUE(waitUntil([&] { return !Cli; }));
    // The server then sees the partner gone and goes back to listening.
    ASSERT_TRUE(Events.WaitStatus(IAklanSCom::csListening));
    // Only "a" reached the handler; "b" was never delivered to the released object.
    EXPECT_EQ(Seen, 1);
}

} // namespace
