#include "trackdata/analysis/downbeatestimation.h"

#include <algorithm>
#include <cmath>

namespace DownbeatEstimation
{

namespace
{

// The offbeats' weight, as a share of the beats', from which the two weigh
// alike: a beat weighs more than its offbeat by a quarter at least.
constexpr float kHalvesAlike = 0.8f;
// A kick's attack sounds in every band from the lowest (32 Hz) up to the one
// of 520 Hz, its body and its beater; the click above may be too soft to
// count. A bass note stays in the lowest bands, a chord in the middle ones,
// a hi-hat in the highest.
constexpr std::uint32_t kKickBands = 0x1F;
// The weight of the half beats that a kick opens the track on, as a share of
// the line's heavier beats, from which that kick tells the beat: offbeat bass
// notes and open hi-hats together may outweigh the kicks, but hits under half
// the weight of the line's beats do not carry the beat.
constexpr float kKickOpeningShare = 0.5f;

float phaseOf(std::uint64_t location, std::uint64_t period)
{
    return period == 0 ? 0.0f : static_cast<float>(location % period);
}

float barScoreAround(const BeatCandidatesSet& set, std::uint32_t beatLength, float position, float tolerance)
{
    const std::uint64_t bar = 4ull * beatLength;
    float score = 0.0f;
    for (const BeatCandidate& c : set)
        if (positionsAreClose(phaseOf(c.location, bar), position, static_cast<float>(bar), tolerance))
            score += c.rms;
    return score;
}

// The triple of a candidate's location taken as the reference.
PositionTriple tripleAt(const BeatCandidatesSet& set, std::uint32_t beatLength, float tolerance, std::uint64_t location)
{
    const float reference = phaseOf(location, beatLength);
    return PositionTriple { static_cast<float>(location), checkPositionQuality(set, beatLength, reference, tolerance),
        barScoreAround(set, beatLength, reference, tolerance) };
}

// The first candidate weighing more than the mean of them all; none when
// they all weigh the same.
const BeatCandidate* firstStrongCandidate(const BeatCandidatesSet& set)
{
    float total = 0.0f;
    std::size_t count = 0;
    for (const BeatCandidate& c : set) {
        total += c.rms;
        ++count;
    }
    if (count == 0)
        return nullptr;
    const float meanRms = total / static_cast<float>(count);
    for (const BeatCandidate& c : set)
        if (c.rms > meanRms)
            return &c;
    return nullptr;
}

bool isKick(const BeatCandidate& c)
{
    return (c.bands & kKickBands) == kKickBands;
}

// Whether the two bars after the hit at `from` (that hit left out) weigh
// more on the half at `phase` than on the one at `other`: one loud hit
// alone, such as a pickup before the first beat, does not tell the beat.
bool openingLeansTo(const BeatCandidatesSet& set, std::uint32_t beatLength, std::uint64_t from, float phase,
    float other, float tolerance)
{
    const std::uint64_t end = from + 8ull * beatLength;
    const float L = static_cast<float>(beatLength);
    float onPhase = 0.0f;
    float onOther = 0.0f;
    for (const BeatCandidate& c : set) {
        if (c.location <= from)
            continue;
        if (c.location >= end)
            break;
        const float p = phaseOf(c.location, beatLength);
        if (positionsAreClose(p, phase, L, tolerance))
            onPhase += c.rms;
        else if (positionsAreClose(p, other, L, tolerance))
            onOther += c.rms;
    }
    return onPhase > onOther;
}

// Whether the hit `first` comes back a bar later as the same hit: as loud
// within a half and on its lowest band. A syncopated pattern weighs its
// offbeats, but the hit that opens it opens every bar.
bool recursABarLater(
    const BeatCandidatesSet& set, std::uint32_t beatLength, const BeatCandidate& first, float tolerance)
{
    if (first.bands == 0)
        return false;
    const std::uint32_t lowest = first.bands & (~first.bands + 1);
    const float later = static_cast<float>(first.location + 4ull * beatLength);
    for (const BeatCandidate& c : set) {
        if (static_cast<float>(c.location) > later + tolerance)
            break;
        if (std::abs(static_cast<float>(c.location) - later) < tolerance && c.rms >= 0.5f * first.rms
            && (c.bands & lowest) != 0)
            return true;
    }
    return false;
}

// The weight of the heaviest beat of the bar on the line at `phase`.
float heaviestBeatOfBar(const BeatCandidatesSet& set, std::uint32_t beatLength, float phase, float tolerance)
{
    const float L = static_cast<float>(beatLength);
    const float first = std::fmod(phase, L);
    float heaviest = 0.0f;
    for (int beat = 0; beat < 4; ++beat)
        heaviest = std::max(heaviest, barScoreAround(set, beatLength, first + static_cast<float>(beat) * L, tolerance));
    return heaviest;
}

// Whether a location lies on a beat of the line at `phase`.
bool onBeats(float location, float phase, std::uint32_t beatLength, float tolerance)
{
    if (!(location >= 0.0f) || !std::isfinite(phase))
        return false;
    const float L = static_cast<float>(beatLength);
    return positionsAreClose(std::fmod(location, L), std::fmod(phase, L), L, tolerance);
}

// Whether a location lies on a beat or half beat of the line at `phase`.
bool onHalfBeats(float location, float phase, std::uint32_t beatLength, float tolerance)
{
    if (!(location >= 0.0f) || !std::isfinite(phase))
        return false;
    const float half = static_cast<float>(beatLength) / 2.0f;
    return positionsAreClose(std::fmod(location, half), std::fmod(phase, half), half, tolerance);
}

} // namespace

bool positionsAreClose(float a, float b, float period, float tolerance)
{
    return tolerance > std::abs(a - b) || tolerance > std::abs(a + period - b) || tolerance > std::abs(a - period - b);
}

float getClosestWrappedLocation(float x, float reference, float period)
{
    const float same = std::abs(x - reference);
    const float up = std::abs(x + period - reference);
    const float down = std::abs(x - period - reference);
    if (same < up && same < down)
        return x;
    return up < down ? x + period : x - period;
}

float checkPositionQuality(const BeatCandidatesSet& set, std::uint32_t beatLength, float position, float tolerance)
{
    float score = 0.0f;
    for (const BeatCandidate& c : set)
        if (positionsAreClose(phaseOf(c.location, beatLength), position, static_cast<float>(beatLength), tolerance))
            score += c.rms;
    return score;
}

float candidatesHistogramPeak(const BeatCandidatesSet& set, std::uint32_t beatLength)
{
    float bins[64] = {};
    float highest = 0.0f;
    float beatPhase = 0.0f;
    if (beatLength == 0)
        return 0.0f;
    for (const BeatCandidate& e : set) {
        const float phase = phaseOf(e.location, beatLength);
        int bin = static_cast<int>(phase / static_cast<float>(beatLength) * 64.0f);
        bin = bin < 0 ? 0 : (bin > 63 ? 63 : bin);
        bins[bin] += e.rms;
        if (bins[bin] > highest) {
            highest = bins[bin];
            beatPhase = phase;
        }
    }
    return beatPhase;
}

PositionTriple candidatesMean(const BeatCandidatesSet& set, std::uint32_t beatLength, float beatPhase, float tolerance)
{
    if (set.empty())
        return PositionTriple { NAN, 0.0f, 0.0f };
    float sum = 0.0f;
    float weight = 0.0f;
    for (const BeatCandidate& c : set) {
        const float u
            = getClosestWrappedLocation(phaseOf(c.location, beatLength), beatPhase, static_cast<float>(beatLength));
        if (tolerance > std::abs(u - beatPhase)) {
            weight += c.rms;
            sum += u * c.rms;
        }
    }
    const float position = sum / weight;
    return PositionTriple { position, weight, barScoreAround(set, beatLength, position, tolerance) };
}

PositionTriple firstStrongEvent(const BeatCandidatesSet& set, std::uint32_t beatLength, float tolerance)
{
    if (set.empty())
        return PositionTriple {};
    float total = 0.0f;
    for (const BeatCandidate& c : set)
        total += c.rms;
    const float meanRms = total / static_cast<float>(set.size());
    std::uint64_t location = 0;
    for (const BeatCandidate& c : set) {
        if (c.rms > meanRms) {
            location = c.location;
            break;
        }
    }
    return tripleAt(set, beatLength, tolerance, location);
}

PositionTriple firstEvent(const BeatCandidatesSet& set, std::uint32_t beatLength, float tolerance)
{
    if (set.empty())
        return PositionTriple {};
    return tripleAt(set, beatLength, tolerance, set.front().location);
}

PositionTriple firstBassEvent(const BeatCandidatesSet& set, std::uint32_t beatLength, float tolerance)
{
    if (set.empty())
        return PositionTriple {};
    constexpr std::uint32_t kLowestFourBands = 0x0F;
    std::uint64_t location = 0;
    for (const BeatCandidate& c : set) {
        if (c.bands & kLowestFourBands) {
            location = c.location;
            break;
        }
    }
    return tripleAt(set, beatLength, tolerance, location);
}

float estimateBeat(
    const BeatCandidates& candidates, const BpmBeatCandidates& bpmCandidates, std::uint32_t beatLength, float tolerance)
{
    const float beatPhase = candidatesHistogramPeak(bpmCandidates.getCandidates(), beatLength);
    const BeatCandidatesSet& set = candidates.getAll();
    const PositionTriple mean = candidatesMean(set, beatLength, beatPhase, tolerance);
    const PositionTriple strong = firstStrongEvent(set, beatLength, tolerance);
    // The first strong hit's bar outweighing the line's tells the beat only
    // where that hit lies on the line's beats or half beats: a syncopated
    // sixteenth opening the track (a late, swung kick) is no beat. Both are
    // weighed at one place of the bar, whole bars from the track's first
    // sample, and that may be any beat of the music's bar: a hit on the half
    // beats moves the beats only where its place in the bar also outweighs
    // every beat of the line, so that a pickup or an offbeat chop before the
    // bar's kick does not take the beat from the kick.
    const bool strongBar = strong.barScore > mean.barScore
        && (onBeats(strong.position, mean.position, beatLength, tolerance)
            || (onHalfBeats(strong.position, mean.position, beatLength, tolerance)
                && heaviestBeatOfBar(set, beatLength, strong.position, tolerance)
                    > heaviestBeatOfBar(set, beatLength, mean.position, tolerance)));
    if (strong.beatScore > mean.beatScore || strongBar)
        return strong.position;
    // When the half beats weigh about as much as the beats (claps, open hats
    // and syncopated kicks fill both), the weight does not tell the beat
    // from its offbeat, and which half peaks changes from copy to copy of a
    // recording. The track's first strong hit then tells, when it lies on
    // one of the two and is more than one loud hit: the bars it opens lean
    // its way, or it comes back to open the next bar. Music sets in on a beat.
    // A kick opening the track tells it by itself, as long as the half beats
    // weigh half the beats at least: the drums set in on a beat with the
    // kick, while the offbeats' bass notes and open hi-hats may weigh more.
    const float L = static_cast<float>(beatLength);
    const float half = std::fmod(mean.position + L / 2.0f, L);
    const float halfWeight = checkPositionQuality(set, beatLength, half, tolerance);
    const BeatCandidate* first = firstStrongCandidate(set);
    if (!first || !positionsAreClose(phaseOf(first->location, beatLength), half, L, tolerance))
        return mean.position;
    const bool kickOpens = isKick(*first) && halfWeight >= kKickOpeningShare * mean.beatScore;
    const bool firstTells = halfWeight >= kHalvesAlike * mean.beatScore
        && (openingLeansTo(set, beatLength, first->location, half, mean.position, tolerance)
            || recursABarLater(set, beatLength, *first, tolerance));
    if (!kickOpens && !firstTells)
        return mean.position;
    return candidatesMean(set, beatLength, half, tolerance).position;
}

float estimateDownbeat(const BeatCandidates& candidates, std::uint32_t beatLength, float tolerance, float beat)
{
    const float first = firstEvent(candidates.getAll(), beatLength, tolerance).position;
    const float L = static_cast<float>(beatLength);
    const float r = std::fmod(first, L);
    const float th = static_cast<float>(beatLength / 8);
    if (positionsAreClose(beat, r, L, th)) {
        const double k = static_cast<double>((first - beat) / L) + 0.5;
        beat += static_cast<float>(std::trunc(k)) * L;
    }
    return beat;
}

float estimate(const BeatCandidates& candidates, float bpm)
{
    const BpmBeatCandidates bc = candidates.getCandidatesForBpm(bpm, 6);
    if (bc.size() < 2)
        return 0.0f;
    const float tolerance = candidates.sampleRate() * 0.020000001f;
    const std::uint32_t beatLength = bc.beatLength();
    const float beat = estimateBeat(candidates, bc, beatLength, tolerance);
    const float moved = estimateDownbeat(candidates, beatLength, tolerance, beat);
    const float bar = 4.0f * static_cast<float>(beatLength);
    float downbeat = std::fmod(moved, bar);
    if (downbeat < 0.0f)
        downbeat += bar;
    return downbeat;
}

} // namespace DownbeatEstimation
