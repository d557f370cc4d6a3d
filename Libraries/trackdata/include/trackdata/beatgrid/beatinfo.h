#pragma once
// One beat of a beat list made from a grid, as the waveform views draw it and
// the export to drives copies it.

#include <cstdint>

struct BeatInfo {
    // Sample position of the beat.
    double position = 0.0;
    // Index in the list the beat was generated into.
    std::uint32_t absoluteBeatIndex = 0;
    // 0..3; 0 is the downbeat.
    std::uint32_t beatIndexInBar = 0;
    // ..., -2, -1, 1, 2, ...: bar numbers skip 0.
    std::int64_t barIndex = 0;
    // Set on the beat that lies on a manual anchor.
    bool isManualAnchor = false;

    BeatInfo() = default;
    BeatInfo(double positionValue, std::uint32_t absoluteBeatIndexValue, std::uint32_t beatIndexInBarValue,
        bool isManualAnchorValue, std::int64_t barIndexValue)
        : position(positionValue)
        , absoluteBeatIndex(absoluteBeatIndexValue)
        , beatIndexInBar(beatIndexInBarValue)
        , barIndex(barIndexValue)
        , isManualAnchor(isManualAnchorValue)
    {
    }

    bool isDownbeat() const { return beatIndexInBar == 0; }
    void setBarIndex(std::int64_t value) { barIndex = value; }

    // Position and place in the bar only.
    bool operator==(const BeatInfo& other) const
    {
        return position == other.position && beatIndexInBar == other.beatIndexInBar;
    }
    bool operator!=(const BeatInfo& other) const { return !(*this == other); }
};
