#include "ulvo/approximateequality.h"

#include <algorithm>
#include <cmath>

namespace ulvo
{

namespace
{

bool withinAbsolute(double a, double b) noexcept
{
    return std::fabs(b - a) < kApproximateAbsoluteTolerance;
}

// |b - a| relative to `magnitude`; false for a zero or non-finite magnitude.
bool withinRelative(double a, double b, double magnitude) noexcept
{
    return magnitude > 0.0 && std::isfinite(magnitude) && std::fabs(b - a) / magnitude <= kApproximateRelativeTolerance;
}

} // namespace

bool approximatelyEqual(double a, double b) noexcept
{
    return withinAbsolute(a, b) || withinRelative(a, b, std::max(std::fabs(a), std::fabs(b)));
}

bool isNegligibleSpeedChange(double held, double next) noexcept
{
    if (withinAbsolute(held, next))
        return true;
    const double h = std::fabs(held);
    const double n = std::fabs(next);
    if (h > n)
        return withinRelative(held, next, h);
    if (n > h)
        return withinRelative(held, next, n);
    return held == next; // same magnitude (or NaN, never identical)
}

bool isNegligibleTempoChange(double held, double next) noexcept
{
    if (withinAbsolute(held, next))
        return true;
    const double h = std::fabs(held);
    const double n = std::fabs(next);
    if (h == n)
        return false;
    return withinRelative(held, next, std::max(h, n));
}

} // namespace ulvo
