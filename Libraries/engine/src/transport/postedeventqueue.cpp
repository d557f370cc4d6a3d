#include "engine/transport/postedeventqueue.h"

#include "ulvo/ownthreaddeleter.h"

#include "engine/transport/transportlogging.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace PlayPauseCueStutterMachine
{

// Watches the eventfd on the owner's thread and closes it when it goes, so
// that the owner's loop never polls a closed descriptor.
class PostedEventQueue::WakeNotifier final : public QSocketNotifier
{
public:
    explicit WakeNotifier(int fd)
        : QSocketNotifier(fd, QSocketNotifier::Read)
        , m_fd(fd)
    {
    }
    ~WakeNotifier() override
    {
        setEnabled(false);
        ::close(m_fd);
    }
    WakeNotifier(const WakeNotifier&) = delete;
    WakeNotifier& operator=(const WakeNotifier&) = delete;

private:
    const int m_fd;
};

// Lets the owner go on another thread without freeing it under a `ready` call,
// a take or a firing; never held by producers.
// Recursive: a firing inside `ready` may run the event loop, which may call
// the slot again, and the owner may go from inside `ready` on its own thread.
struct PostedEventQueue::ReadyGate {
    std::recursive_mutex mutex;
    bool open = true;
};

PostedEventQueue::GateLock::GateLock(ReadyGate* gate)
    : m_gate(gate)
{
    if (m_gate)
        m_gate->mutex.lock();
}

PostedEventQueue::GateLock::~GateLock()
{
    if (m_gate)
        m_gate->mutex.unlock();
}

bool PostedEventQueue::GateLock::open() const
{
    return !m_gate || m_gate->open;
}

PostedEventQueue::PostedEventQueue(std::function<void()> ready)
    : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_wakeFd < 0) {
        qCWarning(log_vantor_engine_playstatemachine)
            << "No wake-up for transport events from other threads:" << std::strerror(errno);
        return;
    }
    // A thread without an event dispatcher (a tool without an application)
    // cannot watch it, and nothing would take its records.
    if (!QAbstractEventDispatcher::instance(QThread::currentThread()))
        return;
    m_gate = std::make_shared<ReadyGate>();
    m_notifier = std::make_unique<WakeNotifier>(m_wakeFd);
    QObject::connect(
        m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [gate = m_gate, ready = std::move(ready)] {
            const GateLock lock(gate.get());
            if (lock.open())
                ready();
        });
    m_watched = true;
}

void PostedEventQueue::stopReadyCalls()
{
    if (!m_gate)
        return;
    m_stopWaiters.fetch_add(1, std::memory_order_acq_rel);
    const GateLock lock(m_gate.get());
    m_stopWaiters.fetch_sub(1, std::memory_order_acq_rel);
    m_gate->open = false;
}

PostedEventQueue::~PostedEventQueue()
{
    if (!m_notifier) {
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
        return;
    }
    // Nothing may reach the owner of this queue any more.
    stopReadyCalls();
    QObject::disconnect(m_notifier.get(), nullptr, nullptr, nullptr);
    // The watch may wait a while for its deletion: it must not keep the
    // owner's loop busy meanwhile.
    quietWakeUp();
    // A deck's parts may be freed on another thread (the garbage collector's):
    // the watch goes on its own thread, and the eventfd with it (at once
    // when no loop is left to run its deletion; it disables itself first).
    ulvo::OwnThreadDeleter()(m_notifier.release());
}

bool PostedEventQueue::push(const PostedEvent& posted) noexcept
{
    if (!m_watched || !m_queue.tryPush([&posted](PostedEvent& slot) { slot = posted; })) {
        m_refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    m_pushed.fetch_add(1, std::memory_order_release);
    // Pairs with the fence in beginTake(): either the owner sees this record
    // in the take under way, or this producer sees the cleared mark and wakes
    // the owner again.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!m_woken.exchange(true, std::memory_order_acq_rel))
        wake();
    return true;
}

void PostedEventQueue::wake() noexcept
{
    if (m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    // Fails only when the counter is full, and then the owner is woken anyway.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void PostedEventQueue::quietWakeUp() noexcept
{
    if (m_wakeFd < 0)
        return;
    std::uint64_t count = 0;
    // Empty (EAGAIN) when nothing woke us: nothing to clear.
    [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
}

void PostedEventQueue::beginTake()
{
    quietWakeUp();
    m_woken.store(false, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

std::uint64_t PostedEventQueue::endTake()
{
    const std::uint64_t refused = m_refused.load(std::memory_order_relaxed);
    const std::uint64_t newlyRefused = refused - m_refusedReported;
    m_refusedReported = refused;
    return newlyRefused;
}

} // namespace PlayPauseCueStutterMachine
