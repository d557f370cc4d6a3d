#pragma once
// The stereo flanger part: saturating feedback with a low cut inside the
// loop, one interleaved 40 ms line for both channels, an LFO that morphs
// from a triangle towards a flat-ended sine-like curve, a rate that may lock
// to the song position, and a trigger that restarts the sweep and pushes the
// mix to its middle, returning over two beats after release.
//
// Threads. setParameter, setData and getParameterInfo come from the control
// side: they write targets, flags and the rate (atomics) and raise the
// smoothing request; the trigger and the 'Zqzz' clamp are flags render takes
// at the start of its next block. resync and render run on the rendering
// thread; prepare sizes the line off it. reset and render allocate, lock and
// log nothing.

#include "soundengine/dsp/flangerline.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class Flanger : public ZqEffect
{
public:
    enum Parameter : int {
        kTrigger = 0,
        kSync,
        kRate,
        kDepth,
        kPreDelay,
        kFeedback,
        kInvert,
        kLowCut,
        kLfoWave,
        kLfoPhase,
        kMix,
        kParameters, // 11
    };
    static constexpr int kSyncChoices = 16;
    // The generic notice that the patch's MIDI input is off: clamps the feedback.
    static constexpr long kShortenTailId = 0x5A717A7A; // 'Zqzz'

    Flanger(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Flanger() override;

    void setParameter(long index, float value) override;
    bool setData(long id, const void* data, long size) override;
    // Index 2 shows the sync choices while this flanger is synced, hertz otherwise.
    const qkParameterInfo* getParameterInfo(long index) override;

    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // LFO cycles per beat of a sync choice.
    static float cyclesPerBeat(int choice) noexcept;
    // The delay sweep's shape at phase p (-1..1) for wave w (0..2).
    static float shape(float p, float w) noexcept { return FlangerLine::shape(p, w); }

    // The line's length in floats (two per frame).
    int lineFloats() const noexcept { return m_line.length(); }
    float feedbackTarget() const noexcept { return m_target[kF].load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_target[kDry].load(std::memory_order_relaxed); }
    float wetTarget() const noexcept { return m_target[kWet].load(std::memory_order_relaxed); }
    float depthTarget() const noexcept { return m_target[kDepthSamples].load(std::memory_order_relaxed); }
    float preDelayTarget() const noexcept { return m_target[kPreDelaySamples].load(std::memory_order_relaxed); }
    float phaseIncrement() const noexcept { return m_increment.load(std::memory_order_relaxed); }
    // Rendering side, between blocks.
    float lfoPhase() const noexcept { return m_phase; }
    float currentDry() const noexcept { return m_current[kDry]; }
    float currentWet() const noexcept { return m_current[kWet]; }
    float currentFeedback() const noexcept { return m_current[kF]; }
    float currentDelay(int channel) const noexcept;

private:
    enum Smoothed : int { kPreDelaySamples = 0, kF, kOffset, kDepthSamples, kWave, kWet, kDry, kSmoothed };
    struct Gains {
        float dry = 1.0f;
        float wet = 0.0f;
    };

    void derive(long index) noexcept;
    Gains mixLaw(float m) const noexcept;
    void applyMixLaw() noexcept;
    bool setUpSmoothing(const Gains* goal) noexcept;
    float syncTarget() const noexcept;

    FlangerLine m_line;
    qkParameterInfo m_syncRateEntry;

    std::atomic<float> m_target[kSmoothed] {};
    std::atomic<float> m_increment { 0.0f };
    std::atomic<float> m_cycles2 { 2.0f };
    std::atomic<float> m_lowCut { 0.0f };
    std::atomic<bool> m_sync { false };
    std::atomic<bool> m_triggerOn { false };
    std::atomic<bool> m_clampRequest { false };
    std::atomic<bool> m_pending { false };

    // Rendering thread only.
    float m_current[kSmoothed] {};
    float m_step[kSmoothed] {};
    float m_phase = 0.0f;
    bool m_triggered = false;
    float m_envelope = 0.0f;
};
