#pragma once
// The multi-voice chorus part: 3, 4 or 6 voices read from two 55 ms lines
// (one per channel, or with six triangle voices a cascade of two mono
// lines). The delay targets follow a triangle or smoothed-triangle LFO and
// are worked out every 32 samples; each head glides to its target in
// between. A low cut splits each input: only the highs feed the chorus, the
// lows pass the mix untouched.
//
// Threads. setParameter comes from the control side and only writes targets,
// the mode and the wave (atomics) and raises the smoothing request; render
// takes a new mode or wave over at its next block. prepare sizes the lines
// off the rendering thread; reset and render allocate, lock and log nothing.

#include "soundengine/dsp/controlticks.h"
#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/glidingtargets.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class MultiChorus : public ZqEffect
{
public:
    enum Parameter : int {
        kRate = 0,
        kDepth,
        kPreDelay,
        kWidth,
        kLowCut,
        kMode,
        kLfoWave,
        kMix,
        kParameters, // 8
    };
    static constexpr int kTaps = 6;
    static constexpr int kTick = 32;
    static constexpr int kGuard = 4;

    MultiChorus(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~MultiChorus() override;

    void setParameter(long index, float value) override;
    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The highest ring index L of both lines (55 ms of the rate).
    int ringTop() const noexcept { return m_top; }
    float dryTarget() const noexcept { return m_gains.target(kDry); }
    float wetTarget() const noexcept { return m_gains.target(kWet); }
    float widthTarget() const noexcept { return m_gains.target(kWidthAmount); }
    float preDelayTarget() const noexcept { return m_ticks.target(kPreDelaySamples); }
    float depthTarget() const noexcept { return m_ticks.target(kDepthSamples); }
    float lowCutTarget() const noexcept { return m_ticks.target(kLowCutCoeff); }
    // Rendering side, between blocks.
    float currentWet() const noexcept { return m_gains[kWet]; }
    bool cascadeInUse() const noexcept { return m_modeInUse == 2 && !m_waveInUse; }
    int modeInUse() const noexcept { return m_modeInUse; }
    // The largest delay a tap can aim at, in samples, at the current targets.
    float largestTarget() const noexcept;

private:
    enum Smoothed : int { kFade = 0, kWidthAmount, kDry, kWet, kSmoothed };
    enum TickSmoothed : int { kDepthSamples = 0, kPreDelaySamples, kLowCutCoeff, kTickSmoothed };
    struct Tap {
        std::int32_t read = 100;
        float fraction = 0.0f;
        float increment = -1.0f;
    };
    struct LowCut {
        float band = 0.0f;
        float low = 0.0f;
    };

    void derive(long index) noexcept;
    // A tick: each tap's glide toward its target.
    void placeTaps() noexcept;
    void targets(float* out, const float* tick, float phase, int mode, bool wave) const noexcept;
    float read(Tap& tap, const float* line) noexcept;
    float highPart(LowCut& state, float x, float g) noexcept;
    void advanceWrite() noexcept;

    FloatBuffer m_lineA;
    FloatBuffer m_lineB;
    std::int32_t m_top = 0;
    std::int32_t m_write = 0;

    GlidingTargets<kSmoothed> m_gains { true };
    ControlTicks<kTickSmoothed, kTick> m_ticks;
    std::atomic<int> m_mode { 1 };
    std::atomic<bool> m_wave { false };

    // Rendering thread only.
    int m_modeInUse = 1;
    bool m_waveInUse = false;
    Tap m_taps[kTaps];
    LowCut m_lowCutL, m_lowCutR;
    float m_emphasisL = 0.0f;
    float m_emphasisR = 0.0f;
};
