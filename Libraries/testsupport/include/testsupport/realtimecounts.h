#pragma once
// Sums of what real-time scopes counted, for tests that run each audio block
// in a scope of its own.

#include "ulvo/realtimescope.h"

namespace testsupport
{

inline void addCounts(ulvo::RealtimeScope::Counts& total, const ulvo::RealtimeScope::Counts& counts) noexcept
{
    total.allocations += counts.allocations;
    total.frees += counts.frees;
    total.lockWaits += counts.lockWaits;
    total.logCalls += counts.logCalls;
}

} // namespace testsupport
