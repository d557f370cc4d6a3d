#pragma once
// A band-limited impulse ring of one channel: an impulse placed between two
// samples is spread over 16 samples by a windowed-sinc table of 64 phases,
// so stepped signals (a sample-and-hold, a hard edge) can be rendered
// without aliasing. Allocation- and lock-free; one ring per channel.

#include <array>
#include <cstdint>

struct LinBli {
    static constexpr int kTaps = 16;
    static constexpr int kPhases = 64;

    // Tap k of phase p at p + 64 × k; each phase's taps sum to about 0.975.
    static const std::array<float, kTaps * kPhases>& table();

    std::int32_t index = 0;
    std::array<float, kTaps> ring {};

    void init() noexcept
    {
        index = 0;
        ring.fill(0.0f);
    }
    // Adds an impulse of `amplitude` placed `fraction` (0..1) of a sample
    // after the next output sample.
    void add(float amplitude, float fraction) noexcept;
    // The next output sample; its place in the ring is cleared for reuse.
    float next() noexcept
    {
        const float value = ring[static_cast<std::size_t>(index)];
        ring[static_cast<std::size_t>(index)] = 0.0f;
        index = (index + 1) & (kTaps - 1);
        return value;
    }
};
