#pragma once
// Library reads and writes for threads that must not block (the interface,
// the track data, the analysis queue). Each operation runs one library step
// on a pool thread and hands its single result to a callback of a receiver
// in the thread that started it (see FutureForward).
//
// Nearly every operation runs on the save pool: one thread, so library
// operations apply strictly in the order they were started, reads ordered
// with writes. File-system checks run on Qt's global pool.
//
// Every operation takes its own arguments, then the callback: a receiver and
// its member function, { this, &Controller::onDone } (none: the result is
// dropped). Arguments are copied when the operation starts; the librarian is
// held weakly, so a queued operation never keeps it alive and does nothing
// once it has gone.

#include "library/libraryaccess/futureforward.h"
#include "library/libraryaccess/librarianpointers.h"
#include "library/libraryaccess/listinformation.h"

#include "librarian/listtype.h"

#include "ulvo/refcounted.h"

#include <QFuture>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class LibrarianController;
class QThreadPool;

namespace librarian
{
class Librarian;
class List;
} // namespace librarian

class AsynchronousLibrarianRunner : public QObject
{
    Q_OBJECT

public:
    using WeakLibrarian = std::weak_ptr<librarian::Librarian>;
    template <typename T> using Callback = ulvoUtils::future::ResultCallback<T>;

    // The save pool, created on first use.
    static QThreadPool* getSavePool();
    // Drops the save pool's queued reads; queued writes stay and run. What
    // shut-down and the device change call before they wait for the pool (the
    // pool's own clear() would drop writes too).
    static void clearSavePool();
    // Runs every queued write to its end, drops the queued reads and destroys
    // the pool. Called once when the application object ends; nothing may use
    // the save pool afterwards.
    static void stopSavePool();

    // Registers the record pointer meta-types for queued connections.
    static void registerMetaTypes();

    // --- Tracks and performance data -----------------------------------------

    // Save pool: the track's performance-data record, created when it has
    // none; null when the librarian has gone.
    static void getOrCreatePerformanceDataByUniversalId(
        WeakLibrarian librarian, std::int64_t universalId, Callback<LibrarianPerformanceDataPointer> callback = {});
    // Save pool: saves the track's changed columns over its stored row (the
    // other columns take the row's values first); the track, or null when
    // the save failed ("Failed to save track:"). The track is the pool's from
    // then on: a track that another thread uses is handed as a copy
    // (Track::copyTakingChanges).
    static void saveTrack(
        LibrarianTrackPointer track, bool notifyObservers, Callback<LibrarianTrackPointer> callback = {});
    // Save pool: clears the stored analysis of the track, then its analysed
    // flag and tempo; the track, or null when anything failed.
    static void removeAnalysisDataAndSave(
        WeakLibrarian librarian, LibrarianTrackPointer track, Callback<LibrarianTrackPointer> callback = {});
    // Global pool: updates whether the track's file is present; the track.
    static void checkTrackIsAvailable(LibrarianTrackPointer track, Callback<LibrarianTrackPointer> callback = {});

    // --- Lists (save pool) -----------------------------------------------------
    // List paths name a list by its titles from the top down; an element that
    // is empty or holds ";" ends the operation with the warning "List path is
    // invalid" and its failure result. Database types are the library kinds
    // bit set (1: the program's own libraries).

    using ListPointer = std::shared_ptr<librarian::List>;
    using UniversalIds = QVector<std::int64_t>;

    // Adds the tracks (unknown ids skipped) at the end of the playlist of the
    // unique id, or of the list, or at `position`. The playlist's unique id,
    // the position given (-1 for none) and the number of ids given; the empty
    // PlaylistInformation when the playlist is missing or refused them.
    static void addTracksByUniversalIdToPlaylistByUniquePlaylistId(WeakLibrarian librarian,
        std::int64_t uniquePlaylistId, UniversalIds universalIds, Callback<PlaylistInformation> callback = {});
    static void addTracksByUniversalIdToPlaylistByUniquePlaylistId(
        ListPointer list, UniversalIds universalIds, Callback<PlaylistInformation> callback = {});
    static void addTracksByUniversalIdToPlaylistByUniquePlaylistId(
        ListPointer list, UniversalIds universalIds, int position, Callback<PlaylistInformation> callback = {});
    // Adds the tracks one by one to the crate of the path; stops at the first
    // failure, keeping those added. True when all were added (also when the
    // librarian has gone), false otherwise.
    static void addTracksByUniversalIdToCrateByListPath(WeakLibrarian librarian, QVector<std::string> cratePath,
        UniversalIds universalIds, Callback<bool> callback = {});
    // The playlist's index among all playlists (0 for a prepare list); -1 on
    // a failure ("Failed to remove tracks from playlist. Error code:").
    static void removeTracksByTrackNumberFromPlaylistByPlaylist(
        WeakLibrarian librarian, ListPointer list, QVector<std::int64_t> trackNumbers, Callback<int> callback = {});
    // Removes the tracks from the lists of the type at and below the path on
    // every device; 0, or -1 on failure (0 also when the librarian has gone).
    static void removeTracksByUniversalIdsFromListWithListPathAndListSiblings(WeakLibrarian librarian,
        librarian::EListType type, QVector<std::string> path, UniversalIds universalIds, int databaseTypes,
        Callback<int> callback = {});
    // Moves the (first, last) row ranges of the list to the position; the
    // position, or -1.
    static void moveRangesInTrackCollection(
        ListPointer list, std::vector<std::pair<int, int>> ranges, unsigned long position, Callback<int> callback = {});
    // Renames the list of the path on every device (source "®©Collection©®")
    // or on the device of the path (source: that path); the old path with the
    // new title, or the empty ListInformation.
    static void renameListByListPath(WeakLibrarian librarian, librarian::EListType type, QStringList path,
        QString title, int databaseTypes, Callback<ListInformation> callback = {});
    static void renameListByListPathOnDevice(WeakLibrarian librarian, librarian::EListType type, QStringList path,
        QString devicePath, QString title, int databaseTypes, Callback<ListInformation> callback = {});
    // Moves the list below the target path. Both paths start with the merged
    // tree's marker (every device) or a device path. The two paths as given,
    // valid; the pair of empty values on failure.
    static void moveListByListPathToListPath(WeakLibrarian librarian, librarian::EListType type, QStringList sourcePath,
        QStringList targetPath, int databaseTypes, Callback<QPair<ListInformation, ListInformation>> callback = {});
    // Enters a played track in the session's history list, which is made
    // when missing and a controller is given; whether it was entered.
    static void addTrackToCurrentHistorylist(WeakLibrarian librarian, LibrarianTrackPointer track,
        std::int64_t playTime, ulvo::refptr<LibrarianController> controller, Callback<bool> callback = {});
    // Enters a played track in the session's history list of the track's own
    // library (never made here); whether it was entered.
    static void addTrackToHistorylistOfTracksDevice(WeakLibrarian librarian, LibrarianTrackPointer track,
        std::int64_t playTime, ulvo::refptr<LibrarianController> controller, Callback<bool> callback = {});
    // Empties the playlist; whether it was emptied.
    static void clearPlaylist(ListPointer list, Callback<bool> callback = {});

    // --- Maintenance -------------------------------------------------------------

    // Save pool: cleans up every library of every device; true when all
    // succeeded, false on a failure or when the librarian has gone. Dropped,
    // like a read, when the pool is drained.
    static void cleanupDatabasesInParallel(WeakLibrarian librarian, Callback<bool> callback = {});
    // Global pool: (path, whether the folder has a visible subfolder); the
    // caller keeps the future.
    static QFuture<QPair<QString, bool>> hasSubdirectories(QString path, Callback<QPair<QString, bool>> callback = {});
};
