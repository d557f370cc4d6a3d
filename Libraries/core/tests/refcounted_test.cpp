#include "ulvo/garbagecollection.h"
#include "ulvo/realtimescope.h"
#include "ulvo/refcounted.h"

#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer may stop a thread for seconds while it symbolizes a stack
// (even for a race it then suppresses): no wall-clock bound holds there.
constexpr bool kWallClockBounds = false;
constexpr int kInstrumentedSlowdown = 1;
#elif defined(__SANITIZE_ADDRESS__)
// Instrumented builds destroy objects several times slower.
constexpr bool kWallClockBounds = true;
constexpr int kInstrumentedSlowdown = 4;
#else
constexpr bool kWallClockBounds = true;
constexpr int kInstrumentedSlowdown = 1;
#endif

namespace
{

// Records where and in which order objects were destroyed.
struct DeathLog {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<std::chrono::steady_clock::time_point> times;

    void record(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(id);
        threads.push_back(std::this_thread::get_id());
        times.push_back(std::chrono::steady_clock::now());
    }
    std::size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size();
    }
    // Generous: a sanitizer may pause a thread for seconds to symbolize a stack.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
};

class Tracked : public ulvo::refcounted
{
public:
    Tracked(DeathLog* log, int id)
        : m_log(log)
        , m_id(id)
    {
    }
    ~Tracked() override
    {
        if (m_log)
            m_log->record(m_id);
    }

private:
    DeathLog* m_log;
    int m_id;
};

class Interface : public virtual ulvo::Irefcounted
{
public:
    virtual int value() const = 0;
};

class Implementation : public ulvo::refcounted, public Interface
{
public:
    explicit Implementation(DeathLog* log)
        : m_log(log)
    {
    }
    ~Implementation() override { m_log->record(7); }
    int value() const override { return 42; }

private:
    DeathLog* m_log;
};

class TrackedQObject : public QObject, public ulvo::refcounted
{
public:
    explicit TrackedQObject(DeathLog* log, QThread** destroyedOn)
        : m_log(log)
        , m_destroyedOn(destroyedOn)
    {
    }
    ~TrackedQObject() override
    {
        *m_destroyedOn = QThread::currentThread();
        m_log->record(99);
    }

private:
    DeathLog* m_log;
    QThread** m_destroyedOn;
};

// The Qt part after the counted one, so it does not start the object.
class LateQObject : public ulvo::refcounted, public QObject
{
public:
    explicit LateQObject(DeathLog* log, QThread** destroyedOn)
        : m_log(log)
        , m_destroyedOn(destroyedOn)
    {
    }
    ~LateQObject() override
    {
        *m_destroyedOn = QThread::currentThread();
        m_log->record(98);
    }

private:
    DeathLog* m_log;
    QThread** m_destroyedOn;
};

} // namespace

TEST(RefPtr, CountsCopiesAndMoves)
{
    DeathLog log;
    ulvo::GarbageCollection gc(0);
    {
        ulvo::refptr<Tracked> a(new Tracked(&log, 1));
        EXPECT_EQ(a->refCount(), 1);
        ulvo::refptr<Tracked> b = a;
        EXPECT_EQ(a->refCount(), 2);
        ulvo::refptr<Tracked> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(a->refCount(), 2);
        ulvo::refptr<ulvo::refcounted> base = c;
        EXPECT_EQ(a->refCount(), 3);
        EXPECT_EQ(base.get(), static_cast<ulvo::refcounted*>(a.get()));
    }
    gc.disableGC();
    EXPECT_EQ(log.size(), 1u);
}

TEST(GarbageCollection, ReleaseReturnsBeforeDestructionAndGarbageThreadDeletes)
{
    DeathLog log;
    ulvo::GarbageCollection gc(20);
    std::thread::id worker;
    std::thread releaser([&] {
        worker = std::this_thread::get_id();
        ulvo::refptr<Tracked> p(new Tracked(&log, 1));
        p.reset();
    });
    releaser.join();
    ASSERT_TRUE(log.waitFor(1));
    // Destroyed neither inside the release call (which would run on the
    // releasing thread) nor here, but on the "Garbage" thread.
    EXPECT_NE(log.threads[0], worker);
    EXPECT_NE(log.threads[0], std::this_thread::get_id());
    // The entry counts until the batch that destroyed it has ended.
    EXPECT_TRUE(testsupport::waitUntil([&] { return gc.pendingCount() == 0; }));
}

TEST(GarbageCollection, ObjectsReleasedTogetherAreDestroyedTogetherOnceTheDelayHasPassed)
{
    constexpr int kObjects = 10000;
    constexpr int kDelayMs = 100;
    // A cheap record, so the bound measures the collector rather than the log.
    struct Deaths {
        std::vector<int> order = std::vector<int>(kObjects);
        std::vector<std::chrono::steady_clock::time_point> times
            = std::vector<std::chrono::steady_clock::time_point>(kObjects);
        std::atomic<int> count { 0 };
    } deaths;
    class Counted : public ulvo::refcounted
    {
    public:
        Counted(Deaths* deaths, int id)
            : m_deaths(deaths)
            , m_id(id)
        {
        }
        ~Counted() override
        {
            const int at = m_deaths->count.load(std::memory_order_relaxed); // one destroying thread
            m_deaths->order[static_cast<size_t>(at)] = m_id;
            m_deaths->times[static_cast<size_t>(at)] = std::chrono::steady_clock::now();
            m_deaths->count.store(at + 1, std::memory_order_release);
        }

    private:
        Deaths* m_deaths;
        int m_id;
    };

    ulvo::GarbageCollection gc(kDelayMs);
    std::vector<ulvo::refptr<Counted>> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.emplace_back(new Counted(&deaths, i));
    const auto released = std::chrono::steady_clock::now();
    objects.clear();

    ASSERT_TRUE(testsupport::waitUntil([&] { return deaths.count.load(std::memory_order_acquire) == kObjects; }));
    std::vector<int> expected(kObjects);
    for (int i = 0; i < kObjects; ++i)
        expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(deaths.order, expected) << "destroyed in release order";
    using std::chrono::milliseconds;
    const auto first = std::chrono::duration_cast<milliseconds>(deaths.times.front() - released);
    const auto last = std::chrono::duration_cast<milliseconds>(deaths.times.back() - released);
    // Not at once: the delay is shortened only by the processor time the process
    // used (building the objects counts, as the collector samples that clock
    // between its looks). When the collector wakes depends on how busy the
    // machine is, so the first destruction gets a generous bound; the batch
    // then goes together, within two looks of the collector (which looks once
    // per delay) and the time a loaded machine may preempt it. One waiting
    // again every few hundred objects, or freeing the batch over several
    // looks, spreads it over many delays.
    EXPECT_GE(first.count(), kDelayMs / 2);
    if (kWallClockBounds) {
        EXPECT_LE(first.count(), 10 * kDelayMs * kInstrumentedSlowdown) << "the collector never looked";
        EXPECT_LE((last - first).count(), 2 * kDelayMs + 100 * kInstrumentedSlowdown)
            << "a batch released together was destroyed over " << (last - first).count() << " ms";
    }
}

TEST(GarbageCollection, ManyReleasesFromManyThreadsAreAllDeletedInReleaseOrderPerThread)
{
    DeathLog log;
    ulvo::GarbageCollection gc(0);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                ulvo::refptr<Tracked> p(new Tracked(&log, t * kPerThread + i));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(log.waitFor(kThreads * kPerThread, 20s));
    std::vector<int> last(kThreads, -1);
    for (int id : log.order) {
        const int t = id / kPerThread;
        EXPECT_GT(id, last[t]);
        last[t] = id;
    }
}

TEST(GarbageCollection, DisabledCollectorDestroysInsideTheRelease)
{
    DeathLog log;
    ulvo::GarbageCollection gc(100);
    gc.disableGC();
    EXPECT_TRUE(gc.isDisabled());
    ulvo::refptr<Tracked> p(new Tracked(&log, 1));
    p.reset();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log.threads[0], std::this_thread::get_id());
}

TEST(GarbageCollection, DisableDeletesWhatIsPending)
{
    DeathLog log;
    ulvo::GarbageCollection gc(10000);
    ulvo::refptr<Tracked>(new Tracked(&log, 1));
    ulvo::refptr<Tracked>(new Tracked(&log, 2));
    const auto before = std::chrono::steady_clock::now();
    gc.disableGC();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "disable waited for the delay";
    EXPECT_EQ(log.order, (std::vector<int> { 1, 2 }));
    EXPECT_FALSE(gc.gcrun(false));
}

TEST(GarbageCollection, NoCollectorDestroysAtOnce)
{
    DeathLog log;
    ASSERT_EQ(ulvo::GarbageCollection::s_theGarbageCollection.load(), nullptr);
    ulvo::refptr<Tracked>(new Tracked(&log, 1));
    EXPECT_EQ(log.size(), 1u);
}

TEST(GarbageCollection, EmptyRunDeletesNothing)
{
    ulvo::GarbageCollection gc(100);
    gc.disableGC();
    EXPECT_FALSE(gc.gcrun(false));
}

TEST(GarbageCollection, PublishedOnTheApplication)
{
    ulvo::GarbageCollection gc(100);
    gc.publishOn(QCoreApplication::instance());
    EXPECT_EQ(ulvo::GarbageCollection::fromApplication(QCoreApplication::instance()), &gc);
    QCoreApplication::instance()->setProperty(ulvo::GarbageCollection::kApplicationProperty, QVariant());
}

TEST(WeakPtr, SeesDeathAtReleaseEvenWhilePending)
{
    DeathLog log;
    ulvo::GarbageCollection gc(10000);
    ulvo::refptr<Tracked> strong(new Tracked(&log, 1));
    ulvo::weakptr<Tracked> weak(strong);
    EXPECT_EQ(weak.lock(), strong);
    strong.reset();
    EXPECT_EQ(log.size(), 0u);
    EXPECT_FALSE(weak.lock()) << "promoted an object released through its refcounted pointer";
    gc.disableGC();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
}

TEST(WeakPtr, InterfaceReleaseKeepsLifeSignUntilFinalRelease)
{
    DeathLog log;
    ulvo::GarbageCollection gc(10000);
    ulvo::refptr<Interface> strong(new Implementation(&log));
    ulvo::weakptr<Interface> weak(strong);
    strong.reset();
    ulvo::refptr<Interface> promoted = weak.lock();
    ASSERT_TRUE(promoted) << "pending object released through an interface must stay promotable";
    EXPECT_EQ(promoted->value(), 42);
    gc.disableGC(); // the collector drops its reference; the promoted one keeps the object
    EXPECT_EQ(log.size(), 0u);
    promoted.reset();
    EXPECT_EQ(log.size(), 1u);
}

TEST(WeakPtr, LifeSignOutlivesItsObject)
{
    ulvo::GarbageCollection gc(0);
    gc.disableGC();
    ulvo::weakptr<Tracked> weak;
    ulvo::refptr<ulvo::LifeSign> sign;
    {
        ulvo::refptr<Tracked> strong(new Tracked(nullptr, 1));
        weak = strong;
        sign = weak.lifeSign();
    }
    EXPECT_FALSE(sign->isAlive());
    EXPECT_EQ(sign->object(), nullptr);
    EXPECT_FALSE(weak.lock());
}

TEST(WeakPtr, FailedCastYieldsNull)
{
    ulvo::GarbageCollection gc(0);
    gc.disableGC();
    DeathLog log;
    ulvo::refptr<Tracked> strong(new Tracked(&log, 1));
    ulvo::weakptr<ulvo::refcounted> weak(strong);
    EXPECT_TRUE(weak.lock());
    ulvo::weakptr<Interface> wrongType;
    EXPECT_FALSE(wrongType.lock());
}

TEST(GarbageCollection, RawPointerReferenceRevivesAPendingObject)
{
    DeathLog log;
    ulvo::GarbageCollection gc(150);
    Tracked* raw = new Tracked(&log, 1);
    ulvo::refptr<Tracked> strong(raw);
    ulvo::weakptr<Tracked> weak(strong);
    strong.reset();
    EXPECT_FALSE(weak.lock());
    ulvo::refptr<Tracked> revived(raw); // pending, not destroyed: taking a reference revives it
    EXPECT_TRUE(weak.lock());
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(log.size(), 0u) << "revived object destroyed by the collector";
    revived.reset();
    ASSERT_TRUE(log.waitFor(1));
}

TEST(GarbageCollection, PromotionRacingTheFinalReleaseNeverTouchesADeadObject)
{
    // Objects released through an interface stay promotable until the
    // collector's final release; promotion and that kill step must exclude
    // each other (run this under ThreadSanitizer / AddressSanitizer).
    DeathLog log;
    ulvo::GarbageCollection gc(0);
    constexpr int kObjects = 2000;
    std::atomic<bool> done { false };
    std::vector<ulvo::weakptr<Interface>> weaks(kObjects);
    std::atomic<int> published { 0 };
    std::thread promoter([&] {
        int promotions = 0;
        while (!done.load()) {
            const int n = published.load();
            for (int i = std::max(0, n - 8); i < n; ++i) {
                if (ulvo::refptr<Interface> p = weaks[i].lock())
                    promotions += p->value() == 42;
            }
        }
        EXPECT_GE(promotions, 0);
    });
    for (int i = 0; i < kObjects; ++i) {
        ulvo::refptr<Interface> p(new Implementation(&log));
        weaks[i] = ulvo::weakptr<Interface>(p);
        published.store(i + 1);
    }
    ASSERT_TRUE(log.waitFor(kObjects, 30s));
    done = true;
    promoter.join();
}

TEST(GarbageCollection, QObjectOfARunningThreadIsDeletedByItsEventLoop)
{
    DeathLog log;
    ulvo::GarbageCollection gc(0);
    QThread owner;
    owner.start();
    QThread* destroyedOn = nullptr;
    {
        auto* object = new TrackedQObject(&log, &destroyedOn);
        object->moveToThread(&owner);
        ulvo::refptr<TrackedQObject> p(object);
    }
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(destroyedOn, &owner);
    owner.quit();
    owner.wait();
}

TEST(GarbageCollection, EveryObjectOfATypeIsReleasedAlikeNotOnlyTheFirst)
{
    // What a type is made of is looked up once and remembered: later objects
    // of the type must still find their Qt part and their weak references.
    ulvo::GarbageCollection gc(0);
    QThread owner;
    owner.start();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        DeathLog log;
        QThread* qtFirst = nullptr;
        QThread* qtLater = nullptr;
        auto* first = new TrackedQObject(&log, &qtFirst);
        auto* later = new LateQObject(&log, &qtLater);
        first->moveToThread(&owner);
        later->moveToThread(&owner);
        ulvo::weakptr<TrackedQObject> firstWeak(first);
        ulvo::weakptr<LateQObject> laterWeak(later);
        ulvo::refptr<Interface>(new Implementation(&log));
        ulvo::refptr<TrackedQObject>(first).reset();
        ulvo::refptr<LateQObject>(later).reset();
        ASSERT_TRUE(log.waitFor(3));
        EXPECT_EQ(qtFirst, &owner);
        EXPECT_EQ(qtLater, &owner);
        EXPECT_FALSE(firstWeak.lock());
        EXPECT_FALSE(laterWeak.lock());
    }
    owner.quit();
    owner.wait();
}

TEST(GarbageCollection, ReleasingLastReferencesAllocatesLocksAndLogsNothingEvenWithABacklog)
{
    ulvo::GarbageCollection gc(60000);
    constexpr int kObjects = 2 * ulvo::GarbageCollection::kBacklogForRaisedPriority;
    std::vector<ulvo::refptr<Tracked>> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.emplace_back(new Tracked(nullptr, i));
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (auto& object : objects)
            object.reset();
        counts = scope.counts();
    }
    EXPECT_EQ(gc.pendingCount(), kObjects);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

TEST(GarbageCollection, BacklogRaisesTheCollectorPriorityForTheBatchThatHoldsIt)
{
    // An object whose destructor tells when it began and then waits for its
    // gate: it holds the collector inside a batch for as long as the test needs.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<bool> entered { false };

        void openNow()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                open = true;
            }
            opened.notify_all();
        }
    };
    class Blocking : public ulvo::refcounted
    {
    public:
        explicit Blocking(Gate* gate)
            : m_gate(gate)
        {
        }
        ~Blocking() override
        {
            m_gate->entered.store(true);
            std::unique_lock<std::mutex> lock(m_gate->mutex);
            m_gate->opened.wait(lock, [this] { return m_gate->open; });
        }

    private:
        Gate* m_gate;
    };

    Gate first;
    Gate second;
    ulvo::GarbageCollection gc(10);
    // Opens both gates before the collector is joined, so that a failed
    // check ends the test instead of leaving the collector held for good.
    struct OpenGatesOnExit {
        Gate& first;
        Gate& second;
        ~OpenGatesOnExit()
        {
            first.openNow();
            second.openNow();
        }
    } openGatesOnExit { first, second };
    ulvo::refptr<ulvo::refcounted>(new Blocking(&first));
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.entered.load(); }));
    EXPECT_EQ(gc.priority(), 0); // a batch of one is no backlog

    // While the collector is held in that batch, the backlog builds up: the
    // first object still counts, so the 101st released here is the 102nd
    // pending one and asks for the raise. The batch that is running already
    // does not hold the backlog; the next one does, and runs raised.
    std::vector<ulvo::refptr<ulvo::refcounted>> objects;
    objects.emplace_back(new Blocking(&second));
    for (int i = 0; i < ulvo::GarbageCollection::kBacklogForRaisedPriority - 1; ++i)
        objects.emplace_back(new Tracked(nullptr, i));
    objects.clear();
    EXPECT_EQ(gc.pendingCount(), ulvo::GarbageCollection::kBacklogForRaisedPriority + 1);

    first.openNow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return second.entered.load(); }));
    EXPECT_EQ(gc.priority(), ulvo::GarbageCollection::kRaisedPriority);

    second.openNow();
    EXPECT_TRUE(testsupport::waitUntil([&] { return gc.pendingCount() == 0 && gc.priority() == 0; }));
}

TEST(GarbageCollection, QObjectOfTheMainThreadIsDeletedByTheMainEventLoop)
{
    DeathLog log;
    ulvo::GarbageCollection gc(0);
    QThread* destroyedOn = nullptr;
    ulvo::refptr<TrackedQObject>(new TrackedQObject(&log, &destroyedOn));
    // The collector hands it to the main thread's event loop, never deletes it itself.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (log.size() == 0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(destroyedOn, QCoreApplication::instance()->thread());
}

TEST(GarbageCollection, AfterDisableOnlyQObjectsOfOtherRunningThreadsGoThroughTheirEventLoop)
{
    ulvo::GarbageCollection gc(100);
    gc.disableGC();

    // A Qt object of the main thread released on a worker: destroyed at once, on the worker.
    {
        DeathLog log;
        QThread* destroyedOn = nullptr;
        auto* object = new TrackedQObject(&log, &destroyedOn);
        ulvo::refptr<TrackedQObject> p(object);
        std::thread::id releasedOn;
        std::thread worker([&] {
            releasedOn = std::this_thread::get_id();
            p.reset();
        });
        worker.join();
        ASSERT_EQ(log.size(), 1u) << "destroyed inside the release";
        EXPECT_EQ(log.threads[0], releasedOn);
    }

    // A Qt object of another running thread released on the main thread: that thread deletes it.
    {
        DeathLog log;
        QThread owner;
        owner.start();
        QThread* destroyedOn = nullptr;
        auto* object = new TrackedQObject(&log, &destroyedOn);
        object->moveToThread(&owner);
        ulvo::refptr<TrackedQObject>(object).reset();
        ASSERT_TRUE(log.waitFor(1));
        EXPECT_EQ(destroyedOn, &owner);
        owner.quit();
        owner.wait();
    }
}
