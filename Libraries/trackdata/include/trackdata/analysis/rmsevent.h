#pragma once
// Onsets found by the transient detection, in time order.

#include <cstdint>
#include <set>

struct RmsEvent {
    std::uint64_t location = 0; // sample position of the window that triggered
    std::uint32_t band = 0; // 0 to 8
    float rms = 0.0f; // the band's RMS then (raised by re-triggers)
    float bpm = 0.0f; // tempo implied by the distance to the band's previous trigger
    std::uint32_t distance = 0; // that distance in samples
};

struct RmsEventByLocation {
    bool operator()(const RmsEvent& a, const RmsEvent& b) const { return a.location < b.location; }
};

// Ordered by location; an event inserted at a location already present goes
// after the events that share it.
class RmsEventCollection : public std::multiset<RmsEvent, RmsEventByLocation>
{
public:
    std::uint64_t lastEventLocation() const { return empty() ? 0 : rbegin()->location; }
};
