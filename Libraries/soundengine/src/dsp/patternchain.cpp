#include "soundengine/dsp/patternchain.h"

#include <algorithm>

namespace
{
constexpr int kDefaultSlots = 16;
}

PatternChain::PatternChain()
{
    setMaxPattern(kDefaultSlots);
}

void PatternChain::setMaxPattern(int n)
{
    const auto count = static_cast<std::size_t>(std::max(n, 1));
    m_order.assign(count, -1);
    m_list.assign(count, 0);
}

void PatternChain::addPatternToChain(int p) noexcept
{
    if (inRange(p))
        m_order[static_cast<std::size_t>(p)] = m_addCounter++;
}

void PatternChain::takePatternFromChain(int p) noexcept
{
    if (inRange(p))
        m_order[static_cast<std::size_t>(p)] = -1;
}

void PatternChain::togglePatternInChain(int p) noexcept
{
    if (!inRange(p))
        return;
    int& order = m_order[static_cast<std::size_t>(p)];
    order = order < 0 ? m_addCounter++ : -1;
}

void PatternChain::resetChain() noexcept
{
    std::fill(m_order.begin(), m_order.end(), -1);
    m_addCounter = 0;
}

int PatternChain::getNextPattern(int p) const noexcept
{
    if (!inRange(p))
        return p;
    const int n = slotCount();
    if (!m_fifo) {
        for (int i = 1; i <= n; ++i) {
            const int q = (p + i) % n;
            if (m_order[static_cast<std::size_t>(q)] >= 0)
                return q;
        }
        return p;
    }
    const int own = m_order[static_cast<std::size_t>(p)];
    int next = -1;
    int first = -1;
    for (int q = 0; q < n; ++q) {
        const int order = m_order[static_cast<std::size_t>(q)];
        if (order < 0)
            continue;
        if (first < 0 || order < m_order[static_cast<std::size_t>(first)])
            first = q;
        if (own >= 0 && order > own && (next < 0 || order < m_order[static_cast<std::size_t>(next)]))
            next = q;
    }
    if (next >= 0)
        return next;
    return first >= 0 ? first : p;
}

int PatternChain::numChainPatterns() const noexcept
{
    return static_cast<int>(std::count_if(m_order.begin(), m_order.end(), [](int order) { return order >= 0; }));
}

const int* PatternChain::chainedPatterns() noexcept
{
    std::size_t filled = 0;
    for (std::size_t q = 0; q < m_order.size(); ++q) {
        if (m_order[q] >= 0)
            m_list[filled++] = static_cast<int>(q);
    }
    return m_list.data();
}
