#include "trackdata/analysis/tempodrift.h"

#include "linefit.h"
#include "trackdata/trackdatalogging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace TempoDrift
{

namespace
{

using analysisdetail::LineFit;

// A share of the tempo that the first and last quarter of a steady track's
// beats never differ by: a tempo moving more than this has drifted.
constexpr double kLeastDrift = 0.01;
// The first beats are taken from the hits within an eighth of a beat of
// where they are expected; once the last beats fit a line, only hits within
// a sixteenth of it count (a stray note in an intro seldom lands there).
constexpr double kReach = 1.0 / 8.0;
constexpr double kFittedReach = 1.0 / 16.0;
constexpr std::size_t kRecentBeats = 8;
// A bar without its beat: the beat has ended there.
constexpr int kMostMissed = 4;
// The beat starts and ends with this many beats in a row.
constexpr std::size_t kLeastRun = 4;
// The hits near the line's first beat that the beats are followed from.
constexpr std::size_t kMostStarts = 4;
// The track's beats are judged in quarters, each of this many found beats
// at least; and most of the beats passed must have been found.
constexpr std::size_t kQuarters = 4;
constexpr std::size_t kLeastBeatsAQuarter = 8;
constexpr double kLeastFound = 0.9;
// The mean of a drift lies this close to the tempo it was followed from at
// most (a ramp's ends lie either side of it); further off, the beats followed
// are not those of the tempo.
constexpr double kFurthestMean = 0.125;

struct Beat {
    double index = 0.0;
    double location = 0.0;
    double weight = 0.0; // of its hit: how many bands it touches, how loud
};

double weightOf(const BeatCandidate& hit)
{
    const double w = static_cast<double>(hit.count) * static_cast<double>(hit.rms);
    return std::isfinite(w) ? w : 0.0;
}

// The least-squares line through beats [first, end).
std::optional<std::array<double, 2>> lineOf(const std::vector<Beat>& beats, std::size_t first, std::size_t end)
{
    LineFit fit;
    for (std::size_t i = first; i < end; ++i)
        fit.add(beats[i].index, beats[i].location);
    std::array<double, 2> line {};
    if (!fit.solve(line[0], line[1]))
        return std::nullopt;
    return line;
}

std::optional<double> periodOf(const std::vector<Beat>& beats, std::size_t first, std::size_t end)
{
    const auto line = lineOf(beats, first, end);
    return line ? std::optional<double>((*line)[1]) : std::nullopt;
}

// The strongest hit within reach of `expected`, weighed by its distance.
const BeatCandidate* nearest(const BeatCandidatesSet& hits, double expected, double reach)
{
    const BeatCandidate* best = nullptr;
    double bestScore = 0.0;
    for (auto it = hits.lowerBound(static_cast<std::uint64_t>(std::max(0.0, expected - reach)));
         it != hits.end() && static_cast<double>(it->location) <= expected + reach; ++it) {
        const double distance = std::abs(static_cast<double>(it->location) - expected) / reach;
        const double score = static_cast<double>(it->rms) * (1.0 - distance);
        if (std::isfinite(score) && score > bestScore) {
            bestScore = score;
            best = &*it;
        }
    }
    return best;
}

// The hits the beats may be followed from: the heaviest few (touching many
// bands, loud, near the line) within half a beat of the first position of
// the beat line inside [begin, end). Where the tempo has drifted from that of
// the line, the line passes between the beats there, and where it passes
// changes from copy to copy, so the nearest hit alone could start on the beat
// in one copy and off it in another. Only a few are followed, so a roll or a
// dense pattern there does not multiply the work; the order only breaks ties.
std::vector<Beat> startsOn(const BeatCandidatesSet& hits, double line, double period, double begin, double end)
{
    const double reach = period / 2.0;
    std::vector<std::pair<double, Beat>> weighed;
    for (double expected = line + std::ceil((begin - line) / period) * period; expected < end && weighed.empty();
         expected += period)
        for (auto it = hits.lowerBound(static_cast<std::uint64_t>(std::max(0.0, expected - reach)));
             it != hits.end() && static_cast<double>(it->location) <= expected + reach; ++it) {
            const double distance = std::abs(static_cast<double>(it->location) - expected) / reach;
            const double score = static_cast<double>(it->count) * static_cast<double>(it->rms) * (1.0 - distance);
            if (static_cast<double>(it->location) >= begin && std::isfinite(score) && score > 0.0)
                weighed.emplace_back(score, Beat { 0.0, static_cast<double>(it->location), weightOf(*it) });
        }
    std::stable_sort(weighed.begin(), weighed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto heaviest = weighed.begin() + static_cast<std::ptrdiff_t>(std::min(kMostStarts, weighed.size()));
    std::vector<Beat> starts;
    for (auto it = weighed.begin(); it != heaviest; ++it)
        starts.push_back(it->second);
    return starts;
}

// The beats followed from `start` one way (`step` +1 or -1), the nearest
// first, each where the line through the last beats found puts it.
std::vector<Beat> follow(const BeatCandidatesSet& hits, const Beat start, const double startingPeriod, const int step)
{
    std::vector<Beat> beats { start };
    const double first = static_cast<double>(hits.front().location);
    const double last = static_cast<double>((hits.end() - 1)->location);
    // No more beats than the shortest period followed fits between the hits.
    const double most = (last - first) / (startingPeriod * (1.0 - kFurthestMean)) + 2.0;
    double period = startingPeriod;
    int missed = 0;
    for (double n = 1.0; n <= most && missed < kMostMissed; n += 1.0) {
        const double index = start.index + step * n;
        const std::size_t from = beats.size() > kRecentBeats ? beats.size() - kRecentBeats : 0;
        const auto recent = beats.size() >= kRecentBeats ? lineOf(beats, from, beats.size()) : std::nullopt;
        const bool fitted = recent && std::abs((*recent)[1] / startingPeriod - 1.0) <= kFurthestMean;
        if (fitted)
            period = (*recent)[1];
        const Beat& previous = beats.back();
        const double expected
            = fitted ? (*recent)[0] + index * period : previous.location + (index - previous.index) * period;
        const double reach = period * (fitted ? kFittedReach : kReach);
        if (expected + reach < first || expected - reach > last)
            break;
        const BeatCandidate* hit = nearest(hits, expected, reach);
        if (!hit) {
            ++missed;
            continue;
        }
        missed = 0;
        beats.push_back(Beat { index, static_cast<double>(hit->location), weightOf(*hit) });
    }
    return beats;
}

// Whether beats [i, i + kLeastRun) follow one another, one beat of them
// missed at most: a lossy copy smears an attack, and one hit of a bar can
// fall just outside the reach; ending the run there would drop the beats
// beyond it from that copy only, and move its mean off the others'. The same
// slack keeps a lone stray hit one beat past the end of the beats (beats
// 101, 102, 103 and 105): one beat at an end of a fit over the whole track
// hardly moves its mean.
bool runAt(const std::vector<Beat>& beats, std::size_t i)
{
    return i + kLeastRun <= beats.size()
        && beats[i + kLeastRun - 1].index - beats[i].index <= static_cast<double>(kLeastRun);
}

// The beats followed both ways from a hit on the line, from the first run of
// beats in a row to the last one.
std::vector<Beat> beatsOf(const BeatCandidatesSet& hits, const Beat start, const double period)
{
    std::vector<Beat> before = follow(hits, start, period, -1);
    const std::vector<Beat> after = follow(hits, start, period, 1);
    std::vector<Beat> beats(before.rbegin(), before.rend());
    beats.insert(beats.end(), after.begin() + 1, after.end());
    std::size_t begin = 0;
    while (begin < beats.size() && !runAt(beats, begin))
        ++begin;
    std::size_t end = beats.size();
    while (end >= begin + kLeastRun && !runAt(beats, end - kLeastRun))
        --end;
    if (end < begin + kLeastRun)
        return {};
    return std::vector<Beat>(
        beats.begin() + static_cast<std::ptrdiff_t>(begin), beats.begin() + static_cast<std::ptrdiff_t>(end));
}

// Whether most of the beats passed were found.
bool holdsItsHits(const std::vector<Beat>& beats)
{
    if (beats.empty())
        return false;
    const double passed = beats.back().index - beats.front().index + 1.0;
    return static_cast<double>(beats.size()) >= kLeastFound * passed;
}

} // namespace

std::optional<float> meanOfDrifting(
    const BeatCandidates& candidates, float bpm, double line, const std::vector<PulseSpan>& spans)
{
    const double rate = static_cast<double>(candidates.sampleRate());
    if (!(bpm > 0.0f) || !std::isfinite(bpm) || !(rate > 0.0) || !std::isfinite(rate) || !std::isfinite(line))
        return std::nullopt;
    const double period = 60.0 * rate / static_cast<double>(bpm);
    const BeatCandidatesSet& hits = candidates.getAll();
    if (!std::isfinite(period) || period < 1.0 || hits.empty())
        return std::nullopt;
    const double begin = spans.empty() ? 0.0 : static_cast<double>(spans.front().begin);
    const double end = spans.empty() ? static_cast<double>((hits.end() - 1)->location) + 1.0
                                     : static_cast<double>(spans.front().end);
    // The beats are followed from each of those hits, and the beats kept are
    // those that find their hits throughout, of those the weightiest: a line
    // from an offbeat loses its hits or finds lighter ones. (The count of hits
    // found alone does not tell them apart: an offbeat line can find one more
    // in a lossy copy.)
    const auto weight = [](const std::vector<Beat>& followed) {
        double sum = 0.0;
        for (const Beat& b : followed)
            sum += b.weight;
        return sum;
    };
    std::vector<Beat> beats;
    std::optional<Beat> start;
    bool held = false;
    for (const Beat& from : startsOn(hits, line, period, begin, end)) {
        std::vector<Beat> followed = beatsOf(hits, from, period);
        const bool holds = holdsItsHits(followed);
        if (!start || (holds && !held) || (holds == held && weight(followed) > weight(beats))) {
            beats = std::move(followed);
            start = from;
            held = holds;
        }
    }
    if (!start)
        return std::nullopt;
    const std::size_t quarter = beats.size() / kQuarters;
    if (quarter < kLeastBeatsAQuarter)
        return std::nullopt;
    // Beats lost on the way are no evidence of a drift: the hits must keep
    // the beat throughout, and into every later part with a beat.
    if (!held)
        return std::nullopt;
    const double passed = beats.back().index - beats.front().index + 1.0;
    if (!spans.empty() && static_cast<double>(spans.back().begin) > beats.back().location + (kMostMissed + 1) * period)
        return std::nullopt;
    // A drift moves one way through the track, by a share of it in every
    // quarter; a beat line that jumps once is a beat followed astray.
    std::array<double, kQuarters> periods {};
    for (std::size_t q = 0; q < kQuarters; ++q) {
        const std::optional<double> p
            = periodOf(beats, q * quarter, q + 1 == kQuarters ? beats.size() : (q + 1) * quarter);
        if (!p)
            return std::nullopt;
        periods[q] = *p;
    }
    const std::optional<double> whole = periodOf(beats, 0, beats.size());
    if (!whole)
        return std::nullopt;
    qCDebug(log_vantor_analysis) << "drift" << bpm << beats.size() << passed << beats.front().location / rate
                                 << beats.back().location / rate << start->location / rate << 60.0 * rate / periods[0]
                                 << 60.0 * rate / periods[1] << 60.0 * rate / periods[2] << 60.0 * rate / periods[3];
    const bool slowing = periods.back() > periods.front();
    for (std::size_t q = 1; q < kQuarters; ++q)
        if ((periods[q] > periods[q - 1]) != slowing
            || std::abs(periods[q] / periods[q - 1] - 1.0) < kLeastDrift / static_cast<double>(kQuarters))
            return std::nullopt;
    if (std::abs(periods.front() / periods.back() - 1.0) <= kLeastDrift)
        return std::nullopt;
    // The mean lies between the tempi of the first and last quarter, and
    // near the tempo the beats were followed from.
    if (!(*whole > std::min(periods.front(), periods.back()) && *whole < std::max(periods.front(), periods.back())))
        return std::nullopt;
    const double mean = 60.0 * rate / *whole;
    if (!(std::abs(mean / static_cast<double>(bpm) - 1.0) <= kFurthestMean))
        return std::nullopt;
    return static_cast<float>(mean);
}

} // namespace TempoDrift
