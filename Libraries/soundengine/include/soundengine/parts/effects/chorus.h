#pragma once
// The stereo chorus part: one 50 ms mono line fed by the sum of both inputs,
// read by two taps whose triangle (or smoothed triangle) LFOs run at one rate
// a set phase apart. Each tap goes through a small treble emphasis and is
// added to its channel's dry signal; feedback returns both taps to the line.
//
// Threads. setParameter and getData come from the control side: they only
// write targets, the wave flag and the phase increment (atomics) and raise
// the smoothing request; render glides the audible values to the targets.
// prepare sizes the line off the rendering thread; reset and render
// allocate, lock and log nothing once the line fits the rate.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class Chorus : public ZqEffect
{
public:
    enum Parameter : int {
        kRate = 0,
        kDepth,
        kPreDelay,
        kFeedback,
        kLfoWave,
        kLfoPhase,
        kMix,
        kParameters, // 7
    };
    // getData: 1.0 while the left tap's LFO is in its falling half, else 0.0.
    static constexpr long kLfoId = 0x6C666F20; // 'lfo '

    Chorus(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Chorus() override;

    void setParameter(long index, float value) override;
    const char* getData(long id, long& size) override;

    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The line's length in samples (50 ms of the rate last reset to).
    int lineLength() const noexcept { return m_length; }
    // Targets as setParameter derived them (control side, for checks).
    float dryTarget() const noexcept { return m_target[kDry].load(std::memory_order_relaxed); }
    float lineGainTarget() const noexcept { return m_target[kLineIn].load(std::memory_order_relaxed); }
    float feedbackTarget() const noexcept { return m_target[kFeedbackGain].load(std::memory_order_relaxed); }
    float depthTarget() const noexcept { return m_target[kDepthSamples].load(std::memory_order_relaxed); }
    float preDelayTarget() const noexcept { return m_target[kPreDelaySamples].load(std::memory_order_relaxed); }
    float offsetTarget() const noexcept { return m_target[kOffset].load(std::memory_order_relaxed); }
    float phaseIncrement() const noexcept { return m_increment.load(std::memory_order_relaxed); }

private:
    enum Smoothed : int { kDry = 0, kLineIn, kDepthSamples, kPreDelaySamples, kFeedbackGain, kOffset, kSmoothed };

    void derive(long index) noexcept;
    void sizeLine(float sampleRate);
    // Sets up the glide of one block; true when the block glides.
    bool setUpSmoothing() noexcept;
    float tap(float phase, float depth, float preDelay, int write) const noexcept;

    FloatBuffer m_line;
    std::int32_t m_length = 0;
    std::int32_t m_write = 0;

    std::atomic<float> m_target[kSmoothed] {};
    std::atomic<float> m_increment { 0.0f };
    std::atomic<bool> m_smoothWave { true };
    std::atomic<bool> m_pending { true };
    // The left tap's phase, written by render for the LFO report.
    std::atomic<float> m_leftPhase { 0.0f };
    float m_lfoReport = 0.0f;

    // Rendering thread only.
    float m_current[kSmoothed] {};
    float m_step[kSmoothed] {};
    float m_phase = 0.0f;
    float m_emphasisL = 0.0f;
    float m_emphasisR = 0.0f;
};
