#pragma once
// The gated and reverse reverb part. "Gated" diffuses the input through six
// allpasses and builds, with four recirculating combs fed the diffused
// signal minus itself a train later, a dense train of echoes that lasts
// exactly a set time and then stops. "Reverse" runs eleven allpasses for the
// mid signal and five more for the side. A dry delay (up to 1.5 s) delays
// the dry signal, a pre-delay the reverb input. Time, pre-delay and shape
// changes rebuild the layout on the rendering thread once the wet signal has
// faded out; a dry-delay change fades the dry signal out, jumps and fades in.
//
// Threads. setParameter comes from the control side and writes atomics
// (targets, coefficients, pending flags); render takes them over at block
// starts and rebuilds there. prepare sizes both memories off the rendering
// thread; reset and render allocate, lock and log nothing. 'DVCC' makes this
// instance fully wet and its own Mix default 1.0 (no other instance changes).

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cstdint>

class NonLinearReverb : public ZqEffect
{
public:
    enum Parameter : int {
        kDryDelay = 0,
        kPreDelay,
        kRevTime,
        kDiffusion,
        kLowCut,
        kHighCut,
        kWidth,
        kShape,
        kMix,
        kParameters, // 9
    };
    static constexpr long kFullyWetId = qkFourCC("DVCC");
    static constexpr int kPositions = 18;
    // The gated shape's tap rows: the multiplier g, then G0 .. G4 in samples before g.
    static const int kTapRows[7][6];

    NonLinearReverb(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~NonLinearReverb() override;

    void setParameter(long index, float value) override;
    bool setData(long id, const void* data, long size) override;
    const qkParameterInfo* getParameterInfo(long index) override;
    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The gated layout of a normalised time at a rate: the tap row and g
    // (g lowered while the layout would not fit `memory` floats).
    struct GatedLayout {
        int row = 0;
        int g = 1;
    };
    static GatedLayout gatedLayout(float time, float sampleRate, int memory) noexcept;

    // Targets as setParameter derived them (control side, for checks).
    float wetTarget() const noexcept { return m_wetTarget.load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_dryTarget.load(std::memory_order_relaxed); }
    // Rendering side, between blocks.
    const std::array<int, kPositions>& positions() const noexcept { return m_p; }
    GatedLayout layout() const noexcept { return m_layout; }
    float currentWet() const noexcept { return m_wet; }
    float currentDry() const noexcept { return m_dry; }
    int dryOffset() const noexcept { return m_dryOffset; }

private:
    void derive(long index, float before) noexcept;
    void resize() noexcept;
    int wrapMemory(int p) const noexcept { return p >= m_a + 1 ? p - (m_a + 1) : p; }
    float allpass(int in, int out, float k, float x) noexcept;

    FloatBuffer m_line; // 2a + 2 floats: frames written downwards, left odd, right even below it
    FloatBuffer m_memory; // a + 1 floats: every segment
    std::atomic<float> m_wetTarget { 0.0f }, m_dryTarget { 1.0f }, m_widthTarget { 0.25f };
    std::atomic<float> m_kH { 1.0f }, m_kL { 0.0f };
    std::atomic<bool> m_dryPending { false }, m_rebuildPending { false };
    std::atomic<std::int32_t> m_holdOffRequest { 0 }; // frames, taken over by render
    std::atomic<std::int32_t> m_holdOffRequests { 0 };
    qkParameterInfo m_mixEntry;
    std::atomic<bool> m_ownMixDefault { false };

    // Rendering thread only.
    int m_a = 0;
    int m_d = 1;
    int m_preOffset = 0, m_dryOffset = 0;
    std::array<int, kPositions> m_p {};
    GatedLayout m_layout;
    bool m_reverse = false;
    bool m_tapsReady = true;
    float m_h1 = 0.0f, m_h2 = 0.0f, m_l = 0.0f;
    float m_wet = 0.0f, m_dry = 1.0f, m_width = 0.25f;
    std::int32_t m_holdOff = 0;
    std::int32_t m_holdOffTaken = 0;
    std::int64_t m_hold = 0;
};
