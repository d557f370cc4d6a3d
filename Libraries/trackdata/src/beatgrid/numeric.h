#pragma once
// Conversions of doubles to whole numbers that are defined for every input:
// grids read from outside can hold any finite value, and a plain cast of an
// out-of-range double is undefined behaviour.

#include <cmath>
#include <cstdint>
#include <limits>

namespace gridnumeric
{

// Truncated toward zero and clamped to the int64 range; NaN gives 0.
inline std::int64_t truncateToInt64(double value)
{
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (!(value == value))
        return 0;
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Truncated toward zero and clamped to the int32 range; NaN gives 0.
inline std::int32_t truncateToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Truncated toward zero and clamped to 0..2^32-1; NaN gives 0.
inline std::uint32_t clampToUInt32(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

// Two's-complement arithmetic on signed 64-bit values without undefined overflow.
inline std::int64_t wrappingAdd(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrappingSubtract(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

} // namespace gridnumeric
