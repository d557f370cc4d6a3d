#include "trackdata/analysis/beatpositions.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace BeatPositions
{

namespace
{

constexpr int kShift = 6; // phases on a grid of 1/64 beat
constexpr double kTolerance = 1.0 / 8.0; // of a half beat: a sixteenth of a beat either side
// Hits between the beats at least this fraction of the weakest beat's
// subdivide the beats.
constexpr double kEvenRatio = 2.0;
// The strongest and the weakest position of a plain pulse differ by no more
// than this (onsets of identical hits still vary with the windows).
constexpr double kPulseSpread = 3.0;
// Positions half a bar apart of a plain pulse, the same hits again, differ by
// no more than this.
constexpr double kHalfBarSpread = 2.0;
// Positions between the beats played more than on them, for the beat line
// to move onto them.
constexpr int kClearlyMoreRegular = 2;
// How far the beat line may move onto the onsets around it, the steps it
// tries and the reach of one onset's vote (seconds).
constexpr double kCentringReach = 0.050;
constexpr double kCentringStep = 0.001;
constexpr double kOnsetReach = 0.010;
// Bars weighing less than this share of the loud bars, in a run of at least
// this many, play without the drums.
constexpr double kQuietBarShare = 1.0 / 3.0;
constexpr std::size_t kQuietPhraseBars = 4;
// A snare's or a clap's crack sounds in the bands of 1 and 2 kHz; a hit
// that also sounds in the two lowest (32 and 65 Hz) carries a kick's body.
constexpr std::uint32_t kCrackBands = 0x60;
constexpr std::uint32_t kBodyBands = 0x03;
// How much the backbeat's two positions outweigh any other pair half a bar
// apart in cracks, for the beat line to move onto it.
constexpr double kBackbeatDominance = 2.0;
// Of a sixteenth: a sixteenth of a beat either side.
constexpr double kStepTolerance = 0.25;

int countFrom(const std::array<bool, kHalfBeatsPerBar>& positions, std::size_t first)
{
    int count = 0;
    for (std::size_t position = first; position < positions.size(); position += 2)
        count += positions[position];
    return count;
}

} // namespace

namespace
{

// Per half-beat position of a bar: how many bars play it, and the RMS of the
// candidates on it; and how many bars the candidates span.
struct PositionTally {
    std::array<long long, kHalfBeatsPerBar> bars {};
    // The same for the odd bars alone.
    std::array<long long, kHalfBeatsPerBar> oddBars {};
    std::array<double, kHalfBeatsPerBar> rms {};
    long long totalBars = 0;
};

PositionTally tally(const BeatCandidates& candidates, double beatLength, double origin)
{
    PositionTally result;
    if (!(beatLength > 0.0) || !std::isfinite(beatLength) || !std::isfinite(origin))
        return result;
    const double halfBeat = beatLength / 2.0;
    // Whole bars before the origin, so that every index is positive.
    const double start = origin - std::ceil(std::max(0.0, origin) / (4.0 * beatLength)) * 4.0 * beatLength;
    // Per position: the bars that play it, counted once each.
    std::array<long long, kHalfBeatsPerBar> lastBar;
    lastBar.fill(-1);
    // Only the bars that play count: a break without hits (the candidates
    // come from the parts with a beat) leaves nothing unplayed.
    long long previousBar = -1;
    for (const BeatCandidate& c : candidates.getAll()) {
        const double x = (static_cast<double>(c.location) - start) / halfBeat;
        if (!(x >= 0.0))
            continue;
        const double index = std::round(x);
        const long long half = static_cast<long long>(index);
        const long long bar = half / kHalfBeatsPerBar;
        if (bar != previousBar)
            ++result.totalBars;
        previousBar = bar;
        if (std::abs(x - index) > kTolerance)
            continue;
        const auto position = static_cast<std::size_t>(half % kHalfBeatsPerBar);
        if (std::isfinite(c.rms) && c.rms > 0.0f)
            result.rms[position] += static_cast<double>(c.rms);
        if (lastBar[position] != bar) {
            lastBar[position] = bar;
            ++result.bars[position];
            result.oddBars[position] += bar % 2;
        }
    }
    return result;
}

} // namespace

std::array<bool, kHalfBeatsPerBar> played(const BeatCandidates& candidates, double beatLength, double origin)
{
    const PositionTally t = tally(candidates, beatLength, origin);
    std::array<bool, kHalfBeatsPerBar> result {};
    for (std::size_t position = 0; t.totalBars > 0 && position < result.size(); ++position)
        result[position] = 2 * t.bars[position] >= t.totalBars;
    return result;
}

namespace
{

double meanRms(const PositionTally& t, std::size_t position)
{
    return t.bars[position] > 0 ? t.rms[position] / static_cast<double>(t.bars[position]) : 0.0;
}

} // namespace

bool evenlyPlayed(const BeatCandidates& candidates, double beatLength, double origin)
{
    const PositionTally t = tally(candidates, beatLength, origin);
    double lowest = INFINITY;
    double highest = 0.0;
    for (std::size_t position = 0; position < t.rms.size(); ++position) {
        if (t.totalBars == 0 || 2 * t.bars[position] < t.totalBars)
            return false;
        lowest = std::min(lowest, meanRms(t, position));
        highest = std::max(highest, meanRms(t, position));
    }
    if (!(lowest > 0.0 && lowest * kPulseSpread >= highest))
        return false;
    // A plain pulse repeats every half bar: each position sounds about as
    // strong as the one half a bar later. A bar whose halves differ (a one
    // drop, whose bass line and offbeat chords fall differently in the two
    // halves of its bar) is one bar of a slower beat, not two of a faster one.
    constexpr std::size_t kHalfBar = kHalfBeatsPerBar / 2;
    for (std::size_t position = 0; position < kHalfBar; ++position) {
        const double first = meanRms(t, position);
        const double second = meanRms(t, position + kHalfBar);
        if (std::max(first, second) > kHalfBarSpread * std::min(first, second))
            return false;
    }
    return true;
}

namespace
{

// Whether a position is played in the odd bars and in the even ones alike
// (the fewer at least a quarter of the more).
bool inBothHalves(long long odd, long long even)
{
    return 4 * std::min(odd, even) >= std::max(odd, even) && odd + even > 0;
}

} // namespace

int subdivisions(const BeatCandidates& candidates, double beatLength, double origin, bool asStrongAsBeats)
{
    const PositionTally t = tally(candidates, beatLength, origin);
    if (t.totalBars == 0)
        return 0;
    // The beats' weakest hits and the bars of their least played position.
    double weakestBeat = INFINITY;
    long long beatBars = t.totalBars;
    for (std::size_t position = 0; position < t.rms.size(); position += 2) {
        weakestBeat = std::min(weakestBeat, meanRms(t, position));
        beatBars = std::min(beatBars, t.bars[position]);
    }
    int count = 0;
    for (std::size_t position = 1; position < t.rms.size(); position += 2) {
        const long long bars = t.bars[position];
        if (asStrongAsBeats)
            // Soft hits drown in noisy bars, the beats' as much as those between
            // them: more than half as many bars as the least played beat.
            count += 2 * bars > beatBars && 4 * bars >= t.totalBars && meanRms(t, position) * kEvenRatio >= weakestBeat
                && inBothHalves(t.oddBars[position], bars - t.oddBars[position]);
        else
            count += 2 * bars > t.totalBars;
    }
    return count;
}

int countOnBeats(const std::array<bool, kHalfBeatsPerBar>& positions)
{
    return countFrom(positions, 0);
}

int countBetweenBeats(const std::array<bool, kHalfBeatsPerBar>& positions)
{
    return countFrom(positions, 1);
}

std::optional<double> beatLine(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm) || candidates.size() == 0)
        return std::nullopt;
    const BpmBeatCandidates bc = candidates.getCandidatesForBpm(bpm, kShift);
    if ((bc.beatLength() >> kShift) == 0 || bc.size() == 0)
        return std::nullopt;
    std::uint64_t offset = 0;
    bc.calculateCorrelation(lastLocation, kShift, offset);
    return static_cast<double>(offset);
}

namespace
{

// The share of the candidates' weight within `tolerance` (of a step) of the
// grid of `stepsPerBeat` steps a beat through the beat line of `bpm`.
double shareOnGrid(
    const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation, double stepsPerBeat, double tolerance)
{
    const std::optional<double> line = beatLine(candidates, bpm, lastLocation);
    if (!line)
        return 0.0;
    const double step = 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm) / stepsPerBeat;
    double on = 0.0;
    double all = 0.0;
    for (const BeatCandidate& c : candidates.getAll()) {
        const double weight = std::isfinite(c.rms) && c.rms > 0.0f ? static_cast<double>(c.rms) : 0.0;
        const double x = (static_cast<double>(c.location) - *line) / step;
        all += weight;
        if (std::abs(x - std::round(x)) <= tolerance)
            on += weight;
    }
    return all > 0.0 ? on / all : 0.0;
}

} // namespace

double shareOnHalfBeats(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    return shareOnGrid(candidates, bpm, lastLocation, 2.0, kTolerance);
}

double shareOnSixteenths(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    // A 24th of a beat is a sixth of a sixteenth.
    return shareOnGrid(candidates, bpm, lastLocation, 4.0, 1.0 / 6.0);
}

std::optional<double> broadbandShareOnBeats(const BeatCandidates& candidates, float bpm)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm))
        return std::nullopt;
    const double beat = 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm);
    if (!(beat > 0.0) || !std::isfinite(beat))
        return std::nullopt;
    // Each broadband hit on the sixty-fourths of a beat; a phase holds the
    // hits within an eighth of a beat of it.
    constexpr int kPhases = 1 << kShift;
    constexpr int kReach = kPhases / 8;
    std::array<std::size_t, kPhases> atPhase {};
    std::size_t all = 0;
    for (const BeatCandidate& c : candidates.getAll()) {
        if (std::bitset<32>(c.bands).count() < static_cast<std::size_t>(kBroadBands))
            continue;
        const double x = static_cast<double>(c.location) / beat;
        const auto phase = static_cast<int>(std::llround((x - std::floor(x)) * kPhases)) % kPhases;
        ++atPhase[static_cast<std::size_t>(phase)];
        ++all;
    }
    if (all < kLeastBroadband)
        return std::nullopt;
    std::size_t most = 0;
    for (int phase = 0; phase < kPhases; ++phase) {
        std::size_t on = 0;
        for (int d = -kReach; d <= kReach; ++d)
            on += atPhase[static_cast<std::size_t>((phase + d + kPhases) % kPhases)];
        most = std::max(most, on);
    }
    return static_cast<double>(most) / static_cast<double>(all);
}

std::optional<BarLikeness> barLikeness(
    const BeatCandidates& candidates, double beatLength, int beatsPerBar, double origin)
{
    if (!(beatLength > 0.0) || !std::isfinite(beatLength) || !std::isfinite(origin) || beatsPerBar < 1
        || beatsPerBar > 16)
        return std::nullopt;
    const auto steps = static_cast<std::size_t>(4 * beatsPerBar);
    const double step = beatLength / 4.0;
    const double barLength = static_cast<double>(steps) * step;
    const double start = origin - std::ceil(std::max(0.0, origin) / barLength) * barLength;
    // The weights of the bars, `steps` apiece, bar after bar.
    std::vector<double> weights;
    for (const BeatCandidate& c : candidates.getAll()) {
        const double x = (static_cast<double>(c.location) - start) / step;
        if (!(x >= 0.0) || !(x < 1.0e9) || !std::isfinite(c.rms) || !(c.rms > 0.0f))
            continue;
        const auto index = static_cast<std::size_t>(std::llround(x));
        if (weights.size() <= index)
            weights.resize((index / steps + 1) * steps, 0.0);
        weights[index] += static_cast<double>(c.rms);
    }
    const std::size_t bars = weights.size() / steps;
    // The mean cosine of the bars `apart` bars apart, both played.
    const auto likeness = [&](std::size_t apart) -> std::optional<double> {
        double sum = 0.0;
        int pairs = 0;
        for (std::size_t b = 0; b + apart < bars; ++b) {
            const double* x = weights.data() + b * steps;
            const double* y = weights.data() + (b + apart) * steps;
            double xy = 0.0;
            double xx = 0.0;
            double yy = 0.0;
            for (std::size_t i = 0; i < steps; ++i) {
                xy += x[i] * y[i];
                xx += x[i] * x[i];
                yy += y[i] * y[i];
            }
            if (xx > 0.0 && yy > 0.0) {
                sum += xy / std::sqrt(xx * yy);
                ++pairs;
            }
        }
        if (pairs < 4)
            return std::nullopt;
        return sum / pairs;
    };
    const std::optional<double> next = likeness(1);
    const std::optional<double> after = likeness(2);
    if (!next || !after)
        return std::nullopt;
    return BarLikeness { *next, *after };
}

float meterOf(const BeatCandidates& candidates, float bpm, const Range<float>& range, std::uint64_t lastLocation)
{
    float best = bpm;
    double bestShare = shareOnHalfBeats(candidates, bpm, lastLocation);
    for (const float ratio : { 1.5f, 2.0f / 3.0f, 4.0f / 3.0f, 0.75f }) {
        const float other = foldIntoRange(bpm * ratio, range);
        const double share = shareOnHalfBeats(candidates, other, lastLocation);
        if (share > bestShare) {
            bestShare = share;
            best = other;
        }
    }
    return best;
}

RmsEventCollection inFullBars(const RmsEventCollection& events, const BeatCandidates& candidates, float bpm)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm) || candidates.size() == 0)
        return events;
    const double bar = 240.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm);
    const auto barOf
        = [bar](std::uint64_t location) { return static_cast<std::size_t>(static_cast<double>(location) / bar); };
    std::vector<double> weights(barOf(std::prev(candidates.getAll().end())->location) + 1, 0.0);
    for (const BeatCandidate& c : candidates.getAll())
        if (std::isfinite(c.rms) && c.rms > 0.0f)
            weights[barOf(c.location)] += static_cast<double>(c.rms);
    std::vector<double> played;
    for (const double w : weights)
        if (w > 0.0)
            played.push_back(w);
    if (played.size() < 2)
        return events;
    const auto upper = played.begin() + static_cast<std::ptrdiff_t>(played.size() * 3 / 4);
    std::nth_element(played.begin(), upper, played.end());
    const double threshold = *upper * kQuietBarShare;
    std::vector<bool> kept(weights.size(), true);
    std::size_t keptBars = weights.size();
    for (std::size_t first = 0; first < weights.size();) {
        std::size_t end = first;
        while (end < weights.size() && weights[end] < threshold)
            ++end;
        if (end - first >= kQuietPhraseBars) {
            std::fill(kept.begin() + static_cast<std::ptrdiff_t>(first),
                kept.begin() + static_cast<std::ptrdiff_t>(end), false);
            keptBars -= end - first;
        }
        first = end == first ? end + 1 : end;
    }
    if (keptBars < 2 || keptBars == weights.size())
        return events;
    RmsEventCollection result;
    for (const RmsEvent& e : events) {
        const std::size_t b = barOf(e.location);
        if (b >= kept.size() || kept[b])
            result.insert(result.end(), e);
    }
    return result;
}

float onTheBeat(const BeatCandidates& candidates, float bpm, float downbeat)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm) || !std::isfinite(downbeat))
        return downbeat;
    const double beatLength = 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm);
    const std::array<bool, kHalfBeatsPerBar> positions = played(candidates, beatLength, downbeat);
    // A position heard in just under half of the bars is no evidence: the
    // beats move only when the positions between them are clearly the more
    // regular, by two of the four at least.
    if (countBetweenBeats(positions) < countOnBeats(positions) + kClearlyMoreRegular)
        return downbeat;
    const double moved = static_cast<double>(downbeat) + beatLength / 2.0;
    const double bar = 4.0 * beatLength;
    return static_cast<float>(static_cast<double>(downbeat) < bar && moved >= bar ? moved - bar : moved);
}

namespace
{

bool isCrack(const BeatCandidate& c)
{
    return (c.bands & kCrackBands) != 0 && (c.bands & kBodyBands) == 0;
}

} // namespace

float onTheBackbeat(const BeatCandidates& candidates, float bpm, float downbeat)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm) || !std::isfinite(downbeat))
        return downbeat;
    constexpr std::size_t kSteps = 16; // sixteenths of a bar
    constexpr std::size_t kHalfBar = kSteps / 2;
    constexpr std::size_t kBackbeat = 4; // the second beat's sixteenth
    const double beatLength = 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm);
    const double step = beatLength / 4.0;
    const double bar = 4.0 * beatLength;
    if (!(step > 0.0) || !std::isfinite(bar))
        return downbeat;
    // Per sixteenth of the bar from the downbeat: the cracks' weight and the
    // bars playing one there; the hits' weight; the bars with hits.
    std::array<double, kSteps> crack {};
    std::array<long long, kSteps> crackBars {};
    std::array<long long, kSteps> lastBar;
    lastBar.fill(-1);
    std::array<double, kSteps> weight {};
    long long bars = 0;
    long long previousBar = -1;
    const double start
        = static_cast<double>(downbeat) - std::ceil(std::max(0.0, static_cast<double>(downbeat)) / bar) * bar;
    for (const BeatCandidate& c : candidates.getAll()) {
        const double x = (static_cast<double>(c.location) - start) / step;
        if (!(x >= 0.0) || !std::isfinite(c.rms) || !(c.rms > 0.0f))
            continue;
        const double index = std::round(x);
        const auto sixteenth = static_cast<long long>(index);
        const long long inBar = sixteenth / static_cast<long long>(kSteps);
        if (inBar != previousBar)
            ++bars;
        previousBar = inBar;
        // A sixteenth of a beat either side, as on the half beats.
        if (std::abs(x - index) > kStepTolerance)
            continue;
        const auto position = static_cast<std::size_t>(sixteenth % static_cast<long long>(kSteps));
        weight[position] += static_cast<double>(c.rms);
        if (!isCrack(c))
            continue;
        crack[position] += static_cast<double>(c.rms);
        if (lastBar[position] != inBar) {
            lastBar[position] = inBar;
            ++crackBars[position];
        }
    }
    if (bars == 0)
        return downbeat;
    // The pair of sixteenths half a bar apart the cracks weigh most on, both
    // played in a third of the bars at least, against every other pair.
    std::size_t best = 0;
    for (std::size_t p = 1; p < kHalfBar; ++p)
        if (crack[p] + crack[p + kHalfBar] > crack[best] + crack[best + kHalfBar])
            best = p;
    double others = 0.0;
    for (std::size_t p = 0; p < kHalfBar; ++p)
        if (p != best)
            others = std::max(others, crack[p] + crack[p + kHalfBar]);
    const bool regular = 3 * crackBars[best] >= bars && 3 * crackBars[best + kHalfBar] >= bars;
    // Cracks on the beats (the backbeat, or the first and third beats of a
    // bar counted from another beat) leave the beat line where it is.
    if (best % 4 == 0 || !regular || !(crack[best] + crack[best + kHalfBar] > kBackbeatDominance * others))
        return downbeat;
    // The backbeat falls on the bar's second and fourth beats: the bar opens
    // a beat before either crack, on the one of the two whose hits weigh more
    // (the kick on one, the bar's opening crash).
    const std::size_t first = (best + kSteps - kBackbeat) % kSteps;
    const std::size_t second = (first + kHalfBar) % kSteps;
    const std::size_t opening = weight[second] > weight[first] ? second : first;
    double moved = static_cast<double>(downbeat) + static_cast<double>(opening) * step;
    if (static_cast<double>(downbeat) < bar)
        moved = std::fmod(moved, bar);
    return static_cast<float>(moved);
}

std::optional<float> centredOnOnsets(const BeatCandidates& candidates, float bpm, float downbeat)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm) || !std::isfinite(downbeat))
        return downbeat;
    const double rate = static_cast<double>(candidates.sampleRate());
    const double beatLength = 60.0 * rate / static_cast<double>(bpm);
    const double reach = kCentringReach * rate;
    const double onsetReach = kOnsetReach * rate;
    if (!(beatLength > 2.0 * (reach + onsetReach)))
        return downbeat;
    // Each candidate near a beat: its offset from the beat line and its weight.
    std::vector<std::pair<double, double>> near;
    for (const BeatCandidate& c : candidates.getAll()) {
        if (!(c.rms > 0.0f) || !std::isfinite(c.rms))
            continue;
        double offset = std::fmod(static_cast<double>(c.location) - static_cast<double>(downbeat), beatLength);
        if (offset < -beatLength / 2.0)
            offset += beatLength;
        else if (offset >= beatLength / 2.0)
            offset -= beatLength;
        if (std::abs(offset) <= reach + onsetReach)
            near.emplace_back(offset, static_cast<double>(c.rms));
    }
    const auto steps = static_cast<int>(std::lround(kCentringReach / kCentringStep));
    double bestShift = 0.0;
    double bestScore = 0.0;
    for (int i = 0; i <= 2 * steps; ++i) {
        // 0, +1, -1, +2, -2, ... so that a tie keeps the smaller shift.
        const int k = (i + 1) / 2 * (i % 2 == 1 ? 1 : -1);
        const double shift = static_cast<double>(k) * kCentringStep * rate;
        double score = 0.0;
        for (const auto& [offset, weight] : near)
            score += weight * std::max(0.0, 1.0 - std::abs(offset - shift) / onsetReach);
        if (score > bestScore) {
            bestScore = score;
            bestShift = shift;
        }
    }
    if (!(bestScore > 0.0))
        return std::nullopt;
    const double moved = static_cast<double>(downbeat) + bestShift;
    const double bar = 4.0 * beatLength;
    if (moved < 0.0)
        return static_cast<float>(moved + bar);
    return static_cast<float>(static_cast<double>(downbeat) < bar && moved >= bar ? moved - bar : moved);
}

} // namespace BeatPositions
