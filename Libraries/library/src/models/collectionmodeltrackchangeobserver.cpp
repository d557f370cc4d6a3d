#include "library/models/collectionmodeltrackchangeobserver.h"

CollectionModelTrackChangeObserver::CollectionModelTrackChangeObserver(QObject* parent)
    : QObject(parent)
{
}

void CollectionModelTrackChangeObserver::notifyTrackChanged(long long universalId, bool)
{
    int64_t id = universalId;
    emit trackChangedById(id);
}

void CollectionModelTrackChangeObserver::notifyTrackChanged(const librarian::Track& track, bool)
{
    emit trackChanged(track);
}

void CollectionModelTrackChangeObserver::notifyTracksAvailabilityChanged(
    const std::vector<long long>& universalIds, bool)
{
    emit tracksChangedByIds(universalIds);
}

void CollectionModelTrackChangeObserver::notifyTrackUniversalIdChanged(long long, long long) { }

void CollectionModelTrackChangeObserver::notifyTracksRemoved(const std::vector<long long>&) { }

void CollectionModelTrackChangeObserver::notifyTrackMovedToLibrarian(long long, long long) { }

void CollectionModelTrackChangeObserver::notifyPerformanceDataChanged(long long, bool) { }
