#pragma once
// The tempo and beat record a sync group hands its members every block, with
// the position within the 4/4 bar derived from the beat. Written and read on
// the audio thread. A non-finite beat is never stored: the record keeps its
// last valid beat and raises a flag that the idle side reports
// (reportProblems), since nothing may be thrown or logged while rendering.

#include "ulvo/refcounted.h"

#include <atomic>
#include <cmath>

namespace ulvo
{

class SyncInfo : public refcounted
{
public:
    // Musical key information passed along by the pad decks; a record stores none.
    struct KeyInfo {
        int key = -1;
        bool valid = false;
        // As a deck's sync control reports it: status above 0 when the deck
        // has key information, and its tempo-pitch ratio (1 without one).
        int status = 0;
        double ratio = 1.0;
    };

    SyncInfo() = default;

    double getBeatsPerMinute() const noexcept { return m_bpm; }
    // A non-finite tempo is refused.
    void setBeatsPerMinute(double bpm) noexcept
    {
        if (std::isfinite(bpm))
            m_bpm = bpm;
    }
    double getCurrentBeat() const noexcept { return m_currentBeat; }
    // Recomputes the beat phase; a non-finite beat is refused (see above).
    void setCurrentBeat(const double& beat) noexcept;
    double getBeatPhase() const noexcept { return m_beatPhase; }
    double getSignatureNominator() const noexcept { return m_nominator; }
    void setSignatureNominator(const double& n) noexcept
    {
        m_nominator = n;
        updateBarLength();
    }
    double getSignatureDenominator() const noexcept { return m_denominator; }
    void setSignatureDenominator(const double& d) noexcept
    {
        m_denominator = d;
        updateBarLength();
    }
    double getReferenceBeat() const noexcept { return m_referenceBeat; }
    void setReferenceBeat(const double& beat) noexcept { m_referenceBeat = beat; }
    void updateBeatPhase() noexcept;

    // Audio thread: notes the values of an advance that was not finite.
    void noteInvalidAdvance(double beats, int numSamples, double tempo, double sampleRate) noexcept;
    // Whether a refused beat or phase is waiting to be reported.
    bool hasProblems() const noexcept { return m_problems.load(std::memory_order_acquire) != 0; }
    // Beats refused for not being finite, since construction (any thread).
    unsigned long refusedBeats() const noexcept { return m_refusedBeats.load(std::memory_order_relaxed); }
    // Idle side: logs what was refused since the last call (the texts
    // "beatphase broken: %1" and "Beats invalid:") and clears it.
    void reportProblems();

private:
    enum Problem : unsigned { BrokenBeat = 1, BrokenPhase = 2, InvalidAdvance = 4 };
    void raise(Problem p) noexcept { m_problems.fetch_or(p, std::memory_order_acq_rel); }
    void updateBarLength() noexcept
    {
        m_barLength = m_nominator / m_denominator * 4.0;
        m_inverseBarLength = 1.0 / m_barLength;
    }

    double m_denominator = 4.0;
    double m_nominator = 4.0;
    double m_referenceBeat = 0.0;
    double m_bpm = 120.0;
    double m_currentBeat = 0.0;
    double m_beatPhase = 0.0;
    // The bar in beats and its inverse, kept with the signature: the phase is
    // taken every block.
    double m_barLength = 4.0;
    double m_inverseBarLength = 0.25;

    std::atomic<unsigned> m_problems { 0 };
    std::atomic<unsigned long> m_refusedBeats { 0 };
    std::atomic<double> m_brokenBeat { 0.0 };
    std::atomic<double> m_invalidBeats { 0.0 };
    std::atomic<int> m_invalidSamples { 0 };
    std::atomic<double> m_invalidTempo { 0.0 };
    std::atomic<double> m_invalidRate { 0.0 };
};

} // namespace ulvo
