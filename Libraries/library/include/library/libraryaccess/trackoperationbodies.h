#pragma once
// The bodies of the runner's track and performance-data operations. Each runs
// on a pool thread under its lock and folds library failures into its result
// (null) and a warning in "ulvo.library".

#include "library/libraryaccess/librarianpointers.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace librarian
{
class DatabaseConnectionInterface;
class Librarian;
} // namespace librarian

namespace ulvoLibraryAccess
{

using WeakLibrarian = std::weak_ptr<librarian::Librarian>;

// The track's record, or a new one when it has none; null once the librarian
// has gone or no library holds the id.
LibrarianPerformanceDataPointer _getOrCreatePerformanceDataByUniversalId(
    const WeakLibrarian& librarian, std::int64_t universalId);
// Saves the track's changed columns over its row as stored now (its other
// columns take the stored values first). A track without a (live) library
// comes back unsaved; a failed save gives null.
LibrarianTrackPointer _saveTrack(const LibrarianTrackPointer& track, bool notifyObservers);
// Makes `change` to the track and saves it as _saveTrack does, both under the
// save lock: the track is often the library's live record, which a save in
// progress still marks stored (a change made to it meanwhile would be taken
// for stored and never written). Null when `change` refuses (false) or the
// save fails.
LibrarianTrackPointer _changeAndSaveTrack(
    const LibrarianTrackPointer& track, const std::function<bool(librarian::Track&)>& change, bool notifyObservers);
// Clears the stored analysis (flag, beat grid, waveforms) of the track's
// record, then the track's analysed flag and tempo, writing only those (the
// track and its record may be older than their rows); null when anything
// fails.
LibrarianTrackPointer _removeAnalysisDataAndSave(const WeakLibrarian& librarian, const LibrarianTrackPointer& track);
// Updates the track's file-availability flag (saving it when it changed).
LibrarianTrackPointer _checkTrackIsAvailable(const LibrarianTrackPointer& track);
// Saves the columns the record changed through the connection, under the
// save lock (a record without a row is inserted whole); null when that fails.
LibrarianPerformanceDataPointer _savePerformanceData(const LibrarianPerformanceDataPointer& performanceData,
    const std::shared_ptr<librarian::DatabaseConnectionInterface>& connection);

} // namespace ulvoLibraryAccess
