#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"

void LibrarianControllerTrackChangeObserver::notifyTrackMovedToLibrarian(
    long long universalId, long long newUniversalId)
{
    emit trackMovedToLibrarian(universalId, newUniversalId);
}
