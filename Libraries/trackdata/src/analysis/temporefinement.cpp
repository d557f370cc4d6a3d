#include "trackdata/analysis/temporefinement.h"

#include "linefit.h"
#include "trackdata/analysis/tempoestimation.h"

#include <algorithm>
#include <cmath>

namespace TempoRefinement
{

namespace
{

constexpr int kMinimumBeats = 8;
constexpr double kMinimumSpanInBeats = 8.0;
constexpr double kLargestChange = 0.02;
// A hit's weight falls to nothing an eighth of a beat from its line.
constexpr double kReach = 1.0 / 8.0;
// Where the lines start: the best line of the estimate's finest trials.
constexpr double kStartReach = 1.0 / 64.0;
// The fit is taken again on the line it gave until that line stays put:
// nowhere over the hits fitted does it move by half a sample more. A fixed
// number of rounds stopped short of it where the hits near the start and
// those near the fit's end differ (sparse hits over parts apart), so that
// starts a hair apart ended up to 0.1 BPM apart; most tracks settle in
// three or four rounds. The rounds are bounded all the same: a tempo that
// drifts moves its line on and on.
constexpr double kSettled = 0.5; // samples
constexpr int kMostRounds = 32;

using analysisdetail::LineFit;

} // namespace

float refine(const RmsEventCollection& hits, float sampleRate, float bpm)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm) || !(sampleRate > 0.0f) || hits.size() < std::size_t(kMinimumBeats))
        return bpm;
    const double prior = 60.0 * static_cast<double>(sampleRate) / static_cast<double>(bpm);
    double period = prior;
    double first = TempoEstimation::ByHits::bestLine(hits, sampleRate, bpm, kStartReach).phase * prior;
    for (int round = 0; round < kMostRounds; ++round) {
        LineFit fit;
        double lowest = 0.0;
        double highest = 0.0;
        for (const RmsEvent& e : hits) {
            const auto location = static_cast<double>(e.location);
            const double index = std::round((location - first) / period);
            const double off = (location - (first + index * period)) / (kReach * period);
            if (!(std::abs(off) < 1.0))
                continue;
            const double near = 1.0 - off * off;
            const double weight = static_cast<double>(e.rms) * near * near;
            if (!(weight > 0.0) || !std::isfinite(weight))
                continue;
            if (fit.count() == 0)
                lowest = highest = index;
            lowest = std::min(lowest, index);
            highest = std::max(highest, index);
            fit.add(index, location, weight);
        }
        if (fit.count() < kMinimumBeats || highest - lowest < kMinimumSpanInBeats)
            return bpm;
        const double firstBefore = first;
        const double periodBefore = period;
        if (!fit.solve(first, period) || std::abs(period / prior - 1.0) > kLargestChange)
            return bpm;
        const auto moved
            = [&](double index) { return std::abs(first + index * period - (firstBefore + index * periodBefore)); };
        if (std::max(moved(lowest), moved(highest)) < kSettled)
            break;
    }
    return static_cast<float>(60.0 * static_cast<double>(sampleRate) / period);
}

} // namespace TempoRefinement
