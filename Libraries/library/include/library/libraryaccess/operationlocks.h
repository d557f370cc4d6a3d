#pragma once
// Locks that library operation bodies share across their modules. Each is held
// for a whole body, library calls included; the playlist insert lock is only
// ever taken after a body's own lock, never before.

#include <mutex>

namespace ulvoLibraryAccess
{

// Bodies that save a track: saves (the window's edits of a field too),
// analysis-data removal, history entries.
std::mutex& trackSaveLock();
// The insertion step of adding tracks to a playlist by its unique id.
std::mutex& playlistInsertLock();

} // namespace ulvoLibraryAccess
