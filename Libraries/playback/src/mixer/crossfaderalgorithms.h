#pragma once
// The crossfader curves. Each keeps its targets in atomics written by the
// control side and its current values, filters and envelopes on the
// rendering thread; an immediate crossfade is served at the next block start.

#include "playback/mixer/crossfader.h"

#include <atomic>
#include <memory>

namespace crossfadercurves
{

std::unique_ptr<CustomCurveCrossfaderAlgo> makeStandard();
std::unique_ptr<CrossfaderAlgorithm> makeHighLow();
std::unique_ptr<CrossfaderAlgorithm> makeMid();
std::unique_ptr<CrossfaderAlgorithm> makeVocoder(bool strong);
std::unique_ptr<CrossfaderAlgorithm> makeBeatCut(int mode);
std::unique_ptr<CrossfaderAlgorithm> makeDuck();
std::unique_ptr<CrossfaderAlgorithm> makeMultiDuck();
std::unique_ptr<CrossfaderAlgorithm> makeHalo();
std::unique_ptr<CrossfaderAlgorithm> makeFastBass();
// The hardware mixer's curve table (17 curves chosen by the curve knob).
std::unique_ptr<CrossfaderAlgorithm> makeHardwareTable();

} // namespace crossfadercurves
