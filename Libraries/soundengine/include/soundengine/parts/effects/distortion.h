#pragma once
// The distortion part: a tilt pre-filter, drive against a threshold, a
// slew-dependent level normalisation (dividing only above 1), an
// anti-aliased hard clip at 0.25 and a shaper that morphs "Hard" (no
// shaping) through "Soft" to "Wrap", then DC removal, a high cut and a
// wet/dry mix. Mono averages the inputs and mixes the one processed signal
// with each channel's own dry input.
//
// Threads. setParameter stores targets as relaxed atomics and raises the
// changed flag; render glides its current values to them per frame and
// allocates, locks and logs nothing.

#include "soundengine/dsp/antialiasedclip.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>

class Distortion : public ZqEffect
{
public:
    enum Parameter : int {
        kMode = 0,
        kPreShape,
        kDrive,
        kHeadroom,
        kBias,
        kHighCut,
        kOutput,
        kStereo,
        kMix,
        kParameters, // 9
    };
    static constexpr float kClipLevel = 0.25f;

    // The morphing shaper at mode amount m (0 "Hard", 110 "Soft", 220 "Wrap").
    static float shape(float c, float m) noexcept;

    Distortion(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Distortion() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Targets (tests).
    float highCutTarget() const noexcept { return m_target[kHighCutCoeff].load(std::memory_order_relaxed); }
    float outputGainTarget() const noexcept { return m_target[kOutGain].load(std::memory_order_relaxed); }
    float driveGainTarget() const noexcept { return m_target[kDriveGain].load(std::memory_order_relaxed); }

private:
    enum Glide : int { kMixAmount = 0, kPre, kBiasAmount, kDriveGain, kModeAmount, kOutGain, kHighCutCoeff, kGlides };
    struct Channel {
        float band = 0.0f, low = 0.0f;
        float level = 0.0f, previousDriven = 0.0f;
        AntiAliasedClip clip;
        float dc = 0.0f, highCut = 0.0f;
    };
    void derive(long index) noexcept;
    void store(int glide, float value) noexcept { m_target[glide].store(value, std::memory_order_relaxed); }
    float target(int glide) const noexcept { return m_target[glide].load(std::memory_order_relaxed); }
    void startChannel(Channel& c, float bias, bool shaped) const noexcept;
    float process(Channel& c, float x) const noexcept;

    std::atomic<float> m_target[kGlides] {};
    std::atomic<bool> m_stereo { false };
    std::atomic<bool> m_changed { true };

    // Rendering side.
    float m_current[kGlides] {};
    float m_step[kGlides] {};
    float m_tilt = 0.0f, m_slewScale = 0.0f, m_levelCoeff = 0.0f, m_dcCoeff = 0.0f;
    bool m_firstBlock = true;
    bool m_modeActive = false;
    Channel m_channel[2];
};
