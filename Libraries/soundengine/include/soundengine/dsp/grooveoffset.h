#pragma once
// A bar of per-sixteenth timing offsets (in beats) that shifts beat-synced
// events: at(beat) interpolates linearly between the offset of a sixteenth
// and the next entry of the table. The table holds the groove's offsets and,
// after them, a copy of the first one, so the groove's last sixteenth leans
// towards the next bar's first while a shorter bar's last sixteenth leans
// towards the table's next entry. Without a groove every offset is 0.
//
// Not thread-safe: it is set and read on one thread (the rendering thread,
// or the control side before the block is placed). It allocates nothing.

#include <array>

class GrooveOffset
{
public:
    static constexpr int kMaxSixteenths = 64;
    // The engine's groove block ('grve'): one offset per sixteenth of a 4/4 bar.
    static constexpr int kGrooveSixteenths = 16;

    GrooveOffset();
    virtual ~GrooveOffset() = default;
    GrooveOffset(const GrooveOffset&) = default;
    GrooveOffset& operator=(const GrooveOffset&) = default;

    // trunc(4 × beats per bar + 0.1) sixteenths, kept within 1 .. kMaxSixteenths
    // (so a bar below 0.225 beats still has one sixteenth).
    void setBarLength(double beatsPerBar) noexcept;
    int barLength() const noexcept { return m_barLength; }
    // The engine's 16 offsets; a null pointer changes nothing.
    void setGroove(const float* offsets) noexcept { setGroove(offsets, kGrooveSixteenths); }
    // Copies up to kMaxSixteenths offsets; a null pointer or a count below 1
    // is ignored. Offsets that are not finite count as 0.
    void setGroove(const float* offsets, long count) noexcept;
    bool hasGroove() const noexcept { return m_hasGroove; }
    // The offset in beats at `beat`; 0 while no groove was set. A negative
    // beat counts back from the bar's end.
    double at(double beat) const noexcept;

private:
    // The groove's offsets, then a copy of the first.
    std::array<float, kMaxSixteenths + 1> m_offsets {};
    int m_count = kGrooveSixteenths;
    int m_barLength = 16;
    bool m_hasGroove = false;
};
