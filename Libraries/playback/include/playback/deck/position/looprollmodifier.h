#pragma once
// Slot 7: the loop roll. While a roll is held, 4 / divider beats from the
// quantised play position repeat: the running beat folds back to the roll
// start whenever it reaches the roll end (in the scratch direction while
// scratching, else the play direction). Every start and end of a roll is
// announced at once on the audio side with LoopRollEvents::ActiveChanged.
// A cue or quick-cue jump carries a running roll to the jump target.
//
// Audio thread; the deck reads active(), startBeat() and endBeat() without
// a lock (for the waveform).

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopregion.h"

#include <atomic>

class LoopRollModifier : public LeastStage
{
public:
    explicit LoopRollModifier(PositionModifierStack* stack);
    ~LoopRollModifier() override;

    void process(double const& beat) override;
    void reset() override;
    // On the stack's jump-event path, before the new beat is stored.
    void jumpEvent(double const& delta, double const& target, PositionModifierBase* source);

    bool active() const noexcept { return m_activeSnapshot.load(std::memory_order_relaxed); }
    double startBeat() const noexcept { return m_startSnapshot.load(std::memory_order_relaxed); }
    double endBeat() const noexcept { return m_endSnapshot.load(std::memory_order_relaxed); }
    int divider() const noexcept { return m_divider; }
    const ulvoDj::LoopRollRegion& rollRegion() const noexcept { return m_region; }

    ulvoDj::PlayDirection currentDirection() const noexcept
    {
        return m_scratching ? m_scratchDirection : m_playDirection;
    }
    void enableLoopRoll();
    void enableLoopRollForward();
    void enableLoopRollReverse();
    void disableLoopRoll();
    void setActive(bool const& on);
    void changeLoopRollLength();
    void changeLoopLenghtReverse();
    void changeLoopLenghtForward();

    void playbackDirectionChangeEvent(PlaybackEvents::DirectionChange* e) { m_playDirection = e->direction; }
    void playStateChangedEvent(PlaybackEvents::PlayStateChanged* e) { m_playing = e->value; }
    void dividerChange(LoopRollEvents::DividerChange* e);
    void onScratchStart(ScratchEvents::Start*) { m_scratching = true; }
    void onScratchStop(ScratchEvents::Stop*) { m_scratching = false; }
    void onScratchDirectionChange(ScratchEvents::DirectionChange* e) { m_scratchDirection = e->value; }

private:
    double length() const noexcept { return m_divider > 0 ? 4.0 / m_divider : 0.0; }
    void place(double start, double end) noexcept;
    void announce(bool on) noexcept;
    void publish() noexcept;

    int m_divider = 0;
    ulvoDj::LoopRollRegion m_region;
    ulvoDj::PlayDirection m_playDirection = ulvoDj::PlayDirection::Forward;
    ulvoDj::PlayDirection m_rollDirection = ulvoDj::PlayDirection::Forward;
    bool m_playing = false;
    ulvoDj::PlayDirection m_scratchDirection = ulvoDj::PlayDirection::Forward;
    bool m_scratching = false;
    LoopRollEvents::ActiveChanged m_activeChanged;
    std::atomic<bool> m_activeSnapshot { false };
    std::atomic<double> m_startSnapshot { 0.0 };
    std::atomic<double> m_endSnapshot { 0.0 };
};
