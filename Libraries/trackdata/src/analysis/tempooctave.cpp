#include "trackdata/analysis/tempooctave.h"

#include "trackdata/analysis/beatpositions.h"

#include <cmath>

namespace TempoOctave
{

namespace
{

constexpr int kBeatsPerBar = 4;
constexpr float kPreferredBpm = 120.0f;

} // namespace

int playedPositionsBetweenBeats(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    const std::optional<double> line = BeatPositions::beatLine(candidates, bpm, lastLocation);
    if (!line)
        return 0;
    const double beatLength = 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm);
    return BeatPositions::countBetweenBeats(BeatPositions::played(candidates, beatLength, *line));
}

std::vector<float> octaves(float bpm, const Range<float>& allowed)
{
    std::vector<float> result;
    if (!(bpm > 0.0f) || !std::isfinite(bpm))
        return result;
    while (bpm / 2.0f >= allowed.min)
        bpm /= 2.0f;
    for (; bpm <= allowed.max; bpm *= 2.0f)
        if (bpm >= allowed.min)
            result.push_back(bpm);
    return result;
}

float choose(const BeatCandidates& candidates, float bpm, const Range<float>& allowed, std::uint64_t lastLocation)
{
    const std::vector<float> choices = octaves(bpm, allowed);
    if (choices.empty())
        return bpm;
    float chosen = choices.front();
    for (std::size_t i = 1; i < choices.size(); ++i) {
        const int played = playedPositionsBetweenBeats(candidates, chosen, lastLocation);
        // Nothing between the beats: the hits fit both octaves alike.
        const bool tie = played == 0 || 2 * played == kBeatsPerBar;
        const bool nearer = std::abs(choices[i] - kPreferredBpm) < std::abs(chosen - kPreferredBpm);
        if (tie ? !nearer : 2 * played < kBeatsPerBar)
            break;
        chosen = choices[i];
    }
    return chosen;
}

} // namespace TempoOctave
