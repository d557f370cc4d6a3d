#pragma once
// One quick cue (hot cue): a name, a sample position (-1.0 when not set) and
// a colour stored as alpha, red, green, blue bytes.

#include <array>
#include <string>

struct QuickCue {
    static constexpr double kNoQuickCue = -1.0;

    std::string name;
    double position = kNoQuickCue;
    std::array<unsigned char, 4> color { { 0, 0, 0, 0 } }; // alpha, red, green, blue

    bool isValid() const { return position != kNoQuickCue; }
    // Unsets the position; name and colour stay.
    void invalidate() { position = kNoQuickCue; }
};
