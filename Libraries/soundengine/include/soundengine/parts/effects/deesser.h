#pragma once
// The de-esser part: each channel is split at Tune into a low band and its
// complementary high band by the allpass-pair crossover; the louder
// channel's high band drives a fast gain that holds it at the threshold;
// the output is low + pressure × gain × high, or with Key Listen the high
// band alone. Id 5 reads the lowest gain since the previous read.
//
// Threads. setParameter comes from the control side and writes atomics;
// render re-tunes the filters at its next block when Tune moved (their
// states are kept) and lowers the meter minimum atomically. reset and render
// allocate, lock and log nothing.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>

class DeEsser : public ZqEffect
{
public:
    enum Parameter : int {
        kMode = 0,
        kFreq,
        kThresh,
        kPressure,
        kParameters, // 4
    };
    static constexpr long kMeterId = 5;

    DeEsser(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~DeEsser() override;

    void setParameter(long index, float value) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    float crossoverTarget() const noexcept { return m_crossover.load(std::memory_order_relaxed); }
    float thresholdGain() const noexcept { return m_thresholdGain.load(std::memory_order_relaxed); }
    float pressure() const noexcept { return m_pressure.load(std::memory_order_relaxed); }
    // Rendering side, between blocks.
    float appliedCrossover() const noexcept { return m_appliedCrossover; }
    float gain() const noexcept { return m_gain; }
    const WarpedLowpass5pole& filter(int channel) const noexcept { return m_filter[channel]; }

private:
    void derive(long index) noexcept;

    std::atomic<int> m_mode { 1 };
    std::atomic<float> m_crossover { 0.0f };
    std::atomic<float> m_thresholdGain { 1.0f };
    std::atomic<float> m_pressure { 1.0f };
    std::atomic<float> m_attack { 1.0f };
    std::atomic<float> m_release { 1.0f };
    // Lowest gain since the last read; 2 when nothing was processed.
    std::atomic<float> m_meterMinimum { 2.0f };
    float m_meterValue = 1.0f;

    // Rendering thread only.
    WarpedLowpass5pole m_filter[2];
    float m_appliedCrossover = -1.0f;
    float m_gain = 1.0f;
};
