#pragma once

// What a real-time thread's passes did that they must not (allocations,
// frees, lock waits, log calls), summed over the passes. The thread adds
// without locking; a control thread reads the total at any time.

#include "ulvo/realtimescope.h"

#include <atomic>

namespace ulvoAudio
{

class RealtimeTally
{
public:
    void add(const ulvo::RealtimeScope::Counts& counts) noexcept
    {
        if (counts.clean())
            return;
        m_allocations.fetch_add(counts.allocations, std::memory_order_relaxed);
        m_frees.fetch_add(counts.frees, std::memory_order_relaxed);
        m_lockWaits.fetch_add(counts.lockWaits, std::memory_order_relaxed);
        m_logCalls.fetch_add(counts.logCalls, std::memory_order_relaxed);
    }

    ulvo::RealtimeScope::Counts total() const noexcept
    {
        ulvo::RealtimeScope::Counts counts;
        counts.allocations = m_allocations.load(std::memory_order_relaxed);
        counts.frees = m_frees.load(std::memory_order_relaxed);
        counts.lockWaits = m_lockWaits.load(std::memory_order_relaxed);
        counts.logCalls = m_logCalls.load(std::memory_order_relaxed);
        return counts;
    }

private:
    std::atomic<long> m_allocations { 0 };
    std::atomic<long> m_frees { 0 };
    std::atomic<long> m_lockWaits { 0 };
    std::atomic<long> m_logCalls { 0 };
};

} // namespace ulvoAudio
