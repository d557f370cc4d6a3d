#pragma once
// The tempo and length another program stored for a track, taken only where
// they can be one: such programs write 0 for a track they never analysed,
// and a damaged file may hold anything.

#include <cmath>
#include <optional>

namespace foreign
{

// Beats per minute from 1 to 1000, the tempi an analysis may be asked for.
constexpr double kLowestTempo = 1.0;
constexpr double kHighestTempo = 1000.0;

// The tempo when `bpm` is one; none for 0, a negative or huge value or a
// non-number, so that the track stays without one and its file's tags may
// give it.
inline std::optional<double> usableTempo(double bpm)
{
    if (!std::isfinite(bpm) || bpm < kLowestTempo || bpm > kHighestTempo)
        return std::nullopt;
    return bpm;
}

// A length in seconds: none for 0 or less, so that the track stays without
// one and its file gives it.
inline std::optional<int> usableLength(int seconds)
{
    if (seconds <= 0)
        return std::nullopt;
    return seconds;
}

} // namespace foreign
