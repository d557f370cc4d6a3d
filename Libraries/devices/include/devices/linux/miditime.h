#pragma once
// The time base of the MIDI layer: the monotonic clock that
// HighPerformanceTimer reads, in nanoseconds and in seconds. A system call
// only: safe on real-time threads.

#include <cstdint>
#include <ctime>

namespace ulvoMidi
{

inline std::int64_t nowNanoseconds() noexcept
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline double nowSeconds() noexcept
{
    return static_cast<double>(nowNanoseconds()) * 1e-9;
}

} // namespace ulvoMidi
