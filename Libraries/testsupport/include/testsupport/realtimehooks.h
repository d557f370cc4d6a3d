#pragma once
// Hooks of the test build behind ulvo::RealtimeScope: heap allocations and
// frees (global malloc replacement, or the sanitizer's allocator hooks in
// sanitizer builds), waits on pthread locks, conditions and sleeps, and log
// messages, each counted on threads marked real-time.

namespace testsupport
{

// Installs the log hook and announces the hooks to ulvo::RealtimeScope; the
// allocation and lock hooks are linked in and count from the start. Test and
// benchmark mains call it first thing.
void installRealtimeHooks();

} // namespace testsupport
