#include "ulvo/realtimescope.h"

#include <atomic>

namespace ulvo
{

namespace
{

// Plain thread-local pointer: the hooks run inside malloc, so reading it must
// neither allocate nor run a constructor. Initial-exec keeps the first access
// on a thread from allocating the variable's storage lazily.
__attribute__((tls_model("initial-exec"))) thread_local RealtimeScope* t_scope = nullptr;

std::atomic<unsigned> s_hooks { 0 };

} // namespace

RealtimeScope::RealtimeScope() noexcept
    : m_enclosing(t_scope)
{
    t_scope = this;
}

RealtimeScope::~RealtimeScope()
{
    t_scope = m_enclosing;
    if (m_enclosing) {
        m_enclosing->m_counts.allocations += m_counts.allocations;
        m_enclosing->m_counts.frees += m_counts.frees;
        m_enclosing->m_counts.lockWaits += m_counts.lockWaits;
        m_enclosing->m_counts.logCalls += m_counts.logCalls;
    }
}

bool RealtimeScope::isCurrentThreadRealtime() noexcept
{
    return t_scope != nullptr;
}

void RealtimeScope::setHooksInstalled(unsigned hooks) noexcept
{
    s_hooks.fetch_or(hooks, std::memory_order_relaxed);
}

bool RealtimeScope::hooksInstalled(unsigned hooks) noexcept
{
    return (s_hooks.load(std::memory_order_relaxed) & hooks) == hooks;
}

void RealtimeScope::noteAllocation() noexcept
{
    if (RealtimeScope* scope = t_scope)
        ++scope->m_counts.allocations;
}

void RealtimeScope::noteFree() noexcept
{
    if (RealtimeScope* scope = t_scope)
        ++scope->m_counts.frees;
}

void RealtimeScope::noteLockWait() noexcept
{
    if (RealtimeScope* scope = t_scope)
        ++scope->m_counts.lockWaits;
}

void RealtimeScope::noteLogCall() noexcept
{
    if (RealtimeScope* scope = t_scope)
        ++scope->m_counts.logCalls;
}

} // namespace ulvo
