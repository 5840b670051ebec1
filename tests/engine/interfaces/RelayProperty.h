#pragma once

// A seeded search of the TCP relay's behaviour: a flow "TCP server -> message parser ->
// outbound task" on real loopback sockets, driven by generated peer behaviours (connect, send
// frames of random sizes including empty ones, close, reset, stop reading and resume, many
// clients at once), outbound behaviours (stall, resume, reset, restart) and stops and starts
// of the flow, and judged at the end by the far end and the daily log:
//   - every frame that reached the relay was handed on and delivered or named by number in
//     an error line, or counted as dropped, exactly once (a message named "not confirmed" may
//     have been delivered as well: only its confirmation was missing);
//   - each client's frames arrive in the order it sent them;
//   - what the server holds never passes its bound (looked at after every event-loop pass);
//   - no hook starts inside another (the parser's hook marks such a message and logs a line).
// A frame carries its client and its sequence number ("c3s17."); empty frames carry nothing
// and are accounted for by count.
//
// The outbound side is a TRelayOutbound: the TCP client task with its sink here; the RFC 1006
// and AK LAN clients plug in with their partners (peer/RelayPartner.h), which report the
// messages they received, whole, in the order they arrived.

#include "InterfaceTestSupport.h"

#include "engine/LossLineSupport.h"
#include "engine/VTApp.h"
#include "engine/VTLogLine.h"
#include "engine/interfaces/VTIntSocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RelayProperty {

// The far end: the flow's outbound task and the peer it delivers to.
class TRelayOutbound
{
public:
    virtual ~TRelayOutbound() = default;
    // The outbound task's row of the flow file; the task must restart by itself after a lost
    // connection.
    virtual TaskTest::TTaskRow Row(int ATaskId) const = 0;
    // Done once every event-loop pass: takes in what arrived, unless stalled.
    virtual void Poll() = 0;
    // The messages received whole, in the order they arrived.
    virtual const QList<QByteArray> &Delivered() const = 0;
    // Stops reading / reads again (and comes back after Restart).
    virtual void Stall() = 0;
    virtual void Resume() = 0;
    // Resets the connection after taking in what its system had received; the task
    // reconnects.
    virtual void Reset() = 0;
    // Goes away altogether (connections and listener) until Resume.
    virtual void Restart() = 0;
    // The outbound task's own rule on its error lines AErrors, having reported its connection
    // lost ALostLinks times: empty when kept, else what broke.
    virtual QString CheckLossLines(const QStringList &AErrors, qsizetype ALostLinks) const
    {
        Q_UNUSED(AErrors);
        Q_UNUSED(ALostLinks);
        return QString();
    }
};

inline sockaddr_in Loopback(int APort)
{
    sockaddr_in Address = {};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(quint16(APort));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Address;
}

inline void SetSmallBuffers(int AFd)
{
    const int Small = 4096;
    ::setsockopt(AFd, SOL_SOCKET, SO_RCVBUF, &Small, sizeof Small);
}

// Closes with a reset: what either side still holds for the other is thrown away.
inline void ResetSocket(int AFd)
{
    const linger Abortive = {1, 0};
    ::setsockopt(AFd, SOL_SOCKET, SO_LINGER, &Abortive, sizeof Abortive);
    ::close(AFd);
}

// The sink of the TCP client task: a listener on 127.0.0.1 with small receive buffers, so that
// a stall holds the task back soon.
class TTcpSink : public TRelayOutbound
{
public:
    TTcpSink() { Listen(0); }
    ~TTcpSink() override
    {
        Drop(false);
        if (FListener >= 0)
            ::close(FListener);
    }

    TaskTest::TTaskRow Row(int ATaskId) const override
    {
        return {ATaskId, vtcOutboundInterface, vitSocketClient,
                QStringLiteral("Address=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0\r\nAutoRestart=Yes\r\n"
                               "RestartIntervalMS=50")
                    .arg(FPort),
                QString(), QString()};
    }
    void Poll() override
    {
        for (int Fd; FListener >= 0 && (Fd = ::accept4(FListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
            FConnections.push_back({Fd, {}});
        if (FStalled)
            return;
        for (auto It = FConnections.begin(); It != FConnections.end();) {
            char Buffer[65536];
            ssize_t Read;
            while ((Read = ::recv(It->Fd, Buffer, sizeof Buffer, 0)) > 0)
                It->Pending.append(Buffer, Read);
            qsizetype Start = 0;
            for (qsizetype End; (End = It->Pending.indexOf('\0', Start)) >= 0; Start = End + 1)
                FDelivered.append(It->Pending.mid(Start, End - Start));
            It->Pending.remove(0, Start);
            if (Read == 0 || (Read < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                // A frame cut short by the connection's end was not delivered.
                ::close(It->Fd);
                It = FConnections.erase(It);
            } else {
                ++It;
            }
        }
    }
    const QList<QByteArray> &Delivered() const override { return FDelivered; }
    void Stall() override { FStalled = true; }
    void Resume() override
    {
        FStalled = false;
        if (FListener < 0)
            Listen(FPort);
    }
    // What its system had received counts as delivered: it is read first, stalled or not.
    void Reset() override
    {
        const bool Stalled = std::exchange(FStalled, false);
        Poll();
        FStalled = Stalled;
        Drop(true);
    }
    void Restart() override
    {
        Reset();
        ::close(FListener);
        FListener = -1;
    }

private:
    struct TConnection
    {
        int Fd;
        QByteArray Pending;
    };

    void Listen(int APort)
    {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int On = 1;
        ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
        SetSmallBuffers(FListener);
        sockaddr_in Address = Loopback(APort);
        socklen_t Length = sizeof Address;
        if (::bind(FListener, reinterpret_cast<sockaddr *>(&Address), Length) != 0 || ::listen(FListener, 16) != 0
            || ::getsockname(FListener, reinterpret_cast<sockaddr *>(&Address), &Length) != 0)
            ADD_FAILURE() << "the sink cannot listen on port " << APort;
        FPort = ntohs(Address.sin_port);
    }
    void Drop(bool AReset)
    {
        for (const TConnection &Connection : FConnections)
            AReset ? ResetSocket(Connection.Fd) : void(::close(Connection.Fd));
        FConnections.clear();
    }

    int FListener = -1;
    int FPort = 0;
    bool FStalled = false;
    std::vector<TConnection> FConnections;
    QList<QByteArray> FDelivered;
};

// One client of the relay's server: a socket of its own, the frames it sends, and how far
// the relay's system has taken them.
class TClientPeer
{
public:
    TClientPeer(int AId, int APort)
        : Id(AId)
    {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        SetSmallBuffers(FFd);
        const sockaddr_in Address = Loopback(APort);
        if (APort <= 0 || ::connect(FFd, reinterpret_cast<const sockaddr *>(&Address), sizeof Address) != 0) {
            ::close(FFd);
            FFd = -1;
            return;
        }
        ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
        sockaddr_in Local = {};
        socklen_t Length = sizeof Local;
        ::getsockname(FFd, reinterpret_cast<sockaddr *>(&Local), &Length);
        Port = ntohs(Local.sin_port);
    }
    ~TClientPeer()
    {
        if (FFd >= 0)
            ::close(FFd);
    }

    bool Live() const { return FFd >= 0; }
    void Send(const QByteArray &AText)
    {
        if (!Live() || FClosing)
            return;
        Frames.append(AText);
        FOut += AText + '\0';
        FrameEnds.append(FQueued += AText.size() + 1);
    }
    void Close() { FClosing = true; }
    bool Closing() const { return FClosing; }
    void Reset()
    {
        if (!Live())
            return;
        SampleAcked();
        ResetSocket(FFd);
        FFd = -1;
    }
    void SetReading(bool Value) { FReading = Value; }
    // Writes what waits, reads the answers when reading, notices the connection's end.
    void Poll()
    {
        if (!Live())
            return;
        while (!FOut.isEmpty()) {
            const ssize_t Sent = ::send(FFd, FOut.constData(), size_t(FOut.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (Sent <= 0) {
                if (Sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    End();
                break;
            }
            FWritten += Sent;
            FOut.remove(0, Sent);
        }
        if (!Live())
            return;
        if (FClosing && FOut.isEmpty() && !FShut) {
            ::shutdown(FFd, SHUT_WR);
            FShut = true;
        }
        SampleAcked();
        if (!FReading)
            return;
        char Buffer[65536];
        ssize_t Read;
        while ((Read = ::recv(FFd, Buffer, sizeof Buffer, 0)) > 0) {
        }
        if (Read == 0 || (Read < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            End();
    }
    // At rest: ended, or all it wrote taken by the relay's system and its end sent.
    bool Done() const { return !Live() || (FShut && FAcked == FWritten); }

    // Frames the relay's system surely took (their bytes acknowledged) and frames written.
    int Acknowledged() const { return FramesWithin(FAcked); }
    int Written() const { return FramesWithin(FWritten); }

    const int Id;
    int Port = 0;
    QList<QByteArray> Frames;
    QList<qint64> FrameEnds;

private:
    int FramesWithin(qint64 ABytes) const
    {
        return int(std::upper_bound(FrameEnds.cbegin(), FrameEnds.cend(), ABytes) - FrameEnds.cbegin());
    }
    // What the relay's system has taken: written less what still waits here, while the
    // connection lives (its end throws away what waits).
    void SampleAcked()
    {
        int Waiting = 0;
        tcp_info Info = {};
        socklen_t Length = sizeof Info;
        if (::ioctl(FFd, SIOCOUTQ, &Waiting) == 0
            && ::getsockopt(FFd, IPPROTO_TCP, TCP_INFO, &Info, &Length) == 0 && Info.tcpi_state != TCP_CLOSE)
            FAcked = std::max(FAcked, FWritten - Waiting);
    }
    void End()
    {
        ::close(FFd);
        FFd = -1;
    }

    int FFd = -1;
    QByteArray FOut;
    qint64 FQueued = 0;
    qint64 FWritten = 0;
    qint64 FAcked = 0;
    bool FReading = true;
    bool FClosing = false;
    bool FShut = false;
};

// One seeded run; Run returns what broke the invariants.
class TRelayRun
{
public:
    TRelayRun(unsigned ASeed, std::unique_ptr<TRelayOutbound> AOutbound)
        : FRandom(ASeed)
        , FOutbound(std::move(AOutbound))
    {
    }
    ~TRelayRun()
    {
        if (FFlow)
            FFlow->OnFlowEvent = nullptr;
    }

    QStringList Run(int AEvents)
    {
        if (!SetUp())
            return FViolations;
        for (int Event = 0; Event < AEvents && FViolations.isEmpty(); ++Event) {
            Act();
            Pump(Pick(1, 8));
        }
        Settle();
        Judge();
        return FViolations;
    }
    QString Summary() const
    {
        return QStringLiteral("%1 clients, %2 frames, %3 delivered, bound %4")
            .arg(FPeers.size())
            .arg(FSentFrames)
            .arg(FOutbound->Delivered().size())
            .arg(FBound);
    }

private:
    static constexpr size_t MaxPeers = 400;

    int Pick(int AFrom, int ATo) { return std::uniform_int_distribution<int>(AFrom, ATo)(FRandom); }
    bool Chance(int APercent) { return Pick(1, 100) <= APercent; }

    bool SetUp()
    {
        TaskTest::RegisterFlowTaskClasses();
        if (!FDir.isValid() || !QDir(FDir.path()).mkpath(QStringLiteral("hub"))
            || !QDir(FDir.path()).mkpath(QStringLiteral("config"))) {
            FViolations.append(QStringLiteral("no folder"));
            return false;
        }
        FBound = 256 * 1024 << Pick(0, 5);
        if (qEnvironmentVariableIsSet("RELAY_TRACE")) {
            FDir.setAutoRemove(false);
            std::fprintf(stderr, "relay run in %s\n", qPrintable(FDir.path()));
        }
        // The parser marks and logs a message whose hook starts inside another's; a frame
        // with "w" after its number keeps the hook waiting long enough for a clock flush.
        const QString Parser = QStringLiteral("var Depth: Integer;\r\n"
                                              "\r\n"
                                              "procedure EditMessage(var Msg: string);\r\n"
                                              "begin\r\n"
                                              "  Depth := Depth + 1;\r\n"
                                              "  if Depth > 1 then\r\n"
                                              "  begin\r\n"
                                              "    Task.NewLogEntry('hook inside another');\r\n"
                                              "    Msg := 'NESTED ' + Msg;\r\n"
                                              "  end;\r\n"
                                              "  if Pos('w.', Msg) > 0 then\r\n"
                                              "    Sleep(250);\r\n"
                                              "  Depth := Depth - 1;\r\n"
                                              "end;\r\n");
        TaskTest::WriteFlowFile(FDir.filePath(QStringLiteral("config")), QStringLiteral("Relay"),
                                {TaskTest::DefaultOptionsRow(),
                                 {1, vtcInboundInterface, vitSocketServer,
                                  QStringLiteral("Port=0\r\nMessageEnd=#0\r\nSendResponse=Yes\r\nMaxTotalBufferSize=%1")
                                      .arg(FBound),
                                  QString(), QString()},
                                 {2, vtcMsgParser, vitPascalScript, QString(), Parser, QStringLiteral("Parser")},
                                 FOutbound->Row(3)});
        FApp = std::make_unique<TVTApp>(FDir.filePath(QStringLiteral("hub/MorvoVantrel")));
        FApp->SetLogToFile(true);
        if (!FApp->LoadFlowConfiguration(QStringLiteral("Relay"))) {
            FViolations.append(QStringLiteral("the flow did not load"));
            return false;
        }
        FFlow = FApp->DataFlow();
        FFlow->OnFlowEvent = [this](TVTDataFlow *AFlow, TVTDataFlowEventType Type, const QString &Info) {
            FApp->DataFlowEvent(AFlow, Type, Info);
            if (Type == vleNewMsg)
                FNumbered.insert(AFlow->LastMsgIn().ID, AFlow->LastMsgIn().Text.toLatin1());
        };
        FServer = qobject_cast<TServerSocketInterface *>(FFlow->Tasks().first());
        return StartFlow();
    }

    // Every task runs (one may have reported an error meanwhile).
    bool Running() const
    {
        const TVTTaskState State = FFlow->FlowState();
        return State == tsActive || State == tsMessageError;
    }

    bool StartFlow()
    {
        FFlow->Start();
        for (int Pass = 0; Pass < 20000 && !Running(); ++Pass)
            Pump(1);
        if (Running())
            return true;
        FViolations.append(QStringLiteral("the flow did not start"));
        return false;
    }

    // One pass of the event loop as the program runs it (it waits, so buffers are flushed
    // when it is about to), then the peers' and the far end's turn.
    void Pump(int APasses)
    {
        for (int Pass = 0; Pass < APasses; ++Pass) {
            QTimer::singleShot(1, [] {});
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            for (const auto &Peer : FPeers)
                Peer->Poll();
            FOutbound->Poll();
            if (FServer->HeldBytes() > FBound && FViolations.size() < 20)
                FViolations.append(QStringLiteral("the server holds %1 bytes, above its bound of %2")
                                       .arg(FServer->HeldBytes())
                                       .arg(FBound));
        }
    }

    QByteArray NewFrame(int APeer)
    {
        const int Kind = Pick(1, 100);
        const int Size = Kind <= 65 ? Pick(0, 60) : Kind <= 92 ? Pick(100, 3000) : Pick(20000, 200000);
        const char Fill = char('a' + Pick(0, 25));
        const bool Slow = Chance(3);
        if (Kind <= 15)
            return QByteArray();
        QByteArray Text = 'c' + QByteArray::number(APeer) + 's' + QByteArray::number(FSeq[APeer]++);
        if (Slow && FSlow < 3) {
            ++FSlow;
            Text += 'w';
        }
        Text += '.';
        Text.append(Size, Fill);
        return Text;
    }
    // The frames are made whether the client can still send or not, so that a seed makes the
    // same run however fast the relay is.
    void SendFrames(TClientPeer &APeer, int ACount)
    {
        for (int I = 0; I < ACount; ++I) {
            const QByteArray Frame = NewFrame(APeer.Id);
            if (APeer.Live() && !APeer.Closing()) {
                APeer.Send(Frame);
                ++FSentFrames;
            }
        }
    }
    TClientPeer &Connect()
    {
        const int Id = int(FPeers.size());
        FSeq.append(0);
        FPeers.push_back(std::make_unique<TClientPeer>(Id, FServer->ListeningPort()));
        return *FPeers.back();
    }

    // Every event draws the same numbers whatever the relay did so far.
    void Act()
    {
        const int Kind = Pick(1, 100);
        const int Choice = Pick(0, 1 << 20);
        const int Few = Pick(0, 6);
        const int More = Pick(1, 10);
        const int Burst = Pick(5, 30);
        const int Wait = Pick(10, 60);
        Trace(QStringLiteral("event %1").arg(Kind));
        TClientPeer *Peer = FPeers.empty() ? nullptr : FPeers[size_t(Choice) % FPeers.size()].get();
        if (Kind <= 25 || !Peer) {
            if (FPeers.size() < MaxPeers)
                SendFrames(Connect(), Few);
        } else if (Kind <= 50) {
            SendFrames(*Peer, More);
        } else if (Kind <= 58) {
            Peer->Close();
        } else if (Kind <= 63) {
            Peer->Reset();
        } else if (Kind <= 69) {
            Peer->SetReading(false);
        } else if (Kind <= 74) {
            Peer->SetReading(true);
        } else if (Kind <= 77) {
            // Many clients at once, each sending a little and closing.
            for (int I = 0; I < Burst; ++I) {
                const int Frames = Pick(1, 4);
                if (FPeers.size() < MaxPeers) {
                    TClientPeer &New = Connect();
                    SendFrames(New, Frames);
                    New.Close();
                }
            }
        } else if (Kind <= 83) {
            FOutbound->Stall();
        } else if (Kind <= 89) {
            FOutbound->Resume();
        } else if (Kind <= 92) {
            FOutbound->Reset();
        } else if (Kind <= 94) {
            FOutbound->Restart();
        } else if (Kind <= 96) {
            FFlow->Stop();
        } else if (Kind <= 98) {
            FFlow->Start();
        } else {
            Pump(Wait);
        }
    }

    // Everything comes back and ends: the far end reads, the flow runs, every client reads,
    // sends what it has left and closes; then the flow stops, naming what it still holds.
    void Settle()
    {
        FOutbound->Resume();
        if (!FFlow->Active())
            StartFlow();
        for (const auto &Peer : FPeers) {
            Peer->SetReading(true);
            Peer->Close();
        }
        qsizetype Delivered = -1;
        int Still = 0;
        for (int Pass = 0; Pass < 60000 && Still < 100; ++Pass) {
            Pump(1);
            const bool PeersDone =
                std::all_of(FPeers.cbegin(), FPeers.cend(), [](const auto &Peer) { return Peer->Done(); });
            const bool Rest = PeersDone && FServer->ConnectionCount() == 0 && FServer->HeldBytes() == 0
                              && Running() && Delivered == FOutbound->Delivered().size();
            Still = Rest ? Still + 1 : 0;
            Delivered = FOutbound->Delivered().size();
        }
        if (Still < 100) {
            QStringList Busy;
            for (const auto &Peer : FPeers)
                if (!Peer->Done())
                    Busy.append(QString::number(Peer->Id));
            FViolations.append(QStringLiteral("the relay did not come to rest: %1 connections, %2 bytes held, flow "
                                              "state %3, clients not done: %4")
                                   .arg(FServer->ConnectionCount())
                                   .arg(FServer->HeldBytes())
                                   .arg(FFlow->FlowState())
                                   .arg(Busy.join(QLatin1Char(' '))));
        }
        FFlow->Stop();
        FApp->AppLog().Flush();
    }

    // The messages of the daily log's lines of ATask, "error" and free lines.
    QStringList LogLines(const TCustomTask *ATask, const QString &AEventText) const
    {
        QByteArray Source = VTLogLine::PadName(VTLogLine::TaskSourceName(ATask->Description())).toLatin1() + "  ";
        if (!AEventText.isEmpty())
            Source += AEventText.toLatin1() + ' ';
        QStringList Lines;
        const QDir Logs(FApp->LogDirectory());
        for (const QString &Name : Logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile File(Logs.filePath(Name));
            if (!File.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &Line : File.readAll().split('\n')) {
                const qsizetype At = Line.indexOf(" = " + Source);
                if (At >= 0)
                    Lines.append(QString::fromLatin1(Line.mid(At + 3 + Source.size()).trimmed()));
            }
        }
        return Lines;
    }

    void Judge()
    {
        // What the relay says it dropped: counts by client, numbers of messages not sent.
        QHash<int, int> PeerOfPort;
        for (const auto &Peer : FPeers)
            PeerOfPort.insert(Peer->Port, Peer->Id);
        QHash<int, int> Counted;
        static const QRegularExpression CountLine(QStringLiteral(
            "^127\\.0\\.0\\.1:(\\d+): (?:(\\d+) messages received (?:before the connection closed )?dropped|\\d+ "
            "bytes received without MessageEnd and (\\d+) messages while)"));
        for (const QString &Line : LogLines(FServer, QStringLiteral("error")))
            if (const QRegularExpressionMatch Match = CountLine.match(Line); Match.hasMatch())
                Counted[PeerOfPort.value(Match.captured(1).toInt(), -1)] += Match.captured(2).toInt()
                                                                           + Match.captured(3).toInt();
        if (Counted.contains(-1))
            Violation(QStringLiteral("messages of an unknown client counted"));
        // A message named "not confirmed" lacks only its confirmation: it may have arrived.
        QList<qint32> Named, Unconfirmed;
        for (int Task = 1; Task < FFlow->Tasks().size(); ++Task)
            for (const LossTest::TLossReport &Report :
                 LossTest::ReadLossLines(LogLines(FFlow->Tasks().at(Task), QStringLiteral("error")))) {
                if (!Report.Whole || Report.Count != Report.Ids.size())
                    Violation(QStringLiteral("a loss report that does not add up: ") + Report.Head);
                (Report.Tail.startsWith(QLatin1String(" not confirmed")) ? Unconfirmed : Named) += Report.Ids;
            }
        if (!LogLines(FFlow->Tasks().at(1), QString()).filter(QStringLiteral("hook inside another")).isEmpty())
            Violation(QStringLiteral("a hook started inside another"));
        const TCustomTask *Outbound = FFlow->Tasks().last();
        if (const QString Broken = FOutbound->CheckLossLines(LogLines(Outbound, QStringLiteral("error")),
                                                             LogLines(Outbound, QStringLiteral("disconnected")).size());
            !Broken.isEmpty())
            Violation(Broken);

        // Every message handed on is delivered or named, once.
        QHash<QByteArray, qint32> IdOfText;
        int NumberedEmpty = 0;
        for (auto It = FNumbered.cbegin(); It != FNumbered.cend(); ++It) {
            if (It.value().isEmpty())
                ++NumberedEmpty;
            else if (IdOfText.contains(It.value()))
                Violation(QStringLiteral("handed on twice: ") + QString::fromLatin1(It.value().left(20)));
            else
                IdOfText.insert(It.value(), It.key());
        }
        QSet<qint32> Delivered;
        int DeliveredEmpty = 0;
        QHash<int, int> LastSeq;
        static const QRegularExpression FrameName(QStringLiteral("^c(\\d+)s(\\d+)"));
        for (const QByteArray &Text : FOutbound->Delivered()) {
            if (Text.isEmpty()) {
                ++DeliveredEmpty;
                continue;
            }
            if (Text.startsWith("NESTED"))
                Violation(QStringLiteral("a message whose hook ran inside another: ") + QString::fromLatin1(Text.left(20)));
            const qint32 Id = IdOfText.value(Text, -1);
            if (Id < 0 || Delivered.contains(Id))
                Violation(QStringLiteral("delivered and not handed on once: ") + QString::fromLatin1(Text.left(20)));
            Delivered.insert(Id);
            const QRegularExpressionMatch Match = FrameName.match(QString::fromLatin1(Text.left(24)));
            const int Client = Match.captured(1).toInt();
            const int Seq = Match.captured(2).toInt();
            if (Seq <= LastSeq.value(Client, -1))
                Violation(QStringLiteral("client %1's frame %2 came after its frame %3").arg(Client).arg(Seq).arg(LastSeq[Client]));
            LastSeq[Client] = Seq;
        }
        int NamedEmpty = 0;
        int UnconfirmedEmpty = 0;
        QSet<qint32> NamedSet;
        const auto TakeNamed = [&](const QList<qint32> &AIds, bool AMayHaveArrived) {
            for (qint32 Id : AIds) {
                if (NamedSet.contains(Id) || (!AMayHaveArrived && Delivered.contains(Id)))
                    Violation(QStringLiteral("message %1 named twice or named and delivered").arg(Id));
                NamedSet.insert(Id);
                if (!FNumbered.contains(Id))
                    Violation(QStringLiteral("message %1 named, never handed on").arg(Id));
                else if (FNumbered.value(Id).isEmpty())
                    ++(AMayHaveArrived ? UnconfirmedEmpty : NamedEmpty);
            }
        };
        TakeNamed(Named, false);
        TakeNamed(Unconfirmed, true);
        for (auto It = IdOfText.cbegin(); It != IdOfText.cend(); ++It)
            if (!Delivered.contains(It.value()) && !NamedSet.contains(It.value()))
                Violation(QStringLiteral("message %1 (%2) neither delivered nor named")
                               .arg(It.value())
                               .arg(QString::fromLatin1(It.key().left(20))));
        // An unconfirmed empty message may be among those delivered.
        if (NumberedEmpty < std::max(DeliveredEmpty - UnconfirmedEmpty, 0) + NamedEmpty + UnconfirmedEmpty
            || NumberedEmpty > DeliveredEmpty + NamedEmpty + UnconfirmedEmpty)
            Violation(QStringLiteral("%1 empty messages handed on, %2 delivered, %3 named and %4 unconfirmed")
                           .arg(NumberedEmpty)
                           .arg(DeliveredEmpty)
                           .arg(NamedEmpty)
                           .arg(UnconfirmedEmpty));

        // Every frame that reached the relay was handed on or counted: a client's frames handed
        // on come first, the counted ones right after them.
        int EmptyMin = 0;
        int EmptyMax = 0;
        for (const auto &Peer : FPeers) {
            qsizetype HandedOn = 0;
            for (qsizetype I = 0; I < Peer->Frames.size(); ++I)
                if (!Peer->Frames.at(I).isEmpty() && IdOfText.contains(Peer->Frames.at(I)))
                    HandedOn = I + 1;
            qsizetype Trailing = 0;
            while (HandedOn + Trailing < Peer->Frames.size() && Peer->Frames.at(HandedOn + Trailing).isEmpty())
                ++Trailing;
            for (qsizetype I = 0; I < HandedOn; ++I)
                if (!Peer->Frames.at(I).isEmpty() && !IdOfText.contains(Peer->Frames.at(I)))
                    Violation(QStringLiteral("client %1's frame %2 was lost without a word")
                                   .arg(Peer->Id)
                                   .arg(QString::fromLatin1(Peer->Frames.at(I).left(20))));
            const int Count = Counted.value(Peer->Id);
            if (HandedOn + Trailing + Count < Peer->Acknowledged() || HandedOn + Count > Peer->Written())
                Violation(QStringLiteral("client %1: %2 to %3 frames handed on and %4 counted, of %5 that reached "
                                          "the relay and %6 written")
                               .arg(Peer->Id)
                               .arg(HandedOn)
                               .arg(HandedOn + Trailing)
                               .arg(Count)
                               .arg(Peer->Acknowledged())
                               .arg(Peer->Written()));
            for (qsizetype I = 0; I < HandedOn + Trailing; ++I)
                if (Peer->Frames.at(I).isEmpty())
                    (I < HandedOn ? EmptyMin : EmptyMax) += 1;
        }
        if (NumberedEmpty < EmptyMin || NumberedEmpty > EmptyMin + EmptyMax)
            Violation(QStringLiteral("%1 empty messages handed on, the clients' frames allow %2 to %3")
                           .arg(NumberedEmpty)
                           .arg(EmptyMin)
                           .arg(EmptyMin + EmptyMax));
    }

    // With RELAY_TRACE set, the events go to the daily log among the relay's lines, and the
    // folder stays (its path is printed).
    void Trace(const QString &AText)
    {
        if (qEnvironmentVariableIsSet("RELAY_TRACE"))
            FApp->NewLogEntry(nullptr, QDateTime::currentDateTime(), QStringLiteral("test"), AText);
    }

    void Violation(const QString &AText)
    {
        if (FViolations.size() < 20)
            FViolations.append(AText);
    }

    std::mt19937 FRandom;
    std::unique_ptr<TRelayOutbound> FOutbound;
    QTemporaryDir FDir;
    std::unique_ptr<TVTApp> FApp;
    TVTDataFlow *FFlow = nullptr;
    TServerSocketInterface *FServer = nullptr;
    int FBound = 0;
    int FSlow = 0;
    int FSentFrames = 0;
    std::vector<std::unique_ptr<TClientPeer>> FPeers;
    QList<int> FSeq;
    // Every message the server handed on, by number.
    QHash<qint32, QByteArray> FNumbered;
    QStringList FViolations;
};

} // namespace RelayProperty
