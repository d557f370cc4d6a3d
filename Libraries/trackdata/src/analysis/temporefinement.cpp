#include "trackdata/analysis/temporefinement.h"

#include "linefit.h"

#include <cmath>

namespace TempoRefinement
{

namespace
{

constexpr int kMinimumBeats = 8;
constexpr double kMinimumSpanInBeats = 8.0;
constexpr double kLargestChange = 0.02;

using analysisdetail::LineFit;

} // namespace

float refine(const BeatCandidates& candidates, float bpm, std::uint64_t phase)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm) || candidates.size() < static_cast<std::size_t>(kMinimumBeats))
        return bpm;
    const double prior = 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm);
    double period = prior;
    double first = static_cast<double>(phase);
    LineFit fit;
    double lowest = 0.0;
    double highest = 0.0;
    for (const BeatCandidate& c : candidates.getAll()) {
        const double location = static_cast<double>(c.location);
        const double index = std::round((location - first) / period);
        if (std::abs(location - (first + index * period)) > period / 8.0)
            continue;
        const double weight = static_cast<double>(c.count) * static_cast<double>(c.rms);
        if (!(weight > 0.0) || !std::isfinite(weight))
            continue;
        if (fit.count() == 0)
            lowest = highest = index;
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
        fit.add(index, location, weight);
        double fittedFirst = 0.0;
        double fittedPeriod = 0.0;
        // Follow the beats once there are enough of them over enough of the
        // track to trust the slope: the slope through a few faint hits of an
        // intro and the first kick leads the walk off the kicks.
        if (fit.count() >= kMinimumBeats && highest - lowest >= kMinimumSpanInBeats
            && fit.solve(fittedFirst, fittedPeriod) && std::abs(fittedPeriod / prior - 1.0) <= kLargestChange) {
            first = fittedFirst;
            period = fittedPeriod;
        }
    }
    if (fit.count() < kMinimumBeats || highest - lowest < kMinimumSpanInBeats)
        return bpm;
    if (!fit.solve(first, period) || std::abs(period / prior - 1.0) > kLargestChange)
        return bpm;
    return static_cast<float>(60.0 * static_cast<double>(candidates.sampleRate()) / period);
}

} // namespace TempoRefinement
