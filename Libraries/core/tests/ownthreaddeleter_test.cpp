// Shared QObjects whose last reference may go on any thread: they die on
// their own thread, at once when let go there.

#include "ulvo/ownthreaddeleter.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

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

} // namespace

#include "ownthreaddeleter_test.moc"
