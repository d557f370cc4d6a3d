#include "ulvo/thread.h"

#include "ulvo/formatting.h"
#include "ulvo/logging.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <typeinfo>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ulvo
{

namespace
{

std::mutex s_initializerMutex;
refptr<Thread::ThreadInitializer> s_threadInitializer;

std::atomic<bool> s_priorityRefusalLogged { false };

// Set when a body destroys its own Thread: _run then touches nothing of the
// object once the body returns.
thread_local bool t_destroyedByItsBody = false;

pid_t currentTid() noexcept
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void logPriorityRefusalOnce(int level, int error)
{
    if (!s_priorityRefusalLogged.exchange(true))
        qCWarning(log_thread) << "thread priority" << level << "refused by the system:" << std::strerror(error)
                              << "(further refusals are not logged)";
}

} // namespace

int systemPriorityForLevel(int level) noexcept
{
    const long scaled = static_cast<long>(level) * 126 / 11 + 1;
    return static_cast<int>(std::clamp<long>(scaled, 1, 127));
}

int niceValueForLevel(int level) noexcept
{
    // Level 5, the default of worker threads, is the ordinary nice value 0;
    // each level up or down moves two nice steps.
    return std::clamp(2 * (5 - level), -20, 19);
}

int realtimePriorityForLevel(int level) noexcept
{
    return std::clamp(1 + (systemPriorityForLevel(level) - 1) * 98 / 126, 1, 99);
}

bool _setThreadPriority(pid_t tid, int level)
{
    // Kernel thread ids rather than pthread handles: a handle is only valid
    // until joined, and priorities are changed from other threads too.
    const pid_t target = tid ? tid : currentTid();
    const int policy = sched_getscheduler(target);
    if (policy < 0)
        return false; // the thread is gone

    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        sched_param param {};
        param.sched_priority = realtimePriorityForLevel(level);
        if (sched_setparam(target, &param) != 0) {
            logPriorityRefusalOnce(level, errno);
            return false;
        }
        return true;
    }
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(target), niceValueForLevel(level)) != 0) {
        logPriorityRefusalOnce(level, errno);
        return false;
    }
    return true;
}

Thread::Thread(int priority, int initializerArgument)
    : m_priority(priority)
    , m_initializerArgument(initializerArgument)
{
}

Thread::~Thread()
{
    if (m_thread && m_thread->get_id() == std::this_thread::get_id()) {
        // Destroyed by its own body: no join is possible and none is needed, the
        // thread ends as soon as the body returns. Detached, the std::thread
        // goes without ending the process.
        // (Its own type is gone here: a destructor of the base sees only the base.)
        qCWarning(log_thread) << "a thread destroyed by its own body";
        t_destroyedByItsBody = true;
        m_thread->detach();
        return;
    }
    stopThread(-1);
}

void Thread::startThread(int priority)
{
    stopThread(-1);
    m_state.store(Starting, std::memory_order_release);
    if (priority != -2)
        setPriority(priority);
    m_stopRequested.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(m_finishMutex);
        m_finished = false;
    }
    try {
        m_thread = std::make_unique<std::thread>(&Thread::_run, this);
        m_hasThread.store(true, std::memory_order_release);
    } catch (const std::exception& e) {
        m_state.store(Idle, std::memory_order_release);
        qCWarning(log_thread) << "could not start the thread:" << e.what();
        throw;
    }
    m_state.fetch_add(1, std::memory_order_acq_rel); // starting -> running
}

void Thread::_run()
{
    while (m_state.load(std::memory_order_acquire) == Starting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    m_tid.store(currentTid(), std::memory_order_release);
    applyPriority();
    // The floating-point mode is per thread: every worker, like the main
    // thread, flushes denormals to zero (DSP code slows down badly on them).
    ulvoUtils::intrinsics::denormalization::disable();

    const int argument = m_initializerArgument;
    if (refptr<ThreadInitializer> initializer = globalThreadInitializer())
        initializer->initializeThread(argument);

    t_destroyedByItsBody = false;
    try {
        run();
    } catch (const std::exception& e) {
        qCWarning(log_thread) << "general exception in _run()" << e.what();
    } catch (...) {
        qCWarning(log_thread) << "general exception in _run()";
    }
    if (t_destroyedByItsBody) {
        if (refptr<ThreadInitializer> initializer = globalThreadInitializer())
            initializer->uninitializeThread(argument);
        return;
    }

    int running = Running;
    m_state.compare_exchange_strong(running, Done, std::memory_order_acq_rel);

    if (refptr<ThreadInitializer> initializer = globalThreadInitializer())
        initializer->uninitializeThread(argument);

    m_tid.store(0, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(m_finishMutex);
        m_finished = true;
    }
    m_finishCondition.notify_all();
}

bool Thread::stopThread(int timeoutMs)
{
    const int state = m_state.load(std::memory_order_acquire);
    if (state == Idle)
        return true;
    if (state == Done && (!m_thread || !m_thread->joinable()))
        return true;
    while (m_state.load(std::memory_order_acquire) == Starting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (m_thread) {
        m_stopRequested.exchange(true, std::memory_order_acq_rel);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_condition.notify_all();
        }
        if (m_thread->get_id() == std::this_thread::get_id()) {
            // A body cannot join itself: it is asked to stop (above) and left
            // to return on its own; the owner's later stop joins it. False: the
            // body still runs.
            qCWarning(log_thread) << "a thread's body asked to stop itself:" << typeid(*this).name();
            return false;
        }
        if (timeoutMs >= 0) {
            std::unique_lock<std::mutex> lock(m_finishMutex);
            if (!m_finishCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
                return false;
        }
        m_thread->join();
        m_thread.reset();
        m_hasThread.store(false, std::memory_order_release);
    }
    m_state.store(Idle, std::memory_order_release);
    return true;
}

void Thread::setPriority(int level)
{
    m_priority.store(level, std::memory_order_relaxed);
    const pid_t tid = m_tid.load(std::memory_order_acquire);
    if (tid != 0)
        _setThreadPriority(tid, level);
}

void Thread::applyPriority()
{
    _setThreadPriority(0, m_priority.load(std::memory_order_relaxed));
}

void Thread::sleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool Thread::sleepUnlessStopped(int ms)
{
    if (ms <= 0)
        return threadShouldStop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!threadShouldStop()) {
        if (m_condition.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    return threadShouldStop();
}

void Thread::notify()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_condition.notify_one();
}

void Thread::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock);
}

bool Thread::wait(int ms)
{
    if (ms <= 0)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_condition.wait_for(lock, std::chrono::milliseconds(ms)) == std::cv_status::no_timeout;
}

bool Thread::askThreadToStop() noexcept
{
    const bool previous = m_stopRequested.exchange(true, std::memory_order_acq_rel);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_condition.notify_all();
    return previous;
}

bool Thread::threadShouldStop() const noexcept
{
    return m_stopRequested.load(std::memory_order_acquire);
}

bool Thread::isThreadRunning() const
{
    return m_hasThread.load(std::memory_order_acquire);
}

void Thread::setGlobalThreadInitializer(const refptr<ThreadInitializer>& initializer)
{
    refptr<ThreadInitializer> previous;
    {
        std::lock_guard<std::mutex> lock(s_initializerMutex);
        previous = std::move(s_threadInitializer);
        s_threadInitializer = initializer;
    }
    // The old one is released outside the lock.
}

refptr<Thread::ThreadInitializer> Thread::globalThreadInitializer()
{
    std::lock_guard<std::mutex> lock(s_initializerMutex);
    return s_threadInitializer;
}

void Thread::setCurrentThreadName(const char* name)
{
    if (!name)
        return;
    // The kernel keeps 15 bytes; cut on a UTF-8 character boundary.
    std::size_t length = std::min<std::size_t>(std::strlen(name), 15);
    while (length > 0 && length < std::strlen(name) && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    char buffer[16] = {};
    std::memcpy(buffer, name, length);
    pthread_setname_np(pthread_self(), buffer);
}

bool Thread::lockCurrentThreadToCPU(int cpu)
{
    return lockThreadToCPU(reinterpret_cast<void*>(pthread_self()), cpu);
}

bool Thread::lockThreadToCPU(void* nativeHandle, int cpu)
{
    if (cpu < 0 || cpu >= CPU_SETSIZE)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    const int error = pthread_setaffinity_np(reinterpret_cast<pthread_t>(nativeHandle), sizeof(set), &set);
    if (error != 0) {
        qCWarning(log_thread) << "could not lock thread to processor" << cpu << ":" << std::strerror(error);
        return false;
    }
    return true;
}

} // namespace ulvo
