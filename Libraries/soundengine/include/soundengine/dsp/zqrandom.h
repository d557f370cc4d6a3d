#pragma once
// The sound engine's random generator: a small xorshift generator that each
// object owns and seeds for itself, so two objects never share a sequence
// and a render with the same seed repeats exactly. Allocation- and lock-free.

#include <cstdint>

class ZqRandom
{
public:
    static constexpr std::uint32_t kDefaultSeed = 0x2545F491u;

    explicit ZqRandom(std::uint32_t seed = kDefaultSeed) noexcept { setSeed(seed); }

    // A seed of 0 (which xorshift cannot leave) takes the default.
    void setSeed(std::uint32_t seed) noexcept { m_state = seed ? seed : kDefaultSeed; }
    std::uint32_t next() noexcept
    {
        std::uint32_t x = m_state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return m_state = x;
    }
    // Uniform in 0..1.
    float unipolarRandom() noexcept { return static_cast<float>(next() >> 8) * (1.0f / 16777215.0f); }
    // Uniform in -1..1.
    float bipolarRandom() noexcept { return unipolarRandom() * 2.0f - 1.0f; }

private:
    std::uint32_t m_state = kDefaultSeed;
};
