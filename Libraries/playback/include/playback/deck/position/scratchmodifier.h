#pragma once
// Slot 11: the platter. While the deck is scratched, a motorised platter
// ramps up or down, or the platter is moved while the deck is paused, each
// frame takes one angle increment (degrees) from the block's angle buffer
// and moves the deck by it: one turn of 360 degrees is 1.8 seconds of music
// at the grid's mean tempo. Every frame it also watches the direction the
// deck really moves in and announces each reversal with
// ScratchEvents::DirectionChange; the stack's jumps are not reversals.
// The watch costs frames only while something may move the deck against
// the last direction: the platter, a play direction or a search that
// differs from it.
//
// Audio thread only; the angle buffer stays the sender's and must live
// until the block is rendered.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/playdirection.h"
#include "playback/deck/position/positionmodifierbase.h"

class ScratchModifier : public PositionModifierBase
{
public:
    explicit ScratchModifier(PositionModifierStack* stack);
    ~ScratchModifier() override;

    // Degrees of platter to beats at a tempo, and back.
    static double angleToBeat(double const& angle, double const& bpm) noexcept
    {
        return angle * (bpm / 60.0 * 1.8 / 360.0);
    }
    static double beatToAngle(double const& beat, double const& bpm) noexcept
    {
        return beat / (bpm / 60.0 / 0.5555555555555556 / 360.0);
    }

    void process(double const& beat) override;
    void reset() override;

    // The block's angle increments, one per frame (audio thread, before the
    // block's frames). The caller hands a buffer (empty when the platter
    // rests) every block, after the block's events: the grid's tempo that
    // turns degrees into beats is read here, once a block, so a grid the
    // block's events changed counts from the first frame.
    void setScratchAngleData(double* data, unsigned int count) noexcept;
    bool scratching() const noexcept { return m_scratching; }
    bool movingPaused() const noexcept { return m_movingPaused; }
    bool inRampDown() const noexcept { return m_inRampDown; }
    ulvoDj::PlayDirection direction() const noexcept { return m_direction; }
    // Called by the stack on every jump, before the new beat is stored.
    void jumpTo(double const& beat);
    // The stack's last jump call (its call step and target).
    const StageCall& lastCall() const noexcept { return m_lastCall; }

    void updateDirectionForward(const double& previous, const double& current);
    void updateDirectionBackward(const double& previous, const double& current);

    void onScratchStart(ScratchEvents::Start*) { startPlatter(); }
    void onScratchStop(ScratchEvents::Stop*) { stopPlatter(); }
    void onStartMovePaused(ScratchEvents::StartMovePaused*);
    void onStopMovePaused(ScratchEvents::StopMovePaused*);
    void onInRampDownChanged(RampDownEvents::InRampDown* e) { m_inRampDown = e->value; }
    void onRampUpStart(ScratchEvents::RampUpStart*) { startPlatter(); }
    void onRampUpStop(ScratchEvents::RampUpStop*) { stopPlatter(); }
    void onRampDownStart(ScratchEvents::RampDownStart*) { startPlatter(); }
    void onRampDownStop(ScratchEvents::RampDownStop*) { stopPlatter(); }
    // What may move the deck against the watched direction, so that the
    // watch runs only then.
    void onPlaybackDirection(PlaybackEvents::DirectionChange* e);
    void onSearchForward(SeekEvents::ForwardStart*);
    void onSearchBackward(SeekEvents::BackwardStart*);
    void onSearchStop(SeekEvents::SeekStop*);

private:
    void startPlatter() noexcept;
    void stopPlatter() noexcept;
    void announce(ulvoDj::PlayDirection d) noexcept;
    void updateFramesWanted() noexcept;
    enum class Search { None, Forward, Backward };

    void (ScratchModifier::*m_updateDirection)(const double&, const double&) = &ScratchModifier::updateDirectionForward;
    bool m_scratching = false;
    bool m_movingPaused = false;
    unsigned int m_angleIndex = 0;
    const double* m_angleData = nullptr;
    unsigned int m_angleCount = 0;
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
    bool m_inRampDown = false;
    double m_previousBeat = 0.0;
    double m_beatsPerDegree = 0.0;
    ulvoDj::PlayDirection m_playDirection = ulvoDj::PlayDirection::Forward;
    Search m_search = Search::None;
    ScratchEvents::DirectionChange m_directionEvent;
    StageCall m_lastCall;
};
