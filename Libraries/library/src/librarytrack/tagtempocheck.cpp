#include "library/librarytrack/tagtempocheck.h"

#include "trackdata/beatgrid/tempolimits.h"

#include <cmath>

std::optional<double> tempoCheckedAgainstTag(double analysedTempo, int tagTempo)
{
    if (tagTempo < 1)
        return std::nullopt;
    const double tag = tagTempo;
    if (tag < TempoLimits::kMinUserEditableTempo || tag > TempoLimits::kMaxUserEditableTempo)
        return std::nullopt;
    const double candidates[] = { 0.5 * analysedTempo, 2.0 * analysedTempo / 3.0, 0.75 * analysedTempo, analysedTempo,
        1.25 * analysedTempo, 4.0 * analysedTempo / 3.0, 2.0 * analysedTempo };
    for (const double candidate : candidates)
        if (std::fabs(candidate - tag) <= 1.0)
            return candidate;
    return tag;
}
