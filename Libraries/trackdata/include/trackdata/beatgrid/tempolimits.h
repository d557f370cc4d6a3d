#pragma once
// The range of tempos, in beats per minute, a user may give a track: a tempo
// read from a file's tags or typed in counts only inside it. The engine's
// sync uses the same range.

namespace TempoLimits
{

constexpr double kMinUserEditableTempo = 30.0;
constexpr double kMaxUserEditableTempo = 250.0;

} // namespace TempoLimits
