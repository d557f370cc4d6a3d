#include "playback/deck/stretch/stretchprimer.h"

#include <chrono>

namespace
{
// An ordinary worker's level (nice 0): raising it needs privileges.
constexpr int kWorkerPriority = 5;
// How often an idle worker looks whether it is asked to stop.
constexpr int kStopPollMs = 200;
} // namespace

StretchPrimer::Worker::Worker(StretchPrimer& primer)
    : ulvo::Thread(kWorkerPriority, -1)
    , m_primer(primer)
{
}

void StretchPrimer::Worker::run()
{
    ulvo::Thread::setCurrentThreadName("StretchPrimer");
    while (!threadShouldStop()) {
        (void)m_primer.m_wake.waitFor(kStopPollMs);
        m_primer.drain();
    }
}

StretchPrimer::StretchPrimer() = default;

StretchPrimer::~StretchPrimer()
{
    if (m_worker) {
        (void)m_worker->askThreadToStop();
        m_wake.post();
        (void)m_worker->stopThread(-1);
    }
}

void StretchPrimer::start()
{
    if (m_worker)
        return;
    auto worker = std::make_unique<Worker>(*this);
    worker->startThread();
    m_worker = std::move(worker);
    m_threaded.store(true, std::memory_order_release);
}

bool StretchPrimer::post(StretchPriming& job) noexcept
{
    if (!m_threaded.load(std::memory_order_acquire)) {
        m_posted.fetch_add(1, std::memory_order_relaxed);
        runJob(job);
        return true;
    }
    job.m_away.store(true, std::memory_order_relaxed);
    if (!m_queue.push(&job)) {
        job.m_away.store(false, std::memory_order_relaxed);
        return false;
    }
    m_posted.fetch_add(1, std::memory_order_release);
    m_wake.post();
    return true;
}

void StretchPrimer::runJob(StretchPriming& job) noexcept
{
    job.prime();
    job.m_away.store(false, std::memory_order_release);
    m_done.fetch_add(1, std::memory_order_acq_rel);
}

void StretchPrimer::drain() noexcept
{
    StretchPriming* job = nullptr;
    while (m_queue.pop(job)) {
        runJob(*job);
        // Taken and dropped so that a waiter that just found the job away
        // cannot miss the notification.
        {
            const std::lock_guard<std::mutex> lock(m_doneMutex);
        }
        m_doneChanged.notify_all();
    }
}

void StretchPrimer::settle(const StretchPriming& job)
{
    std::unique_lock<std::mutex> lock(m_doneMutex);
    m_doneChanged.wait(lock, [&job] { return !job.away(); });
}

bool StretchPrimer::waitUntilIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_doneMutex);
    return m_doneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
        [this] { return m_done.load(std::memory_order_acquire) >= m_posted.load(std::memory_order_acquire); });
}
