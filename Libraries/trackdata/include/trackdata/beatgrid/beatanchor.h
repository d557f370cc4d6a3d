#pragma once
// One anchor of a beat grid: a whole beat pinned to a sample position, with
// the number of evenly spaced beats up to the next anchor (0 in the last).

#include <cstdint>
#include <type_traits>

struct BeatAnchor {
    // Size of an anchor record in a beat grid blob.
    static constexpr int kRecordSize = 24;

    // No member initialisers: a trivial type, so lists of anchors are copied
    // as one block. BeatAnchor{} (and BeatAnchor()) is all zero.
    double samplePosition;
    std::int64_t beatPosition;
    std::uint32_t beatsToNextAnchor;

    BeatAnchor() = default;
    BeatAnchor(double samplePositionValue, std::uint32_t beatsToNextAnchorValue, std::int64_t beatPositionValue)
        : samplePosition(samplePositionValue)
        , beatPosition(beatPositionValue)
        , beatsToNextAnchor(beatsToNextAnchorValue)
    {
    }

    // All three fields equal (a NaN position is never equal).
    bool operator==(const BeatAnchor& other) const
    {
        return samplePosition == other.samplePosition && beatPosition == other.beatPosition
            && beatsToNextAnchor == other.beatsToNextAnchor;
    }
    bool operator!=(const BeatAnchor& other) const { return !(*this == other); }
};
static_assert(std::is_trivial_v<BeatAnchor>, "anchor lists are copied as plain memory");
