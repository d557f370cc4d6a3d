#include "trackdata/analysis/beatpositions.h"

#include <cmath>

namespace BeatPositions
{

namespace
{

constexpr double kTolerance = 1.0 / 8.0; // of a half beat: a sixteenth of a beat either side

int countFrom(const std::array<bool, kHalfBeatsPerBar>& positions, std::size_t first)
{
    int count = 0;
    for (std::size_t position = first; position < positions.size(); position += 2)
        count += positions[position];
    return count;
}

} // namespace

std::array<bool, kHalfBeatsPerBar> played(const BeatCandidates& candidates, double beatLength, double origin)
{
    std::array<bool, kHalfBeatsPerBar> result {};
    if (!(beatLength > 0.0) || !std::isfinite(beatLength) || !std::isfinite(origin))
        return result;
    const double halfBeat = beatLength / 2.0;
    // Whole bars before the origin, so that every index is positive.
    const double start = origin - std::ceil(std::max(0.0, origin) / (4.0 * beatLength)) * 4.0 * beatLength;
    // Per position: the bars that play it, counted once each.
    std::array<long long, kHalfBeatsPerBar> lastBar;
    std::array<long long, kHalfBeatsPerBar> bars {};
    lastBar.fill(-1);
    long long firstBar = 0;
    long long finalBar = 0;
    bool any = false;
    for (const BeatCandidate& c : candidates.getAll()) {
        const double x = (static_cast<double>(c.location) - start) / halfBeat;
        if (!(x >= 0.0))
            continue;
        const double index = std::round(x);
        const long long half = static_cast<long long>(index);
        const long long bar = half / kHalfBeatsPerBar;
        if (!any)
            firstBar = bar;
        finalBar = bar;
        any = true;
        if (std::abs(x - index) > kTolerance)
            continue;
        const auto position = static_cast<std::size_t>(half % kHalfBeatsPerBar);
        if (lastBar[position] != bar) {
            lastBar[position] = bar;
            ++bars[position];
        }
    }
    const long long total = finalBar - firstBar + 1;
    for (std::size_t position = 0; any && position < bars.size(); ++position)
        result[position] = 2 * bars[position] >= total;
    return result;
}

int countOnBeats(const std::array<bool, kHalfBeatsPerBar>& positions)
{
    return countFrom(positions, 0);
}

int countBetweenBeats(const std::array<bool, kHalfBeatsPerBar>& positions)
{
    return countFrom(positions, 1);
}

float onTheBeat(const BeatCandidates& candidates, float bpm, float downbeat)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm) || !std::isfinite(downbeat))
        return downbeat;
    const double beatLength = 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm);
    const std::array<bool, kHalfBeatsPerBar> positions = played(candidates, beatLength, downbeat);
    if (countBetweenBeats(positions) <= countOnBeats(positions))
        return downbeat;
    const double moved = static_cast<double>(downbeat) + beatLength / 2.0;
    const double bar = 4.0 * beatLength;
    return static_cast<float>(static_cast<double>(downbeat) < bar && moved >= bar ? moved - bar : moved);
}

} // namespace BeatPositions
