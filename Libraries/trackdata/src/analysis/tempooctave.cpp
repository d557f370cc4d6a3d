#include "trackdata/analysis/tempooctave.h"

#include <algorithm>
#include <cmath>

namespace TempoOctave
{

namespace
{

constexpr int kShift = 6; // phases on a grid of 1/64 beat
constexpr float kDoublingShare = 0.5f;
constexpr float kTieMargin = 0.05f;
constexpr float kPreferredBpm = 120.0f;

std::uint64_t circularDistance(std::uint64_t phase, std::uint64_t period)
{
    return std::min(phase, period - phase);
}

} // namespace

Levels levels(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    Levels result;
    const BpmBeatCandidates bc = candidates.getCandidatesForBpm(bpm, kShift);
    const std::uint64_t L = bc.beatLength();
    if ((L >> kShift) == 0 || bc.size() == 0)
        return result;
    // The beats' phase: where the correlation of the tempo estimate puts them.
    std::uint64_t offset = 0;
    bc.calculateCorrelation(lastLocation, kShift, offset);
    // A sixteenth of a beat either side: the same share of every octave's beat.
    const std::uint64_t tolerance = L / 16;
    for (const BeatCandidate& e : bc.getCandidates()) {
        // The summed RMS of the onsets: linear in their strength, so that a hit
        // touching many bands does not count as many hits.
        const float weight = e.rms;
        const std::uint64_t phase = (e.position % L + L - offset % L) % L;
        if (circularDistance(phase, L) <= tolerance)
            result.onBeats += weight;
        else if (circularDistance((phase + L / 2) % L, L) <= tolerance)
            result.betweenBeats += weight;
    }
    return result;
}

float doublingEvidence(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    // Which of two alternating hits the correlation called the beat does not
    // matter: the weaker of the two levels against the stronger.
    const Levels l = levels(candidates, bpm, lastLocation);
    const float stronger = std::max(l.onBeats, l.betweenBeats);
    return stronger > 0.0f ? std::min(l.onBeats, l.betweenBeats) / stronger : 0.0f;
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
        const float evidence = doublingEvidence(candidates, chosen, lastLocation);
        const bool tie = std::abs(evidence - kDoublingShare) <= kTieMargin;
        const bool nearer = std::abs(choices[i] - kPreferredBpm) < std::abs(chosen - kPreferredBpm);
        if (tie ? !nearer : evidence < kDoublingShare)
            break;
        chosen = choices[i];
    }
    return chosen;
}

} // namespace TempoOctave
