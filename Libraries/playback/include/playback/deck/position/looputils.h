#pragma once
// Loop questions asked relative to the play direction (every direction
// other than Forward counts as Backward), and the auto-loop sizes 2^i / 32
// beats for indexes 0 to 11. Every comparison with a beat that is not a
// number is false. Stateless; any thread.

#include "playback/deck/position/loopregion.h"

#include "ulvo/refcounted.h"

class BeatGrid;

namespace ulvoDj::LoopUtils
{

constexpr double kMinLoopLength = 0.03125;
constexpr double kMaxAutoLoopLength = 64.0;

inline bool forward(PlayDirection d) noexcept
{
    return d == PlayDirection::Forward;
}

inline PlayDirection reverse(PlayDirection d) noexcept
{
    return forward(d) ? PlayDirection::Backward : PlayDirection::Forward;
}
inline double advance(double b, double distance, PlayDirection d) noexcept
{
    return forward(d) ? b + distance : b - distance;
}
inline double getLoopStart(const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? r.start() : r.end();
}
inline double getLoopEnd(const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? r.end() : r.start();
}
[[nodiscard]] inline LoopRegion::Refusal setLoopStart(LoopRegion& r, double x, PlayDirection d) noexcept
{
    return forward(d) ? r.setStart(x) : r.setEnd(x);
}
[[nodiscard]] inline LoopRegion::Refusal setLoopEnd(LoopRegion& r, double x, PlayDirection d) noexcept
{
    return forward(d) ? r.setEnd(x) : r.setStart(x);
}
inline void unsetLoopStart(LoopRegion& r, PlayDirection d) noexcept
{
    forward(d) ? r.unsetStart() : r.unsetEnd();
}
inline void unsetLoopEnd(LoopRegion& r, PlayDirection d) noexcept
{
    forward(d) ? r.unsetEnd() : r.unsetStart();
}
inline bool startSet(const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? r.startSet() : r.endSet();
}
inline bool endSet(const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? r.endSet() : r.startSet();
}
inline bool beatBeforeStart(double b, const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? b < r.start() : b > r.end();
}
inline bool beatBeforeOrEqualStart(double b, const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? b <= r.start() : b >= r.end();
}
inline bool beatBeforeOrEqualEnd(double b, const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? b <= r.end() : b >= r.start();
}
inline bool beatAfterStart(double b, const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? b > r.start() : b < r.end();
}
inline bool beatAfterEnd(double b, const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? b >= r.end() : b <= r.start();
}
inline bool beatAfterOrEqualStart(double b, const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? b >= r.start() : b <= r.end();
}
// [S, E) forward, (S, E] backward.
inline bool beatInLoop(const double& b, const LoopRegion& r, PlayDirection d) noexcept
{
    return forward(d) ? r.start() <= b && b < r.end() : r.start() < b && b <= r.end();
}

double autoLoopSizeByIndex(int index) noexcept;
double autoLoopIndexBySizeInBeatsRaw(double size) noexcept;
int autoLoopIndexBySizeInBeats(double size) noexcept;
int closestAutoLoopIndexBySizeInBeats(double size) noexcept;
// The neighbour size of the size nearest to `length`, within 1/32..64 beats.
double nextAutoLoopLength(double length) noexcept;
double previousAutoLoopLength(double length) noexcept;
// A beat that has passed the loop's end in play direction, brought back
// into the loop by whole loop lengths (the loop shortened under it); a beat
// inside or before the loop, or a loop without length, is returned as it is.
double wrappedIntoShorterLoop(double b, const LoopRegion& r, PlayDirection d) noexcept;
// Keeps the loop at the same sample positions across a beat-grid change.
// False (the region unchanged) when the new points would not be finite.
bool updateLoopRegionInBeatsUponTempoChange(LoopRegion& region, const BeatGrid& newGrid, const BeatGrid& oldGrid);

} // namespace ulvoDj::LoopUtils
