#pragma once
// The stack's two companions on the audio side of its event manager, made
// after the sixteen stages so their listeners run after the stages':
//  - PlayStateGuard: one PlaybackEvents::PlayStateChanged per change of the
//    playing state.
//  - MuteGuard: whether the reader must fade out or in, from the transport
//    state and from whether the position moves; it sees every frame's beat.

#include "playback/deck/events/deckevents.h"

#include <algorithm>
#include <cmath>
#include <memory>

class BeatAudioReaderBase;
class PositionModifierStack;

class PlayStateGuard
{
public:
    explicit PlayStateGuard(PositionModifierStack* stack);
    PlayStateGuard(const PlayStateGuard&) = delete;
    PlayStateGuard& operator=(const PlayStateGuard&) = delete;
    virtual ~PlayStateGuard();

    void reset() noexcept { m_playing = false; }
    void setPlaying(bool playing);
    bool playing() const noexcept { return m_playing; }

    void play(PlaybackEvents::Play*);
    void stop(PlaybackEvents::Stop*);
    void stopImmediately(PlaybackEvents::StopImmediately*);

private:
    void send(bool playing);

    PositionModifierStack* const m_stack;
    bool m_playing = false;
};

class MuteGuard
{
public:
    explicit MuteGuard(PositionModifierStack* stack);
    MuteGuard(const MuteGuard&) = delete;
    MuteGuard& operator=(const MuteGuard&) = delete;
    virtual ~MuteGuard();

    void setBeatAudioReader(std::shared_ptr<BeatAudioReaderBase> const& reader);
    // Once per output frame.
    void setBeat(double beat) noexcept
    {
        const bool moving = !fuzzyEqual(beat, m_lastBeat);
        if (moving != m_moving) {
            m_moving = moving;
            checkForMuteStateUpdate();
        }
        m_lastBeat = beat;
    }
    // setBeat for the beats in turn while none changes whether the deck
    // moves; returns how many it took (the one that would is left).
    unsigned int takeSettledBeats(const double* beats, unsigned int count) noexcept
    {
        unsigned int k = 0;
        for (; k < count; ++k) {
            if (!fuzzyEqual(beats[k], m_lastBeat) != m_moving)
                break;
            m_lastBeat = beats[k];
        }
        return k;
    }
    // Whether more frames at `beat` would change nothing here: the guard
    // already saw it standing there.
    bool settledAt(double beat) const noexcept { return !m_moving && fuzzyEqual(beat, m_lastBeat); }
    void reset() noexcept;
    void checkForMuteStateUpdate();
    void sendMuteState();
    bool muted() const noexcept { return m_muted; }

    void playStateChangedEvent(PlaybackEvents::PlayStateChanged* e);
    void onScratchStart(ScratchEvents::Start*);
    void onScratchStop(ScratchEvents::Stop*);
    void onQuickCueChanged(CueEvents::StateChanged* e);
    void onInRampDownChanged(RampDownEvents::InRampDown* e);
    void belowSpeedThresholdChanged(TimeStretchingEvents::BelowSpeedThresholdChanged* e);

    // |a - b| x 1e12 <= min(|a|, |b|).
    static bool fuzzyEqual(double a, double b) noexcept
    {
        return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
    }

private:
    std::shared_ptr<BeatAudioReaderBase> m_reader;
    PositionModifierStack* const m_stack;
    bool m_muted = true;
    bool m_playing = false;
    bool m_quickCueActive = false;
    bool m_scratching = false;
    bool m_inRampDown = false;
    double m_lastBeat = 0.0;
    bool m_moving = false;
    bool m_belowSpeedThreshold = false;
};
