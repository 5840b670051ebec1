#include "GatedRelayTest.h"

#include "engine/interfaces/VTIntSocket.h"
#include "engine/LossLineSupport.h"
#include "support/TestUtil.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TaskTest;

namespace {

constexpr int FrameSize = 4096;
// Well above what the system's buffers of both connections and the relay's bound can hold.
constexpr int FrameCount = 12000;

QByteArray Frame(int Number)
{
    QByteArray Bytes = 'S' + QByteArray::number(Number).rightJustified(8, '0');
    Bytes.append(FrameSize - 1 - Bytes.size(), 'x');
    return Bytes + '\0';
}

// Sends FrameCount frames, keeping at most a few of them in its socket's buffer.
class TSender
{
public:
    explicit TSender(int APort)
    {
        QObject::connect(&Socket, &QTcpSocket::connected, [this] { TopUp(); });
        QObject::connect(&Socket, &QTcpSocket::bytesWritten, [this] { TopUp(); });
        Socket.connectToHost(QHostAddress::LocalHost, quint16(APort));
    }
    // Bytes the system has taken from this sender.
    qint64 Delivered() const { return Queued - Socket.bytesToWrite(); }
    bool Done() const { return Next == FrameCount && Socket.bytesToWrite() == 0; }

    QTcpSocket Socket;
    int Next = 0;
    qint64 Queued = 0;

private:
    void TopUp()
    {
        while (Next < FrameCount && Socket.bytesToWrite() < 16 * FrameSize) {
            Queued += Socket.write(Frame(Next++));
        }
    }
};

// A peer that reads only when told to, checking every frame's number as it comes.
class TSlowSink : public SocketTest::TGatedSink
{
public:
    TSlowSink()
        : TGatedSink(FrameSize, [this](const QByteArray &AFrame) {
            if (AFrame != Frame(Frames))
                InOrder = false;
            ++Frames;
        })
    {
    }

    int Frames = 0;
    bool InOrder = true;
};

class SocketBackpressure : public SocketTest::TGatedRelayTest<TSlowSink>
{
protected:
    void SetUp() override
    {
        StartRelay();
        if (HasFatalFailure())
            return;
        Sender = std::make_unique<TSender>(Server->ListeningPort());
    }

    // Runs until the sender has made no progress for half a second.
    void RunUntilSenderStalls()
    {
        qint64 Last = -1;
        int Still = 0;
        ASSERT_TRUE(TestUtil::runLoopUntil([&] {
            const qint64 Now = Sender->Delivered();
            Still = Now == Last ? Still + 1 : 0;
            Last = Now;
            return Still >= 50 || Sender->Done();
        }));
    }

    std::unique_ptr<TSender> Sender;
};

// Without backpressure the relay would read everything and hold it for the peer. The log
// says when the flow starts holding its input back, and which task cannot take messages, and
// when it takes input again.
TEST_F(SocketBackpressure, APeerThatStopsReadingStopsTheRelayReadingItsInput)
{
    RunUntilSenderStalls();
    EXPECT_FALSE(Sender->Done()) << "the relay took all " << Sender->Delivered() << " bytes in";
    EXPECT_TRUE(Client->OutputSaturated());
    const QString HeldBack = QStringLiteral("1: cannot take messages: the flow holds its input back");
    EXPECT_EQ(General, QStringList({HeldBack}));

    Sink.StartReading();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Sink.Frames == FrameCount; })) << Sink.Frames << " frames arrived";
    EXPECT_TRUE(Sink.InOrder);
    EXPECT_FALSE(Client->OutputSaturated());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    ASSERT_GE(General.size(), 2);
    EXPECT_EQ(General.first(), HeldBack);
    EXPECT_EQ(General.at(1), QStringLiteral("1: takes messages again: the flow takes its input again"));
    // Held back and taking input again by turns, never twice the same in a row.
    for (qsizetype I = 1; I < General.size(); ++I)
        EXPECT_NE(General.at(I), General.at(I - 1));
}

TEST_F(SocketBackpressure, ALostPeerNamesTheMessagesNotSent)
{
    RunUntilSenderStalls();
    ASSERT_TRUE(Client->OutputSaturated());
    Sink.Connection->abort();

    QList<LossTest::TLossReport> Lost;
    ASSERT_TRUE(TestUtil::runLoopUntil([&] {
        Lost = LossTest::ReadLossLines(Errors);
        return !Lost.isEmpty();
    })) << Errors.join('\n').toStdString();
    ASSERT_EQ(Lost.size(), 1);
    EXPECT_TRUE(Lost.first().Head.endsWith(QStringLiteral(" disconnected, ")));
    EXPECT_EQ(Lost.first().Count, Lost.first().Ids.size());
    const int First = Lost.first().Ids.first();
    const int Last = Lost.first().Ids.last();
    EXPECT_LT(First, Last);
    EXPECT_LE(Last, Sender->Next) << "only messages that were taken in";
}

} // namespace
