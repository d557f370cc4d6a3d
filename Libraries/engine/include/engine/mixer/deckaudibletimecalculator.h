#pragma once
// Measures how long one deck has been playing without a stop (its audible
// time), advanced once per engine block; the sync controls read it to pick
// a master. The internal-mixer rule also counts a deck as silent while it
// cannot be heard on the mixer (its channel fader closed, or crossfaded
// away): after more than 5 s of that its audible time starts again.

#include "ulvo/refcounted.h"

#include <atomic>

class Crossfader;
class DeckControl;
class Mixer;
class MixerChannelControl;
class MixerControl;

class DeckAudibleTimeCalculator : public ulvo::refcounted
{
public:
    // Gain a crossfader side must exceed for its channels to be heard.
    static constexpr float kAudibleFade = 0.05f;
    // Seconds a playing deck may be inaudible and keep its audible time.
    static constexpr double kInaudibleHold = 5.0;

    // `index` is the deck's number from 0 and the index of its mixer channel;
    // without a mixer control (or a channel of that index) the deck is never
    // audible on the mixer.
    DeckAudibleTimeCalculator(unsigned index, ulvo::refptr<MixerControl> mixerControl, ulvo::refptr<DeckControl> deck);
    ~DeckAudibleTimeCalculator() override;

    unsigned index() const noexcept { return m_index; }
    // Main thread (the build-up, a new rate with the stream stopped).
    void setSampleRate(double rate) noexcept;
    // Audio thread, once per block: grows by frames / rate while the deck
    // plays, 0 once it stops; nothing without a rate or frames.
    void audio(unsigned frames) noexcept;
    // Seconds; any thread (may lag one block).
    double audibleTime() const noexcept { return m_audibleTime.load(std::memory_order_relaxed); }
    // Seconds the playing deck has been inaudible on the mixer in a row.
    double inaudibleTime() const noexcept { return m_inaudibleTime.load(std::memory_order_relaxed); }
    // The playing rule for a step of `seconds`.
    void calculateAudibleTime(double seconds) noexcept;
    void calculateAudibleTimeForExternalMixerMode(double seconds) noexcept { calculateAudibleTime(seconds); }
    // The internal-mixer rule for a step of `seconds`: a stopped deck, or one
    // that cannot be synchronised, restarts at 0; a deck heard on the mixer
    // adds the step; one not heard keeps its time for up to 5 s.
    void calculateAudibleTimeForInternalMixerMode(double seconds) noexcept;
    // The channel fader is above the closed position (0.008).
    bool isDeckAudibleFromMixerChannel() const noexcept;
    // The channel's crossfader side has a gain above 0.05; false for a
    // channel on neither side.
    bool isDeckAudibleFromCrossfader() const noexcept;

private:
    bool playsSynchronisable() const;

    const unsigned m_index;
    const ulvo::refptr<MixerChannelControl> m_channel;
    const ulvo::refptr<DeckControl> m_deck;
    const ulvo::refptr<Crossfader> m_mainCrossfader;
    // Held for the calculator's lifetime, as the channel's blocks live in it.
    const ulvo::refptr<Mixer> m_mixer;
    std::atomic<double> m_audibleTime { 0.0 };
    std::atomic<double> m_inaudibleTime { 0.0 };
    std::atomic<double> m_sampleRate { 0.0 };
};
