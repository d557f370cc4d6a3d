#pragma once
// The three-band isolator part: each channel is split by two cascaded
// allpass-pair crossovers into low, mid and high bands whose sum keeps the
// input's magnitude; each band has a gain and a kill switch, Freq Offset
// shifts both crossovers together, and the output trim is folded into the
// band gains.
//
// Low + mid is the low crossover's first allpass branch applied to the
// high crossover's low side, so the high band passes through the same
// allpass: the three bands then sum to an allpass of the input (unity
// magnitude at every frequency, the crossovers included), where the plain
// cascade rises 1.1 dB at the high crossover.
//
// Threads. setParameter comes from the control side and writes atomics (the
// crossover values with a change counter, the band targets with a changed
// flag); render re-tunes the four crossovers at its next block without
// clearing them and glides the gains. reset and render allocate, lock and
// log nothing.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class KillEQ : public ZqEffect
{
public:
    enum Parameter : int {
        kLow = 0,
        kMid,
        kHigh,
        kLowGain,
        kLowFreq,
        kMidGain,
        kHighFreq,
        kHighGain,
        kFreqOffset,
        kOutput,
        kParameters, // 10
    };
    enum Band : int { kLowBand = 0, kMidBand, kHighBand, kBands };

    KillEQ(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~KillEQ() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    float bandTarget(int band) const noexcept { return m_target[band].load(std::memory_order_relaxed); }
    float lowCrossover() const noexcept { return m_lowX.load(std::memory_order_relaxed); }
    float highCrossover() const noexcept { return m_highX.load(std::memory_order_relaxed); }
    // Rendering side, between blocks.
    float bandGain(int band) const noexcept { return m_current[band]; }
    float appliedLowCrossover() const noexcept { return m_appliedLow; }

private:
    // The low crossover's first branch (its second-order allpass, unity
    // gain) run on the high band; it reads the coefficients of the crossover
    // it matches, so a re-tune moves both at once.
    struct PhaseMatch {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        double process(double x, const WarpedLowpass5pole& split) noexcept;
    };

    void derive(long index) noexcept;
    void updateFilterFreqs() noexcept;

    std::atomic<float> m_target[kBands] {};
    std::atomic<float> m_outputFactor { 4.0f };
    std::atomic<float> m_lowX { 0.0f };
    std::atomic<float> m_highX { 0.0f };
    std::atomic<std::int32_t> m_changes { 0 };
    std::atomic<bool> m_gainsChanged { false };

    // Rendering thread only.
    WarpedLowpass5pole m_highSplit[2];
    WarpedLowpass5pole m_lowSplit[2];
    PhaseMatch m_highPhase[2];
    std::int32_t m_applied = 0;
    float m_appliedLow = 0.0f;
    float m_current[kBands] {};
    float m_step[kBands] {};
};
