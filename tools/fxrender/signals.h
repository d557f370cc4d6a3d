#pragma once
// The inputs and the figures of fxrender: generated test signals, and the
// measurements of a rendered output against its input.

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace fxrender
{

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t frames() const { return left.size(); }
};

// "impulse[:S]", "sine:F:DB", "sweep", "noise:SEED", "silence"; nothing for
// another text (a file name).
std::optional<Stereo> generate(const QString& spec, std::size_t frames, double rate, QString& error);

// Frames where the louder channel rises above −40 dBFS after at least 10 ms
// below it (the first loud frame counts as an onset).
std::vector<std::size_t> onsets(const Stereo& s, double rate);
long firstNonZero(const Stereo& s);
double peak(const Stereo& s);
double rmsDb(const Stereo& s);
std::size_t nonFinite(const Stereo& s);
double maxAbsDiff(const Stereo& a, const Stereo& b);
// Output against input at hz over the last quarter second of whole periods
// (Goertzel, left channel); NaN when the input holds nothing there.
double gainDb(const Stereo& in, const Stereo& out, double hz, double rate);

// RMS in dBFS (both channels, at least -200) of each whole stretch of
// `frames` frames from the start.
std::vector<double> envelopeDb(const Stereo& s, double frames);
// 10 log10 of left over right energy of each whole stretch of `frames`
// frames, limited to ±200 dB.
std::vector<double> lrRatioDb(const Stereo& s, double frames);

} // namespace fxrender
