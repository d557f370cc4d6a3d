#pragma once
// Marks the calling thread as a real-time thread while the object lives and
// counts, on that thread, what such a thread must not do: heap allocations
// and frees, waits on locks (and sleeps), log calls.
//
// The counting comes from hooks: test builds install global malloc/operator
// new hooks, pthread lock and sleep hooks and a log-message hook (see
// testsupport/realtimehooks.h); the project's own spin locks report every
// taking themselves. Without hooks the counts of that kind stay 0, so a test
// asks hooksInstalled() before it trusts a zero.
//
//     ulvo::RealtimeScope scope;
//     translator->setValue(0.5f);
//     const auto counts = scope.counts(); // expect allocations == 0 ...

#include <cstdint>

namespace ulvo
{

class RealtimeScope
{
public:
    struct Counts {
        long allocations = 0;
        long frees = 0;
        long lockWaits = 0;
        long logCalls = 0;

        bool clean() const noexcept { return allocations == 0 && frees == 0 && lockWaits == 0 && logCalls == 0; }
    };

    // Which kinds of hooks the running program has installed.
    enum Hook : unsigned {
        AllocationHook = 1u << 0,
        LockHook = 1u << 1,
        LogHook = 1u << 2,
    };

    // Marks the calling thread; a nested scope counts for itself and adds its
    // counts to the enclosing one when it ends.
    RealtimeScope() noexcept;
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

    // What the marked thread did since the scope began. Read it on the marked
    // thread, or after that thread was joined.
    Counts counts() const noexcept { return m_counts; }

    static bool isCurrentThreadRealtime() noexcept;
    static void setHooksInstalled(unsigned hooks) noexcept;
    static bool hooksInstalled(unsigned hooks) noexcept;

    // Called by the hooks on any thread; they count only on a marked thread
    // and never allocate, lock or log.
    static void noteAllocation() noexcept;
    static void noteFree() noexcept;
    static void noteLockWait() noexcept;
    static void noteLogCall() noexcept;

private:
    Counts m_counts;
    RealtimeScope* m_enclosing;
};

} // namespace ulvo
