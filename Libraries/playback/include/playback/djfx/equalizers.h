#pragma once
// The two three-band equalisers of a mixer channel: the shelving equaliser
// (a low shelf, a mid band from two high shelves of opposite gain, a high
// shelf; −15 dB to +6 dB) and the isolator (three bands split by fixed
// crossover filters and summed with their own gains, from a kill to +10 dB).

#include "playback/djfx/controlrecord.h"
#include "playback/djfx/dualfilter.h"
#include "playback/djfx/utilities.h"

#include <array>
#include <cstddef>
#include <map>

namespace djfx
{

enum EqBand : int { Band0 = 0, Band1 = 1, Band2 = 2, Band3 = 3 };

class Eq
{
public:
    static const std::array<float, 19> kFreqTable;
    static const std::array<float, 128> kDBGainTable;

    Eq() noexcept;

    // Called before processing starts or on the audio thread.
    void reset(float sampleRate) noexcept;

    // An owner calls the setters either from its control threads or from
    // its audio thread, never from both; process applies them at block
    // start. Knob values: NaN is refused, others are clamped to 0..1.
    void setLowGain(float x) noexcept;
    void setMidGain(float x) noexcept;
    void setHighGain(float x) noexcept;
    void setLowCrossoverFreq(float x) noexcept;
    void setHighCrossoverFreq(float x) noexcept;
    void setMidFreq() noexcept;

    static float freqLookup(float x) noexcept;
    static float gainLookup(float x) noexcept;

    void process(float** in, float** out, const std::size_t& frames) noexcept;

    // The applied state (audio side).
    float bandFrequency(EqBand band) const noexcept { return m_freq[band]; }
    const ValueSmoother& bandGain(EqBand band) const noexcept { return m_gain[band]; }

private:
    struct Controls {
        Setting<float> low;
        Setting<float> mid;
        Setting<float> high;
        Setting<float> lowFreq;
        Setting<float> highFreq;
        Setting<bool> midFreq;
    };
    struct Applied {
        std::uint32_t low = 0, mid = 0, high = 0, lowFreq = 0, highFreq = 0, midFreq = 0;
    };

    void applyControls() noexcept;
    void setCoefficients(const EqBand& band) noexcept;
    void calcLsf(float f) noexcept;
    void calcHsf(const EqBand& band, float f) noexcept;
    // tan(π f / rate) of a band, kept while its frequency and the rate stay.
    float bandK(const EqBand& band, float f) noexcept;
    // 10^(|g| / 40) of a shelf gain, kept for the next shelf of the same |g|.
    float shelfV(float gainDb) noexcept;

    float m_sampleRate = 44100.0f;
    std::array<float, 4> m_freq { 360.0f, 360.0f, 2000.0f, 2500.0f };
    std::array<Filter, 4> m_filter {};
    std::array<ValueSmoother, 4> m_gain {};
    std::array<float, 4> m_kFreq { -1.0f, -1.0f, -1.0f, -1.0f };
    std::array<float, 4> m_kRate {};
    std::array<float, 4> m_k {};
    float m_vGain = 0.0f;
    float m_v = 1.0f;

    ControlRecord<Controls> m_controls;
    Applied m_applied;
};

class EqISO
{
public:
    using Coefficients = std::array<float, 5>;
    using CoefficientMap = std::map<unsigned, Coefficients>;

    static const std::array<unsigned, 19> freqTable;
    static const std::array<float, 256> kISOgainTable;
    static const CoefficientMap kLowTable;
    static const CoefficientMap kMidLowTable;
    static const CoefficientMap kMidTable;
    static const CoefficientMap kHighTable;

    EqISO() noexcept;

    // Called before processing starts or on the audio thread. Silent after
    // it until the gains are set.
    void reset(float sampleRate) noexcept;

    // An owner calls the setters either from its control threads or from
    // its audio thread, never from both; process applies them at block
    // start. All take knob values 0..1 (the crossovers too: the table entry
    // round(x × 18)); NaN is refused, others are clamped.
    void setLowCrossoverFreq(float x) noexcept;
    void setHighCrossoverFreq(float x) noexcept;
    void setLowGain(float x) noexcept;
    void setMidGain(float x) noexcept;
    void setHighGain(float x) noexcept;

    static unsigned freqLookup(float x) noexcept;
    static float gainLookup(float x) noexcept;

    void process(float** in, float** out, const std::size_t& frames) noexcept;

    // The applied state (audio side).
    unsigned lowCrossover() const noexcept { return m_lowCrossover; }
    unsigned highCrossover() const noexcept { return m_highCrossover; }
    const ValueSmoother& bandGain(EqBand band) const noexcept { return m_gain[band]; }
    const Filter& bandFilter(EqBand band) const noexcept { return m_filter[band]; }
    // The allpass of the high crossover ahead of the low band's low-pass.
    const Filter& lowPhaseFilter() const noexcept { return m_lowPhase; }

    // The isolator's sum with the mid band added instead of subtracted: the
    // check that the sign matters (tools and tests only).
    void setMidAdded(bool added) noexcept { m_midSign = added ? 1.0f : -1.0f; }

private:
    struct Controls {
        Setting<float> lowFreq;
        Setting<float> highFreq;
        Setting<float> low;
        Setting<float> mid;
        Setting<float> high;
    };
    struct Applied {
        std::uint32_t lowFreq = 0, highFreq = 0, low = 0, mid = 0, high = 0;
    };

    void applyControls() noexcept;
    void setCoefficients(const EqBand& band) noexcept;
    void setISOCoefficients(const EqBand& band, unsigned freq, const CoefficientMap& map) noexcept;
    // The low band's allpass from the high crossover's two sections.
    void setLowPhaseCoefficients() noexcept;

    float m_sampleRate = 44100.0f;
    unsigned m_lowCrossover = 250;
    unsigned m_highCrossover = 2500;
    std::array<Filter, 4> m_filter {};
    // The bands split as a tree: the low band takes the high crossover's
    // allpass (its low-pass minus its high-pass), the mid and high bands
    // share the low crossover's high-pass. At unit gains low − mid + high is
    // then the product of the two crossovers' allpasses: flat.
    Filter m_lowPhase {};
    std::array<ValueSmoother, 4> m_gain {};
    float m_midSign = -1.0f;

    ControlRecord<Controls> m_controls;
    Applied m_applied;
};

} // namespace djfx
