#pragma once
// Approximate equality of tempi, speeds and clock values. Three callers use
// the same two tolerances (an absolute one of one double epsilon, a relative
// one of 1e-5) and differ only in what they make of values of equal
// magnitude and of non-finite values; each variant is named for that.
//
// Every variant is false for a NaN on either side, so a NaN always counts
// as a change.

namespace ulvo
{

// Below this difference two values are always equal (2^-52).
constexpr double kApproximateAbsoluteTolerance = 2.220446049250313e-16;
// At most this difference relative to the larger magnitude is equal.
constexpr double kApproximateRelativeTolerance = 1e-5;

// The shared comparison of the global sync and its clock: equal when
// |a - b| is below the absolute tolerance, or at most the relative tolerance
// times the larger of |a| and |b|. Infinities are never equal.
bool approximatelyEqual(double a, double b) noexcept;

// The pitch fader's change test of a held value against a new one: as
// above, except that values of the same magnitude are equal only when they
// are identical (+x and -x differ; an infinity equals itself).
bool isNegligibleSpeedChange(double held, double next) noexcept;

// The sync root's test of a deck tempo update: as above, except that values
// of the same magnitude always differ unless their difference is below the
// absolute tolerance (so an infinity never equals itself).
bool isNegligibleTempoChange(double held, double next) noexcept;

} // namespace ulvo
