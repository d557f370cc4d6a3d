#pragma once
// A track's beat grid: sample rate, track length in samples, a valid flag and
// the anchors that pin whole beats to sample positions. Beat 0 is the first
// downbeat in the track; bars have 4 beats.
//
// Grids are read by the audio thread, the interface and the network layer
// without locks. Treat a shared grid as immutable: edit a copy (written to a
// blob and read back) and publish it by swapping the reference.
//
// Every grid, whether built from values, edited or read from a blob, has
// anchors that passed the checks of a well-formed grid, so queries with
// finite arguments never throw; non-finite arguments to the conversions throw
// ulvo::nan_cast.

#include "trackdata/beatgrid/beatanchorcollection.h"
#include "trackdata/beatgrid/beatdomainresolver.h"
#include "trackdata/beatgrid/beatinfo.h"

#include "ulvo/refcounted.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

class BeatGrid : public ulvo::refcounted
{
public:
    static constexpr double kStandardTempo = 120.0;
    static constexpr double kBeatsPerBar = 4.0;
    static constexpr double kInitialSampleRate = 44100.0;
    static constexpr double kEmptyTrackLengthInSamples = 0.1;
    static constexpr double kDefaultDownBeatLocation = 0.0;
    // Header of the blob: sample rate, track length, valid flag.
    static constexpr int kBlobHeaderSize = 17;

    // Reads a blob (33 + 24 * (n + m) bytes). Throws BeatGridFormatError when
    // it does not hold a usable grid: a sample rate that is not finite and
    // above 0, a track length that is not finite, counts beyond the bytes
    // that follow, or anchor lists without the shape of a grid.
    explicit BeatGrid(const QByteArray& blob);
    // A grid with the tempo from the track start and `firstDownbeat` as a
    // downbeat; its initial state is the same. Values that cannot make a grid
    // (not finite, a rate or tempo not above 0, more beats than 32 bits count)
    // give the dummy grid's content instead, not valid, with a warning.
    BeatGrid(double sampleRate, double trackLengthInSamples, double firstDownbeat, double tempo, bool isValid);
    ~BeatGrid() override;

    // 44100 Hz, length 0.1, downbeat 0, 120 BPM, not valid: the stand-in
    // wherever a track has no grid.
    static ulvo::refptr<BeatGrid> createDummyBeatGrid();
    // The grid of a stored or received blob; the dummy grid, with a warning,
    // when the blob does not hold one.
    static ulvo::refptr<BeatGrid> fromBlobOrDummy(const QByteArray& blob);

    // Reads a blob over this grid, as the blob constructor does (a count of 0
    // keeps that list). Throws BeatGridFormatError and leaves the grid as it
    // was when the blob does not fit.
    void fillByBeatDataChunk(const QByteArray& blob);
    QByteArray serialize() const;
    // An independent copy (anchors, initial state, rate, length, validity)
    // without the detour through a blob.
    ulvo::refptr<BeatGrid> copy() const;

    bool isValid() const { return m_isValid; }
    double sampleRate() const { return m_sampleRate; }
    double trackLengthInSamples() const { return m_trackLengthInSamples; }
    double trackLengthInSeconds() const;
    BeatAnchorCollection getBeatAnchorCollection() const { return m_anchors; }
    // The anchors themselves, without a copy (for readers on the audio thread).
    const BeatAnchorCollection& anchors() const noexcept { return m_anchors; }
    // Whether the grid has manual anchors.
    bool isAnchored() const { return m_anchors.getNumberOfAnchors() != 2; }

    double positionInBeatsToPositionInSamples(double beats) const
    {
        return BeatDomainResolver::positionInBeatsToPositionInSamples(m_anchors, beats);
    }
    double positionInSamplesToPositionInBeats(double samples) const
    {
        return BeatDomainResolver::positionInSamplesToPositionInBeats(m_anchors, samples);
    }
    double positionInBeatsToPositionInSeconds(double beats) const
    {
        return positionInBeatsToPositionInSamples(beats) / m_sampleRate;
    }
    // Sample position of beat 0.
    double getFirstDownbeatPosition() const { return positionInBeatsToPositionInSamples(0.0); }
    // How many beats after the track start the first downbeat lies.
    double getFirstDownBeatOffsetInBeats() const;
    double getBeatLengthAfterPositionInBeats(double beats) const;
    double getTempoInBpmAfterPositionInBeats(double beats) const;
    double getMeanTempoInBpm() const;
    std::uint32_t getNumberOfFullBeatsInTrack() const
    {
        return BeatDomainResolver::getTotalNumberOfFullBeats(m_anchors);
    }
    // Index of the beat that holds the position, counted from the first beat
    // of the track; 0 for a negative position.
    std::int64_t getBeatIndexAtPosition(double samples) const;
    // The beats of the track for drawing and export, numbered in bars so that
    // bar 1 is the one whose downbeat is nearest to the reference position.
    std::vector<BeatInfo> getBeatInfos(double referencePosition, double maximumTempo) const;
    GridDiscontinuityChecker getGridDiscontiuityCheckerForward(double beats) const
    {
        return BeatDomainResolver::getGridDiscontiuityCheckerForward(m_anchors, beats);
    }
    GridDiscontinuityChecker getGridDiscontiuityCheckerBackward(double beats) const
    {
        return BeatDomainResolver::getGridDiscontiuityCheckerBackward(m_anchors, beats);
    }

    // Edits (see BeatGridMutator). A refused edit leaves the grid as it was
    // and logs a warning; tempo and downbeat edits are refused on a grid with
    // manual anchors.
    // A new tempo, keeping the downbeats in phase; with `makeInitial` the
    // result also becomes the state a reset returns to.
    void setTempo(double tempo, bool makeInitial);
    // Moves beat 0 by a distance in beats (fractional or negative).
    void moveDownbeat(double distanceInBeats);
    bool insertAnchorAtBeatPosition(double beats);
    bool deleteAnchorAtBeatPosition(double beats);
    void resetToInitialState() { m_anchors.resetToInitialState(); }

private:
    // The copy behind copy(): both anchor lists copied straight across.
    BeatGrid(const BeatGrid& other);
    bool build(double sampleRate, double trackLengthInSamples, double firstDownbeat, double tempo);
    void readBlob(const QByteArray& blob);

    BeatAnchorCollection m_anchors;
    double m_sampleRate = kInitialSampleRate;
    double m_trackLengthInSamples = kEmptyTrackLengthInSamples;
    bool m_isValid = false;
};
