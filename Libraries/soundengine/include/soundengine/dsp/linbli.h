#pragma once
// Band-limited impulse rings: an impulse placed between two samples is spread
// over the following samples by a table of the impulse sampled at 64 points
// per sample, read with linear interpolation between the points, so stepped
// signals (a sample-and-hold, a hard edge, a saw's reset) render without
// aliasing. LinBli's impulse is linear-phase over 16 samples, MinBli's
// minimum-phase over 32 (it answers sooner). Allocation- and lock-free; one
// ring per channel.

#include <array>
#include <cstdint>

// One ring of R taps over a table of at least 64 · R + 1 floats: entry 64·t + j
// is the impulse's value t + j/64 samples after it happened; the entries from
// 64·R on are 0, so the interpolation may read one past any tap.
template <int Taps, int TableSize> struct BandLimitedImpulseRing {
    static_assert(TableSize > 64 * Taps);
    static constexpr int kTaps = Taps;
    static constexpr int kPhases = 64;
    static constexpr int kTableSize = TableSize;
    using Table = std::array<float, kTableSize>;

    std::array<float, Taps> ring {};
    std::int32_t index = 0;

    void init() noexcept
    {
        ring.fill(0.0f);
        index = 0;
    }
    // Adds an impulse of `amplitude` that happened `fraction` (0..1) of a
    // sample before the next output sample; a fraction outside 0..1 (or NaN)
    // is held to it.
    void addImpulse(const Table& table, float amplitude, float fraction) noexcept
    {
        float d = fraction * static_cast<float>(kPhases);
        d = d >= 0.0f ? (d < static_cast<float>(kPhases) ? d : static_cast<float>(kPhases) - 0.001f) : 0.0f;
        const int k = static_cast<int>(d);
        const float m = d - static_cast<float>(k);
        for (int i = 0; i < Taps; ++i) {
            const auto at = static_cast<std::size_t>(k + kPhases * i);
            ring[static_cast<std::size_t>((index + i) % Taps)]
                += amplitude * (table[at] * (1.0f - m) + table[at + 1] * m);
        }
    }
    // The next output sample; its place in the ring is cleared for reuse.
    float next() noexcept
    {
        const float value = ring[static_cast<std::size_t>(index)];
        ring[static_cast<std::size_t>(index)] = 0.0f;
        index = (index + 1) % Taps;
        return value;
    }
};

// Linear phase, 16 taps, 1088 floats: symmetric (entry n = entry 1023 - n),
// peak 0.908135 at entries 511 and 512, area 0.97511 (sum / 64), 0 at entry 0
// and from 1024 on; its whole samples (entries 0, 64, ..., 1024) are the
// impulse's stated values, the points between them their band-limited
// interpolation.
// Each table is built on first use; the rings' constructors use it, so that
// the building happens where an owner is made, never on an audio thread.
struct LinBli : BandLimitedImpulseRing<16, 1088> {
    LinBli() noexcept { table(); }
    static const Table& table();
    void add(float amplitude, float fraction) noexcept { addImpulse(table(), amplitude, fraction); }
};

// Minimum phase, 32 taps, 2116 floats: area 1.0, peak 0.80685 at entry 199
// (3.1 samples after the impulse), 0 from entry 2048 on.
struct MinBli : BandLimitedImpulseRing<32, 2116> {
    MinBli() noexcept { table(); }
    static const Table& table();
    void add(float amplitude, float fraction) noexcept { addImpulse(table(), amplitude, fraction); }
};
