#pragma once
// Builds a track's two waveforms from the analysis windows' band values: the
// high-resolution waveform (one six-byte point per block of samples, two
// differently smoothed low/mid/high triples) and the overview (a fixed
// number of three-byte points, each the mean of the high-resolution points
// it covers). Both are handed out as waveform chunks of what is new.

#include "trackdata/values/tribandenvelopes.h"
#include "trackdata/values/tribandvalues.h"

#include "ulvo/refcounted.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

class WaveformAnalyzer : public ulvo::refcounted
{
public:
    // Input bands merged into the three waveform bands (band 6 is left out).
    static constexpr std::uint32_t kBandMask = 447;

    // blockLength is at least 1 (a 0 counts as 1).
    WaveformAnalyzer(double sampleRate, unsigned long long trackLength, unsigned long bandCount,
        unsigned long blockLength, unsigned long overviewPoints);
    ~WaveformAnalyzer() override;

    void initSmoothingTimes();
    void setAttack(const WaveformBlockFloat& ms);
    void setRelease(const WaveformBlockFloat& ms);

    // One analysis window: emits at most one point when the position has
    // reached the next block, then merges the values.
    void insertRMS(unsigned long position, float* values);
    void mergeRmsBands(const float* values);
    void processMergedRms();
    // Emits the points still missing up to the total.
    void finalize();
    // The track turned out shorter than announced (a short read): the
    // totals are planned anew for the length decoded.
    void shortenTrack(unsigned long long trackLength);

    void saveSmoothedRmsHighRes(const WaveformBlockFloat& smoothed);
    void saveSmoothedRmsOverview(const TriBandFloat& smoothed);

    QByteArray nextHighResDataChunk();
    QByteArray nextOverviewDataChunk();

    std::uint64_t highResolutionPointCount() const { return m_highResCount; }
    std::uint64_t overviewPointCount() const { return m_overviewCount; }
    std::uint64_t highResolutionPointsDone() const { return m_highResDone; }
    std::uint64_t overviewPointsDone() const { return m_overviewDone; }
    double blockLength() const { return m_blockLength; }
    double highResPointsPerOverviewPoint() const { return m_highResPerOverview; }

private:
    void planTotals(unsigned long long trackLength);
    void emitPoint();

    double m_blockLength;
    double m_blockRate;
    std::uint64_t m_overviewCount;
    std::uint64_t m_highResCount = 0;
    std::uint64_t m_bandCount;
    std::uint32_t m_bandMask = kBandMask;
    std::uint64_t m_highResDone = 0;
    std::uint64_t m_overviewDone = 0;
    double m_highResPerOverview = 0.0;
    TriBandFloat m_merged;
    std::vector<WaveformBlockRms> m_highResPoints;
    WaveformBlockRms m_highResMaximum;
    WaveformBlockEnvelope m_envelope;
    std::vector<TriBandRms> m_overviewPoints;
    TriBandFloat m_overviewAccumulator;
    TriBandRms m_overviewMaximum;
    std::uint64_t m_overviewAccumulated = 0;
};
