#pragma once
// The library observer each library track data registers (held weakly by the
// Librarian) to hear about changes of its track. Notifications arrive on
// whatever thread the library sends them from; the signals carry them to the
// track data's thread.

#include "librarian/tracks/trackchangeobserverinterface.h"

#include <QObject>

#include <cstdint>
#include <vector>

class LibrarianTrackDataTrackChangeObserver : public QObject, public librarian::TrackChangeObserverInterface
{
    Q_OBJECT

public:
    explicit LibrarianTrackDataTrackChangeObserver(QObject* parent = nullptr);
    ~LibrarianTrackDataTrackChangeObserver() override;

    void notifyTrackChanged(long long universalId, bool flag) override;
    void notifyTrackChanged(const librarian::Track& track, bool flag) override;
    void notifyTrackUniversalIdChanged(long long oldId, long long newId) override;
    void notifyTracksRemoved(const std::vector<long long>& universalIds) override;
    void notifyTrackMovedToLibrarian(long long universalId, long long newUniversalId) override;
    // A change by another process (remote) asks for a reload; one of this
    // program (a job's, or the track data's own save) for the parts another
    // writer changed.
    void notifyPerformanceDataChanged(long long universalId, bool remote) override;

signals:
    void trackChanged(int64_t universalId);
    void performanceDataChangedRemotely(int64_t universalId);
    void performanceDataStored(int64_t universalId);
};
