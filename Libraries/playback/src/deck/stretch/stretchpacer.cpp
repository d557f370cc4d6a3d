#include "playback/deck/stretch/stretchpacer.h"

#include <algorithm>
#include <cmath>

void StretchPacer::beginBlock(std::int32_t frames) noexcept
{
    if (m_block > 0)
        add(m_blocksWith[std::min<std::size_t>(m_steps, kMostCounted)]);
    ++m_block;
    m_frames = std::max(frames, 0);
    m_steps = 0;
    m_kept = m_keptNext;
    m_keptNext = 0;
    m_current.store(0, std::memory_order_relaxed);
    // What the readers of the last block need per block, rounded up (at
    // least one); a hair under a whole number is that number.
    const double needed = std::ceil(m_demand * static_cast<double>(m_frames) - 1e-6);
    m_room = static_cast<std::uint32_t>(std::clamp(needed, 1.0, static_cast<double>(kMostCounted)));
    m_demand = 0.0;
    m_begun.store(m_block, std::memory_order_relaxed);
}

void StretchPacer::stepped(bool waited, bool forced, bool kept) noexcept
{
    ++m_steps;
    if (kept && m_kept > 0)
        --m_kept;
    m_current.store(m_steps, std::memory_order_relaxed);
    if (m_steps > m_most.load(std::memory_order_relaxed))
        m_most.store(m_steps, std::memory_order_relaxed);
    if (waited)
        add(m_waited);
    if (forced)
        add(m_forced);
}

std::uint64_t StretchPacer::blocksWithSteps(std::size_t steps) const noexcept
{
    steps = std::min(steps, kMostCounted);
    std::uint64_t n = m_blocksWith[steps].load(std::memory_order_relaxed);
    if (m_begun.load(std::memory_order_relaxed) > 0
        && std::min<std::size_t>(m_current.load(std::memory_order_relaxed), kMostCounted) == steps)
        ++n;
    return n;
}

std::uint32_t StretchPacer::mostStepsInABlock() const noexcept
{
    return m_most.load(std::memory_order_relaxed);
}
