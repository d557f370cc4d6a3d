#include "trackdata/analysis/tempodrift.h"

#include "trackdata/trackdatalogging.h"

#include <array>
#include <cmath>
#include <vector>

namespace TempoDrift
{

namespace
{

// A beat is taken from the hits within an eighth of a beat of where it is
// expected; the period is that of the last beats found, fitted.
constexpr double kReach = 1.0 / 8.0;
constexpr std::size_t kRecentBeats = 8;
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
};

// The least-squares period of beats [first, end).
std::optional<double> periodOf(const std::vector<Beat>& beats, std::size_t first, std::size_t end)
{
    if (end <= first + 1)
        return std::nullopt;
    const double n = static_cast<double>(end - first);
    double k = 0.0;
    double x = 0.0;
    for (std::size_t i = first; i < end; ++i) {
        k += beats[i].index;
        x += beats[i].location;
    }
    k /= n;
    x /= n;
    double kk = 0.0;
    double kx = 0.0;
    for (std::size_t i = first; i < end; ++i) {
        kk += (beats[i].index - k) * (beats[i].index - k);
        kx += (beats[i].index - k) * (beats[i].location - x);
    }
    if (!(kk > 0.0))
        return std::nullopt;
    const double period = kx / kk;
    return std::isfinite(period) && period > 0.0 ? std::optional<double>(period) : std::nullopt;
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

// The beats followed from the first hit on; where no hit lies near the
// expected place the beat is passed.
std::vector<Beat> follow(const BeatCandidatesSet& hits, const double startingPeriod)
{
    std::vector<Beat> beats;
    if (hits.empty())
        return beats;
    const double last = static_cast<double>((hits.end() - 1)->location);
    beats.push_back(Beat { 0.0, static_cast<double>(hits.front().location) });
    double period = startingPeriod;
    for (double index = 1.0;; index += 1.0) {
        const Beat& previous = beats.back();
        const double expected = previous.location + (index - previous.index) * period;
        if (expected - period * kReach > last)
            break;
        const BeatCandidate* hit = nearest(hits, expected, period * kReach);
        if (!hit)
            continue;
        beats.push_back(Beat { index, static_cast<double>(hit->location) });
        const std::size_t from = beats.size() > kRecentBeats ? beats.size() - kRecentBeats : 0;
        const std::optional<double> recent = periodOf(beats, from, beats.size());
        if (recent && beats.size() >= kRecentBeats && std::abs(*recent / startingPeriod - 1.0) <= kFurthestMean)
            period = *recent;
    }
    return beats;
}

} // namespace

std::optional<float> meanOfDrifting(const BeatCandidates& candidates, float bpm)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm))
        return std::nullopt;
    const double rate = static_cast<double>(candidates.sampleRate());
    const std::vector<Beat> beats = follow(candidates.getAll(), 60.0 * rate / static_cast<double>(bpm));
    const std::size_t quarter = beats.size() / kQuarters;
    if (quarter < kLeastBeatsAQuarter)
        return std::nullopt;
    // Beats lost on the way are no evidence of a drift: the hits must keep
    // the beat throughout.
    const double passed = beats.back().index - beats.front().index + 1.0;
    if (static_cast<double>(beats.size()) < kLeastFound * passed)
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
    qCDebug(log_vantor_analysis) << "drift" << bpm << beats.size() << passed << 60.0 * rate / periods[0]
                                 << 60.0 * rate / periods[1] << 60.0 * rate / periods[2] << 60.0 * rate / periods[3];
    const bool slowing = periods.back() > periods.front();
    for (std::size_t q = 1; q < kQuarters; ++q)
        if ((periods[q] > periods[q - 1]) != slowing
            || std::abs(periods[q] / periods[q - 1] - 1.0) < kLeastDrift / static_cast<double>(kQuarters))
            return std::nullopt;
    if (std::abs(periods.front() / periods.back() - 1.0) <= kLeastDrift)
        return std::nullopt;
    const double mean = 60.0 * rate / *whole;
    if (!(std::abs(mean / static_cast<double>(bpm) - 1.0) <= kFurthestMean))
        return std::nullopt;
    return static_cast<float>(mean);
}

} // namespace TempoDrift
