#pragma once
// N values the control side sets and the renderer glides to: a target per
// value and a request to look at them again. The control side sets targets
// and raises the request (any thread, lock-free); the renderer takes the
// request at a block's start (glide), steps the values by sample (step) and
// snaps them at a reset (settle). It allocates, locks and logs nothing.

#include <atomic>
#include <cmath>

template <int N> class GlidingTargets
{
public:
    explicit GlidingTargets(bool requested)
        : m_requested(requested)
    {
    }

    // Control side.
    void set(int i, float value) noexcept { m_target[i].store(value, std::memory_order_relaxed); }
    float target(int i) const noexcept { return m_target[i].load(std::memory_order_relaxed); }
    void request() noexcept { m_requested.store(true, std::memory_order_release); }
    bool requested() const noexcept { return m_requested.load(std::memory_order_acquire); }

    // Rendering side: every value at its target, none gliding.
    void settle() noexcept
    {
        for (int i = 0; i < N; ++i) {
            m_current[i] = m_target[i].load(std::memory_order_relaxed);
            m_step[i] = 0.0f;
        }
    }
    void dropRequest() noexcept { m_requested.store(false, std::memory_order_release); }
    // At a block's start: the steps toward the targets, `fraction` of the
    // distance a sample; a value within 1e-6 of a step jumps there. True
    // while any value glides (the request then stays for the next block).
    bool glide(float fraction) noexcept
    {
        if (!m_requested.exchange(false, std::memory_order_acquire))
            return false;
        bool glides = false;
        for (int i = 0; i < N; ++i) {
            const float target = m_target[i].load(std::memory_order_relaxed);
            float step = (target - m_current[i]) * fraction;
            if (std::fabs(step) < 1e-6f) {
                m_current[i] = target;
                step = 0.0f;
            } else {
                glides = true;
            }
            m_step[i] = step;
        }
        if (glides)
            m_requested.store(true, std::memory_order_release);
        return glides;
    }
    // One sample of the glide.
    void step() noexcept
    {
        for (int i = 0; i < N; ++i)
            m_current[i] += m_step[i];
    }
    float& operator[](int i) noexcept { return m_current[i]; }
    float operator[](int i) const noexcept { return m_current[i]; }

private:
    std::atomic<float> m_target[N] {};
    float m_current[N] {};
    float m_step[N] {};
    std::atomic<bool> m_requested;
};
