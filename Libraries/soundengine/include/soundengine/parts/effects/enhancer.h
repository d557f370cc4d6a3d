#pragma once
// The stereo exciter part: three bands added to the unchanged input - a mono
// bass band (the low-passed sum of both channels), a presence band per
// channel (a resonant high-pass shape above High Freq) and a harmonics band
// per channel (the input above 750 Hz half-wave rectified, then high-passed
// at High Freq) - all scaled by the output gain.
//
// Threads. setParameter comes from the control side and only writes targets,
// the High Freq value with its change counter (atomics) and the smoothing
// request; render recomputes the filters when the counter moved. reset and
// render allocate, lock and log nothing.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/dsp/glidingtargets.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class Enhancer : public ZqEffect
{
public:
    enum Parameter : int {
        kLowGain = 0,
        kLowFreq,
        kHighGain,
        kHighFreq,
        kHarmonics,
        kHarmPhase,
        kOutput,
        kParameters, // 7
    };

    Enhancer(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Enhancer() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    float bassTarget() const noexcept { return m_gains.target(kBass); }
    float presenceTarget() const noexcept { return m_gains.target(kPresence); }
    float harmonicsTarget() const noexcept { return m_gains.target(kHarm); }
    float outputTarget() const noexcept { return m_gains.target(kOut); }
    // Rendering side, between blocks: the High Freq (as a fraction of the rate) the filters use.
    float appliedHighFreq() const noexcept { return m_appliedHighFreq; }

private:
    enum Smoothed : int { kBass = 0, kPresence, kHarm, kOut, kSmoothed };

    void derive(long index) noexcept;
    // The harmonics filters and the presence coefficients for the current High Freq.
    void updateFilterFreqs() noexcept;

    GlidingTargets<kSmoothed> m_gains { false };
    std::atomic<float> m_bassCoeff { 0.0f };
    std::atomic<float> m_highFreq { 0.0f };
    std::atomic<std::int32_t> m_highFreqChanges { 0 };

    // Rendering thread only.
    WarpedLowpass5pole m_preRectifier[2];
    WarpedLowpass5pole m_harmonics[2];
    std::int32_t m_appliedChanges = 0;
    float m_appliedHighFreq = 0.0f;
    float m_presenceG = 0.0f;
    float m_presenceQ = 2.16f;
    float m_bass1 = 0.0f;
    float m_bass2 = 0.0f;
    float m_presence1[2] {};
    float m_presence2[2] {};
};
