#pragma once
// The vinyl part: the sound of a record on a stereo signal. A resonant
// "needle" distortion driven from each channel's high band, low rumble with
// thumps, random crackle clicks and tuned pops, all scaled by a surface-noise
// level that follows the programme (full while music plays, held for Hold
// after it stops, then released over Release).
//
// Threads. setParameter and setData store single values as relaxed atomics;
// reset and render run on the rendering thread and allocate, lock and log
// nothing. The part draws from a generator of its own.

#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class Vinyl : public ZqEffect
{
public:
    enum Parameter : int {
        kDrive = 0,
        kFreq,
        kReso,
        kSaturation,
        kWide,
        kNoise,
        kDensity,
        kTone,
        kPops,
        kHold,
        kRelease,
        kParameters, // 11
    };
    // Below this surface level the part falls silent once its input has.
    static constexpr float kQuietLevel = 1e-4f;
    // The input sum above which the programme counts as playing.
    static constexpr float kPlaying = 0.003f;

    Vinyl(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Vinyl() override;

    // 'Zqzz': the hold cut to one second, a long release shortened.
    bool setData(long id, const void* data, long size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;

    // Rendering side (tests).
    float currentLevel() const noexcept { return m_level; }
    float targetLevel() const noexcept { return m_targetLevel.load(std::memory_order_relaxed); }
    std::int32_t holdLength() const noexcept { return m_holdLength.load(std::memory_order_relaxed); }
    float releaseCoefficient() const noexcept { return m_releaseCoeff.load(std::memory_order_relaxed); }
    float popIntervalScale() const noexcept { return m_popScale.load(std::memory_order_relaxed); }
    std::int64_t popCount() const noexcept { return m_popsCount; }
    std::int64_t clickCount() const noexcept { return m_clicks; }
    std::int64_t framesRendered() const noexcept { return m_frames; }

private:
    struct Svf {
        float band = 0.0f, low = 0.0f;
        // One step on `x`; returns the high output.
        float step(float x, float coefficient, float damping) noexcept
        {
            const float high = x - damping * band - low;
            band += coefficient * high;
            low += coefficient * band;
            return high;
        }
    };
    void apply(long index, float v) noexcept;
    void clearFilters() noexcept;

    // Control side writes, rendering side reads.
    std::atomic<float> m_driveGain { 0.0f };
    std::atomic<float> m_needleCoeff { 0.0f };
    std::atomic<float> m_damping { 0.0f };
    std::atomic<float> m_blend { 0.0f };
    std::atomic<float> m_sign { 1.0f };
    std::atomic<float> m_targetLevel { 0.0f };
    std::atomic<std::int32_t> m_holdLength { 0 };
    std::atomic<float> m_releaseCoeff { 0.0f };
    std::atomic<bool> m_popRetrigger { false };
    std::atomic<float> m_clickThreshold { 0.0f };
    std::atomic<float> m_popScale { 1.0f };
    std::atomic<float> m_toneBase { 0.0f };
    std::atomic<float> m_toneSpread { 0.0f };
    std::atomic<float> m_toneDamping { 0.0f };
    std::atomic<float> m_popsLevel { 0.0f };

    // Rendering thread.
    ZqRandom m_random;
    Svf m_needle[2];
    Svf m_rumble;
    Svf m_tone[2];
    float m_level = 0.0f;
    std::int32_t m_holdCounter = 0;
    std::int32_t m_eventCountdown = 0;
    std::int32_t m_followUp = -1;
    float m_selector = 0.0f;
    float m_accumulator = 0.0f;
    float m_accumulatorCoeff = 0.0f;
    float m_rumbleCoeff = 0.0f;
    float m_rumbleAmp = 0.0f;
    std::int32_t m_popCountdown = 0;
    float m_popCoeff = 0.0f;
    std::int64_t m_popsCount = 0;
    std::int64_t m_clicks = 0;
    std::int64_t m_frames = 0;
};
