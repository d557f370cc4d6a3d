#pragma once
// The vintage filter part: a stereo four-pole ladder run at twice the rate
// (zero-stuffed in, half-band decimated out) with five responses
// ("LP24|LP18|LP12|BP|HP") that change by crossfading one neighbour at a
// time, a saturating resonance loop that "Fat" feeds with some of the input,
// an envelope follower and a free or tempo-synced LFO that move the cutoff
// every 0.5 ms, and a DC-blocked output level.
//
// Threads. setParameter stores single values as relaxed atomics; render,
// reset and resync run on the rendering thread and allocate, lock and log
// nothing. Above a resonance of 0.9 the filter is its own source: it keeps
// rendering on silent input so that it can start oscillating from silence.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>

class VintageFilter : public ZqEffect
{
public:
    enum Parameter : int {
        kMode = 0,
        kCutoff,
        kResonance,
        kFat,
        kEnvDepth,
        kAttack,
        kRelease,
        kLfoDepth,
        kLfoRate,
        kLfoSync,
        kOutput,
        kParameters, // 11
    };
    enum Mode : int { kLP24 = 0, kLP18, kLP12, kBP, kHP, kModes };
    // The per-frame cutoff coefficient never exceeds this (about 0.45 of the rate's half).
    static constexpr float kCutoffCap = 0.4535f;

    VintageFilter(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VintageFilter() override;

    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double beats) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;

    // Rendering side (tests).
    int currentMode() const noexcept { return m_mode; }
    float crossfade() const noexcept { return m_crossfade; }
    float coefficient() const noexcept { return m_g; }
    float envelopeTerm() const noexcept { return m_envTerm; }
    float lfoPhase() const noexcept { return m_lfoPhase; }
    float cutoffTarget() const noexcept { return m_g0.load(std::memory_order_relaxed); }
    float lfoIncrement() const noexcept { return m_lfoIncrement.load(std::memory_order_relaxed); }

private:
    struct Channel {
        float previousInput = 0.0f;
        float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
        HalfBand5pole decimator;
        float dc = 0.0f;
    };
    void apply(long index, float v) noexcept;
    float syncTarget() const noexcept;
    float feedback(const Channel& c, float input) const noexcept;
    float stage(Channel& c, float input, float G, float k, float fb, float xf) const noexcept;
    void controlUpdate(float lfoIncrement) noexcept;
    void jumpToTargets() noexcept;

    qkParameterInfo m_rateHz;
    qkParameterInfo m_rateNotes;

    // Targets and derived values (control side writes, rendering side reads).
    std::atomic<int> m_modeTarget { 0 };
    std::atomic<float> m_g0 { 0.0f };
    std::atomic<float> m_resonance { 0.5f };
    std::atomic<float> m_fat { 1.0f };
    std::atomic<float> m_envDepth { 0.0f };
    std::atomic<float> m_attack { 0.0f };
    std::atomic<float> m_release { 0.0f };
    std::atomic<float> m_lfoDepth { 0.0f };
    std::atomic<float> m_syncFactor { 2.0f };
    std::atomic<bool> m_sync { false };
    std::atomic<float> m_lfoIncrement { 0.0f };
    std::atomic<float> m_gainTarget { 1.0f };

    // Rendering thread.
    int m_mode = 0;
    float m_crossfade = 0.0f;
    float m_smoothedCutoff = 0.0f;
    float m_g = 0.45f, m_gStep = 0.0f;
    int m_interval = 22;
    float m_intervalInverse = 1.0f / 22.0f;
    int m_countdown = 1;
    float m_envLowpass = 0.0f, m_envCoeff = 0.0f, m_energy = 1e-4f, m_level = 1e-4f, m_envTerm = 0.0f;
    float m_lfoPhase = 0.0f;
    float m_dcCoeff = 0.0f;
    float m_gain = 1.0f;
    Channel m_channels[2];
};
