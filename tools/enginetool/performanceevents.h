#pragma once
// The performance events of a --test-deck deck queued on it through its
// driver, and what --json reports of them: every change of the deck's brake
// state (RampDownEvents::InRampDown) with its frame and beat.

#include "renderscript.h"

#include "playback/deck/events/deckevents.h"

#include <QJsonArray>

#include <array>
#include <atomic>
#include <cstdint>

class TrackDeckDriver;

namespace enginetool
{

// Queues the event on the deck for its next block; false when refused.
bool queueDeckPerformanceEvent(TrackDeckDriver& deck, const ScriptAction& a);

// Listens on the deck's audio side from construction (before the render
// starts) to destruction (after it ended, before the deck goes).
class RampDownRecorder
{
public:
    static constexpr std::size_t kMaxChanges = 256;

    explicit RampDownRecorder(TrackDeckDriver& deck);
    ~RampDownRecorder();
    RampDownRecorder(const RampDownRecorder&) = delete;
    RampDownRecorder& operator=(const RampDownRecorder&) = delete;

    // Render thread: kept while there is room (the rest are counted).
    void onInRampDown(RampDownEvents::InRampDown* e);
    // After the render: [{frame, seconds, value, beat}], and the changes not kept.
    QJsonArray changes(double rate) const;
    long dropped() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
    struct Change {
        std::uint64_t frame = 0;
        bool value = false;
        double beat = 0.0;
    };
    TrackDeckDriver& m_deck;
    std::array<Change, kMaxChanges> m_changes {};
    std::atomic<std::size_t> m_count { 0 };
    std::atomic<long> m_dropped { 0 };
};

} // namespace enginetool
