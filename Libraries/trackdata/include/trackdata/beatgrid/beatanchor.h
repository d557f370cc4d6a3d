#pragma once
// One anchor of a beat grid: a whole beat pinned to a sample position, with
// the number of evenly spaced beats up to the next anchor (0 in the last).

#include <cstdint>

struct BeatAnchor {
    // Size of an anchor record in a beat grid blob.
    static constexpr int kRecordSize = 24;

    double samplePosition = 0.0;
    std::int64_t beatPosition = 0;
    std::uint32_t beatsToNextAnchor = 0;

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
