#pragma once
// Lock records that order work on a workspace and on each of its indexes
// between the threads of one process: shared or exclusive, retried after a
// sleep up to the "QVT_LOCK_RETRY" setting. The test-and-set of one attempt
// runs under the engine's lock-record mutex, never a sleep; the record's
// fields are atomic so that a reader outside the mutex sees whole values.

#include <atomic>
#include <cstdint>
#include <memory>

namespace qbe
{

enum : int {
    QVT_E_LCK_NULL = 40401,
    QVT_E_LCK_TYPE = 40402,
    QVT_E_WKS_BUSY = 140401,
    QVT_E_IDX_BUSY = 140402,
};

enum : int {
    QVT_LCK_FREE = 0,
    QVT_LCK_SHARED = 1,
    QVT_LCK_EXCLUSIVE = 2,
};

struct _qvt_lck {
    std::atomic<std::int32_t> mode { QVT_LCK_FREE };
    std::atomic<std::int32_t> id { 0 };
    std::atomic<std::int32_t> holders { 0 };
    std::unique_ptr<_qvt_lck> next;
};

// How a refused attempt waits: a millisecond sleep on a monotonic clock, and
// whether the waiter was asked to stop.
class LockWaiter
{
public:
    virtual ~LockWaiter() = default;
    virtual void sleepMs(int ms) = 0;
    virtual bool interrupted() const { return false; }
};

// Sleeps on the steady clock; stops waiting when the flag is set.
class SteadyLockWaiter : public LockWaiter
{
public:
    explicit SteadyLockWaiter(const std::atomic<int>* interrupt = nullptr)
        : m_interrupt(interrupt)
    {
    }
    void sleepMs(int ms) override;
    bool interrupted() const override;

private:
    const std::atomic<int>* m_interrupt;
};

// A workspace's list of lock records, one per index id, freed with it.
class LockList
{
public:
    LockList() = default;
    ~LockList();
    LockList(const LockList&) = delete;
    LockList& operator=(const LockList&) = delete;

    // The record of an id, made (free, no holders) on first use.
    _qvt_lck* get(std::int32_t id);
    // Unlinks and frees a record of this list; others are left alone.
    void remove(_qvt_lck* lock);

private:
    std::unique_ptr<_qvt_lck> m_head;
};

_qvt_lck* qvt_lck_get(LockList* list, std::int32_t id);
void qvt_lck_delete(LockList* list, _qvt_lck* lock);
// 0 taken, 1 busy through every attempt (no error set), -1 with 40401 or
// 40402. A null waiter sleeps on the steady clock.
[[nodiscard]] int qvt_lck_lock(_qvt_lck* lock, int type, LockWaiter* waiter = nullptr);
[[nodiscard]] int qvt_lck_unlock(_qvt_lck* lock);

} // namespace qbe
