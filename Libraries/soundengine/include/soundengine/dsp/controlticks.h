#pragma once
// The control rate of a modulated delay: every `Tick` samples N values move
// toward their targets by a fraction of the distance, and an LFO phase runs
// from -1 to 1 (a cycle is 2) by an increment a tick. The control side sets
// the targets and the rate (relaxed atomics, lock-free); the renderer ticks.
// It allocates, locks and logs nothing.

#include <atomic>
#include <cstdint>

template <int N, int Tick> class ControlTicks
{
public:
    // Control side.
    void setTarget(int i, float value) noexcept { m_target[i].store(value, std::memory_order_relaxed); }
    float target(int i) const noexcept { return m_target[i].load(std::memory_order_relaxed); }
    // The phase's step a tick for an LFO of `hertz` at the sample rate `rate`.
    void setRate(float hertz, float rate) noexcept
    {
        m_increment.store(2.0f * Tick * hertz / rate, std::memory_order_relaxed);
    }

    // Rendering side: the values at their targets, the phase at 0, a tick due at once.
    void reset() noexcept
    {
        for (int i = 0; i < N; ++i)
            m_value[i] = m_target[i].load(std::memory_order_relaxed);
        m_phase = 0.0f;
        m_countdown = 1;
    }
    // One sample: true when a tick falls due, the values and the phase then moved on.
    bool due(float fraction) noexcept
    {
        if (--m_countdown > 0)
            return false;
        for (int i = 0; i < N; ++i)
            m_value[i] += (m_target[i].load(std::memory_order_relaxed) - m_value[i]) * fraction;
        m_phase += m_increment.load(std::memory_order_relaxed);
        if (m_phase > 1.0f)
            m_phase -= 2.0f;
        m_countdown = Tick;
        return true;
    }
    // The phase runs on through `frames` samples that are not rendered.
    void skip(long frames) noexcept
    {
        m_phase += static_cast<float>(frames) / Tick * m_increment.load(std::memory_order_relaxed);
        while (m_phase > 1.0f)
            m_phase -= 2.0f;
    }
    float phase() const noexcept { return m_phase; }
    float value(int i) const noexcept { return m_value[i]; }
    const float* values() const noexcept { return m_value; }

private:
    std::atomic<float> m_target[N] {};
    std::atomic<float> m_increment { 0.0f };
    float m_value[N] {};
    float m_phase = 0.0f;
    std::int32_t m_countdown = 1;
};
