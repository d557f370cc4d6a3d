#pragma once
// What every rendering block shares about silence and smoothing: the level
// at which a sample is silent and a ramp has arrived, the silence bits of
// the status word a chain hands along, the per-frame share of a ramp, the
// length of the tail after the input fell silent, and the test whether a
// block's samples are silent. Both the mixer's blocks and the sound
// engine's effects use these, so they agree on what silence is.
//
// Everything here runs on the rendering thread as well: no allocation, no
// lock.

#include <cstdint>

namespace ulvoSilence
{

// At or below this magnitude a sample is silent; a ramp step below it has arrived.
inline constexpr float kSilent = 1e-6f;

// Bits of the status word handed along a chain.
inline constexpr long kInputSilent = 1L << 0;
inline constexpr long kOutputSilent = 1L << 1;

// The per-frame share of a ramp: 32 / rate, but at most 1 / maxFrames (when
// maxFrames > 0), so that a ramp never overshoots within one block.
float dezipStep(float rate, int maxFrames) noexcept;

// The frames a block keeps sounding after its input fell silent: 0.2 s.
std::int64_t tailFrames(float rate) noexcept;

// Whether no sample of frames offset .. offset + frames - 1 of the first
// `numChannels` channels is louder than `threshold` (at least 0). NaN and
// infinities are never silent.
bool outputIsSilent(
    const float* const* channels, long frames, long offset, int numChannels, float threshold = kSilent) noexcept;

// The tail bookkeeping of one block of `frames`: a block with sound (no
// kInputSilent in `flags`) restarts `counter` at `length`; a silent one
// counts it down. False once the tail has run out: the silent path is to
// run.
bool tailContinues(std::int64_t& counter, std::int64_t length, long flags, long frames) noexcept;

} // namespace ulvoSilence
