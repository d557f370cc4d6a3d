#include "trackdata/beatgrid/beatgridmutator.h"

#include "anchorlistcheck.h"
#include "numeric.h"
#include "trackdata/beatgrid/beatdomainresolver.h"
#include "trackdata/trackdatalogging.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace
{

using Anchors = BeatAnchorCollection::Anchors;
constexpr std::int64_t kBeatsPerBar = 4;

// What a raw edit did: changed the anchors, left them alone as its rules say,
// or refused (with the reason).
struct Outcome {
    bool changed = false;
    const char* refusal = nullptr;
};
constexpr Outcome kChanged { true, nullptr };
constexpr Outcome kUnchanged { false, nullptr };
Outcome refused(const char* reason)
{
    return { false, reason };
}

bool finiteAboveZero(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// Runs a raw edit on the current list of a well-formed collection and keeps
// its result only when that is well-formed too.
template <class Edit> Outcome checkedEdit(Anchors& current, const char* operation, Edit edit)
{
    if (const char* fault = findAnchorListFault(current)) {
        qCWarning(log_vantor_analysis) << "Beat grid" << operation << "refused: the grid has" << fault;
        return refused(fault);
    }
    Anchors before = current;
    Outcome outcome = edit();
    if (!outcome.refusal) {
        if (const char* fault = findAnchorListFault(current))
            outcome = refused(fault);
    }
    if (outcome.refusal) {
        current.swap(before);
        qCWarning(log_vantor_analysis) << "Beat grid" << operation << "refused:" << outcome.refusal;
    }
    return outcome;
}

void moveFirstAnchorBeforeTrack(Anchors& current)
{
    const auto first = current.begin();
    const double barLength = BeatDomainResolver::getBarLengthAfterAnchor(first);
    const double position = first->samplePosition;
    const double distance = BeatGridMutator::wrapPositionIntoFirstBarBeforeTrack(barLength, position) - position;
    const std::int64_t bars = gridnumeric::truncateToInt64(std::floor(distance / barLength));
    const auto shift = static_cast<std::int64_t>(static_cast<std::uint64_t>(bars) * kBeatsPerBar);
    first->samplePosition = position + distance;
    first->beatsToNextAnchor -= static_cast<std::uint32_t>(shift);
    for (auto it = first + 1; it != current.end(); ++it)
        it->beatPosition = gridnumeric::wrappingSubtract(it->beatPosition, shift);
}

void moveLastAnchorAfterTrack(Anchors& current, double trackLength)
{
    const auto last = current.end() - 1;
    const auto beforeLast = last - 1;
    const double beatLength = BeatDomainResolver::getBeatLengthAfterAnchor(beforeLast);
    const double position = last->samplePosition;
    const double beats = std::floor((position - trackLength) / beatLength);
    last->samplePosition = position - beatLength * beats;
    last->beatPosition = gridnumeric::wrappingSubtract(last->beatPosition, gridnumeric::truncateToInt64(beats));
    beforeLast->beatsToNextAnchor
        = gridnumeric::clampToUInt32(static_cast<double>(beforeLast->beatsToNextAnchor) - beats);
}

} // namespace

double BeatGridMutator::wrapPositionIntoFirstBarBeforeTrack(double barLength, double position)
{
    const double remainder = std::fmod(position, barLength);
    return remainder >= 0.0 ? remainder - barLength : remainder;
}

bool BeatGridMutator::setFirstAnchorBeforeTrack(BeatAnchorCollection& anchors)
{
    Anchors& current = anchors.m_current;
    return !checkedEdit(current, "setFirstAnchorBeforeTrack", [&] {
        moveFirstAnchorBeforeTrack(current);
        return kChanged;
    }).refusal;
}

bool BeatGridMutator::setLastAnchorAfterTrack(BeatAnchorCollection& anchors, double trackLength)
{
    Anchors& current = anchors.m_current;
    return !checkedEdit(current, "setLastAnchorAfterTrack", [&] {
        if (!std::isfinite(trackLength))
            return refused("track length not finite");
        moveLastAnchorAfterTrack(current, trackLength);
        return kChanged;
    }).refusal;
}

bool BeatGridMutator::setTempo(BeatAnchorCollection& anchors, double tempo, double trackLength, double sampleRate)
{
    Anchors& current = anchors.m_current;
    return !checkedEdit(current, "setTempo", [&] {
        if (!finiteAboveZero(tempo))
            return refused("tempo not finite and above 0");
        if (!finiteAboveZero(sampleRate))
            return refused("sample rate not finite and above 0");
        if (!std::isfinite(trackLength))
            return refused("track length not finite");
        if (current.size() != 2)
            return refused("the grid has manual anchors");
        const double downbeat = BeatDomainResolver::positionInBeatsToPositionInSamples(anchors, 0.0);
        const double beatLength = BeatDomainResolver::bpmToFramesPerBeat(tempo, sampleRate);
        BeatAnchor& first = current.front();
        BeatAnchor& last = current.back();
        const double beats = std::trunc((trackLength - first.samplePosition) / beatLength) + 1.0;
        if (!(beats >= 1.0 && beats <= std::numeric_limits<std::uint32_t>::max()))
            return refused("the beat count does not fit 32 bits");
        first.beatsToNextAnchor = static_cast<std::uint32_t>(beats);
        first.samplePosition = downbeat - beatLength * BeatGrid::kBeatsPerBar;
        last.samplePosition = first.samplePosition + beats * beatLength;
        last.beatPosition = gridnumeric::wrappingAdd(first.beatPosition, first.beatsToNextAnchor);
        moveFirstAnchorBeforeTrack(current);
        moveLastAnchorAfterTrack(current, trackLength);
        return kChanged;
    }).refusal;
}

bool BeatGridMutator::setDownbeat(BeatAnchorCollection& anchors, double downbeat, double trackLength)
{
    Anchors& current = anchors.m_current;
    return !checkedEdit(current, "setDownbeat", [&] {
        if (!std::isfinite(downbeat))
            return refused("downbeat not finite");
        if (!std::isfinite(trackLength))
            return refused("track length not finite");
        if (current.size() != 2)
            return refused("the grid has manual anchors");
        if (downbeat >= trackLength)
            return kUnchanged;
        BeatAnchor& first = current.front();
        const double barLength = BeatDomainResolver::getBarLengthAfterAnchor(current.cbegin());
        const double wrapped = wrapPositionIntoFirstBarBeforeTrack(barLength, downbeat);
        if (barLength + wrapped >= trackLength)
            return kUnchanged;
        const double distance = wrapped - first.samplePosition;
        first.samplePosition = wrapped;
        current.back().samplePosition += distance;
        moveLastAnchorAfterTrack(current, trackLength);
        return kChanged;
    }).refusal;
}

bool BeatGridMutator::insertAnchorAtPositionInBeats(BeatAnchorCollection& anchors, double beats)
{
    Anchors& current = anchors.m_current;
    return checkedEdit(current, "insertAnchorAtPositionInBeats", [&] {
        if (!std::isfinite(beats))
            return refused("beat position not finite");
        const double samples = BeatDomainResolver::positionInBeatsToPositionInSamples(anchors, beats);
        if (samples < 0.0)
            return kUnchanged;
        const auto anchor = anchors.getAnchorIteratorBeforeBeatPosition(beats);
        const auto next = anchor + 1;
        const std::int32_t offset
            = gridnumeric::truncateToInt32(std::round(beats - static_cast<double>(anchor->beatPosition)));
        if (offset <= 0 || static_cast<std::uint32_t>(offset) >= anchor->beatsToNextAnchor)
            return kUnchanged;
        const std::int64_t beatPosition = anchor->beatPosition + offset;
        const auto beatsToNext = static_cast<std::uint32_t>(next->beatPosition - beatPosition);
        anchors.insertAnchorAfterIterator(anchor, BeatAnchor(samples, beatsToNext, beatPosition));
        moveFirstAnchorBeforeTrack(current);
        return kChanged;
    }).changed;
}

bool BeatGridMutator::deleteAnchorAtPositionInBeats(BeatAnchorCollection& anchors, double beats)
{
    Anchors& current = anchors.m_current;
    return checkedEdit(current, "deleteAnchorAtPositionInBeats", [&] {
        if (!std::isfinite(beats))
            return refused("beat position not finite");
        const auto anchor = anchors.getClosestManualAnchorAtBeatPosition(beats);
        if (anchors.isInvalidAnchorIterator(anchor))
            return kUnchanged;
        if (std::abs(beats - static_cast<double>(anchor->beatPosition)) > kDeletionWindowLengthInBeats)
            return kUnchanged;
        anchors.deleteAnchorAtIterator(anchor);
        return kChanged;
    }).changed;
}
