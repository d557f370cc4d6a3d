#include "engine/timer/vantortimer.h"

#include "engine/vantorengine.h"

#include "state/files/configuration.h"
#include "state/statemap.h"

#include <QLoggingCategory>

#include <algorithm>
#include <thread>
#include <utility>

namespace
{

Q_LOGGING_CATEGORY(lcTimer, "ulvo.vantor.timer")

void addTo(std::atomic<double>& value, double d) noexcept
{
    double old = value.load(std::memory_order_relaxed);
    while (!value.compare_exchange_weak(old, old + d, std::memory_order_relaxed)) { }
}

} // namespace

VantorTimer::VantorTimer(StateMap* map, QObject* parent)
    : QObject(parent)
    , m_map(map)
    , m_deckCount(map ? Configuration::numberOfDecks(map) : 0)
{
    m_clockAtLastUpdate.store(clockSeconds(), std::memory_order_relaxed);
    m_internalTimer.setSingleShot(false);
    m_internalTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_internalTimer, &QTimer::timeout, this, &VantorTimer::internalUpdateTime);
}

VantorTimer::~VantorTimer() = default;

void VantorTimer::setEngine(VantorEngine* engine)
{
    m_engine = engine;
    if (m_map && !m_flashStates) {
        m_flashStates = ulvo::refptr<BeatFlashStates>(new BeatFlashStates(m_map.get(), m_deckCount));
        m_advancingFlashStates.store(m_flashStates.get(), std::memory_order_release);
    }
    m_engineTime.store(0.0, std::memory_order_relaxed);
    m_timeAtLastProcess = 0.0;
    m_internalRequested.store(false, std::memory_order_relaxed);
    m_internalAdvancing.store(false, std::memory_order_relaxed);
    m_internalRunning = false;
    m_internalTimer.stop();
    m_clockAtLastUpdate.store(clockSeconds(), std::memory_order_relaxed);
}

void VantorTimer::idle()
{
    if (m_flashStates)
        m_flashStates->idle();
}

void VantorTimer::onBeatChanged(unsigned deck, double beat) noexcept
{
    if (BeatFlashStates* flash = m_advancingFlashStates.load(std::memory_order_acquire))
        flash->onBeatChanged(deck, beat);
}

bool VantorTimer::getBeatAndTempoSyncedToggleState(int index) const noexcept
{
    const BeatFlashStates* flash = m_advancingFlashStates.load(std::memory_order_acquire);
    return flash && flash->toggleState(index);
}

VantorTimer::BeatAndTempoSyncedStateProxy* VantorTimer::getBeatAndTempoSyncedStateProxy(
    const QString& path, int deck) const
{
    return m_flashStates ? m_flashStates->proxyFor(path, deck) : nullptr;
}

void VantorTimer::scheduleCallForIdleThread(std::function<void()> call)
{
    if (!call) {
        qCWarning(lcTimer) << "An empty call for the idle thread was refused";
        return;
    }
    m_idleCalls.push(std::move(call));
}

void VantorTimer::scheduleCallForRenderThread(Call call)
{
    if (!call) {
        qCWarning(lcTimer) << "An empty call for the render thread was refused";
        return;
    }
    m_renderCalls.push(std::move(call));
}

double VantorTimer::clockSeconds() const noexcept
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_clockStart).count();
}

double VantorTimer::exactTime() const
{
    if (!m_hostClockIncluded.load(std::memory_order_relaxed))
        return m_engineTime.load(std::memory_order_relaxed);
    return m_engineTime.load(std::memory_order_relaxed)
        + (clockSeconds() - m_clockAtLastUpdate.load(std::memory_order_relaxed));
}

void VantorTimer::advance(double seconds) noexcept
{
    m_clockAtLastUpdate.store(clockSeconds(), std::memory_order_relaxed);
    addTo(m_engineTime, seconds);
    if (BeatFlashStates* flash = m_advancingFlashStates.load(std::memory_order_acquire))
        flash->advance(seconds);
}

void VantorTimer::updateTime(double seconds) noexcept
{
    const bool internalAdvancing = m_internalAdvancing.load(std::memory_order_acquire);
    if (seconds > kInternalInterval) {
        if (!internalAdvancing) {
            m_internalRequested.store(true, std::memory_order_release);
            advance(seconds);
        }
    } else if (internalAdvancing) {
        m_internalRequested.store(false, std::memory_order_release);
    } else {
        advance(seconds);
    }
}

void VantorTimer::internalUpdateTime()
{
    if (m_internalAdvancing.load(std::memory_order_acquire))
        advance(kInternalInterval);
}

void VantorTimer::runCalls(ulvo::thread::MultipleProducerLockFreeQueue<Call>::Batch& batch)
{
    batch.forEach([](Call& call) { call(); });
}

void VantorTimer::processScheduledRealTimeCalls()
{
    if (!audioThreadReady())
        return;
    auto batch = m_renderCalls.takeAll();
    if (batch.empty())
        return;
    runCalls(batch);
    // The nodes and the calls' captures are freed on the idle thread.
    m_spentRenderCalls.pushBatch(std::move(batch));
}

void VantorTimer::freeSpentRenderCalls() noexcept
{
    // Their captures are freed here, and the nodes go back to the render queue's spares.
    m_renderCalls.recycle(m_spentRenderCalls.takeAll());
}

void VantorTimer::processScheduledIdleCalls()
{
    freeSpentRenderCalls();
    if (!audioThreadReady())
        return;
    auto batch = m_idleCalls.takeAll();
    runCalls(batch);
}

void VantorTimer::apply(const Request& request)
{
    const auto it = std::find(m_receivers.begin(), m_receivers.end(), request.receiver);
    if (request.add) {
        if (it == m_receivers.end())
            m_receivers.push_back(request.receiver);
    } else if (it != m_receivers.end()) {
        m_receivers.erase(it);
    }
}

void VantorTimer::applyPendingRequests()
{
    auto pending = m_pendingRequests.takeAll();
    pending.forEach([this](const Request& request) { apply(request); });
}

void VantorTimer::registerReceiver(TimeReceiver* receiver)
{
    if (!receiver)
        return;
    if (m_receiverBusy.exchange(true, std::memory_order_acquire)) {
        m_pendingRequests.push({ receiver, true });
        return;
    }
    // Earlier requests that waited come first, so the last word wins.
    applyPendingRequests();
    apply({ receiver, true });
    m_receiverBusy.store(false, std::memory_order_release);
}

void VantorTimer::unregisterReceiver(TimeReceiver* receiver)
{
    if (!receiver)
        return;
    if (m_passThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        // Inside a pass (a receiver's call stops or destroys another, or
        // itself): it must not be called again in this walk.
        // The removal is also queued, after any registration made earlier in the pass.
        std::replace(m_receivers.begin(), m_receivers.end(), receiver, static_cast<TimeReceiver*>(nullptr));
        m_pendingRequests.push({ receiver, false });
        return;
    }
    if (m_receiverBusy.exchange(true, std::memory_order_acquire)) {
        m_pendingRequests.push({ receiver, false });
        return;
    }
    applyPendingRequests();
    apply({ receiver, false });
    m_receiverBusy.store(false, std::memory_order_release);
}

void VantorTimer::process()
{
    // Registrations hold the list only for a moment.
    while (m_receiverBusy.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
    processScheduledIdleCalls();

    const bool requested = m_internalRequested.load(std::memory_order_acquire);
    if (requested && !m_internalRunning) {
        m_internalRunning = true;
        m_internalAdvancing.store(true, std::memory_order_release);
        m_internalTimer.start(static_cast<int>(kInternalInterval * 1000.0));
    } else if (!requested && m_internalRunning) {
        m_internalRunning = false;
        m_internalAdvancing.store(false, std::memory_order_release);
        m_internalTimer.stop();
    }

    applyPendingRequests();
    const double now = engineTime();
    const double delta = now - m_timeAtLastProcess;
    // A receiver may stop or destroy itself (or others) inside its call: it
    // is nulled in the list (compacted after the walk), other changes wait in
    // the pending list.
    m_passThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    for (std::size_t i = 0; i < m_receivers.size(); ++i)
        if (TimeReceiver* const receiver = m_receivers[i])
            receiver->timeUpdate(now, delta, this);
    m_passThread.store(std::thread::id(), std::memory_order_relaxed);
    m_receivers.erase(
        std::remove(m_receivers.begin(), m_receivers.end(), static_cast<TimeReceiver*>(nullptr)), m_receivers.end());
    m_timeAtLastProcess = now;
    m_receiverBusy.store(false, std::memory_order_release);
}
