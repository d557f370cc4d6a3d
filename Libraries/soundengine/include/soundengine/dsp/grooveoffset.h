#pragma once
// A bar of per-sixteenth timing offsets (in beats) that shifts beat-synced
// events: at(beat) interpolates linearly between the offsets of the two
// sixteenths around a beat position. Without a groove every offset is 0.
//
// Not thread-safe: it is set and read on one thread (the rendering thread,
// or the control side before the block is placed). It allocates nothing.

#include <array>

class GrooveOffset
{
public:
    static constexpr int kMaxSixteenths = 64;

    GrooveOffset();

    // trunc(4 × beats per bar + 0.1) sixteenths, kept within 1 .. kMaxSixteenths.
    void setBarLength(double beatsPerBar) noexcept;
    int barLength() const noexcept { return m_barLength; }
    // Copies up to kMaxSixteenths offsets; a null pointer or a count below 1
    // is ignored. Offsets that are not finite count as 0.
    void setGroove(const float* offsets, long count) noexcept;
    bool hasGroove() const noexcept { return m_hasGroove; }
    // The offset in beats at `beat`; 0 while no groove was set.
    double at(double beat) const noexcept;

private:
    std::array<float, kMaxSixteenths> m_offsets {};
    int m_barLength = 16;
    bool m_hasGroove = false;
};
