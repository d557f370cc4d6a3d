#pragma once
// The stereo-linked noise gate part: attack, hold and release on the louder
// channel (or on its key signal: a two-pole low-pass then the allpass-pair
// high-pass), a bipolar range (positive attenuates below the threshold,
// negative above it), and Listen, which outputs the key signal. Id 9 reads
// the status: 2 triggered in the last block, else 1 with a hold, else 0.
//
// Threads. setParameter comes from the control side and writes atomics; the
// open and closed gains are published together. render re-tunes the key
// filters at its next block; it allocates, locks and logs nothing.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/framework/zqeffect.h"
#include "soundengine/framework/zqpublished.h"

#include <atomic>
#include <cstdint>

class Gate : public ZqEffect
{
public:
    enum Parameter : int {
        kThresh = 0,
        kAttack,
        kHold,
        kRelease,
        kRange,
        kHighpass,
        kLowpass,
        kKeyFilter,
        kParameters, // 8
    };
    enum KeyMode : int { kKeyOut = 0, kKeyIn, kKeyListen };
    static constexpr long kStatusId = 9;

    struct Gains {
        float open = 1.0f;
        float closed = 1.0f;
    };

    Gate(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Gate() override;

    void setParameter(long index, float value) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The open and closed gains of a Range value.
    static Gains gainsOf(float range) noexcept;
    float threshold() const noexcept { return m_threshold.load(std::memory_order_relaxed); }
    float attackCoeff() const noexcept { return m_attack.load(std::memory_order_relaxed); }
    float releaseCoeff() const noexcept { return m_release.load(std::memory_order_relaxed); }
    std::int32_t holdFrames() const noexcept { return m_holdFrames.load(std::memory_order_relaxed); }
    // Rendering side, between blocks.
    float envelope() const noexcept { return m_envelope; }
    std::int32_t holdCounter() const noexcept { return m_holdCounter; }

private:
    void derive(long index) noexcept;

    std::atomic<float> m_threshold { 1.0f };
    std::atomic<float> m_attack { 1.0f };
    std::atomic<float> m_release { 1.0f };
    std::atomic<std::int32_t> m_holdFrames { 0 };
    std::atomic<int> m_keyMode { kKeyOut };
    std::atomic<float> m_keyLowpass { 1.0f };
    std::atomic<float> m_keyHighpass { 0.0f };
    ZqPublished<Gains> m_gains;
    std::atomic<std::int32_t> m_status { 0 };
    std::int32_t m_statusValue = 0;

    // Rendering thread only.
    WarpedLowpass5pole m_filter[2];
    float m_envelope = 0.0f;
    Gains m_smoothed;
    std::int32_t m_holdCounter = 0;
    float m_s1[2] {};
    float m_s2[2] {};
    float m_appliedHighpass = -1.0f;
};
