#pragma once
// The metronome part: adds a decaying square-wave click on every beat of the
// song position (on every eighth in bars of an odd number of eighths), the
// first of the bar an accented, higher click. It writes into its own outputs
// or into one of the patch's 16 output buses, and reports its on/off state to
// the patch's parent through 'play' (one byte, 1 on, 0 off) whenever it
// changes.
//
// Threads. setParameter stores the derived values as relaxed atomics; render
// reads them. reset and render allocate, lock and log nothing; the report is
// the parent's setData, which the patch's host keeps lock-free.

#include "soundengine/framework/zqeffect.h"

#include <atomic>

class ZqStreamManager;

class Metronome : public ZqEffect
{
public:
    enum Parameter : int {
        kOn = 0,
        kLevel,
        kDecay,
        kPitch,
        kAccent,
        kAccentPitch,
        kOutputBus,
        kParameters, // 7
    };
    // Below this a click is silent and the level counts as off.
    static constexpr float kQuiet = 0.0001f;

    Metronome(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Metronome() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    using ZqEffect::render;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    // Rings the current click into the first two of `outputs` (frames offset ..
    // offset + frames - 1), added to what they hold.
    void render(float** outputs, long frames, long offset) noexcept;

    float level() const noexcept { return m_level.load(std::memory_order_relaxed); }
    float decayFactor() const noexcept { return m_decay.load(std::memory_order_relaxed); }
    float normalHalfPeriod() const noexcept { return m_normalHalf.load(std::memory_order_relaxed); }
    float accentHalfPeriod() const noexcept { return m_accentHalf.load(std::memory_order_relaxed); }
    float accentAmount() const noexcept { return m_accent.load(std::memory_order_relaxed); }
    int outputBus() const noexcept { return m_bus.load(std::memory_order_relaxed); }

private:
    void derive(long index) noexcept;
    void report() noexcept;
    void startClick(bool accent) noexcept;

    // Derived on the control side (and again at reset).
    std::atomic<bool> m_on { false };
    std::atomic<float> m_level { 0.0f };
    std::atomic<float> m_decay { 0.0f };
    std::atomic<float> m_normalHalf { 44.1f };
    std::atomic<float> m_accentHalf { 22.05f };
    std::atomic<float> m_accent { 0.14f };
    std::atomic<int> m_bus { 0 };

    // Found at construction; null outside a patch.
    ZqStreamManager* m_streams = nullptr;
    qkDSP_Parent* m_patchParent = nullptr;

    // Rendering thread only.
    bool m_reportedOn = false;
    float m_click = 0.0f;
    float m_halfPeriod = 44.1f;
    float m_countdown = 0.0f;
};
