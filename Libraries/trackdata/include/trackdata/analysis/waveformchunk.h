#pragma once
// The waveform chunk (written by WaveformData): how waveforms travel from the analysis and are stored
// in the library. Big-endian (QDataStream defaults): qint64 points in the
// chunk, qint64 total points of the waveform, double samples per point, the
// points as raw bytes (oldest first), then the maximum point. No points give
// an empty array.

#include "trackdata/values/tribandvalues.h"

#include <QByteArray>

#include <vector>

template <typename Point>
QByteArray serializeWaveformChunk(
    const std::vector<Point>& points, const Point& maximum, qint64 totalPoints, double samplesPerPoint);

extern template QByteArray serializeWaveformChunk<WaveformBlockRms>(
    const std::vector<WaveformBlockRms>&, const WaveformBlockRms&, qint64, double);
extern template QByteArray serializeWaveformChunk<TriBandRms>(
    const std::vector<TriBandRms>&, const TriBandRms&, qint64, double);
