// Lock records: shared and exclusive modes, retries timed against an
// injected clock, the interrupt flag, and a real second thread.
#include "qbetestsupport.h"

#include "legacy/engine/locks.h"

#include <functional>
#include <thread>

namespace
{

using namespace qbe;

// Counts sleeps on a clock of its own; optionally runs something on the
// first sleep.
class ClockWaiter : public LockWaiter
{
public:
    void sleepMs(int ms) override
    {
        ++sleeps;
        elapsedMs += ms;
        if (onSleep) {
            onSleep();
            onSleep = nullptr;
        }
    }
    bool interrupted() const override { return interruptAfter > 0 && sleeps >= interruptAfter; }

    int sleeps = 0;
    long long elapsedMs = 0;
    int interruptAfter = 0;
    std::function<void()> onSleep;
};

class LockTest : public qbetest::EngineTest
{
};

TEST_F(LockTest, SharedHoldersCountDownToFree)
{
    LockList list;
    _qvt_lck* l = qvt_lck_get(&list, 4);
    ASSERT_TRUE(l);
    EXPECT_EQ(qvt_lck_get(&list, 4), l);
    ASSERT_EQ(qvt_lck_lock(l, QVT_LCK_SHARED), 0);
    ASSERT_EQ(qvt_lck_lock(l, QVT_LCK_SHARED), 0);
    EXPECT_EQ(l->mode.load(), QVT_LCK_SHARED);
    EXPECT_EQ(l->holders.load(), 2);
    ASSERT_EQ(qvt_lck_unlock(l), 0);
    EXPECT_EQ(l->mode.load(), QVT_LCK_SHARED);
    EXPECT_EQ(l->holders.load(), 1);
    ASSERT_EQ(qvt_lck_unlock(l), 0);
    EXPECT_EQ(l->mode.load(), QVT_LCK_FREE);
    EXPECT_EQ(l->holders.load(), 0);
}

TEST_F(LockTest, RefusedRequestsRetryOnTheInjectedClock)
{
    struct Case {
        const char* what;
        int held;
        int asked;
        int retry;
        int sleep;
        int interruptAfter;
        int result;
        int sleeps;
        long long elapsedMs;
    };
    for (const Case c : {
             Case { "exclusive on shared, defaults", QVT_LCK_SHARED, QVT_LCK_EXCLUSIVE, 20, 100, 0, 1, 20, 2000 },
             Case { "shared on exclusive", QVT_LCK_EXCLUSIVE, QVT_LCK_SHARED, 5, 10, 0, 1, 5, 50 },
             Case { "retry 0: one attempt", QVT_LCK_EXCLUSIVE, QVT_LCK_EXCLUSIVE, 0, 100, 0, 1, 1, 100 },
             Case { "no sleep", QVT_LCK_EXCLUSIVE, QVT_LCK_EXCLUSIVE, 3, 0, 0, 1, 0, 0 },
             Case { "interrupted", QVT_LCK_EXCLUSIVE, QVT_LCK_EXCLUSIVE, 20, 100, 2, 1, 2, 200 },
             Case { "shared on shared", QVT_LCK_SHARED, QVT_LCK_SHARED, 20, 100, 0, 0, 0, 0 },
         }) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(qvt_env_set(QVT_ENV_LOCK_RETRY, c.retry), 0);
        ASSERT_EQ(qvt_env_set(QVT_ENV_LOCK_SLEEP, c.sleep), 0);
        LockList list;
        _qvt_lck* l = qvt_lck_get(&list, 0);
        ASSERT_EQ(qvt_lck_lock(l, c.held), 0);
        ClockWaiter clock;
        clock.interruptAfter = c.interruptAfter;
        qvt_error_clear();
        EXPECT_EQ(qvt_lck_lock(l, c.asked, &clock), c.result);
        EXPECT_EQ(qvt_error_code(), 0);
        EXPECT_EQ(clock.sleeps, c.sleeps);
        EXPECT_EQ(clock.elapsedMs, c.elapsedMs);
    }
}

TEST_F(LockTest, BadArgumentsGiveTheirCodes)
{
    LockList list;
    _qvt_lck* l = qvt_lck_get(&list, 1);
    EXPECT_EQ(qvt_lck_lock(l, 3), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_LCK_TYPE);
    EXPECT_EQ(qvt_lck_lock(nullptr, 1), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_LCK_NULL);
    EXPECT_EQ(qvt_lck_unlock(nullptr), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_LCK_NULL);
}

TEST_F(LockTest, DeletedRecordIsMadeAfresh)
{
    LockList list;
    _qvt_lck* a = qvt_lck_get(&list, 1);
    _qvt_lck* b = qvt_lck_get(&list, 2);
    ASSERT_EQ(qvt_lck_lock(b, QVT_LCK_EXCLUSIVE), 0);
    qvt_lck_delete(&list, a);
    EXPECT_EQ(qvt_lck_get(&list, 2), b);
    _qvt_lck* again = qvt_lck_get(&list, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mode.load(), QVT_LCK_FREE);
}

TEST_F(LockTest, WaiterTakesTheLockWhenAnotherThreadLetsGo)
{
    ASSERT_EQ(qvt_env_set(QVT_ENV_LOCK_RETRY, 1000), 0);
    ASSERT_EQ(qvt_env_set(QVT_ENV_LOCK_SLEEP, 1), 0);
    LockList list;
    _qvt_lck* l = qvt_lck_get(&list, 0);
    ASSERT_EQ(qvt_lck_lock(l, QVT_LCK_EXCLUSIVE), 0);
    // The holder lets go from another thread once the waiter was refused.
    std::thread holder;
    ClockWaiter clock;
    clock.onSleep = [&] {
        holder = std::thread([l] { static_cast<void>(qvt_lck_unlock(l)); });
        holder.join();
    };
    int result = -1;
    std::thread waiter([&] { result = qvt_lck_lock(l, QVT_LCK_EXCLUSIVE, &clock); });
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(l->mode.load(), QVT_LCK_EXCLUSIVE);
    EXPECT_GE(clock.sleeps, 1);
}

} // namespace
