// Shared QObjects whose last reference may go on any thread: they die on
// their own thread, at once when let go there.

#include "ulvo/ownthreaddeleter.h"

#include "testsupport/waituntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{

// Counts its queued calls and tells where it died.
class Counted : public QObject
{
    Q_OBJECT
public:
    Counted(std::atomic<QThread*>* diedOn, std::atomic<bool>* inCall)
        : m_diedOn(diedOn)
        , m_inCall(inCall)
    {
    }
    ~Counted() override
    {
        // Never while one of its calls runs.
        EXPECT_FALSE(m_inCall->load());
        m_diedOn->store(QThread::currentThread());
    }

public slots:
    void count()
    {
        m_inCall->store(true);
        ++m_calls;
        m_inCall->store(false);
    }

private:
    std::atomic<QThread*>* m_diedOn;
    std::atomic<bool>* m_inCall;
    int m_calls = 0;
};

TEST(OwnThreadShared, TheLastReleaseOnItsOwnThreadDeletesAtOnce)
{
    std::atomic<QThread*> diedOn { nullptr };
    std::atomic<bool> inCall { false };
    std::shared_ptr<Counted> counted = ulvo::makeOwnThreadShared<Counted>(&diedOn, &inCall);
    counted.reset();
    EXPECT_EQ(diedOn.load(), QThread::currentThread());
}

// Another thread queues calls and lets the last reference go while this
// thread runs them: the object dies here, between its calls.
TEST(OwnThreadShared, TheLastReleaseElsewhereDeletesOnItsOwnThread)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<QThread*> diedOn { nullptr };
        std::atomic<bool> inCall { false };
        std::shared_ptr<Counted> counted = ulvo::makeOwnThreadShared<Counted>(&diedOn, &inCall);
        const std::weak_ptr<Counted> watched = counted;
        std::thread other([held = std::move(counted)]() mutable {
            for (int n = 0; n < 200; ++n)
                QMetaObject::invokeMethod(held.get(), "count", Qt::QueuedConnection);
            held.reset();
        });
        EXPECT_TRUE(testsupport::waitUntil([&] {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return diedOn.load() != nullptr;
        }));
        other.join();
        EXPECT_TRUE(watched.expired());
        EXPECT_EQ(diedOn.load(), QThread::currentThread());
    }
}

} // namespace

#include "ownthreaddeleter_test.moc"
