#pragma once
// Whether the program runs under a sanitizer, for the few checks whose
// figures the sanitizer itself changes: its instrumentation makes code many
// times slower and its allocator keeps freed memory. Such a check widens its
// time bound here, or skips only that part with its reason; in a normal
// build both are the check as written.

#include <chrono>

namespace testsupport
{

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
inline constexpr bool kSanitizerBuild = kThreadSanitizer || kAddressSanitizer;

// How much slower instrumented code runs, at worst, on a loaded machine
// (the thread sanitizer's own figure is 5 to 15 times).
inline constexpr int kSanitizerSlowdown = kThreadSanitizer ? 20 : kAddressSanitizer ? 5 : 1;

// A time bound of the normal build, widened by the sanitizer's slowdown.
template <class Duration> constexpr Duration sanitizerAware(Duration bound)
{
    return bound * kSanitizerSlowdown;
}

inline constexpr const char* kSanitizerTimingReason
    = "a sanitizer build: its instrumentation, not the code, decides this timing";

// The address sanitizer holds freed blocks back (256 MB by default) before it
// reuses them, so a process's peak of resident memory counts them too.
inline constexpr const char* kSanitizerHeapReason
    = "a sanitizer build: its allocator keeps freed blocks resident, and the peak counts them";

} // namespace testsupport
