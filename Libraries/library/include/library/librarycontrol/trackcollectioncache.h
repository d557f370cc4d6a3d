#pragma once
// The track collections a track list built before, kept up to a total cost
// (one per track id) so that showing them again needs no job. So far it
// knows its bound and holds nothing.

#include <cstddef>

class TrackCollectionCache
{
public:
    static constexpr std::size_t kEmbeddedMaximumCost = 1000000;
    static constexpr std::size_t kDesktopMaximumCost = 5000000;

    explicit TrackCollectionCache(std::size_t maximumCost)
        : m_maximumCost(maximumCost)
    {
    }

    std::size_t maximumCost() const { return m_maximumCost; }
    std::size_t totalCost() const { return 0; }
    void clear() { }

private:
    std::size_t m_maximumCost;
};
