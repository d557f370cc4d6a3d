#include "trackdata/beatgrid/beatdomainresolver.h"

#include "numeric.h"
#include "trackdata/beatgrid/nancast.h"

#include <algorithm>

namespace
{

constexpr std::uint32_t kBeatsPerBar = 4;
// Bar numbers are whole doubles; beyond 2^53 they no longer count single bars.
constexpr double kLargestBarNumber = 9007199254740992.0;

} // namespace

void BeatDomainResolver::throwNanCast()
{
    throw ulvo::nan_cast();
}

double BeatDomainResolver::getBarLengthAfterAnchor(ConstAnchorIterator it)
{
    return getBeatLengthAfterAnchor(it) * static_cast<double>(kBeatsPerBar);
}

std::uint32_t BeatDomainResolver::getFirstAnchorDistanceToFirstBeatInBeats(ConstAnchorIterator first)
{
    const std::int32_t beats
        = gridnumeric::truncateToInt32(std::ceil(-first->samplePosition / getBeatLengthAfterAnchor(first)));
    const auto distance = static_cast<std::uint32_t>(beats);
    return distance <= kBeatsPerBar ? distance : 0;
}

std::uint32_t BeatDomainResolver::getTotalNumberOfFullBeats(const BeatAnchorCollection& anchors)
{
    const std::uint32_t firstBeat = getFirstAnchorDistanceToFirstBeatInBeats(anchors.getFirstAnchorIterator());
    return static_cast<std::uint32_t>(anchors.getLastAnchorIterator()->beatPosition) + kBeatsPerBar - 1 - firstBeat;
}

std::int64_t BeatDomainResolver::getFirstBarNumber(const BeatAnchorCollection& anchors, double samples)
{
    const double bars = std::round(positionInSamplesToPositionInBeats(anchors, samples) / kBeatsPerBar);
    const auto nearest = static_cast<std::int64_t>(std::clamp(bars, -kLargestBarNumber, kLargestBarNumber));
    return nearest < 0 ? -nearest : -nearest - 1;
}

std::vector<BeatInfo> BeatDomainResolver::getBeatInfos(
    const BeatAnchorCollection& anchors, double referencePosition, std::uint32_t maximumBeats)
{
    std::vector<BeatInfo> beats;
    const std::uint32_t fullBeats = getTotalNumberOfFullBeats(anchors);
    beats.reserve(std::min({ fullBeats, maximumBeats, kMaximumBeatInfos - 1 }) + 1);

    const ConstAnchorIterator first = anchors.getFirstAnchorIterator();
    std::uint32_t start = getFirstAnchorDistanceToFirstBeatInBeats(first);
    std::int64_t barCounter = getFirstBarNumber(anchors, referencePosition);
    bool onManualAnchor = false;
    for (ConstAnchorIterator anchor = first; !anchors.isLastAnchorIterator(anchor); ++anchor) {
        generateBeatInfosAfterAnchor(anchor, start, maximumBeats, barCounter, onManualAnchor, beats);
        start = 0;
        onManualAnchor = true;
    }
    return beats;
}

void BeatDomainResolver::generateBeatInfosAfterAnchor(ConstAnchorIterator anchor, std::uint32_t start,
    std::uint32_t maximumBeats, std::int64_t& barCounter, bool& onManualAnchor, std::vector<BeatInfo>& beats)
{
    const std::uint32_t limit = std::min(anchor->beatsToNextAnchor, maximumBeats);
    if (limit <= start)
        return;
    const double beatLength = getBeatLengthAfterAnchor(anchor);
    double position = anchor->samplePosition + static_cast<double>(start) * beatLength;
    auto beatNumber = static_cast<std::uint32_t>(anchor->beatPosition) + start;
    for (std::uint32_t i = start; i < limit && beats.size() < kMaximumBeatInfos; ++i) {
        const std::uint32_t indexInBar = beatNumber % kBeatsPerBar;
        if (indexInBar == 0)
            barCounter = barCounter == -1 ? 1 : barCounter + 1;
        beats.emplace_back(position, static_cast<std::uint32_t>(beats.size()), indexInBar, onManualAnchor, barCounter);
        position += beatLength;
        ++beatNumber;
        onManualAnchor = false;
    }
}

GridDiscontinuityChecker BeatDomainResolver::getGridDiscontiuityCheckerForward(
    const BeatAnchorCollection& anchors, double beats)
{
    const ConstAnchorIterator next = anchors.getAnchorIteratorBeforeBeatPosition(beats) + 1;
    if (anchors.isLastAnchorIterator(next))
        return GridDiscontinuityChecker::never();
    return GridDiscontinuityChecker::atOrAfter(static_cast<double>(next->beatPosition));
}

GridDiscontinuityChecker BeatDomainResolver::getGridDiscontiuityCheckerBackward(
    const BeatAnchorCollection& anchors, double beats)
{
    if (beats <= 0.0)
        return GridDiscontinuityChecker::never();
    ConstAnchorIterator anchor = anchors.getAnchorIteratorBeforeBeatPosition(beats);
    // A beat on an anchor has just crossed it (or jumped onto it): the next
    // one down is watched, not the same one a frame later.
    if (static_cast<double>(anchor->beatPosition) >= beats && !anchors.isFirstAnchorIterator(anchor))
        --anchor;
    // The first anchor lies a bar before the track start: the last boundary
    // going backward is beat 0, the first downbeat.
    const double below = static_cast<double>(anchor->beatPosition);
    return GridDiscontinuityChecker::atOrBefore(below < beats ? std::max(below, 0.0) : 0.0);
}
