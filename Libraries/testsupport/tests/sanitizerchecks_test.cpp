// The suppressions and hand-off marks of sanitizer builds must not hide a
// race of the project's own code that passes through Qt. Each fixture races
// on purpose in a child run of this program, where nothing orders its two
// sides; the sanitizer must report it there, naming both:
//  - a worker queues a call to the main thread and then writes what that
//    call reads (Qt's event loop and Qt Core on the reading side);
//  - a signal spy copies, on the emitting worker, an argument whose copy
//    reads what the main thread writes (the spy's own recording is what the
//    suppressions of Qt Test leave out, not the project's copies);
//  - a connection's functor, cut on the main thread, destroys a capture
//    that reads what a worker writes (Qt frees cut connections' functors
//    in its orphan clean-up);
//  - a worker writes after a queued emission and emits another signal
//    after the write: the delivery of the first reads it;
//  - the main thread waits for one future and reads what another future's
//    task wrote before it ended;
//  - (the address sanitizer) the main thread reads a byte array's storage
//    after a worker let go of the last reference (Qt Core frees it);
//  - (its leak check) a QObject of the project's own, with what Qt made for
//    it, is never freed: the suppressions of what Qt keeps must not hide it.
// And one that must stay clean: a functor connected on one thread, called
// on another and cut on a third orders its capture's uses.

#include "testsupport/plantedchild.h"
#include "testsupport/plantedrace.h"
#include "testsupport/pumpuntil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFuture>
#include <QFutureInterface>
#include <QMetaObject>
#include <QMetaType>
#include <QObject>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include <dlfcn.h>
#include <sys/wait.h>

using testsupport::plantedRead;
using testsupport::plantedWrite;

// A signal argument whose copy reads the planted value.
struct PlantedArgument {
    PlantedArgument() = default;
    PlantedArgument(const PlantedArgument& other)
        : value(other.value + plantedRead())
    {
    }
    PlantedArgument& operator=(const PlantedArgument&) = default;
    int value = 0;
};
Q_DECLARE_METATYPE(PlantedArgument)

// A functor's capture whose destruction reads the planted value.
struct PlantedCapture {
    PlantedCapture() = default;
    PlantedCapture(const PlantedCapture&) = default;
    ~PlantedCapture() { read += plantedRead(); }
    static inline std::atomic<int> read { 0 };
};

class PlantedSender : public QObject
{
    Q_OBJECT
signals:
    void sent(PlantedArgument argument);
    void pinged();
    void unheard();
};

namespace
{

[[maybe_unused]] testsupport::PlantedChildRun runChild(const char* fixture)
{
    return testsupport::runPlantedChild(QStringLiteral("SanitizerChecks.") + QLatin1String(fixture));
}

// --- the fixtures, run only in children of their own ------------------------

TEST(SanitizerChecks, DISABLED_PlantedRaceThroughAQueuedCall)
{
    QObject onMain;
    std::atomic<bool> read { false };
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        QMetaObject::invokeMethod(
            &onMain, [&] { read.store(plantedRead() >= 0); }, Qt::QueuedConnection);
        plantedWrite();
    }));
    worker->start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return read.load(); }));
    ASSERT_TRUE(worker->wait());
}

// A queued signal's delivery takes over what its own emission saw, not what
// a later emission of the same sender did: the worker writes after the queued
// emission and before one of a signal nothing hears.
TEST(SanitizerChecks, DISABLED_PlantedRaceAfterAQueuedEmission)
{
    PlantedSender sender;
    QObject onMain;
    std::atomic<bool> read { false };
    QObject::connect(&sender, &PlantedSender::pinged, &onMain, [&] { read.store(plantedRead() >= 0); });
    std::atomic<bool> emitted { false };
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        emit sender.pinged();
        plantedWrite();
        emit sender.unheard();
        // Relaxed: it orders nothing for the sanitizer.
        emitted.store(true, std::memory_order_relaxed);
    }));
    worker->start();
    while (!emitted.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return read.load(); }));
    ASSERT_TRUE(worker->wait());
}

// A wait for one future takes over what its own task did, not what another
// future's task did before it finished: a worker writes and then finishes
// its future; the main thread finishes and waits for a future of its own.
TEST(SanitizerChecks, DISABLED_PlantedRaceBesideAnotherFuture)
{
    QFutureInterface<void> writer;
    writer.reportStarted();
    std::atomic<bool> finished { false };
    std::thread worker([&] {
        plantedWrite();
        writer.reportFinished();
        // Relaxed: it orders nothing for the sanitizer.
        finished.store(true, std::memory_order_relaxed);
    });
    while (!finished.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    QFutureInterface<void> own;
    own.reportStarted();
    own.reportFinished();
    own.future().waitForFinished();
    EXPECT_GE(plantedRead(), 0);
    worker.join();
}

TEST(SanitizerChecks, DISABLED_PlantedRaceInASpiedArgumentsCopy)
{
    qRegisterMetaType<PlantedArgument>();
    PlantedSender sender;
    QSignalSpy spy(&sender, &PlantedSender::sent);
    ASSERT_TRUE(spy.isValid());
    std::atomic<bool> emitted { false };
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        emit sender.sent(PlantedArgument());
        // Relaxed: it orders nothing for the sanitizer.
        emitted.store(true, std::memory_order_relaxed);
    }));
    worker->start();
    while (!emitted.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    plantedWrite();
    ASSERT_TRUE(worker->wait());
}

TEST(SanitizerChecks, DISABLED_PlantedRaceInACutFunctorsCapture)
{
    PlantedSender sender;
    const QMetaObject::Connection connection
        = QObject::connect(&sender, &PlantedSender::pinged, [capture = PlantedCapture()] { (void)capture; });
    std::atomic<bool> written { false };
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        plantedWrite();
        written.store(true, std::memory_order_relaxed);
    }));
    worker->start();
    while (!written.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    // The functor and its capture go here, in Qt's clean-up of the cut connection.
    ASSERT_TRUE(QObject::disconnect(connection));
    ASSERT_TRUE(worker->wait());
}

TEST(SanitizerChecks, DISABLED_PlantedReadOfAByteArrayAnotherThreadFreed)
{
    auto* shared = new QByteArray(4096, 'x');
    const char* bytes = shared->constData();
    std::atomic<bool> freed { false };
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        delete shared;
        freed.store(true);
    }));
    worker->start();
    ASSERT_TRUE(worker->wait());
    ASSERT_TRUE(freed.load());
    // After the free: the address sanitizer reports the use.
    volatile char seen = bytes[100];
    (void)seen;
}

class PlantedLeak : public QObject
{
public:
    QByteArray bytes { 4096, 'x' };
};

[[gnu::noinline]] QObject* plantedLeak()
{
    return new PlantedLeak;
}

TEST(SanitizerChecks, DISABLED_PlantedLeakOfAProjectObject)
{
    static_cast<void>(plantedLeak()->objectName());
}

// Connected here, called on a worker, cut on a second worker: clean.
TEST(SanitizerChecks, DISABLED_AFunctorConnectedCalledAndCutOnThreeThreads)
{
    PlantedSender sender;
    int calls = 0;
    const QMetaObject::Connection connection = QObject::connect(
        &sender, &PlantedSender::pinged, &sender, [&calls, capture = PlantedCapture()] { ++calls; },
        Qt::DirectConnection);
    std::unique_ptr<QThread> caller(QThread::create([&] { emit sender.pinged(); }));
    caller->start();
    ASSERT_TRUE(caller->wait());
    std::unique_ptr<QThread> cutter(QThread::create([&] { ASSERT_TRUE(QObject::disconnect(connection)); }));
    cutter->start();
    ASSERT_TRUE(cutter->wait());
    EXPECT_EQ(calls, 1);
}

// --- the checks ----------------------------------------------------------------

struct Planted {
    const char* fixture;
    const char* kind; // the report's first line
    bool threads; // a thread-sanitizer race, else an address-sanitizer finding
    const char* named = nullptr; // a function an address-sanitizer report names
};

TEST(SanitizerChecks, PlantedRacesThroughQtAreReported)
{
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only sanitizer builds report races and uses after a free";
#else
    const Planted planted[] = {
        { "DISABLED_PlantedRaceThroughAQueuedCall", "WARNING: ThreadSanitizer: data race", true },
        { "DISABLED_PlantedRaceInASpiedArgumentsCopy", "WARNING: ThreadSanitizer: data race", true },
        { "DISABLED_PlantedRaceInACutFunctorsCapture", "WARNING: ThreadSanitizer: data race", true },
        { "DISABLED_PlantedRaceAfterAQueuedEmission", "WARNING: ThreadSanitizer: data race", true },
        { "DISABLED_PlantedRaceBesideAnotherFuture", "WARNING: ThreadSanitizer: data race", true },
        { "DISABLED_PlantedReadOfAByteArrayAnotherThreadFreed", "ERROR: AddressSanitizer: heap-use-after-free", false },
        { "DISABLED_PlantedLeakOfAProjectObject", "ERROR: LeakSanitizer: detected memory leaks", false, "plantedLeak" },
    };
    for (const Planted& race : planted) {
#if defined(__SANITIZE_THREAD__)
        if (!race.threads)
            continue;
#else
        if (race.threads)
            continue;
#endif
        SCOPED_TRACE(race.fixture);
        const testsupport::PlantedChildRun run = runChild(race.fixture);
        EXPECT_NE(run.exitCode, 0) << run.reports.toStdString();
        EXPECT_TRUE(run.reports.contains(race.kind)) << run.reports.toStdString();
        if (race.threads) {
            EXPECT_TRUE(run.reports.contains("plantedWrite")) << run.reports.toStdString();
            EXPECT_TRUE(run.reports.contains("plantedRead")) << run.reports.toStdString();
        }
        if (race.named) {
            EXPECT_TRUE(run.reports.contains(race.named)) << run.reports.toStdString();
        }
    }
#endif
}

TEST(SanitizerChecks, AFunctorOfAConnectionIsHandedOnBetweenItsThreads)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only thread-sanitizer builds check for races";
#else
    const testsupport::PlantedChildRun run = runChild("DISABLED_AFunctorConnectedCalledAndCutOnThreeThreads");
    EXPECT_EQ(run.exitCode, 0) << run.reports.toStdString();
    EXPECT_TRUE(run.reports.isEmpty()) << run.reports.toStdString();
#endif
}

// A child started through QProcess starts with fork(), which the sanitizer
// sees: the kernel's process descriptors are hidden from Qt's question.
TEST(SanitizerChecks, ChildrenStartThroughFork)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only thread-sanitizer builds hide the process descriptors";
#else
    siginfo_t info {};
    errno = 0;
    EXPECT_EQ(::waitid(static_cast<idtype_t>(3), 0, &info, WEXITED | WNOHANG), -1);
    EXPECT_EQ(errno, EINVAL) << "waitid(P_PIDFD) answers as a kernel without process descriptors";
    QProcess child;
    child.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(child.waitForFinished(60000)) << child.errorString().toStdString();
    EXPECT_EQ(child.exitCode(), 0);
#endif
}

// A child's end reaches Qt as a signal: the waits of Qt and GLib on
// descriptors bind to the program's own poll and ppoll, which the sanitizer
// sees as calls that block (it hands such a wait a signal at once).
TEST(SanitizerChecks, AChildsEndIsHeardWhileQtWaitsOnItsDescriptors)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only thread-sanitizer builds hand Qt's waits through the program";
#else
    Dl_info program {};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&plantedRead), &program), 0);
    for (const char* wait : { "poll", "ppoll" }) {
        Dl_info bound {};
        ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, wait), &bound), 0) << wait;
        EXPECT_EQ(bound.dli_fbase, program.dli_fbase) << wait << " binds to " << bound.dli_fname;
    }
    // Its output closed first: Qt then waits on the child's end alone.
    QProcess child;
    child.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("exec >&- 2>&-; sleep 0.2") });
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
#endif
}

} // namespace

#include "sanitizerchecks_test.moc"
