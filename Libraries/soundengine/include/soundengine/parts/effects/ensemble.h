#pragma once
// The three-voice ensemble part (a string-ensemble chorus): one 50 ms mono
// line fed by the sum of both inputs and a fifth of its own taps, read by
// three heads whose delays follow a slow parabola plus a faster sine. The
// delay targets are worked out every 64 samples and each head glides to its
// target in between; the taps' sum goes to both outputs and the difference of
// the first two is spread by the width.
//
// Threads. setParameter comes from the control side and only writes targets
// (atomics) and raises the smoothing request; prepare sizes the line off the
// rendering thread; reset and render allocate, lock and log nothing.

#include "soundengine/dsp/controlticks.h"
#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/glidingtargets.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class Ensemble : public ZqEffect
{
public:
    enum Parameter : int {
        kRate = 0,
        kDepth,
        kDelay,
        kShimmer,
        kWidth,
        kMix,
        kParameters, // 6
    };
    static constexpr int kTaps = 3;
    static constexpr int kTick = 64;

    Ensemble(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Ensemble() override;

    void setParameter(long index, float value) override;
    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The ring's length in samples (50 ms of the rate last reset to).
    int ringLength() const noexcept { return m_length; }
    // Targets as setParameter derived them (for checks).
    float dryTarget() const noexcept { return m_gains.target(kDry); }
    float lineGainTarget() const noexcept { return m_gains.target(kLineIn); }
    float widthTarget() const noexcept { return m_gains.target(kWidthAmount); }
    float depthTarget() const noexcept { return m_ticks.target(kDepthSamples); }
    float delayTarget() const noexcept { return m_ticks.target(kDelaySamples); }
    float shimmerTarget() const noexcept { return m_ticks.target(kShimmerAmount); }
    // Rendering side, between blocks: a tap's delay in samples.
    float tapDelay(int tap) const noexcept;
    // The largest delay target of any tap at the current tick values.
    float largestTarget() const noexcept;

private:
    enum Smoothed : int { kWidthAmount = 0, kDry, kLineIn, kSmoothed };
    enum TickSmoothed : int { kDepthSamples = 0, kDelaySamples, kShimmerAmount, kTickSmoothed };
    struct Tap {
        std::int32_t read = 100;
        float fraction = 0.0f;
        float increment = 0.0f;
    };

    void derive(long index) noexcept;
    // A tick: each tap's glide toward its target.
    void placeTaps() noexcept;
    float target(int tap, float phase) const noexcept;
    float distance(const Tap& tap) const noexcept;

    FloatBuffer m_line;
    std::int32_t m_length = 0;
    std::int32_t m_write = 0;

    GlidingTargets<kSmoothed> m_gains { true };
    ControlTicks<kTickSmoothed, kTick> m_ticks;

    // Rendering thread only.
    Tap m_taps[kTaps];
};
