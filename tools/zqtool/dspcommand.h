#pragma once
// zqtool dsp: one class of the DSP library run offline, its result as one
// JSON object on standard output. Every run also prints allocations (heap
// allocations of its processing loop, which runs as an audio thread would)
// and nonFinite (samples or values of that loop that are not finite).
//   dsp coeffs rbj-lowpass|rbj-highpass|first-order-hp|default --rate R --freq F [--q Q]
//       b0 b1 b2 a1 a2 of the design (default: the cookbook low-pass's own
//       design, a quarter of the rate and Q 0.5).
//   dsp response KIND --rate R --freq F [--q Q] --probe F1,F2,...
//       magnitudeDb per probe, measured by running a one-second sine of each
//       probe frequency through the filter (the second half's level).
//   dsp follower --ms T --rate R
//       coeff of that time and samplesTo632, the steps a unit step takes
//       through the attack/release follower to reach 1 − 1/e.
//   dsp inout exp|log --gain-db G --in X [--strength S]
//       the curve's output for X.
//   dsp stretch --in FILE.wav --out FILE.wav --rate RATIO [--transpose ST] [--heads 1|2|4]
//       the file (at most ten minutes in and out, as two channels; rate 1/8
//       to 8) stretched in grain
//       mode (rate 0.5: twice as long), written as 32-bit float; framesIn,
//       framesOut, badValues.
//   dsp analyse FILE.wav [--slicer simple|transient], dsp fft --size N --overlap K
//       the sample analyses and the FFT (dspanalysiscommand.h).

#include <QStringList>

namespace zqtool
{

int runDspCommand(const QStringList& args);
const char* dspUsage();

} // namespace zqtool
