#pragma once
// Measures how long one deck has been playing without a stop (its audible
// time), advanced once per engine block; the sync controls read it to pick
// a master.

#include "ulvo/refcounted.h"

#include <atomic>

class DeckControl;

class DeckAudibleTimeCalculator : public ulvo::refcounted
{
public:
    DeckAudibleTimeCalculator(unsigned index, ulvo::refptr<DeckControl> deck);
    ~DeckAudibleTimeCalculator() override;

    unsigned index() const noexcept { return m_index; }
    // Main thread (the build-up, a new rate with the stream stopped).
    void setSampleRate(double rate) noexcept;
    // Audio thread, once per block: grows by frames / rate while the deck
    // plays, 0 once it stops; nothing without a rate or frames.
    void audio(unsigned frames) noexcept;
    // Seconds; any thread (may lag one block).
    double audibleTime() const noexcept { return m_audibleTime.load(std::memory_order_relaxed); }
    // The playing rule for a step of `seconds`.
    void calculateAudibleTime(double seconds) noexcept;

private:
    const unsigned m_index;
    const ulvo::refptr<DeckControl> m_deck;
    std::atomic<double> m_audibleTime { 0.0 };
    std::atomic<double> m_sampleRate { 0.0 };
};
