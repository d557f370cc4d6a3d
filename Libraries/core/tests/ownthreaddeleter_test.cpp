// Shared QObjects whose last reference may go on any thread: they die on
// their own thread, at once when let go there; and when a thread's end is
// over for those that choose by it.

#include "ulvo/ownthreaddeleter.h"

#include "testsupport/afterloopthread.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Counts its queued calls and tells where it died, after how many.
class Counted : public QObject
{
    Q_OBJECT
public:
    Counted(std::atomic<QThread*>* diedOn, std::atomic<int>* callsAtDeath)
        : m_diedOn(diedOn)
        , m_callsAtDeath(callsAtDeath)
    {
    }
    ~Counted() override
    {
        m_callsAtDeath->store(m_calls);
        m_diedOn->store(QThread::currentThread());
    }

public slots:
    void count() { ++m_calls; }

private:
    std::atomic<QThread*>* m_diedOn;
    std::atomic<int>* m_callsAtDeath;
    int m_calls = 0;
};

TEST(OwnThreadShared, TheLastReleaseOnItsOwnThreadDeletesAtOnce)
{
    std::atomic<QThread*> diedOn { nullptr };
    std::atomic<int> callsAtDeath { -1 };
    std::shared_ptr<Counted> counted = ulvo::makeOwnThreadShared<Counted>(&diedOn, &callsAtDeath);
    counted.reset();
    EXPECT_EQ(diedOn.load(), QThread::currentThread());
    EXPECT_EQ(callsAtDeath.load(), 0);
}

// Another thread queues calls and then lets the last reference go: the
// object waits for its own thread, and dies there after every queued call.
TEST(OwnThreadShared, TheLastReleaseElsewhereDeletesOnItsOwnThread)
{
    constexpr int kCalls = 200;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<QThread*> diedOn { nullptr };
        std::atomic<int> callsAtDeath { -1 };
        std::shared_ptr<Counted> counted = ulvo::makeOwnThreadShared<Counted>(&diedOn, &callsAtDeath);
        std::thread other([held = std::move(counted)]() mutable {
            for (int n = 0; n < kCalls; ++n)
                QMetaObject::invokeMethod(held.get(), "count", Qt::QueuedConnection);
            held.reset();
        });
        other.join();
        // Let go elsewhere, it still lives.
        EXPECT_EQ(diedOn.load(), nullptr);
        // As a running loop would: the queued calls first, then the deletion.
        QCoreApplication::processEvents();
        EXPECT_EQ(diedOn.load(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(diedOn.load(), QThread::currentThread());
        EXPECT_EQ(callsAtDeath.load(), kCalls);
    }
}

// Whether the thread `tid` of this process sleeps in the kernel (its state
// in /proc: a wait on a lock or condition).
bool sleeps(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// A thread stops counting as running as its end begins, before the handlers
// of its "finished" have run: one seen so is waited for until they have.
// The handler holds the end until the asking thread has its answer (the
// fault) or sleeps in the wait for that end.
TEST(ThreadEnd, AThreadSeenEndingIsWaitedForUntilItsEndHasRunOut)
{
    const pid_t asker = static_cast<pid_t>(syscall(SYS_gettid));
    std::atomic<bool> inEnd { false };
    std::atomic<bool> asked { false };
    std::atomic<bool> answered { false };
    std::atomic<bool> answeredDuringTheEnd { false };
    const std::unique_ptr<QThread> thread(QThread::create([] {}));
    // No context object: the handler runs on the thread, inside its end.
    QObject::connect(thread.get(), &QThread::finished, [&] {
        inEnd = true;
        while (!asked.load()) { }
        for (;;) {
            const bool sleeping = sleeps(asker);
            if (answered.load()) {
                answeredDuringTheEnd = true;
                return;
            }
            if (sleeping)
                return;
        }
    });
    thread->start();
    while (!inEnd.load()) { }
    EXPECT_FALSE(thread->isRunning());
    asked = true;
    const bool ended = ulvo::hasEnded(*thread);
    answered = true;
    ASSERT_TRUE(thread->wait());
    EXPECT_TRUE(ended);
    EXPECT_FALSE(answeredDuringTheEnd.load()) << "answered while the thread's end still ran";

    // A thread that never ran has ended; the asking thread itself has not.
    QThread never;
    EXPECT_TRUE(ulvo::hasEnded(never));
    EXPECT_FALSE(ulvo::hasEnded(*QThread::currentThread()));
}

// Tells where it died and counts its deaths.
class Dies : public QObject
{
public:
    Dies(std::atomic<QThread*>* diedOn, std::atomic<int>* deaths)
        : m_diedOn(diedOn)
        , m_deaths(deaths)
    {
    }
    ~Dies() override
    {
        m_diedOn->store(QThread::currentThread());
        ++*m_deaths;
    }

private:
    std::atomic<QThread*>* m_diedOn;
    std::atomic<int>* m_deaths;
};

// A deletion, or a piece of work, handed to an object's thread at each
// moment of that thread's life: it runs once, on that thread while it runs
// (its loop, or its end once the loop is over, where a queued call would be
// lost), else here.
TEST(ThreadEnd, AReleaseRunsOnceOnItsThreadWhileItRunsElseHereAfterItsEnd)
{
    enum class Moment { LoopRuns, LoopEnded, Ended, NeverRan };
    const struct {
        const char* name;
        Moment moment;
        bool onItsThread;
    } cases[] = {
        { "its loop runs", Moment::LoopRuns, true },
        { "its loop has ended, the thread still runs", Moment::LoopEnded, true },
        { "it has ended", Moment::Ended, false },
        { "it never ran", Moment::NeverRan, false },
    };
    for (const auto& moment : cases) {
        for (const bool deletion : { true, false }) {
            SCOPED_TRACE(std::string(moment.name) + (deletion ? ", a deletion" : ", a piece of work"));
            std::atomic<QThread*> ranOn { nullptr };
            std::atomic<int> runs { 0 };
            std::atomic<QThread*> homeDiedOn { nullptr };
            std::atomic<int> homeDeaths { 0 };
            testsupport::AfterLoopThread thread;
            // The deletion's own object, or the object whose thread the work goes to.
            QObject* const object = deletion ? new Dies(&ranOn, &runs) : new Dies(&homeDiedOn, &homeDeaths);
            object->moveToThread(&thread);
            if (moment.moment != Moment::NeverRan)
                thread.start();
            if (moment.moment == Moment::LoopEnded || moment.moment == Moment::Ended) {
                thread.quit();
                ASSERT_TRUE(thread.loopEnded.wait());
            }
            if (moment.moment == Moment::Ended) {
                thread.release.open();
                ASSERT_TRUE(thread.wait());
            }
            if (deletion)
                ulvo::deleteLaterWhileItsThreadRuns(object);
            else
                ulvo::runOnItsThreadWhileItRuns(object, [&] {
                    ranOn = QThread::currentThread();
                    ++runs;
                });
            thread.release.open();
            thread.quit();
            ASSERT_TRUE(thread.wait());
            EXPECT_EQ(runs.load(), 1);
            EXPECT_EQ(ranOn.load(), moment.onItsThread ? &thread : QThread::currentThread());
            if (!deletion)
                delete object;
        }
    }
}

} // namespace

#include "ownthreaddeleter_test.moc"
