#pragma once
// Which patterns of a sequencer are chained and in which order they were
// added, and which pattern follows a given one: in the order of adding
// (first in, first out) or in pattern order. Each chained pattern keeps the
// value of an add counter that only grows (until resetChain), so a later
// addition always sorts after an earlier one.
//
// Pattern indexes outside 0 .. slots − 1 are ignored everywhere.
// setMaxPattern allocates; the other operations do not.

#include <vector>

class PatternChain
{
public:
    PatternChain();

    // n slots (at least 1), none chained.
    void setMaxPattern(int n);
    void setFifo(bool on) noexcept { m_fifo = on; }
    bool fifo() const noexcept { return m_fifo; }

    // Chains p at the end (a chained pattern moves to the end).
    void addPatternToChain(int p) noexcept;
    void takePatternFromChain(int p) noexcept;
    void togglePatternInChain(int p) noexcept;
    void resetChain() noexcept;

    // The pattern after p; p itself when nothing is chained or p is out of range.
    int getNextPattern(int p) const noexcept;
    int numChainPatterns() const noexcept;
    int slotCount() const noexcept { return static_cast<int>(m_order.size()); }
    // Per pattern its place in the chain, −1 when not chained.
    const int* chain() const noexcept { return m_order.data(); }
    // The chained patterns in ascending pattern order (numChainPatterns() of them).
    const int* chainedPatterns() noexcept;

private:
    bool inRange(int p) const noexcept { return p >= 0 && p < slotCount(); }

    std::vector<int> m_order;
    std::vector<int> m_list;
    int m_addCounter = 0;
    bool m_fifo = true;
};
