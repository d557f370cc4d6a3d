#include "ulvo/thread.h"

#include "ulvo/formatting.h"

#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace
{

// A body that loops until asked to stop, recording what it saw.
class LoopingThread : public ulvo::Thread
{
public:
    explicit LoopingThread(int priority = 5)
        : Thread(priority, -1)
    {
    }
    ~LoopingThread() override { stopThread(-1); }

    std::atomic<bool> started { false };
    std::atomic<int> observedNice { 1000 };

protected:
    void run() override
    {
        errno = 0;
        observedNice = getpriority(PRIO_PROCESS, 0);
        started = true;
        while (!threadShouldStop())
            wait(5);
    }
};

// A body that ignores stop requests for a while.
class StubbornThread : public ulvo::Thread
{
public:
    StubbornThread()
        : Thread(5, -1)
    {
    }
    ~StubbornThread() override { stopThread(-1); }
    std::atomic<bool> release { false };

protected:
    void run() override
    {
        while (!release)
            std::this_thread::sleep_for(1ms);
    }
};

class QuickThread : public ulvo::Thread
{
public:
    QuickThread()
        : Thread(5, -1)
    {
    }
    ~QuickThread() override { stopThread(-1); }
    std::atomic<int> runs { 0 };
    bool throwInBody = false;

protected:
    void run() override
    {
        ++runs;
        if (throwInBody)
            throw std::runtime_error("body failed");
    }
};

// A body that tries to stop (and so join) itself.
class SelfStoppingThread : public ulvo::Thread
{
public:
    SelfStoppingThread()
        : Thread(5, -1)
    {
    }
    ~SelfStoppingThread() override { stopThread(-1); }
    std::atomic<int> selfStopResult { -1 };
    std::atomic<bool> sawStopRequest { false };

protected:
    void run() override
    {
        selfStopResult = stopThread(-1) ? 1 : 0;
        sawStopRequest = threadShouldStop();
    }
};

// A body that takes its own object apart, as the last owner of it, then tells `done`.
class SelfDestroyingThread : public ulvo::Thread
{
public:
    explicit SelfDestroyingThread(std::atomic<bool>& done)
        : Thread(5, -1)
        , m_done(done)
    {
    }
    ~SelfDestroyingThread() override { stopThread(-1); }

protected:
    void run() override
    {
        std::atomic<bool>& done = m_done;
        delete this;
        done = true;
    }

private:
    std::atomic<bool>& m_done;
};

class CountingInitializer : public ulvo::Thread::ThreadInitializer
{
public:
    std::atomic<int> initialized { 0 };
    std::atomic<int> uninitialized { 0 };
    std::atomic<int> lastArgument { 0 };
    void initializeThread(int argument) override
    {
        ++initialized;
        lastArgument = argument;
    }
    void uninitializeThread(int) override { ++uninitialized; }
};

} // namespace

TEST(ThreadPriority, LevelsMapOntoTheSystemScale)
{
    const int expected[12] = { 1, 12, 23, 35, 46, 58, 69, 81, 92, 104, 115, 127 };
    for (int level = 0; level < 12; ++level)
        EXPECT_EQ(ulvo::systemPriorityForLevel(level), expected[level]) << "level " << level;
    EXPECT_EQ(ulvo::systemPriorityForLevel(-3), 1);
    EXPECT_EQ(ulvo::systemPriorityForLevel(40), 127);
    EXPECT_EQ(ulvo::niceValueForLevel(5), 0);
    EXPECT_GT(ulvo::niceValueForLevel(0), ulvo::niceValueForLevel(5));
    EXPECT_LT(ulvo::niceValueForLevel(11), ulvo::niceValueForLevel(5));
    EXPECT_EQ(ulvo::realtimePriorityForLevel(0), 1);
    EXPECT_EQ(ulvo::realtimePriorityForLevel(11), 99);
}

TEST(Thread, StopOfANeverStartedThreadReturnsAtOnce)
{
    LoopingThread thread;
    EXPECT_TRUE(thread.stopThread(-1));
    EXPECT_EQ(thread.state(), ulvo::Thread::Idle);
    EXPECT_FALSE(thread.isThreadRunning());
}

TEST(Thread, StartRunStopCycle)
{
    LoopingThread thread;
    thread.startThread();
    ASSERT_TRUE(waitUntil([&] { return thread.started.load(); }));
    EXPECT_EQ(thread.state(), ulvo::Thread::Running);
    EXPECT_TRUE(thread.isThreadRunning());
    EXPECT_TRUE(thread.stopThread(-1));
    EXPECT_EQ(thread.state(), ulvo::Thread::Idle);
    EXPECT_FALSE(thread.isThreadRunning());
    // And again: a stopped thread can be started anew.
    thread.started = false;
    thread.startThread();
    ASSERT_TRUE(waitUntil([&] { return thread.started.load(); }));
    EXPECT_TRUE(thread.stopThread(1000));
}

TEST(Thread, TimedStopExpiresAndALaterStopCompletes)
{
    StubbornThread thread;
    thread.startThread();
    EXPECT_FALSE(thread.stopThread(0));
    EXPECT_FALSE(thread.stopThread(20));
    EXPECT_TRUE(thread.isThreadRunning());
    EXPECT_TRUE(thread.threadShouldStop());
    thread.release = true;
    EXPECT_TRUE(thread.stopThread(-1));
    EXPECT_EQ(thread.state(), ulvo::Thread::Idle);
}

TEST(Thread, StaysRunningAfterTheBodyReturnedUntilJoined)
{
    QuickThread thread;
    thread.startThread();
    ASSERT_TRUE(waitUntil([&] { return thread.state() == ulvo::Thread::Done; }));
    EXPECT_TRUE(thread.isThreadRunning());
    EXPECT_TRUE(thread.stopThread(-1));
    EXPECT_FALSE(thread.isThreadRunning());
    EXPECT_EQ(thread.runs.load(), 1);
}

TEST(Thread, ExceptionInBodyEndsTheThreadNormally)
{
    QuickThread thread;
    thread.throwInBody = true;
    thread.startThread();
    ASSERT_TRUE(waitUntil([&] { return thread.state() == ulvo::Thread::Done; }));
    EXPECT_TRUE(thread.stopThread(-1));
}

TEST(Thread, WaitAndNotify)
{
    LoopingThread thread;
    EXPECT_FALSE(thread.wait(0));
    // A notify finds a waiter or nobody (then it is lost): the notifier goes
    // on until the wait has returned, however late this thread begins it.
    std::atomic<bool> returned { false };
    std::thread notifier([&] {
        while (!returned.load()) {
            thread.notify();
            std::this_thread::sleep_for(1ms);
        }
    });
    // A timed-out wait returns false, so true means a notify woke it.
    const bool woken = thread.wait(60000);
    returned = true;
    notifier.join();
    EXPECT_TRUE(woken);
    EXPECT_FALSE(thread.wait(20));
}

TEST(Thread, GlobalInitializerRunsAroundTheBody)
{
    ulvo::refptr<CountingInitializer> initializer(new CountingInitializer);
    ulvo::Thread::setGlobalThreadInitializer(initializer);
    QuickThread thread;
    thread.startThread();
    EXPECT_TRUE(thread.stopThread(-1));
    EXPECT_EQ(initializer->initialized.load(), 1);
    EXPECT_EQ(initializer->uninitialized.load(), 1);
    EXPECT_EQ(initializer->lastArgument.load(), -1);
    ulvo::Thread::setGlobalThreadInitializer(nullptr);
    EXPECT_FALSE(ulvo::Thread::globalThreadInitializer());
}

TEST(Thread, PriorityIsAppliedToTheRunningBody)
{
    // Raising a priority (a lower nice value) needs privileges; as root the
    // mapped value must hold, otherwise the refusal is not fatal.
    {
        LoopingThread thread;
        thread.startThread(7);
        ASSERT_TRUE(waitUntil([&] { return thread.started.load(); }));
        EXPECT_EQ(thread.priority(), 7);
        if (geteuid() == 0) {
            EXPECT_EQ(thread.observedNice.load(), ulvo::niceValueForLevel(7));
        }
    }
    {
        LoopingThread thread(3);
        thread.startThread(-2); // keeps the constructor's level
        ASSERT_TRUE(waitUntil([&] { return thread.started.load(); }));
        EXPECT_EQ(thread.priority(), 3);
        EXPECT_EQ(thread.observedNice.load(), ulvo::niceValueForLevel(3));
    }
}

TEST(Thread, ThreadNamesAreCutToFifteenBytes)
{
    std::thread t([] {
        ulvo::Thread::setCurrentThreadName("A very long thread name indeed");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        EXPECT_STREQ(name, "A very long thr");
    });
    t.join();
}

TEST(Thread, ABodyStoppingItselfIsWarnedAndEndsNormally)
{
    testsupport::LogCapture capture;
    SelfStoppingThread thread;
    thread.startThread();
    ASSERT_TRUE(waitUntil([&] { return thread.state() == ulvo::Thread::Done; }));
    EXPECT_EQ(thread.selfStopResult.load(), 0) << "not joined: the body still ran";
    EXPECT_TRUE(thread.sawStopRequest.load());
    EXPECT_TRUE(thread.isThreadRunning()) << "the thread object stays until someone else joins it";
    EXPECT_TRUE(thread.stopThread(-1));
    EXPECT_EQ(thread.state(), ulvo::Thread::Idle);
    EXPECT_FALSE(thread.isThreadRunning());
    EXPECT_EQ(capture.messages().filter(QStringLiteral("asked to stop itself")).size(), 1);
}

TEST(Thread, ABodyDestroyingItsOwnObjectDoesNotEndTheProcess)
{
    testsupport::LogCapture capture;
    std::atomic<bool> done { false };
    (new SelfDestroyingThread(done))->startThread();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(capture.messages().filter(QStringLiteral("destroyed by its own body")).size(), 1);
}
