#include "legacy/engine/locks.h"

#include "legacy/engine/qvt.h"

#include <chrono>
#include <mutex>
#include <new>
#include <thread>

namespace qbe
{

namespace
{
std::mutex& recordLock()
{
    static std::mutex& lock = qvt_g_lock(3);
    return lock;
}
} // namespace

void SteadyLockWaiter::sleepMs(int ms)
{
    // sleep_for waits on the steady clock: a changed wall clock does not
    // shorten or stretch the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SteadyLockWaiter::interrupted() const
{
    return m_interrupt && m_interrupt->load() != 0;
}

LockList::~LockList()
{
    // Unlinked one by one: a long list is not freed by recursion.
    while (m_head)
        m_head = std::move(m_head->next);
}

_qvt_lck* LockList::get(std::int32_t id)
{
    std::lock_guard<std::mutex> guard(recordLock());
    for (_qvt_lck* l = m_head.get(); l; l = l->next.get())
        if (l->id.load() == id)
            return l;
    std::unique_ptr<_qvt_lck> made(new (std::nothrow) _qvt_lck);
    if (!made) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    made->id = id;
    made->next = std::move(m_head);
    m_head = std::move(made);
    return m_head.get();
}

void LockList::remove(_qvt_lck* lock)
{
    std::lock_guard<std::mutex> guard(recordLock());
    for (std::unique_ptr<_qvt_lck>* at = &m_head; *at; at = &(*at)->next)
        if (at->get() == lock) {
            std::unique_ptr<_qvt_lck> gone = std::move(*at);
            *at = std::move(gone->next);
            return;
        }
}

_qvt_lck* qvt_lck_get(LockList* list, std::int32_t id)
{
    if (!list) {
        qvt_error_set(QVT_E_LCK_NULL);
        return nullptr;
    }
    return list->get(id);
}

void qvt_lck_delete(LockList* list, _qvt_lck* lock)
{
    if (list && lock)
        list->remove(lock);
}

int qvt_lck_lock(_qvt_lck* lock, int type, LockWaiter* waiter)
{
    if (!lock) {
        qvt_error_set(QVT_E_LCK_NULL);
        return -1;
    }
    if (type != QVT_LCK_SHARED && type != QVT_LCK_EXCLUSIVE) {
        qvt_error_set(QVT_E_LCK_TYPE);
        return -1;
    }
    SteadyLockWaiter steady;
    LockWaiter* wait = waiter ? waiter : &steady;
    const int retries = qvt_env_get(QVT_ENV_LOCK_RETRY);
    const int sleepMs = qvt_env_get(QVT_ENV_LOCK_SLEEP);
    for (int attempt = 1;; ++attempt) {
        {
            std::lock_guard<std::mutex> guard(recordLock());
            const int mode = lock->mode.load();
            if (mode == QVT_LCK_FREE || (type == QVT_LCK_SHARED && mode == QVT_LCK_SHARED)) {
                lock->mode = type;
                lock->holders.fetch_add(1);
                return 0;
            }
        }
        if (sleepMs > 0)
            wait->sleepMs(sleepMs);
        if (attempt >= retries || wait->interrupted())
            return 1;
    }
}

int qvt_lck_unlock(_qvt_lck* lock)
{
    if (!lock) {
        qvt_error_set(QVT_E_LCK_NULL);
        return -1;
    }
    std::lock_guard<std::mutex> guard(recordLock());
    if (lock->holders.load() < 2) {
        lock->mode = QVT_LCK_FREE;
        lock->holders = 0;
    } else {
        lock->holders.fetch_sub(1);
    }
    return 0;
}

} // namespace qbe
