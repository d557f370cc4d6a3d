#pragma once
// The frequency shifter part: single-sideband modulation of each channel (a
// Hilbert pair in quadrature times a polynomial quadrature oscillator, the
// upper or the lower sideband kept), or a ring modulation in "Up & Down".
// Feedback returns the shifted signal to the filters' input, with a DC
// tracker that keeps the loop from gathering an offset.
//
// Threads. setParameter comes from the control side and only writes targets,
// the mode and the oscillator's increment (atomics); render takes them over at
// its next block. reset and render allocate, lock and log nothing.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/dsp/oscillators.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class FrequencyShifter : public ZqEffect
{
public:
    enum Parameter : int {
        kMode = 0,
        kFreq,
        kFeedback,
        kMix,
        kParameters, // 4
    };
    enum Mode : int { kUp = 0, kDown, kUpAndDown, kStereo };

    FrequencyShifter(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~FrequencyShifter() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    float feedbackTarget() const noexcept { return m_feedbackTarget.load(std::memory_order_relaxed); }
    float mixTarget() const noexcept { return m_mixTarget.load(std::memory_order_relaxed); }
    std::int32_t phaseIncrement() const noexcept { return m_increment.load(std::memory_order_relaxed); }
    // Rendering side, between blocks.
    int modeInUse() const noexcept { return m_modeInUse; }
    float currentMix() const noexcept { return m_mix; }
    std::int32_t oscillatorPhase() const noexcept { return m_oscillator.phase; }

private:
    void derive(long index) noexcept;
    void clearFilters() noexcept;

    std::atomic<int> m_mode { kUp };
    std::atomic<std::int32_t> m_increment { 0 };
    std::atomic<float> m_feedbackTarget { 0.0f };
    std::atomic<float> m_mixTarget { 1.0f };

    // Rendering thread only.
    HilbertFilter m_hilbert[2];
    QSineOscT1 m_oscillator;
    int m_modeInUse = kUp;
    float m_feedback = 0.0f;
    float m_mix = 1.0f;
    float m_previous[2] {};
    float m_dc[2] {};
    float m_dcCoeff = 250.0f / 44100.0f;
};
