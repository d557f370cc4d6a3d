#include "library/librarycontrol/trackcollectioncache.h"

#include <QHash>

#include <limits>

namespace
{

uint fold(long long value)
{
    const auto bits = static_cast<quint64>(value);
    return static_cast<uint>((bits >> 31) ^ bits);
}

} // namespace

uint qHash(const TrackCollectionCache::Key& key, uint seed)
{
    const CollectionJobSettings& settings = *key.settings;
    // Filters take no part: any hash that agrees with equality serves.
    uint hash = qHash(settings.searchString, seed) ^ seed;
    for (const librarian::ETrackColumn column : settings.searchColumns)
        hash ^= qHash(static_cast<int>(column), seed);
    for (const auto& [column, order] : settings.ordering)
        hash ^= qHash(static_cast<int>(column) * 2 + static_cast<int>(order), seed);
    hash ^= qHash(static_cast<int>(settings.listType), seed) ^ fold(settings.listId)
        ^ fold(static_cast<long long>(reinterpret_cast<quintptr>(settings.device.get())))
        ^ qHash(static_cast<int>(settings.trackCollectionType) * 31 + static_cast<int>(settings.databaseType), seed);
    for (const QString& part : settings.listPath)
        hash = hash * 31 + qHash(part, seed);
    return hash;
}

TrackCollectionCache::TrackCollectionCache(std::size_t maximumCost)
    : m_cache(static_cast<int>(std::min<std::size_t>(maximumCost, std::numeric_limits<int>::max())))
{
}

TrackCollectionCache::~TrackCollectionCache() = default;

TrackCollectionCache::Fit TrackCollectionCache::getBestFit(
    const CollectionJobSettings& wanted, CollectionJobSettings& out)
{
    if (m_cache.isEmpty())
        return NoFit;
    CollectionJobSettings lookup = wanted;
    lookup.baseCollection.reset();
    lookup.resultCollection.reset();
    CollectionJobSettings* found = nullptr;
    while (!(found = m_cache.object(Key { &lookup }))) {
        if (lookup.searchString.isEmpty())
            return NoFit;
        lookup.searchString.chop(1);
    }
    if (!found->resultCollection || !found->resultCollection->isValid()) {
        m_cache.remove(Key { &lookup });
        return NoFit;
    }
    out = *found;
    return found->searchString == wanted.searchString ? ExactFit : BaseFit;
}

void TrackCollectionCache::insert(const CollectionJobSettings& settings)
{
    const std::size_t tracks = settings.resultCollection ? settings.resultCollection->size() : 0;
    const std::size_t cost = tracks + kEntryOverhead;
    auto* copy = new CollectionJobSettings(settings);
    copy->baseCollection.reset();
    // QCache owns the copy from here on, also when it refuses it (too large).
    (void)m_cache.insert(
        Key { copy }, copy, static_cast<int>(std::min<std::size_t>(cost, std::numeric_limits<int>::max())));
}

void TrackCollectionCache::clear()
{
    m_cache.clear();
}
