#pragma once
// Stateless operations over a grid's anchors: tempo and beat-length terms,
// conversions between sample and beat positions, beat and bar numbering, beat
// lists and discontinuity checkers. They need a collection with at least two
// current anchors; a grid guarantees that. None of them allocates except the
// beat list, and none throws for finite input on a grid that passed its
// checks (non-finite input throws ulvo::nan_cast).

#include "trackdata/beatgrid/beatanchorcollection.h"
#include "trackdata/beatgrid/beatinfo.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Tells whether playback has crossed an anchor (where the tempo may change):
// true for beat positions at or beyond a remembered anchor position, in the
// checker's direction; a checker without such an anchor never fires. Going
// backward the boundary is the nearest anchor below the beat, or beat 0 when
// that is nearer (the first anchor lies before the track).
class GridDiscontinuityChecker
{
public:
    static GridDiscontinuityChecker never() { return GridDiscontinuityChecker(Kind::Never, 0.0); }
    static GridDiscontinuityChecker atOrAfter(double beats) { return GridDiscontinuityChecker(Kind::AtOrAfter, beats); }
    static GridDiscontinuityChecker atOrBefore(double beats)
    {
        return GridDiscontinuityChecker(Kind::AtOrBefore, beats);
    }

    // False for never(): there is nothing to check.
    bool armed() const noexcept { return m_kind != Kind::Never; }

    bool operator()(const double& beatPosition) const
    {
        switch (m_kind) {
        case Kind::AtOrAfter:
            return beatPosition >= m_boundary;
        case Kind::AtOrBefore:
            return beatPosition <= m_boundary;
        case Kind::Never:
            break;
        }
        return false;
    }

private:
    enum class Kind : unsigned char { Never, AtOrAfter, AtOrBefore };

    GridDiscontinuityChecker(Kind kind, double boundary)
        : m_kind(kind)
        , m_boundary(boundary)
    {
    }

    Kind m_kind;
    double m_boundary;
};

class BeatDomainResolver
{
public:
    using ConstAnchorIterator = BeatAnchorCollection::ConstAnchorIterator;

    // The most entries one beat list may hold, whatever a grid claims: a day
    // of beats at over 700 BPM.
    static constexpr std::uint32_t kMaximumBeatInfos = 1u << 20;

    static double bpmToBeatsPerFrame(double bpm, double sampleRate) { return bpm / 60.0 / sampleRate; }
    static double bpmToFramesPerBeat(double bpm, double sampleRate) { return 60.0 / bpm * sampleRate; }
    static double beatsPerFrameToBpm(double beatsPerFrame, double sampleRate)
    {
        return beatsPerFrame * sampleRate * 60.0;
    }
    static double framesPerBeatToBpm(double framesPerBeat, double sampleRate)
    {
        return 60.0 / (framesPerBeat / sampleRate);
    }

    // The stretch after the anchor at `it` (never the last anchor).
    static double getNumberSamplesAfterAnchor(ConstAnchorIterator it)
    {
        return (it + 1)->samplePosition - it->samplePosition;
    }
    static double getBeatLengthAfterAnchor(ConstAnchorIterator it)
    {
        return getNumberSamplesAfterAnchor(it) / static_cast<double>(it->beatsToNextAnchor);
    }
    static double getBarLengthAfterAnchor(ConstAnchorIterator it);
    static double getTempoAfterAnchor(ConstAnchorIterator it, double sampleRate)
    {
        return sampleRate * (static_cast<double>(it->beatsToNextAnchor) / getNumberSamplesAfterAnchor(it)) * 60.0;
    }
    static double getMeanTempoInBetweenAnchors(const BeatAnchor& from, const BeatAnchor& to, double sampleRate)
    {
        return sampleRate
            * ((static_cast<double>(to.beatPosition) - static_cast<double>(from.beatPosition))
                / (to.samplePosition - from.samplePosition))
            * 60.0;
    }

    // Exactly two current anchors: one constant tempo.
    static bool isGridEquidistant(const BeatAnchorCollection& anchors) { return anchors.getNumberOfAnchors() == 2; }

    // Beats from the first anchor to the first beat at or after sample 0 (0..4; 0 when out of that range).
    static std::uint32_t getFirstAnchorDistanceToFirstBeatInBeats(ConstAnchorIterator first);
    // Beats from the first beat in the track up to the one that holds the track end.
    static std::uint32_t getTotalNumberOfFullBeats(const BeatAnchorCollection& anchors);

    static double positionInBeatsToPositionInSamples(const BeatAnchorCollection& anchors, double beats)
    {
        if (!std::isfinite(beats))
            throwNanCast();
        const ConstAnchorIterator anchor = anchors.getAnchorIteratorBeforeBeatPosition(beats);
        const ConstAnchorIterator next = anchor + 1;
        const double raw = (next->samplePosition - anchor->samplePosition)
                / static_cast<double>(anchor->beatsToNextAnchor) * (beats - static_cast<double>(anchor->beatPosition))
            + anchor->samplePosition;
        return snap(raw);
    }
    static double positionInSamplesToPositionInBeats(const BeatAnchorCollection& anchors, double samples)
    {
        if (!std::isfinite(samples))
            throwNanCast();
        const ConstAnchorIterator anchor = anchors.getAnchorIteratorBeforeSamplePosition(samples);
        const ConstAnchorIterator next = anchor + 1;
        const double raw = static_cast<double>(anchor->beatPosition)
            + (samples - anchor->samplePosition)
                / ((next->samplePosition - anchor->samplePosition) / static_cast<double>(anchor->beatsToNextAnchor));
        return snap(raw);
    }

    // Start value of the bar counter that makes the bar whose downbeat is
    // nearest to the sample position bar 1.
    static std::int64_t getFirstBarNumber(const BeatAnchorCollection& anchors, double samples);

    // Every beat from the first one at or after the track start to the beat
    // before the last anchor, at most `maximumBeats` per stretch.
    static std::vector<BeatInfo> getBeatInfos(
        const BeatAnchorCollection& anchors, double referencePosition, std::uint32_t maximumBeats);
    // Appends the beats of the stretch after `anchor` from its beat `start` on.
    static void generateBeatInfosAfterAnchor(ConstAnchorIterator anchor, std::uint32_t start,
        std::uint32_t maximumBeats, std::int64_t& barCounter, bool& onManualAnchor, std::vector<BeatInfo>& beats);

    static GridDiscontinuityChecker getGridDiscontiuityCheckerForward(
        const BeatAnchorCollection& anchors, double beats);
    static GridDiscontinuityChecker getGridDiscontiuityCheckerBackward(
        const BeatAnchorCollection& anchors, double beats);

    // The last step of both conversions: a positive value within 2^-52 of
    // itself from a whole number below 2^31 becomes that number. Throws
    // ulvo::nan_cast for NaN; values beyond the 64-bit range stay as they are.
    static double snap(double raw)
    {
        const double shifted = raw + 0.5;
        if (!(shifted == shifted))
            throwNanCast();
        constexpr double kLimit = 9223372036854775808.0; // 2^63
        if (!(shifted > -kLimit && shifted < kLimit))
            return raw;
        const double whole = static_cast<double>(static_cast<std::int32_t>(static_cast<std::int64_t>(shifted)));
        constexpr double kEpsilon = 2.220446049250313080847263336181640625e-16; // 2^-52
        return std::abs(raw - whole) <= kEpsilon * raw ? whole : raw;
    }

private:
    [[noreturn]] static void throwNanCast();
};
