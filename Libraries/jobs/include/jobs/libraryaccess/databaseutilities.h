#pragma once
// Helpers for track records shared by the library jobs, the imports, the
// asynchronous library access and the analysis queue. No state of their own;
// they run on whatever thread calls them.

#include "jobs/libraryaccess/librarianpointers.h"

namespace DatabaseUtilities
{

// Sets the track's file-availability flag from its file (a file on a peer
// counts as present) and, when the flag changed and the track still belongs
// to a library, saves it. Returns the pointer it was given.
LibrarianTrackPointer updateTrackAvailability(const LibrarianTrackPointer& track);

} // namespace DatabaseUtilities
