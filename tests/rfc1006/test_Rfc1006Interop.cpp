// The library against a third-party ISO-on-TCP implementation: the npm package "iso-on-tcp",
// driven by peer/peer.js. Skipped when node or the package (npm install in peer/) is missing.

#include "RawPeer.h"
#include "rfc1006/Rfc1006Lib.h"
#include "rfc1006/Rfc1006Testing.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <string>

namespace {

QString peerFolder()
{
    return QFileInfo(QStringLiteral(MORVO_TEST_DATA)).path() + QStringLiteral("/peer");
}

QString hexOf(const std::string &data)
{
    return QString::fromLatin1(QByteArray(data.data(), qsizetype(data.size())).toHex());
}

uint64_t hashOf(const std::string &data)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : data)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// peer.js as a child process, talking in lines.
class NodePeer
{
public:
    explicit NodePeer(const QStringList &arguments)
    {
        m_process.setWorkingDirectory(peerFolder());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("node"), QStringList{QStringLiteral("peer.js")} + arguments);
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    ~NodePeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // The next line the peer prints; empty after 5 s without one.
    QString nextLine()
    {
        const QDeadlineTimer deadline(5000);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
        return m_process.canReadLine() ? QString::fromLatin1(m_process.readLine()).trimmed() : QString();
    }

    void sendLine(const QString &line)
    {
        m_process.write((line + QLatin1Char('\n')).toLatin1());
        EXPECT_TRUE(m_process.waitForBytesWritten(5000));  // there is no event loop to do it later
    }

private:
    QProcess m_process;
};

class Rfc1006Interop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            GTEST_SKIP() << "node is not installed";
        if (!QFile::exists(peerFolder() + QStringLiteral("/node_modules/iso-on-tcp/package.json")))
            GTEST_SKIP() << "the npm package iso-on-tcp is missing: run npm install in tests/rfc1006/peer";
    }
};

} // namespace

TEST_F(Rfc1006Interop, OurCallerToTheirPassivePeer)
{
    NodePeer peer({QStringLiteral("listen")});
    const QString portLine = peer.nextLine();
    ASSERT_TRUE(portLine.startsWith(QStringLiteral("PORT "))) << portLine.toStdString();
    const int port = portLine.mid(5).toInt();

    const int32_t client = Rfc1006Open("127.0.0.1", "CL", 2, "VT", 2, port, 3000);
    ASSERT_EQ(Rfc1006Connect(client), 1);
    EXPECT_EQ(peer.nextLine(), QStringLiteral("CONNECTED"));

    std::string big(5000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 + 1);
    for (const std::string &message : {std::string("hello"), std::string("Grüße, 東京 ✓"), big, std::string()}) {
        EXPECT_EQ(Rfc1006Tx(client, message.data(), int32_t(message.size()), -1), int32_t(message.size()));
        EXPECT_EQ(peer.nextLine(), (QStringLiteral("MSG ") + hexOf(message)).trimmed()) << message.size() << " bytes";
    }

    // Data the other way.
    peer.sendLine(QStringLiteral("6261636b"));
    EXPECT_TRUE(rawpeer::waitFor([&] {
        uint64_t dataTpdus = 0, tsdus = 0, size = 0, hash = 0;
        Rfc1006TestReceiveStats(client, &dataTpdus, &tsdus, &size, &hash);
        return tsdus == 1 && hash == hashOf("back");
    }));

    EXPECT_EQ(Rfc1006Close(client), 0);
    EXPECT_EQ(peer.nextLine(), QStringLiteral("CLOSED"));
}

TEST_F(Rfc1006Interop, TheirCallerToOurServer)
{
    const int port = rawpeer::freePort();
    const int32_t server = Rfc1006OpenServer("127.0.0.1", "VT", 2, "CL", 2);
    ASSERT_EQ(Rfc1006StartServer(port, "127.0.0.1", 16), 0);

    // 16-bit TSAPs: 0x434C is "CL", 0x5654 is "VT".
    NodePeer peer({QStringLiteral("call"), QString::number(port), QStringLiteral("0x434c"), QStringLiteral("0x5654")});
    EXPECT_EQ(peer.nextLine(), QStringLiteral("CONNECTED"));
    EXPECT_TRUE(rawpeer::waitFor([&] { return Rfc1006GetStatus(server) == 1; }));

    const std::string message(3000, 'n');
    peer.sendLine(hexOf(message));
    EXPECT_TRUE(rawpeer::waitFor([&] {
        uint64_t dataTpdus = 0, tsdus = 0, size = 0, hash = 0;
        Rfc1006TestReceiveStats(server, &dataTpdus, &tsdus, &size, &hash);
        return tsdus == 1 && size == message.size() && hash == hashOf(message);
    }));

    EXPECT_EQ(Rfc1006Tx(server, "reply", 5, -1), 5);
    EXPECT_EQ(peer.nextLine(), QStringLiteral("MSG ") + hexOf("reply"));

    // Their release (a DR) leaves our number waiting for the next partner.
    peer.sendLine(QStringLiteral("END"));
    EXPECT_EQ(peer.nextLine(), QStringLiteral("CLOSED"));
    EXPECT_TRUE(rawpeer::waitFor([&] { return Rfc1006GetStatus(server) == 0; }));

    // A caller for another TSAP is refused.
    NodePeer stranger(
        {QStringLiteral("call"), QString::number(port), QStringLiteral("0x434c"), QStringLiteral("0x1111")});
    EXPECT_TRUE(stranger.nextLine().startsWith(QStringLiteral("ERROR")));
    EXPECT_EQ(Rfc1006GetStatus(server), 0);
    Rfc1006Close(server);
}
