#pragma once
// Settings of the voice blocks that the control side writes while the audio
// thread reads them. Each access is one relaxed atomic operation (a plain move
// on the machines we run on); what must be seen together is ordered by the
// owner's version counter, which the writer bumps with release and the voice
// reads with acquire before it applies the change.

#include <atomic>
#include <cmath>

template <class T> class ControlValue
{
public:
    constexpr ControlValue(T value = T {}) noexcept
        : m_value(value)
    {
    }
    ControlValue(const ControlValue& other) noexcept
        : m_value(other.get())
    {
    }
    ControlValue& operator=(const ControlValue& other) noexcept
    {
        set(other.get());
        return *this;
    }
    ControlValue& operator=(T value) noexcept
    {
        set(value);
        return *this;
    }
    operator T() const noexcept { return get(); }
    T get() const noexcept { return m_value.load(std::memory_order_relaxed); }
    void set(T value) noexcept { m_value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> m_value;
};

// A normalised control value made safe before it reaches a time or a depth:
// NaN becomes `fallback`, anything else is pinned to 0..1.
inline float controlUnit(float value, float fallback) noexcept
{
    if (std::isnan(value))
        return fallback;
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// A change counter: the control side bumps it after writing settings, a voice
// compares it with the count it applied last.
class ControlVersion
{
public:
    int get() const noexcept { return m_version.load(std::memory_order_acquire); }
    void bump() noexcept { m_version.fetch_add(1, std::memory_order_release); }
    void set(int value) noexcept { m_version.store(value, std::memory_order_release); }

private:
    std::atomic<int> m_version { 1 };
};
