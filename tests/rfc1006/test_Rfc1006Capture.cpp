// The library's packets on the wire, as Wireshark decodes them: our own server and a calling
// connection on 127.0.0.1 exchange a short and a 5000-byte message while dumpcap (or tshark)
// records the loopback interface; tshark then decodes the file as TPKT/COTP. Skipped when
// tshark is missing or this process may not capture on the loopback interface.

#include "RawPeer.h"
#include "rfc1006/Rfc1006Lib.h"
#include "rfc1006/Rfc1006Testing.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace rawpeer;

namespace {

uint64_t receivedTsdus(int32_t connection)
{
    uint64_t dataTpdus = 0, tsdus = 0, lastSize = 0, lastHash = 0;
    if (Rfc1006TestReceiveStats(connection, &dataTpdus, &tsdus, &lastSize, &lastHash) != 0)
        return 0;
    return tsdus;
}

// Gives a connection number back when it goes out of scope.
struct Closer
{
    int32_t number;
    ~Closer()
    {
        if (number >= 0)
            Rfc1006Close(number);
    }
};

// A running capture on the loopback interface, stopped (and waited for) at the latest when it
// goes out of scope.
class Capture
{
public:
    ~Capture() { stop(); }

    // Starts `program` on lo with a filter on `port`, writing to `file`, and waits until it
    // captures. False with the reason in `error` when it could not.
    bool start(const QString &program, int port, const QString &file, QString &error)
    {
        m_process.setProgram(program);
        m_process.setArguments({QStringLiteral("-i"), QStringLiteral("lo"), QStringLiteral("-f"),
                                QStringLiteral("tcp port %1").arg(port),
                                QStringLiteral("-w"), file});
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            error = QStringLiteral("%1 did not start: %2").arg(program, m_process.errorString());
            return false;
        }
        const QDeadlineTimer deadline(8000);
        while (!deadline.hasExpired()) {
            m_process.waitForReadyRead(100);
            m_stderr += m_process.readAllStandardError();
            if (m_stderr.contains("Capturing on") && QFileInfo::exists(file))
                return true;
            if (m_process.state() == QProcess::NotRunning) {
                m_stderr += m_process.readAllStandardError();
                error = QStringLiteral("%1 cannot capture on lo (exit code %2): %3")
                            .arg(program)
                            .arg(m_process.exitCode())
                            .arg(QString::fromLocal8Bit(m_stderr).trimmed());
                return false;
            }
        }
        error = QStringLiteral("%1 did not report capturing on lo within 8 s: %2")
                    .arg(program, QString::fromLocal8Bit(m_stderr).trimmed());
        return false;
    }

    // Ends the capture; the file is complete afterwards.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

private:
    QProcess m_process;
    QByteArray m_stderr;
};

struct RunResult
{
    bool finished = false;
    int exitCode = -1;
    QString out, err;
};

RunResult run(const QString &program, const QStringList &arguments, int timeoutMs = 15000)
{
    RunResult result;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// One decoded COTP TPDU: its type code and, for DT, whether end-of-TSDU is set.
struct Tpdu
{
    int type = -1;
    bool hasEot = false;
    bool eot = false;
};

bool parseFlag(const QString &text, bool &value)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true")) {
        value = true;
        return true;
    }
    if (t == QLatin1String("0") || t == QLatin1String("false")) {
        value = false;
        return true;
    }
    return false;
}

// Lines of "type<TAB>eot" per frame; a frame holding several TPDUs lists each field's values
// separated by commas, the end-of-TSDU flags only for its DT TPDUs.
std::vector<Tpdu> parseTpdus(const QString &output, QString &error)
{
    std::vector<Tpdu> tpdus;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList columns = rawLine.split(QLatin1Char('\t'));
        const QStringList types = columns.value(0).split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QStringList eots = columns.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        qsizetype nextEot = 0;
        for (const QString &typeText : types) {
            Tpdu tpdu;
            bool ok = false;
            tpdu.type = typeText.trimmed().toInt(&ok, 0);
            if (!ok) {
                error = QStringLiteral("unreadable TPDU type in line: ") + line;
                return {};
            }
            if (tpdu.type == 0x0f) {
                if (nextEot >= eots.size() || !parseFlag(eots[nextEot++], tpdu.eot)) {
                    error = QStringLiteral("DT TPDU without a readable end-of-TSDU flag in line: ") + line;
                    return {};
                }
                tpdu.hasEot = true;
            }
            tpdus.push_back(tpdu);
        }
    }
    return tpdus;
}

// The TPDUs of the capture file as tshark decodes it with ADecoding, the port decoded as TPKT.
RunResult decodeTpdus(const QString &tshark, const QStringList &decoding)
{
    return run(tshark, decoding + QStringList{QStringLiteral("-Y"), QStringLiteral("cotp"), QStringLiteral("-T"),
                                              QStringLiteral("fields"), QStringLiteral("-e"), QStringLiteral("cotp.type"),
                                              QStringLiteral("-e"), QStringLiteral("cotp.eot")});
}

} // namespace

TEST(Rfc1006Capture, WiresharkDecodesConnectAndSegmentedData)
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        GTEST_SKIP() << "tshark is not installed: the capture test needs tshark (and dumpcap)";
    QString capturer = QStandardPaths::findExecutable(QStringLiteral("dumpcap"));
    if (capturer.isEmpty())
        capturer = tshark;

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("rfc1006.pcapng"));

    // Our own listener on a port of our choosing; the capture filter follows it.
    const int port = freePort();
    ASSERT_GT(port, 0);
    const int32_t server = Rfc1006OpenServer("127.0.0.1", "VT", 2, "CL", 2);
    ASSERT_GE(server, 0);
    const Closer serverCloser{server};
    ASSERT_EQ(Rfc1006StartServer(port, "127.0.0.1", 4), 0);

    // The port decoded as TPKT (COTP inside). The dissectors Wireshark tries on COTP's payload
    // are switched off: they guess at the test's bytes ("hello" starts like a T.125 PDU) and
    // would report their own protocol's faults, not the transport's.
    QStringList decoding{QStringLiteral("-r"), file, QStringLiteral("-d"),
                         QStringLiteral("tcp.port==%1,tpkt").arg(port)};
    for (const char *payload : {"t125", "ses", "s7comm", "mms", "h1", "smb", "atn-ulcs", "rdp"})
        decoding << QStringLiteral("--disable-protocol") << QString::fromLatin1(payload);

    {
        Capture capture;
        QString error;
        if (!capture.start(capturer, port, file, error))
            GTEST_SKIP() << "Capturing on the loopback interface is not possible here: "
                         << error.toStdString();

        const int32_t client = Rfc1006Open("127.0.0.1", "CL", 2, "VT", 2, port, 3000);
        ASSERT_GE(client, 0);
        const Closer clientCloser{client};
        ASSERT_EQ(Rfc1006Connect(client), 1);
        ASSERT_TRUE(waitFor([&] { return Rfc1006GetStatus(server) == 1; }));

        const std::string small = "hello";
        ASSERT_EQ(Rfc1006Tx(client, small.data(), int32_t(small.size()), 2000), int32_t(small.size()));
        ASSERT_TRUE(waitFor([&] { return receivedTsdus(server) >= 1; }));

        std::string big(5000, '\0');
        for (std::size_t i = 0; i < big.size(); ++i)
            big[i] = char(i * 131 + 7);
        ASSERT_EQ(Rfc1006Tx(client, big.data(), int32_t(big.size()), 2000), int32_t(big.size()));
        ASSERT_TRUE(waitFor([&] { return receivedTsdus(server) >= 2; }));

        // The capture writes its file as it goes: it is stopped once the file holds every TPDU
        // (CR, CC, one DT for the short message, five for the long one).
        EXPECT_TRUE(waitFor(
            [&] {
                QString ignored;
                return parseTpdus(decodeTpdus(tshark, decoding).out, ignored).size() >= 2u + 1u + 5u;
            },
            60000))
            << "the capture never held every TPDU";
        capture.stop();
    }

    ASSERT_TRUE(QFileInfo::exists(file));

    const RunResult decoded = decodeTpdus(tshark, decoding);
    ASSERT_TRUE(decoded.finished) << "tshark did not finish decoding";
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();

    QString parseError;
    const std::vector<Tpdu> tpdus = parseTpdus(decoded.out, parseError);
    ASSERT_TRUE(parseError.isEmpty()) << parseError.toStdString() << "\n" << decoded.out.toStdString();

    // CR, CC, then the short message as one DT TPDU and the 5000 bytes as several; end-of-TSDU
    // only on the last TPDU of each message.
    std::vector<int> types;
    std::vector<bool> eots;
    for (const Tpdu &tpdu : tpdus) {
        types.push_back(tpdu.type);
        if (tpdu.type == 0x0f)
            eots.push_back(tpdu.eot);
    }
    const std::string listing = decoded.out.toStdString();
    ASSERT_GE(types.size(), 2u + 1u + 2u) << listing;
    EXPECT_EQ(types[0], 0x0e) << "first TPDU is not a CR\n" << listing;
    EXPECT_EQ(types[1], 0x0d) << "second TPDU is not a CC\n" << listing;
    for (std::size_t i = 2; i < types.size(); ++i)
        EXPECT_EQ(types[i], 0x0f) << "TPDU " << i << " is not DT\n" << listing;
    ASSERT_EQ(eots.size(), types.size() - 2) << listing;
    ASSERT_GE(eots.size(), 3u) << "the 5000-byte message was not split\n" << listing;
    // The short message: one DT with end-of-TSDU.
    EXPECT_TRUE(eots[0]) << listing;
    // The long message: end-of-TSDU on its last TPDU only.
    for (std::size_t i = 1; i + 1 < eots.size(); ++i)
        EXPECT_FALSE(eots[i]) << "end-of-TSDU on DT " << i << " inside the long message\n" << listing;
    EXPECT_TRUE(eots.back()) << listing;
    // 5000 bytes at the negotiated size of 1024 bytes per TPDU: five TPDUs.
    EXPECT_EQ(eots.size(), 1u + 5u) << listing;

    const RunResult malformed =
        run(tshark, decoding + QStringList{QStringLiteral("-Y"), QStringLiteral("_ws.malformed")});
    ASSERT_TRUE(malformed.finished) << "tshark did not finish the malformed-packet check";
    EXPECT_EQ(malformed.exitCode, 0) << malformed.err.toStdString();
    EXPECT_TRUE(malformed.out.trimmed().isEmpty()) << "malformed packets:\n" << malformed.out.toStdString();
}
