#pragma once
// The vintage chorus and flanger parts, delay-line modulation in the manner
// of old analogue units.
//
// VintageChorus: a mono-summed, low-passed input feeds one modulated tap read
// with a four-point cubic; one Mix/Width control moves from a mono chorus to
// a wide image with the dry signal on the left and the wet on the right;
// optional feedback and a fixed 5 ms tap for width while feedback is up.
//
// VintageFlanger: a stereo delay line swept by a triangle LFO, its feedback
// taken through a resonant band-pass whose negative swing the Headroom
// control floors.
//
// Threads. setParameter stores single values as atomics (the chorus raises
// its pending-ramp flag); render reads them at block start. The lines are
// sized in prepare and reset (the owner's thread); render allocates, locks
// and logs nothing.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cstdint>

class VintageChorus : public ZqEffect
{
public:
    enum Parameter : int { kRate = 0, kDepth, kMix, kFeedback, kParameters, kVisibleParameters = 3 };
    static constexpr long kLfoId = 0x6C666F20; // 'lfo '

    VintageChorus(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VintageChorus() override;

    void prepare(float sampleRate) override;
    void setParameter(long index, float value) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Rendering side (tests).
    float depthFrames() const noexcept { return m_depth.current; }
    float depthTarget() const noexcept { return m_depth.target.load(std::memory_order_relaxed); }
    float phase() const noexcept { return m_phase; }
    bool rampPending() const noexcept { return m_pending.load(std::memory_order_relaxed); }

private:
    struct Ramp {
        std::atomic<float> target { 0.0f };
        float current = 0.0f;
        float step = 0.0f;
        void snap() noexcept
        {
            current = target.load(std::memory_order_relaxed);
            step = 0.0f;
        }
    };
    void apply(long index, float value) noexcept;

    FloatBuffer m_line;
    int m_length = 0;
    int m_write = 0;
    int m_fixedOffset = 0;
    std::atomic<float> m_increment { 0.0f };
    std::atomic<bool> m_pending { false };
    float m_phase = 0.0f;
    float m_smoothed = 0.0f;
    float m_lfoCoefficient = 0.0f;
    float m_baseDelay = 0.0f;
    float m_e = 0.0f;
    std::array<float, 4> m_filter {};
    Ramp m_dryL, m_dryR, m_wetL, m_wetR, m_fixedGain, m_feedback, m_depth;
    float m_lfoOut = 0.0f;
};

class VintageFlanger : public ZqEffect
{
public:
    enum Parameter : int { kRate = 0, kDepth, kFeedback, kHeadroom, kMix, kParameters };
    static constexpr long kZqzz = 0x5A717A7A; // 'Zqzz'

    VintageFlanger(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VintageFlanger() override;

    void prepare(float sampleRate) override;
    void setParameter(long index, float value) override;
    // 'Zqzz': the feedback factor at most 0.85 until Feedback is set again.
    bool setData(long id, const void* data, long length) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Tests.
    float minimumDelay() const noexcept { return m_minimum.load(std::memory_order_relaxed); }
    float span() const noexcept { return m_span.load(std::memory_order_relaxed); }
    float feedbackFactor() const noexcept { return m_feedbackFactor.load(std::memory_order_relaxed); }
    float floorValue() const noexcept { return m_floor.load(std::memory_order_relaxed); }

private:
    void apply(long index, float value) noexcept;

    FloatBuffer m_line;
    int m_length = 0;
    int m_write = 1;
    std::atomic<float> m_increment { 0.0f };
    std::atomic<float> m_minimum { 0.0f };
    std::atomic<float> m_span { 0.0f };
    std::atomic<float> m_feedbackFactor { 0.0f };
    std::atomic<float> m_gainTarget { 1.0f };
    std::atomic<float> m_mixTarget { 0.5f };
    std::atomic<float> m_floor { 0.0f };
    float m_phase = 0.0f;
    float m_delay = 0.0f;
    float m_coefficient = 0.0f;
    float m_filterCoefficient = 0.0f;
    float m_gain = 1.0f;
    float m_mix = 0.5f;
    float m_band = 0.0f;
    float m_low = 0.0f;
    float m_smoothedFeedback = 0.0f;
};
