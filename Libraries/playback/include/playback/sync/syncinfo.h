#pragma once
// The tempo and beat record a sync group hands its members every block, with
// the position within the 4/4 bar derived from the beat. Written and read on
// the audio thread. A non-finite beat is never stored: the record keeps its
// last valid beat and raises a flag that the idle side reports
// (reportProblems), since nothing may be thrown or logged while rendering.

#include "ulvo/refcounted.h"

#include <atomic>
#include <cmath>
#include <limits>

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
        // The chord the key is played in (0 none, 1 major, 2 minor).
        int chord = 0;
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
    // Inline: every sync group sets its beat every block.
    void setCurrentBeat(const double& beat) noexcept
    {
        if (!std::isfinite(beat)) {
            refuseBeat(beat);
            return;
        }
        m_currentBeat = beat;
        updateBeatPhase();
    }
    // The same beat as setCurrentBeat, the phase worked out only when it is
    // first asked for (a group nobody follows sets its beat every block and
    // may never be asked). Where the bar could give a broken phase it is
    // worked out at once, so a problem is raised as soon as before.
    void setCurrentBeatPhaseOnDemand(const double& beat) noexcept
    {
        if (!std::isfinite(beat)) {
            refuseBeat(beat);
            return;
        }
        m_currentBeat = beat;
        if (barGivesFinitePhase() && std::fabs(beat) < 1.0e300)
            m_phasePending = true;
        else
            updateBeatPhase();
    }
    // The same as setCurrentBeat(source.getCurrentBeat()), taking the
    // source's phase instead of working it out again when the source worked
    // it out for the same bar length.
    void setCurrentBeatFrom(const SyncInfo& source) noexcept
    {
        source.takeUpPendingPhase();
        if (source.m_phaseBarLength == m_barLength) {
            m_phasePending = false;
            m_currentBeat = source.m_currentBeat;
            m_beatPhase = source.m_beatPhase;
            m_phaseBarLength = m_barLength;
        } else {
            setCurrentBeat(source.m_currentBeat);
        }
    }
    double getBeatPhase() const noexcept
    {
        takeUpPendingPhase();
        return m_beatPhase;
    }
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
    // Whether every finite beat has a finite phase in this bar. Kept with
    // the bar length: a group sets its beat every block.
    bool barGivesFinitePhase() const noexcept { return m_barGivesFinitePhase; }
    double getReferenceBeat() const noexcept { return m_referenceBeat; }
    void setReferenceBeat(const double& beat) noexcept { m_referenceBeat = beat; }
    void updateBeatPhase() noexcept
    {
        m_phasePending = false;
        const double bar = m_barLength;
        // Whole bars by truncation where it is exact (far faster than fmod or
        // floor on the audio thread); the result is kept inside [0, bar).
        const double bars = m_currentBeat * m_inverseBarLength;
        double whole = std::fabs(bars) < 4.0e15 ? static_cast<double>(static_cast<long long>(bars)) : std::floor(bars);
        if (whole > bars)
            whole -= 1.0;
        double phase = m_currentBeat - bar * whole;
        if (phase >= bar)
            phase -= bar;
        if (phase < 0.0)
            phase = 0.0;
        m_phaseBarLength = bar;
        if (!std::isfinite(phase)) {
            phase = 0.0;
            // Not a phase to take over: a record setting this beat works it
            // out (and reports it) itself.
            m_phaseBarLength = std::numeric_limits<double>::quiet_NaN();
            // Kept for the idle side, which must not read m_currentBeat.
            m_brokenPhaseBeat.store(m_currentBeat, std::memory_order_relaxed);
            raise(BrokenPhase);
        }
        m_beatPhase = phase;
    }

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
    // The rare path of setCurrentBeat, out of line.
    void refuseBeat(double beat) noexcept;
    // A phase left for later, worked out for the bar it was left under
    // (every record is made with new, never a const object).
    void takeUpPendingPhase() const noexcept
    {
        if (m_phasePending)
            const_cast<SyncInfo*>(this)->updateBeatPhase();
    }
    void updateBarLength() noexcept
    {
        takeUpPendingPhase();
        m_barLength = m_nominator / m_denominator * 4.0;
        m_inverseBarLength = 1.0 / m_barLength;
        m_barGivesFinitePhase = std::isfinite(m_barLength) && std::isfinite(m_inverseBarLength) && m_barLength > 0.0;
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
    // The bar length the beat phase was worked out for (NaN: none usable).
    double m_phaseBarLength = 4.0;
    // The beat phase is still to be worked out from the current beat.
    bool m_phasePending = false;
    bool m_barGivesFinitePhase = true;

    std::atomic<unsigned> m_problems { 0 };
    std::atomic<unsigned long> m_refusedBeats { 0 };
    std::atomic<double> m_brokenBeat { 0.0 };
    std::atomic<double> m_brokenPhaseBeat { 0.0 };
    std::atomic<double> m_invalidBeats { 0.0 };
    std::atomic<int> m_invalidSamples { 0 };
    std::atomic<double> m_invalidTempo { 0.0 };
    std::atomic<double> m_invalidRate { 0.0 };
};

} // namespace ulvo
