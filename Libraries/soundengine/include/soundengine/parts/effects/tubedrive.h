#pragma once
// The tube drive part: per channel a treble-emphasised, biased soft
// saturation (a - 0.1025 a^3 + 0.002914 a^5 on an input bounded to ±2),
// a DC follower that removes the bias, and a drive-dependent post low-pass.
// Always stereo, no mix. Silence in gives exactly silence out from the first
// frame after reset: the DC followers start at the curve's output for a
// silent input.
//
// Threads. setParameter stores targets as relaxed atomics; render glides
// its current values to them per frame and allocates, locks and logs nothing.

#include "soundengine/framework/zqeffect.h"

#include <atomic>

class TubeDrive : public ZqEffect
{
public:
    enum Parameter : int {
        kDrive = 0,
        kHeadroom,
        kSaturation,
        kOutput,
        kParameters, // 4
    };
    // The shaper's output for a silent input (its bias -0.22 shaped).
    static constexpr float kSilentDc = -0.21891f;

    // The shaper on an input already offset by the bias: bounded to ±2.
    static float shape(float a) noexcept;

    TubeDrive(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~TubeDrive() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Targets (tests).
    float inputGainTarget() const noexcept { return m_inGainTarget.load(std::memory_order_relaxed); }
    float outputGainTarget() const noexcept { return m_outGainTarget.load(std::memory_order_relaxed); }
    float preCoeffTarget() const noexcept { return m_preTarget.load(std::memory_order_relaxed); }
    float postCoeffTarget() const noexcept { return m_postTarget.load(std::memory_order_relaxed); }

private:
    void deriveGains() noexcept;
    void deriveCoeffs() noexcept;
    void takeTargets() noexcept;

    float m_k1 = 0.0f, m_k2 = 0.0f; // from Headroom, 0 until it is first applied
    std::atomic<float> m_inGainTarget { 0.0f };
    std::atomic<float> m_outGainTarget { 0.0f };
    std::atomic<float> m_preTarget { 0.0f };
    std::atomic<float> m_postTarget { 0.0f };

    // Rendering side.
    float m_inGain = 0.0f, m_outGain = 0.0f, m_pre = 0.0f, m_post = 0.0f;
    float m_dcCoeff = 0.0f;
    struct Channel {
        float pre = 0.0f;
        float dc = kSilentDc;
        float post = 0.0f;
    };
    Channel m_channel[2];
};
