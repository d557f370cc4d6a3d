#pragma once
// The sound engine's random generator: a small xorshift generator that each
// object owns. Objects that must not share a sequence seed it for themselves
// (seedFor); a render with the same seed repeats exactly, and restart()
// begins the sequence again. Allocation- and lock-free.

#include <cstdint>
#include <string_view>

class ZqRandom
{
public:
    static constexpr std::uint32_t kDefaultSeed = 0x2545F491u;

    explicit ZqRandom(std::uint32_t seed = kDefaultSeed) noexcept { setSeed(seed); }

    // A seed of 0 (which xorshift cannot leave) takes the default.
    void setSeed(std::uint32_t seed) noexcept
    {
        m_seed = seed ? seed : kDefaultSeed;
        m_state = m_seed;
    }
    std::uint32_t seed() const noexcept { return m_seed; }
    // Back to the first value of the seed's sequence.
    void restart() noexcept { m_state = m_seed; }
    // A seed of its own for the object `index` of the owner called `name`
    // (FNV-1a of the name, then the index mixed in): the same for the same
    // name and index in every run.
    static constexpr std::uint32_t seedFor(std::string_view name, std::uint32_t index) noexcept
    {
        std::uint32_t hash = 2166136261u;
        for (const char c : name)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        hash ^= (index + 1u) * 0x9E3779B9u;
        hash ^= hash >> 16;
        hash *= 0x85EBCA6Bu;
        hash ^= hash >> 13;
        return hash;
    }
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
    std::uint32_t m_seed = kDefaultSeed;
    std::uint32_t m_state = kDefaultSeed;
};
