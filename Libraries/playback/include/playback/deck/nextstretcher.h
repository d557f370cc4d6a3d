#pragma once
// What a deck's stretcher built ahead is built for: the width of the track
// it expects, the rate the deck runs at and the key it plays in. Another one
// is wanted whenever this changes.

struct NextStretcher {
    int channels = 0;
    double rate = 0.0;
    double pitch = 0.0;

    bool operator==(const NextStretcher& o) const noexcept
    {
        return channels == o.channels && rate == o.rate && pitch == o.pitch;
    }
    bool operator!=(const NextStretcher& o) const noexcept { return !(*this == o); }
};
