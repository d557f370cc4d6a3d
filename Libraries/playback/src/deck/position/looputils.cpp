#include "playback/deck/position/looputils.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <algorithm>
#include <cmath>

namespace ulvoDj::LoopUtils
{

namespace
{

double log2Of(double x) noexcept
{
    return std::log(x) / 0.6931471805599453;
}

// An index far outside 0..11 would make ldexp overflow into infinity; the
// sizes stay finite for any int.
int boundedExponent(double k) noexcept
{
    if (!std::isfinite(k))
        return 0;
    return static_cast<int>(std::clamp(std::round(k), -1000.0, 1000.0));
}

} // namespace

double autoLoopSizeByIndex(int index) noexcept
{
    return std::ldexp(1.0, std::clamp(index, -1000, 1000)) * 0.03125;
}

double autoLoopIndexBySizeInBeatsRaw(double size) noexcept
{
    return size > 0.0 ? log2Of(size) + 5.0 : 0.0;
}

int autoLoopIndexBySizeInBeats(double size) noexcept
{
    if (!(size > 0.0) || !std::isfinite(size))
        return 0;
    return static_cast<int>(log2Of(size) + 5.0 + 0.5);
}

int closestAutoLoopIndexBySizeInBeats(double size) noexcept
{
    if (!(size > 0.0) || !std::isfinite(size))
        return 0;
    return static_cast<int>(std::round(log2Of(size) + 5.0));
}

double nextAutoLoopLength(double length) noexcept
{
    const double k = length > 0.0 ? log2Of(length) + 6.0 : 1.0;
    return std::min(std::ldexp(1.0, boundedExponent(k)) / 32.0, kMaxAutoLoopLength);
}

double previousAutoLoopLength(double length) noexcept
{
    const double k = length > 0.0 ? log2Of(length) + 4.0 : -1.0;
    return std::max(std::ldexp(1.0, boundedExponent(k)) / 32.0, kMinLoopLength);
}

double wrappedIntoShorterLoop(double b, const LoopRegion& r, PlayDirection d) noexcept
{
    const double length = r.length();
    if (!(length > 0.0) || !std::isfinite(b) || !beatAfterEnd(b, r, d))
        return b;
    if (forward(d))
        return r.start() + std::fmod(b - r.start(), length);
    return r.end() - std::fmod(r.end() - b, length);
}

bool updateLoopRegionInBeatsUponTempoChange(LoopRegion& region, const BeatGrid& newGrid, const BeatGrid& oldGrid)
{
    const double s
        = newGrid.positionInSamplesToPositionInBeats(oldGrid.positionInBeatsToPositionInSamples(region.start()));
    const double e
        = newGrid.positionInSamplesToPositionInBeats(oldGrid.positionInBeatsToPositionInSamples(region.end()));
    if (region.startSet() && region.endSet())
        return region.setStartAndEnd(s, e) == LoopRegion::Refusal::None;
    if (region.startSet())
        return region.setStart(s) == LoopRegion::Refusal::None;
    if (region.endSet())
        return region.setEnd(e) == LoopRegion::Refusal::None;
    return true;
}

} // namespace ulvoDj::LoopUtils
