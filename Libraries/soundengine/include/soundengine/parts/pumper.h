#pragma once
// The pumper part: ducks its input in time with the beat, the pumping of a
// side-chained compressor without a side chain. At every trigger on the
// stream's beat grid (Speed triggers per beat, moved by the Shift offset)
// the gain falls linearly to the depth gain over the attack, holds, and
// rises back to 1 over the release on a curve of exponent 100^ReleaseShape.
//
// Threads. Parameters come from the control side and are kept as atomics;
// a manual trigger is handed over as a request the next block takes up.
// render, reset and resync allocate, lock and log nothing.

#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cstdint>

class Pumper : public ZqEffect
{
public:
    enum Parameter : int {
        kDepth = 0,
        kAttackTime,
        kHoldTime,
        kReleaseTime,
        kReleaseShape,
        kAutoOn,
        kShift,
        kSpeed,
        kTrigger,
        kParameters, // 9
    };
    static constexpr std::array<float, 11> triggersPerBeat { 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f,
        8.0f, 12.0f };

    Pumper(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Pumper() override;

    void setParameter(long index, float value) override;

    void reset(qkStreamInfo* info) noexcept override;
    void resetState() noexcept override;
    // Re-aligns the next trigger to the beat grid.
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    float gain() const noexcept { return m_gain; }
    float depthGain() const noexcept { return m_depthGain.load(std::memory_order_relaxed); }
    float attackSeconds() const noexcept { return m_attack.load(std::memory_order_relaxed); }
    float holdSeconds() const noexcept { return m_hold.load(std::memory_order_relaxed); }
    float releaseSeconds() const noexcept { return m_release.load(std::memory_order_relaxed); }
    float shiftMs() const noexcept { return m_shiftMs.load(std::memory_order_relaxed); }
    float speed() const noexcept { return m_speed.load(std::memory_order_relaxed); }

private:
    enum Stage : int { kIdle = 0, kAttack, kHold, kRelease };

    void apply(long index, float value) noexcept;
    void trigger() noexcept;
    float nextGain() noexcept;

    std::atomic<float> m_depthGain { 0.04f };
    std::atomic<float> m_attack { 0.006f };
    std::atomic<float> m_hold { 0.0055f };
    std::atomic<float> m_release { 0.37f };
    std::atomic<float> m_exponent { 1.0f };
    std::atomic<bool> m_autoOn { true };
    std::atomic<float> m_shiftMs { 0.0f };
    std::atomic<float> m_speed { 1.0f };
    std::atomic<std::uint32_t> m_manualRequests { 0 };

    // Rendering thread only.
    std::uint32_t m_manualTaken = 0;
    bool m_aligned = false;
    std::int64_t m_lastSlot = 0;
    int m_stage = kIdle;
    float m_gain = 1.0f;
    float m_from = 1.0f;
    float m_time = 0.0f; // seconds into the stage
};
