#include "trackdata/analysis/tempooctave.h"

#include <algorithm>
#include <cmath>

namespace TempoOctave
{

namespace
{

constexpr int kShift = 6; // phases on a grid of 1/64 beat
constexpr float kTieMargin = 0.05f;
constexpr float kPreferredBpm = 120.0f;

std::uint64_t circularDistance(std::uint64_t phase, std::uint64_t period)
{
    return std::min(phase, period - phase);
}

} // namespace

float score(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    const BpmBeatCandidates bc = candidates.getCandidatesForBpm(bpm, kShift);
    const std::uint64_t L = bc.beatLength();
    if ((L >> kShift) == 0 || bc.size() == 0)
        return 0.0f;
    std::uint64_t offset = 0;
    bc.calculateCorrelation(lastLocation, kShift, offset);
    // A sixteenth of a beat either side: the same share of every octave's beat.
    const std::uint64_t tolerance = L / 16;
    float on = 0.0f;
    float off = 0.0f;
    float total = 0.0f;
    for (const BeatCandidate& e : bc.getCandidates()) {
        const float weight = static_cast<float>(e.count) * e.rms;
        total += weight;
        const std::uint64_t phase = (e.position % L + L - offset % L) % L;
        if (circularDistance(phase, L) <= tolerance)
            on += weight;
        else if (circularDistance((phase + L / 2) % L, L) <= tolerance)
            off += weight;
    }
    return total > 0.0f ? (on - off) / total : 0.0f;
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

Choice choose(const BeatCandidates& candidates, float bpm, const Range<float>& allowed, std::uint64_t lastLocation)
{
    const std::vector<float> choices = octaves(bpm, allowed);
    if (choices.size() < 2)
        return Choice { bpm, 0.0f };
    std::vector<Choice> scored;
    float best = -2.0f;
    for (float b : choices) {
        scored.push_back(Choice { b, score(candidates, b, lastLocation) });
        best = std::max(best, scored.back().score);
    }
    Choice chosen { bpm, -2.0f };
    for (const Choice& c : scored) {
        if (c.score < best - kTieMargin)
            continue;
        if (chosen.score < -1.5f || std::abs(c.bpm - kPreferredBpm) < std::abs(chosen.bpm - kPreferredBpm))
            chosen = c;
    }
    return chosen;
}

} // namespace TempoOctave
