#pragma once
// zqtool dsp reverb and dsp eq: the effect cores run offline, each result one
// JSON object on standard output.
//   dsp reverb --rate R --seconds S [--param NAME=V ...] [--change NAME=V --at T] --out FILE.wav
//       an impulse through the stereo reverb's early reflections and late
//       reverb (stereo float WAV): lineLengths (the late reverb's four
//       lines), erLength (the early reflection lines), rt60 (seconds, from
//       the backward-integrated decay between -5 and -35 dB), and with
//       --change maxStepDb (the largest second difference, in dBFS, of a
//       60 Hz tone's reverb from 0.1 s before to 0.2 s after the change).
//       NAME: PreDelay, ReverbDelay (0..1, squared as the effects do),
//       ERType (0..15), ERSpread, RoomSize, Density, Ambience, RTimeMain,
//       RTimeLow, RTimeHigh (0..1), RTFreqLow, RTFreqHigh (Hz).
//   dsp eq --type peak|lowshelf|highshelf --freq F --gain-db G --q Q --rate R --probe F1,...
//       one equaliser band: calcMagDb (the display response) and
//       magnitudeDb (measured on a rendered sine) per probe, in Hz.

#include <QStringList>

namespace zqtool
{

int runDspReverb(const QStringList& args);
int runDspEq(const QStringList& args);

} // namespace zqtool
