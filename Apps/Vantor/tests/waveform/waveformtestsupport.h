#pragma once
// A synthetic track for the deck waveform's tests: a high-resolution
// waveform of 441 samples per block whose levels change from block to block
// (so two pictures can be lined up), a beat grid at a given tempo, and a
// deck position ring that the tests or a producer thread fill.

#include "analysedtrackdata.h"
#include "positionring.h"

#include "library/track/filetrackdata.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <cmath>
#include <vector>

namespace waveformtest
{

constexpr double kSamplesPerBlock = 441.0;
constexpr double kRate = 44100.0;

inline WaveformBlockRms blockAt(std::size_t i)
{
    const auto wave = [i](double period, double phase) {
        return static_cast<unsigned char>(60 + 150 * (0.5 + 0.5 * std::sin(i / period + phase)));
    };
    return WaveformBlockRms(TriBandRms(wave(7.0, 0.0), wave(13.0, 1.0), wave(29.0, 2.0)),
        TriBandRms(wave(11.0, 0.5), wave(17.0, 1.5), wave(23.0, 2.5)));
}

// `blocks` of `total` announced (0: complete with `blocks`), and a grid
// (none at 0 BPM: the track is not analysed then).
inline ulvo::refptr<AnalysedFileTrackData> makeTrack(std::size_t blocks, double bpm = 120.0, qint64 total = 0)
{
    ulvo::refptr<AnalysedFileTrackData> track(
        new AnalysedFileTrackData(QStringLiteral("/nonexistent/synthetic.wav"), nullptr));
    std::vector<WaveformBlockRms> entries(blocks);
    WaveformBlockRms maximum;
    for (std::size_t i = 0; i < blocks; ++i)
        entries[i] = blockAt(i);
    maximum = WaveformBlockRms(TriBandRms(210), TriBandRms(210));
    const QByteArray chunk = HighResolutionWaveformData::serialize(
        entries.data(), entries.size(), maximum, total ? total : static_cast<qint64>(blocks), kSamplesPerBlock);
    track->highResWaveform()->appendFromByteArray(chunk);
    if (bpm > 0)
        track->setBeatGrid(
            ulvo::refptr<BeatGrid>(new BeatGrid(kRate, blocks * kSamplesPerBlock, 0.0, bpm, true)), false);
    return track;
}

using ::PositionRing;

} // namespace waveformtest
