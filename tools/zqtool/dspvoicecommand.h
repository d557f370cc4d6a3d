#pragma once
// zqtool dsp: the voice blocks run offline, each answering one JSON object
// on standard output with `allocations` (heap allocations of its processing
// loop, which runs as an audio thread would).
//   dsp envelope --attack V --hold V --decay V --sustain V --release V --rate R
//       --gate SECONDS --seconds S [--velocity V] [--curve C] --out FILE.wav
//       One envelope (normalised stage values, R the sample rate, the control
//       rate R / 32) held for --gate seconds, the render --seconds long
//       (at most 600), written as a mono float file. Every stage's curve is C
//       (0.5, linear, unless given). attackSeconds from gate-on to the peak,
//       decaySeconds from the peak to within 1 % of the sustain level,
//       releaseSeconds from gate-off to -60 dB of the level there, peak.
//   dsp curve --block hex:HEX --at X,...
//       A breakpoint-curve data block: accepted, and the values at the
//       positions, read in the order given (an empty curve when refused).
//   dsp modulator --preset N --sync TEXT --tempo BPM --rate R --seconds S
//       A modulator voice with shape preset N (0..11) synced to the note value
//       TEXT ("4", "8T", ...; or --hz F for a free rate) at the tempo, R the
//       sample rate; cycleHz measured from its output, expectedHz.
//   dsp rtcache --frames N --count K --requests M
//       A buffer cache reset to K buffers of N floats: granted of M requests,
//       grantedAfterIdle once idle ran and the refused ones asked again, and
//       logs, the batches the cache logged.

#include <QString>
#include <QStringList>

namespace zqtool
{

bool isVoiceCommand(const QString& command);
int runVoiceCommand(const QStringList& args);
const char* voiceUsage();

} // namespace zqtool
