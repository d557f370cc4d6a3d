#pragma once
// zqtool dsp vaosc: the riser's band-limited oscillator rendered offline.
//   dsp vaosc --type saw|sawxmod|sawmulti|square|squarexmod|pwm|squaremulti
//       --freq HZ --rate R --seconds S [--shape X] --out FILE.wav
//       writes a mono 32-bit float WAV of the oscillator's output and prints
//       frames, peak, badValues (samples not finite) and allocations (of the
//       render loop: 0).

#include <QStringList>

namespace zqtool
{

int runDspVaOsc(const QStringList& args);

} // namespace zqtool
