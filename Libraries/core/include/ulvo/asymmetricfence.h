#pragma once
// Fences for a store-then-load hand-shake between a thread that passes often
// (the rendering thread claiming what it reads) and one that passes rarely (a
// control-side writer or holder): each side stores its own flag, fences, then
// loads the other's, and at least one of them sees the other's store.
//
// The frequent side's light fence is only a compiler barrier: the rare side's
// heavy fence makes every running thread of the process pass a full memory
// barrier (the kernel's expedited membarrier), so no locked instruction is
// left on the frequent path. Where the kernel refuses that (or under the
// thread sanitizer, which cannot see it), both are full fences.
//
//     frequent side                     rare side
//     claim.store(x, relaxed);          hold.store(true, relaxed);
//     ulvo::lightFence();               ulvo::heavyFence();
//     if (hold.load(acquire)) ...       while (claim.load(acquire) == x) ...

#include <atomic>

namespace ulvo
{

namespace detail
{
// Registers the process for expedited barriers; whether the kernel agreed.
bool registerForHeavyFence() noexcept;
} // namespace detail

// Whether the heavy fence is the kernel's barrier (and the light one a
// compiler barrier). Decided once per process; call it on a control thread
// before the frequent side runs, so the first decision never falls to it.
inline bool heavyFenceIsProcessWide() noexcept
{
    static const bool processWide = detail::registerForHeavyFence();
    return processWide;
}

inline void lightFence() noexcept
{
    if (heavyFenceIsProcessWide())
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Costs a system call and an interrupt of every CPU running this process's
// threads: for rare paths only.
void heavyFence() noexcept;

} // namespace ulvo
