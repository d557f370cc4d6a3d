#pragma once
// The low-cost stereo reverb part: the band-limited mono sum of the input is
// diffused by six allpass sections that share one circular line with the
// pre-delay, then fed into a four-line feedback network (a Householder
// matrix with damping); differences of the network's taps give the left and
// right late signals. A change of Size or Pre-Delay fades the wet out, moves
// the taps once the wet has faded, and fades it in again.
//
// Threads. setParameter comes from the control side and only writes targets,
// coefficients, the resize request and its countdown (atomics); the taps are
// moved by render (and reset). prepare sizes the lines off the rendering
// thread; reset and render allocate, lock and log nothing.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class EconomyReverb : public ZqEffect
{
public:
    enum Parameter : int {
        kPreDelay = 0,
        kRevTime,
        kLowCut,
        kHighCut,
        kDamping,
        kSize,
        kWidth,
        kMix,
        kParameters, // 8
    };
    static constexpr int kIndices = 8; // the write index and p1 .. p7
    static constexpr int kLines = 4;

    EconomyReverb(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~EconomyReverb() override;

    void setParameter(long index, float value) override;
    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // onePoleCoeff of parameter `index`'s value in hertz for `v` (indexes 2 to 4).
    float param2cutoff(int index, float v) const noexcept;

    int mainLength() const noexcept { return m_mainLength; }
    int networkLength() const noexcept { return m_networkLength; }
    float networkGain() const noexcept { return m_t.load(std::memory_order_relaxed); }
    float allpass1() const noexcept { return m_g1.load(std::memory_order_relaxed); }
    float allpass2() const noexcept { return m_g2.load(std::memory_order_relaxed); }
    float highCutCoeff() const noexcept { return m_highCut.load(std::memory_order_relaxed); }
    float lowCutCoeff() const noexcept { return m_lowCut.load(std::memory_order_relaxed); }
    float dampingCoeff() const noexcept { return m_damping.load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_target[kDry].load(std::memory_order_relaxed); }
    float wetTarget() const noexcept { return m_target[kWet].load(std::memory_order_relaxed); }
    float widthTarget() const noexcept { return m_target[kWidthAmount].load(std::memory_order_relaxed); }
    // Rendering side, between blocks.
    float size() const noexcept { return m_size; }
    // The main line's span from the write index to the pre-delayed read point.
    int span() const noexcept;
    int resizes() const noexcept { return m_resizes; }
    float currentWet() const noexcept { return m_current[kWet]; }

private:
    enum Smoothed : int { kWet = 0, kDry, kWidthAmount, kSmoothed };

    void derive(long index, float old) noexcept;
    void resize() noexcept;

    FloatBuffer m_main;
    FloatBuffer m_network[kLines];
    std::int32_t m_mainLength = 0;
    std::int32_t m_networkLength = 0;

    std::atomic<float> m_target[kSmoothed] {};
    std::atomic<float> m_t { 0.0f };
    std::atomic<float> m_g1 { 0.35f };
    std::atomic<float> m_g2 { 0.3f };
    std::atomic<float> m_lowCut { 0.0f };
    std::atomic<float> m_highCut { 1.0f };
    std::atomic<float> m_damping { 1.0f };
    std::atomic<bool> m_resizePending { false };
    std::atomic<std::int32_t> m_fade { 0 };

    // Rendering thread only.
    std::int32_t m_index[kIndices] {};
    int m_nextToWrap = 0;
    std::int32_t m_networkWrite = 0;
    float m_size = 0.0f;
    float m_highState = 0.0f;
    float m_lowState = 0.0f;
    float m_dampState[kLines] {};
    float m_current[kSmoothed] {};
    int m_resizes = 0;
};
