#pragma once
// zqtool dsp analyse and dsp fft: the sample analyses and the FFT run
// offline, each result one JSON object on standard output.
//   dsp analyse FILE.wav [--slicer simple|transient]
//       the file (at most ten minutes, at most 192 kHz) analysed as a loaded
//       sample: tempo, confidence, barLength (frames of one bar of four
//       beats), slices (attack frames), classes (each slice's class flags),
//       pitchPeriods (per 256 frames), overview (the [min, max] points of
//       the whole file), key and mode (the chromagram of the mean spectrum),
//       beatBytes and pitchBytes (the stored records' sizes), restoreOk
//       (serialise then restore gives equal records) and allocations (heap
//       allocations of the analyses: a few tables, never per sample).
//   dsp fft --size N --overlap K
//       impulseFlat (an impulse's spectrum is all ones), roundTripScale
//       (forward then inverse, as a factor: N), overlapGain (the overlapped
//       frames with an unchanged spectrum: 2.99994 at overlap 4), latency
//       (frames) and allocations (of the render loop, which the spectral
//       parts run on the audio thread: 0).

#include <QStringList>

namespace zqtool
{

int runDspAnalyse(const QStringList& args);
int runDspFft(const QStringList& args);

} // namespace zqtool
