#pragma once
// Turns the librarian's track-change notifications into Qt signals for the
// track table model. The signals are emitted on the notifying thread; the
// model's connections decide how they reach its own. Its owner holds it by a
// shared pointer and registers it with the librarian.

#include "librarian/tracks/track.h"
#include "librarian/tracks/trackchangeobserverinterface.h"

#include <QObject>

#include <cstdint>
#include <vector>

class CollectionModelTrackChangeObserver : public QObject, public librarian::TrackChangeObserverInterface
{
    Q_OBJECT

public:
    explicit CollectionModelTrackChangeObserver(QObject* parent = nullptr);

    // The flags are ignored; id changes, removals, moves to another library
    // and performance-data changes do not concern the track table.
    void notifyTrackChanged(long long universalId, bool flag) override;
    void notifyTrackChanged(const librarian::Track& track, bool flag) override;
    // One signal for the batch.
    void notifyTracksAvailabilityChanged(const std::vector<long long>& universalIds, bool available) override;
    void notifyTrackUniversalIdChanged(long long oldId, long long newId) override;
    void notifyTracksRemoved(const std::vector<long long>& universalIds) override;
    void notifyTrackMovedToLibrarian(long long universalId, long long newUniversalId) override;
    void notifyPerformanceDataChanged(long long universalId, bool fromElsewhere) override;

signals:
    void trackChanged(librarian::Track changedTrack);
    void trackChangedById(int64_t& changedTrack);
    void tracksChangedByIds(const std::vector<long long>& changedTracks);
};
