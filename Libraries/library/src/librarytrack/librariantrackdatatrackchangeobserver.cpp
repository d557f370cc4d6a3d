#include "library/librarytrack/librariantrackdatatrackchangeobserver.h"

#include "library/librarytrack/librariantrackdataenums.h"

#include "librarian/tracks/track.h"

LibrarianTrackDataTrackChangeObserver::LibrarianTrackDataTrackChangeObserver(QObject* parent)
    : QObject(parent)
{
    // The signals are queued to the track data's thread.
    LibrarianTrackDataEnums::registerMetaTypes();
}

LibrarianTrackDataTrackChangeObserver::~LibrarianTrackDataTrackChangeObserver() = default;

void LibrarianTrackDataTrackChangeObserver::notifyTrackChanged(long long universalId, bool)
{
    emit trackChanged(universalId);
}

void LibrarianTrackDataTrackChangeObserver::notifyTrackChanged(const librarian::Track& track, bool)
{
    emit trackChanged(track.getUniversalId());
}

void LibrarianTrackDataTrackChangeObserver::notifyTrackUniversalIdChanged(long long, long long) { }

void LibrarianTrackDataTrackChangeObserver::notifyTracksRemoved(const std::vector<long long>&) { }

void LibrarianTrackDataTrackChangeObserver::notifyTrackMovedToLibrarian(long long, long long) { }

void LibrarianTrackDataTrackChangeObserver::notifyPerformanceDataChanged(long long universalId, bool remote)
{
    if (remote)
        emit performanceDataChangedRemotely(universalId);
    else
        emit performanceDataStored(universalId);
}
