// The runner's pools and the delivery of results to callbacks.
#include "libraryaccesstestsupport.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/libraryaccess/futureforward.h"
#include "library/libraryaccess/operationtask.h"

#include "testsupport/gate.h"
#include "testsupport/linelog.h"
#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace libraryaccesstest;
using ulvoLibraryAccess::OperationKind;
using ulvoLibraryAccess::startOperation;
using ulvoUtils::future::liveForwarderCount;

namespace
{

using testsupport::Gate;

QThreadPool* savePool()
{
    return AsynchronousLibrarianRunner::getSavePool();
}

bool forwardersGone()
{
    return pumpUntil([] { return liveForwarderCount() == 0; });
}

} // namespace

TEST(AsynchronousLibrarianRunner, SavePoolIsOneThreadCreatedOnceForEveryCaller)
{
    std::vector<QThreadPool*> seen(8, nullptr);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < seen.size(); ++i)
        callers.emplace_back([&seen, i] { seen[i] = AsynchronousLibrarianRunner::getSavePool(); });
    for (std::thread& caller : callers)
        caller.join();
    for (QThreadPool* pool : seen)
        EXPECT_EQ(pool, seen.front());
    EXPECT_EQ(seen.front()->maxThreadCount(), 1);
}

TEST(AsynchronousLibrarianRunner, ResultReachesTheSlotInTheStartingThread)
{
    Receiver receiver;
    startOperation<int>(savePool(), OperationKind::Write, [] { return 42; }, -1, { &receiver, &Receiver::onInt });
    ASSERT_TRUE(pumpUntil([&] { return receiver.calls() == 1; }));
    EXPECT_EQ(receiver.ints(), std::vector<int>({ 42 }));
    EXPECT_EQ(receiver.threads().front(), QThread::currentThread());
    EXPECT_TRUE(forwardersGone());
}

TEST(AsynchronousLibrarianRunner, CallbackTakesTheResultOrNothing)
{
    using Callback = ulvoUtils::future::ResultCallback<int>;
    struct Case {
        const char* name;
        std::function<Callback(Receiver*)> callback;
        int calls;
        bool warned;
    };
    const Case cases[] = {
        { "member with the result", [](Receiver* r) { return Callback(r, &Receiver::onInt); }, 1, false },
        { "member without it", [](Receiver* r) { return Callback(r, &Receiver::onNothing); }, 1, false },
        { "function", [](Receiver* r) { return Callback(r, [r](const int& value) { r->onInt(value); }); }, 1, false },
        { "no member", [](Receiver* r) { return Callback(r, static_cast<void (Receiver::*)(int)>(nullptr)); }, 0,
            true },
        { "no function", [](Receiver* r) { return Callback(r, Callback::Function()); }, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        Receiver receiver;
        std::atomic<bool> ran { false };
        startOperation<int>(
            savePool(), OperationKind::Write,
            [&ran] {
                ran = true;
                return 7;
            },
            -1, c.callback(&receiver));
        ASSERT_TRUE(forwardersGone());
        EXPECT_TRUE(ran);
        EXPECT_EQ(receiver.calls(), c.calls);
        EXPECT_EQ(log.contains("FutureForward Unable to invoke method"), c.warned);
    }
}

TEST(AsynchronousLibrarianRunner, ResultPresentBeforeTheForwarderIsAttachedIsDelivered)
{
    QFutureInterface<int> finished;
    finished.reportStarted();
    finished.reportResult(11);
    finished.reportFinished();
    Receiver receiver;
    auto* forward = new ulvoUtils::future::FutureForward<int>({ &receiver, &Receiver::onInt });
    forward->setFuture(finished.future());
    ASSERT_TRUE(pumpUntil([&] { return receiver.calls() == 1; }));
    EXPECT_EQ(receiver.ints(), std::vector<int>({ 11 }));
    EXPECT_TRUE(forwardersGone());
}

TEST(AsynchronousLibrarianRunner, NullReceiverRunsTheOperationWithoutForwarder)
{
    std::atomic<bool> ran { false };
    QFuture<int> future = startOperation<int>(
        savePool(), OperationKind::Write,
        [&ran] {
            ran = true;
            return 1;
        },
        -1);
    EXPECT_EQ(liveForwarderCount(), 0);
    future.waitForFinished();
    EXPECT_TRUE(ran);
    EXPECT_EQ(future.result(), 1);
}

TEST(AsynchronousLibrarianRunner, GoneReceiverIsSkippedSilently)
{
    testsupport::LogCapture log;
    Gate gate;
    auto receiver = std::make_unique<Receiver>();
    startOperation<int>(savePool(), OperationKind::Write,
        [&gate] {
            gate.wait();
            return 3;
        },
        -1, { receiver.get(), &Receiver::onInt });
    receiver.reset();
    gate.open();
    EXPECT_TRUE(forwardersGone());
    EXPECT_TRUE(log.captured().isEmpty()) << log.captured().join('\n').toStdString();
}

TEST(AsynchronousLibrarianRunner, ReceiverOfAnotherThreadIsNotCalled)
{
    testsupport::LogCapture log;
    QThread other;
    other.start();
    Receiver receiver;
    receiver.moveToThread(&other);
    startOperation<int>(savePool(), OperationKind::Write, [] { return 5; }, -1, { &receiver, &Receiver::onInt });
    EXPECT_TRUE(forwardersGone());
    EXPECT_TRUE(log.contains("FutureForward Unable to invoke method"));
    EXPECT_EQ(receiver.calls(), 0);
    other.quit();
    other.wait();
}

TEST(AsynchronousLibrarianRunner, WorkerThreadWithItsOwnLoopReceivesItsResults)
{
    QThread worker;
    worker.start();
    Receiver receiver;
    receiver.moveToThread(&worker);
    QMetaObject::invokeMethod(&receiver, [&receiver] {
        startOperation<int>(savePool(), OperationKind::Write, [] { return 9; }, -1, { &receiver, &Receiver::onInt });
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return receiver.calls() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(receiver.ints(), std::vector<int>({ 9 }));
    EXPECT_EQ(receiver.threads().front(), &worker);
    ASSERT_TRUE(testsupport::waitUntil([] { return liveForwarderCount() == 0; }, std::chrono::seconds(20)));
    worker.quit();
    worker.wait();
}

TEST(AsynchronousLibrarianRunner, OperationsRunOneAfterAnotherInStartOrder)
{
    // The order in which operation bodies began and ended.
    testsupport::LineLog journal;
    std::atomic<bool> secondStarted { false };
    startOperation<int>(
        savePool(), OperationKind::Write,
        [&] {
            journal.add("A begins");
            // B is queued from another thread while A runs; it still waits.
            testsupport::waitUntil([&] { return secondStarted.load(); }, std::chrono::seconds(30));
            journal.add("A ends");
            return 1;
        },
        -1);
    std::thread other([&] {
        QFuture<int> second = startOperation<int>(
            savePool(), OperationKind::Read,
            [&] {
                journal.add("B begins");
                journal.add("B ends");
                return 2;
            },
            -1);
        secondStarted = true;
        second.waitForFinished();
    });
    other.join();
    EXPECT_EQ(journal.lines(), std::vector<std::string>({ "A begins", "A ends", "B begins", "B ends" }));
}

TEST(AsynchronousLibrarianRunner, ThrowingBodyDeliversTheEmptyResultAndLogs)
{
    testsupport::LogCapture log;
    Receiver receiver;
    startOperation<int>(savePool(), OperationKind::Write, []() -> int { throw std::runtime_error("disk on fire"); }, -1,
        { &receiver, &Receiver::onInt });
    ASSERT_TRUE(pumpUntil([&] { return receiver.calls() == 1; }));
    EXPECT_EQ(receiver.ints(), std::vector<int>({ -1 }));
    EXPECT_TRUE(log.contains("ulvo.library: Library operation failed: disk on fire"))
        << log.captured().join('\n').toStdString();
    EXPECT_TRUE(forwardersGone());
}

// The running operation ends, queued writes still run in order, queued reads
// never run and their receivers are never called; every forwarder goes.
TEST(AsynchronousLibrarianRunner, DrainingRunsQueuedWritesAndDropsOnlyReads)
{
    for (const bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "stopSavePool" : "clearSavePool");
        testsupport::LineLog journal;
        Gate running;
        Receiver writes;
        Receiver reads;
        startOperation<int>(savePool(), OperationKind::Write,
            [&] {
                running.wait();
                journal.add("running");
                return 0;
            },
            -1, { &writes, &Receiver::onInt });
        auto queue = [&](OperationKind kind, int value) {
            Receiver& receiver = kind == OperationKind::Write ? writes : reads;
            return startOperation<int>(savePool(), kind,
                [&journal, value] {
                    journal.add(std::to_string(value));
                    return value;
                },
                -1, { &receiver, &Receiver::onInt });
        };
        queue(OperationKind::Write, 1);
        const QFuture<int> read = queue(OperationKind::Read, 2);
        queue(OperationKind::Write, 3);
        queue(OperationKind::Read, 4);

        // Let the running operation go once the reads have been dropped.
        std::thread release([&] {
            testsupport::waitUntil([&] { return read.isCanceled(); }, std::chrono::seconds(30));
            running.open();
        });
        if (stop) {
            AsynchronousLibrarianRunner::stopSavePool();
        } else {
            AsynchronousLibrarianRunner::clearSavePool();
            savePool()->waitForDone(-1);
        }
        release.join();

        EXPECT_EQ(journal.lines(), std::vector<std::string>({ "running", "1", "3" }));
        ASSERT_TRUE(pumpUntil([&] { return writes.calls() == 3; }));
        EXPECT_TRUE(forwardersGone());
        EXPECT_EQ(writes.ints(), std::vector<int>({ 0, 1, 3 }));
        EXPECT_EQ(reads.calls(), 0);
    }
}

// A pool cleared behind the runner's back still ends the forwarders.
TEST(AsynchronousLibrarianRunner, ForeignClearOfThePoolLeavesNoForwarder)
{
    Gate running;
    Receiver receiver;
    startOperation<int>(savePool(), OperationKind::Write,
        [&] {
            running.wait();
            return 0;
        },
        -1, { &receiver, &Receiver::onInt });
    startOperation<int>(savePool(), OperationKind::Read, [] { return 1; }, -1, { &receiver, &Receiver::onInt });
    startOperation<int>(savePool(), OperationKind::Write, [] { return 2; }, -1, { &receiver, &Receiver::onInt });
    savePool()->clear();
    running.open();
    savePool()->waitForDone(-1);
    EXPECT_TRUE(forwardersGone());
    EXPECT_EQ(receiver.ints(), std::vector<int>({ 0 }));
}
