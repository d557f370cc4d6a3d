#pragma once
// The engine's time base. Engine time is the sum of the rendered blocks'
// durations, advanced on the audio thread; while blocks are longer than the
// internal interval a 100 ms timer on the main thread advances it instead.
// On every idle pass the timer runs the calls posted for the idle thread and
// hands the time to its receivers. Calls posted for the render thread run at
// the start of every engine block. Both queues hold their calls until the
// audio thread is ready. Once the engine is set, it also derives the
// beat-synchronous flash states (BeatFlashStates) from the advancing time.

#include "engine/timer/beatflashstates.h"
#include "engine/timer/multipleproducerlockfreequeue.h"
#include "playback/deck/renderclock.h"

#include "ulvo/timeservice.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class StateMap;
class VantorEngine;

class VantorTimer : public QObject, public ulvo::TimeService, public RenderClock
{
    Q_OBJECT

public:
    using TimeReceiver = ulvo::TimeReceiver;
    using Call = std::function<void()>;
    using BeatAndTempoSyncedStateProxy = BeatFlashStates::Proxy;

    // The longest block the audio thread advances time by itself
    // (0.1 as a single-precision value).
    static constexpr double kInternalInterval = static_cast<double>(0.1f);

    // Lives on the thread that makes it: the idle thread. The deck count is
    // read from `map`'s configuration (none without a map).
    explicit VantorTimer(StateMap* map = nullptr, QObject* parent = nullptr);
    ~VantorTimer() override;

    // Main thread, once, before any block: binds the flash states to the
    // map's deck and master properties and starts engine time from 0. Tools
    // without an engine pass null.
    void setEngine(VantorEngine* engine);
    // Idle thread, first step of every idle pass: writes the flash states
    // that changed into their properties.
    void idle();
    // A deck's beat; a deck at or beyond the count is ignored.
    void onBeatChanged(unsigned deck, double beat) noexcept;
    // The flash state of a deck (0..N-1), the engine (N) or the quarter-beat
    // toggle (any other index); false before setEngine.
    bool getBeatAndTempoSyncedToggleState(int index) const noexcept;
    // The proxy for a control's property path (owned by the timer); null
    // before setEngine.
    BeatAndTempoSyncedStateProxy* getBeatAndTempoSyncedStateProxy(const QString& path, int deck) const;
    // Null before setEngine.
    BeatFlashStates* flashStates() const noexcept { return m_flashStates.get(); }
    unsigned deckCount() const noexcept { return m_deckCount; }

    // Queues `call` to run on the idle thread at the next pass once the audio
    // thread is ready (any thread; lock-free). An empty call is refused.
    void scheduleCallForIdleThread(std::function<void()> call) override;
    // Queues `call` to run on the audio thread at the start of the next block
    // once the audio thread is ready (any thread except the audio thread,
    // since posting allocates). An empty call is refused.
    void scheduleCallForRenderThread(Call call);
    // The thread the timer lives on.
    QThread* idleThread() const override { return thread(); }

    // Adds or removes a receiver (any thread; null is ignored, a receiver is
    // listed once). During a pass the change waits for the next one.
    void registerReceiver(TimeReceiver* receiver) override;
    void unregisterReceiver(TimeReceiver* receiver) override;
    // Engine time plus the host time since the last update, seconds; the
    // engine time alone while the host clock is left out.
    double exactTime() const override;
    // Offline rendering runs at no real pace: host time between blocks says
    // nothing there, so the exact time is left at the engine time.
    void setHostClockIncluded(bool included) noexcept
    {
        m_hostClockIncluded.store(included, std::memory_order_relaxed);
    }
    bool hostClockIncluded() const noexcept { return m_hostClockIncluded.load(std::memory_order_relaxed); }
    double engineTime() const noexcept { return m_engineTime.load(std::memory_order_relaxed); }

    // Audio thread, end of every block: frames / sample rate. Never
    // allocates or locks.
    void updateTime(double seconds) noexcept;
    // Audio thread, start of every block: runs the render calls.
    void processScheduledRealTimeCalls();
    // Idle thread, once per idle pass: runs the idle calls, starts or stops
    // the internal timer, applies waiting registrations and calls the
    // receivers with (engine time, time since the previous pass, timer).
    void process();
    // Idle thread: runs the idle calls alone.
    void processScheduledIdleCalls();

    // Main thread, once the engine is set up; never cleared.
    void setAudioThreadReady() noexcept { m_audioThreadReady.store(true, std::memory_order_release); }
    bool audioThreadReady() const noexcept { return m_audioThreadReady.load(std::memory_order_acquire); }
    bool internalTimerRunning() const noexcept { return m_internalRunning; }

    // The host's time at the start of the block being rendered (audio
    // thread; lock-free).
    void setAbsoluteTimeAtRenderStartInNanoSeconds(std::int64_t ns) noexcept
    {
        m_renderStartNs.store(ns, std::memory_order_relaxed);
    }
    std::int64_t absoluteTimeAtRenderStartInNanoSeconds() const noexcept
    {
        return m_renderStartNs.load(std::memory_order_relaxed);
    }
    // RenderClock.
    double absoluteTimeAtRenderStart() const noexcept override
    {
        return static_cast<double>(absoluteTimeAtRenderStartInNanoSeconds()) * 1e-9;
    }
    // Primes at once until the program starts its thread (stretchPrimer()->start()).
    std::shared_ptr<StretchPrimer> stretchPrimer() const override { return m_stretchPrimer; }
    // Begun by the engine at every block (beginStretchBlock, audio thread).
    std::shared_ptr<StretchPacer> stretchPacer() const override { return m_stretchPacer; }
    void beginStretchBlock(int frames) noexcept { m_stretchPacer->beginBlock(frames); }

public slots:
    // The internal timer's tick: advances time by the internal interval.
    void internalUpdateTime();

private:
    const std::shared_ptr<StretchPrimer> m_stretchPrimer = std::make_shared<StretchPrimer>();
    const std::shared_ptr<StretchPacer> m_stretchPacer = std::make_shared<StretchPacer>();
    struct Request {
        TimeReceiver* receiver;
        bool add;
    };

    void advance(double seconds) noexcept;
    double clockSeconds() const noexcept;
    // Under the receiver mutex.
    void applyPendingRequests();
    void apply(const Request& request);
    void runCalls(ulvo::thread::MultipleProducerLockFreeQueue<Call>::Batch& batch);
    void freeSpentRenderCalls() noexcept;

    const ulvo::refptr<StateMap> m_map;
    const unsigned m_deckCount;
    ulvo::weakptr<VantorEngine> m_engine;
    ulvo::refptr<BeatFlashStates> m_flashStates;
    // The same for the thread that advances time.
    std::atomic<BeatFlashStates*> m_advancingFlashStates { nullptr };

    const std::chrono::steady_clock::time_point m_clockStart = std::chrono::steady_clock::now();
    std::atomic<double> m_engineTime { 0.0 };
    std::atomic<double> m_clockAtLastUpdate { 0.0 };
    std::atomic<bool> m_hostClockIncluded { true };
    double m_timeAtLastProcess = 0.0;
    std::atomic<bool> m_internalRequested { false };
    std::atomic<bool> m_internalAdvancing { false };
    bool m_internalRunning = false;
    QTimer m_internalTimer;

    std::atomic<bool> m_audioThreadReady { false };
    ulvo::thread::MultipleProducerLockFreeQueue<Call> m_idleCalls;
    ulvo::thread::MultipleProducerLockFreeQueue<Call> m_renderCalls;
    // Render calls already run, freed on the idle thread.
    ulvo::thread::MultipleProducerLockFreeQueue<Call> m_spentRenderCalls;

    // Guards the receiver list; registrations only try it, so they never
    // wait (nor fail when made inside a pass on the idle thread).
    std::atomic<bool> m_receiverBusy { false };
    std::vector<TimeReceiver*> m_receivers;
    ulvo::thread::MultipleProducerLockFreeQueue<Request> m_pendingRequests;
    // The thread walking the receivers in a pass (none outside one): a
    // receiver it removes (or destroys) in the pass is taken out of the walk at once.
    std::atomic<std::thread::id> m_passThread {};

    std::atomic<std::int64_t> m_renderStartNs { 0 };
};
