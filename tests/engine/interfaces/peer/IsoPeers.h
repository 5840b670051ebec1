#pragma once

// Shared by the RFC 1006 task tests: loopback ports, the log lines of a task's events, the
// library's test-only receive counts, and the third-party ISO-on-TCP peer (the npm package
// "iso-on-tcp", driven by tests/rfc1006/peer/peer.js).

#include "engine/TaskTestSupport.h"
#include "engine/VTLogLine.h"
#include "engine/interfaces/VTIntISOOverTCP.h"
#include "rfc1006/Rfc1006Testing.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>

#include <memory>

namespace IsoTest {

// A loopback port that nothing listens on right now.
inline int FreePort()
{
    QTcpServer Probe;
    if (!Probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return Probe.serverPort();
}

// The log message of each event of a task ("connected 127.0.0.1:102/VT"), in order.
class TLogLines
{
public:
    void Attach(TCustomTask &ATask)
    {
        ATask.OnTaskEvent = [this](TCustomTask *, TVTTaskEventType Type, const QString &Info) {
            Lines.append(VTLogLine::EventMessage(TaskEventTypeToStr(Type), Info));
        };
    }
    bool Has(const QString &ALine) const { return Lines.contains(ALine); }
    int Count(const QString &ALine) const { return int(Lines.count(ALine)); }
    bool WaitFor(const QString &ALine, int ACount = 1, int ATimeoutMs = 5000) const
    {
        return TestUtil::waitUntil([&] { return Count(ALine) >= ACount; }, ATimeoutMs);
    }
    QString Text() const { return Lines.join(QLatin1Char('\n')); }

    QStringList Lines;
};

// What a connection number has received since its partner joined.
struct TReceived
{
    quint64 Tsdus = 0;
    quint64 LastSize = 0;
    quint64 LastHash = 0;
    bool Valid = false;
};

inline TReceived ReceivedOn(int AConnection)
{
    using TStatsCall = decltype(&Rfc1006TestReceiveStats);
    const auto Call = reinterpret_cast<TStatsCall>(TRfc1006Lib::Resolve("Rfc1006TestReceiveStats"));
    TReceived Result;
    uint64_t Tpdus = 0, Tsdus = 0, Size = 0, Hash = 0;
    if (Call && Call(AConnection, &Tpdus, &Tsdus, &Size, &Hash) == 0)
        Result = {Tsdus, Size, Hash, true};
    return Result;
}

// 64-bit FNV-1a, the hash the library keeps of the last TSDU.
inline quint64 Fnv1a(const QByteArray &AData)
{
    quint64 Hash = 14695981039346656037ull;
    for (const char C : AData)
        Hash = (Hash ^ quint8(C)) * 1099511628211ull;
    return Hash;
}

inline std::unique_ptr<TISOOverTCPInterface> MakeTask(TVTInterfaceType AType, const QString &AParams,
                                                      TVTTaskCategory ACategory = vtcOutboundInterface)
{
    return std::unique_ptr<TISOOverTCPInterface>(
        dynamic_cast<TISOOverTCPInterface *>(CreateTask(ACategory, AType, AParams)));
}

// A server task on 127.0.0.1:APort, local TSAP "VT", partner "CL", started, its events in ALog.
inline std::unique_ptr<TISOOverTCPInterface> StartServer(int APort, TLogLines &ALog)
{
    auto Server = MakeTask(vitIsoOverTcpServer,
                           QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nSourceTSAP=VT\r\nDestTSAP=CL\r\n"
                                          "HeartbeatInterval=20\r\nMessageTimeout=-1\r\n")
                               .arg(APort));
    ALog.Attach(*Server);
    Server->Start();
    return Server;
}

// The third-party peer as a child process talking in lines on stdout ("PORT n", "CONNECTED",
// "MSG <hex>", "CLOSED", "ERROR text"); lines written to it are sent as one TSDU each.
class TNodePeer
{
public:
    static QString Folder() { return QDir::cleanPath(QStringLiteral(MORVO_TEST_DATA "/../../../rfc1006/peer")); }
    // Empty when the peer can run; else why not.
    static QString Unavailable()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            return QStringLiteral("node is not installed");
        if (!QFileInfo::exists(Folder() + QStringLiteral("/node_modules/iso-on-tcp/package.json")))
            return QStringLiteral("npm package iso-on-tcp is not installed (npm install in tests/rfc1006/peer)");
        return QString();
    }

    explicit TNodePeer(const QStringList &AArguments)
    {
        FProcess.setWorkingDirectory(Folder());
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, [this] {
            while (FProcess.canReadLine())
                Lines.append(QString::fromLatin1(FProcess.readLine()).trimmed());
        });
        FProcess.start(QStringLiteral("node"), QStringList{QStringLiteral("peer.js")} + AArguments);
    }
    // The peer never ends by itself: it listens or keeps its connection until it is told to end.
    ~TNodePeer()
    {
        QObject::disconnect(&FProcess, nullptr, nullptr, nullptr);
        FProcess.terminate();
        if (!FProcess.waitForFinished(3000)) {
            FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }

    // A line for the peer: hex bytes to send as one TSDU, or "END" to close its connection.
    void Write(const QString &ALine) { FProcess.write((ALine + QLatin1Char('\n')).toLatin1()); }

    // The first line beginning with APrefix, waiting for it; empty when none came.
    QString WaitLine(const QString &APrefix, int AFrom = 0)
    {
        QString Found;
        TestUtil::waitUntil([&] {
            for (int I = AFrom; I < Lines.size(); ++I)
                if (Lines.at(I).startsWith(APrefix)) {
                    Found = Lines.at(I);
                    return true;
                }
            return false;
        });
        return Found;
    }
    // The payloads of the "MSG" lines so far, decoded.
    QList<QByteArray> Messages() const
    {
        QList<QByteArray> Result;
        for (const QString &Line : Lines)
            if (Line.startsWith(QLatin1String("MSG ")))
                Result.append(QByteArray::fromHex(Line.mid(4).toLatin1()));
        return Result;
    }

    QStringList Lines;

private:
    QProcess FProcess;
};

} // namespace IsoTest
