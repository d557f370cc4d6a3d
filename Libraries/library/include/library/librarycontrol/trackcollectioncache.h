#pragma once
// The track collections a track list built before, keyed by the settings
// that describe them, so that showing one again needs no job and a longer
// search can narrow a shorter one's result. Its capacity and costs count
// track slots: an entry costs its collection's tracks plus 256, and the
// least recently used entries leave first. The controller's thread only.

#include "library/librarycontrol/collectionjobsettings.h"

#include <QCache>

#include <cstddef>

class TrackCollectionCache
{
public:
    static constexpr std::size_t kEmbeddedMaximumCost = 1000000;
    static constexpr std::size_t kDesktopMaximumCost = 5000000;
    static constexpr std::size_t kEntryOverhead = 256;

    enum Fit : int { NoFit = 0, BaseFit = 1, ExactFit = 2 };

    explicit TrackCollectionCache(std::size_t maximumCost);
    ~TrackCollectionCache();
    TrackCollectionCache(const TrackCollectionCache&) = delete;
    TrackCollectionCache& operator=(const TrackCollectionCache&) = delete;

    // The entry equal to `wanted` but for its search text, the longest text
    // that begins `wanted`'s first: ExactFit when the texts are equal,
    // BaseFit for a shorter one, NoFit when none is cached (or the one found
    // was invalidated, which is then dropped). On a fit `out` is a copy of
    // the entry, and the entry becomes the most recently used.
    [[nodiscard]] Fit getBestFit(const CollectionJobSettings& wanted, CollectionJobSettings& out);
    // Caches a copy of the settings with their built collection, replacing
    // an equal entry; one too large for the capacity is not kept.
    void insert(const CollectionJobSettings& settings);
    void clear();

    std::size_t maximumCost() const { return static_cast<std::size_t>(m_cache.maxCost()); }
    std::size_t totalCost() const { return static_cast<std::size_t>(m_cache.totalCost()); }
    int count() const { return m_cache.count(); }

    // Compared and hashed by the settings it points at (the cached copy).
    struct Key {
        const CollectionJobSettings* settings = nullptr;
        bool operator==(const Key& other) const { return *settings == *other.settings; }
    };

private:
    QCache<Key, CollectionJobSettings> m_cache;
};

uint qHash(const TrackCollectionCache::Key& key, uint seed = 0);
