#include "engine/VTStopDrain.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr qsizetype OutputSize = 1024 * 1024;

// Output for a pipe, far more than the pipe holds; a thread reads the pipe once its gate
// opens.
class TPipeOutput : public TVTDrainable
{
public:
    TPipeOutput(const QObject *AOwner, std::function<bool()> AGate = {}, int ABoundMs = TVTStopDrain::BoundMs)
        : TVTDrainable(AOwner)
        , FBoundMs(ABoundMs)
    {
        if (::pipe2(FFds, O_NONBLOCK | O_CLOEXEC) != 0)
            ADD_FAILURE() << "no pipe";
        FReader = std::thread([this, Gate = std::move(AGate)] {
            while (!FStop && Gate && !Gate())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            char Buffer[65536];
            while (!FStop && Read < OutputSize) {
                pollfd Readable = {FFds[0], POLLIN, 0};
                if (::poll(&Readable, 1, 10) > 0) {
                    const ssize_t N = ::read(FFds[0], Buffer, sizeof Buffer);
                    if (N > 0)
                        Read += N;
                }
            }
        });
    }
    ~TPipeOutput() override
    {
        FStop = true;
        FReader.join();
        ::close(FFds[0]);
        ::close(FFds[1]);
    }

    bool DrainPending() const override { return Left > 0; }
    void DrainStep() override
    {
        ++Steps;
        static const char Chunk[65536] = {};
        for (ssize_t N; Left > 0 && (N = ::write(FFds[1], Chunk, size_t(std::min<qsizetype>(Left, sizeof Chunk)))) > 0;)
            Left -= N;
    }
    TVTDrainWait DrainWait() const override { return {FFds[1], POLLOUT, -1}; }
    int DrainBoundMs() const override { return FBoundMs; }

    qsizetype Left = OutputSize;
    int Steps = 0;
    std::atomic<qsizetype> Read = 0;

private:
    int FFds[2] = {-1, -1};
    int FBoundMs;
    std::atomic<bool> FStop = false;
    std::thread FReader;
};

// A queue with no descriptor of its own that sends one entry per look.
class TQueueOutput : public TVTDrainable
{
public:
    explicit TQueueOutput(const QObject *AOwner) : TVTDrainable(AOwner) {}
    bool DrainPending() const override { return Left > 0; }
    void DrainStep() override { --Left; }
    TVTDrainWait DrainWait() const override { return {-1, 0, 1}; }

    int Left = 5;
};

// Each output's reader waits until the next one has everything: one after the other, the
// first would wait out the whole bound.
TEST(StopDrain, TheStoppingTasksOutputGoesTogether)
{
    QObject A, B, C;
    TPipeOutput Last(&C);
    TPipeOutput Middle(&B, [&] { return Last.Read == OutputSize; });
    TPipeOutput First(&A, [&] { return Middle.Read == OutputSize; });
    TQueueOutput Queue(&B);
    {
        const TVTStopDrain Drain({&A, &B, &C});
    }
    for (const TPipeOutput *Output : {&First, &Middle, &Last})
        EXPECT_EQ(Output->Left, 0);
    EXPECT_EQ(Queue.Left, 0) << "a queue without descriptor is looked at again";
}

TEST(StopDrain, OnlyTheStoppingTasksOutputIsSent)
{
    QObject Stopping, Running;
    TPipeOutput Stopped(&Stopping);
    TPipeOutput Untouched(&Running);
    {
        const TVTStopDrain Drain({&Stopping});
    }
    EXPECT_EQ(Stopped.Left, 0);
    EXPECT_EQ(Untouched.Steps, 0);
}

// A stop looks at the output of the tasks it stops and at nothing else, however much output
// other tasks hold (a server's thousands of connections), and output freed in any order leaves
// the rest of its task's output to be sent.
TEST(StopDrain, AStopLooksOnlyAtTheStoppingTasksOutput)
{
    QObject Stopping, Busy;
    std::vector<std::unique_ptr<TQueueOutput>> Others;
    for (int I = 0; I < 2000; ++I)
        Others.push_back(std::make_unique<TQueueOutput>(&Busy));
    std::vector<std::unique_ptr<TQueueOutput>> Own;
    for (int I = 0; I < 10; ++I)
        Own.push_back(std::make_unique<TQueueOutput>(&Stopping));
    for (int I : {7, 0, 4})
        Own[I].reset();
    for (int I = 0; I < 2000; I += 3)
        Others[I].reset();

    const quint64 Before = TVTStopDrain::Visits();
    {
        const TVTStopDrain Drain({&Stopping});
    }
    EXPECT_EQ(TVTStopDrain::Visits() - Before, 7u);
    for (const auto &Output : Own)
        EXPECT_TRUE(!Output || Output->Left == 0);
    for (const auto &Output : Others)
        EXPECT_TRUE(!Output || Output->Left == 5);

    const quint64 Empty = TVTStopDrain::Visits();
    {
        const TVTStopDrain Drain({});
    }
    EXPECT_EQ(TVTStopDrain::Visits(), Empty) << "a stop of no task looks at nothing";
}

// Within a stop, an output's own limit counts from the stop's start; a limit of 0 sends
// nothing.
TEST(StopDrain, AnOutputsOwnLimitCountsFromTheStopsStart)
{
    QObject Owner;
    TPipeOutput NoTime(&Owner, {}, 0);
    TPipeOutput Sent(&Owner);
    const TVTStopDrain Drain({&Owner});
    EXPECT_EQ(NoTime.Steps, 0);
    EXPECT_EQ(Sent.Left, 0);
    EXPECT_FALSE(TVTStopDrain::Drain({&NoTime}, TVTStopDrain::Deadline(0)));
    EXPECT_EQ(NoTime.Steps, 0);
}

// Peers that never read use up the bound once for the whole stop: the tasks' own drains
// inside it find the deadline passed and name what is left instead of waiting again.
TEST(StopDrain, OutputNoOneReadsCostsOneBoundForTheWholeStop)
{
    QObject A, B, C;
    const auto Never = [] { return false; };
    TPipeOutput First(&A, Never), Second(&B, Never), Third(&C, Never);
    {
        const TVTStopDrain Drain({&A, &B, &C});
        for (const TPipeOutput *Output : {&First, &Second, &Third}) {
            EXPECT_GT(Output->Left, 0);
            EXPECT_GE(Output->Steps, 1);
        }
        EXPECT_TRUE(TVTStopDrain::Deadline().hasExpired());
        const int Steps = First.Steps;
        EXPECT_FALSE(TVTStopDrain::Drain({&First}, TVTStopDrain::Deadline()));
        EXPECT_EQ(First.Steps, Steps);
    }
    EXPECT_FALSE(TVTStopDrain::Deadline().hasExpired()) << "outside a stop a drain has its own bound";
}

} // namespace
