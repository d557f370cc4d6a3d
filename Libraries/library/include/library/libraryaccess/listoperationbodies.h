#pragma once
// The bodies of the runner's list operations: playlists, crates, renames and
// moves of lists, and played tracks entered in history lists. Each runs on
// a pool thread under its lock and folds library failures into its result.
//
// A list path element that is empty or holds ";" ends an operation with the
// warning "List path is invalid" (code 115) and its failure result, before
// the library is asked.

#include "library/libraryaccess/librarianpointers.h"
#include "library/libraryaccess/listinformation.h"

#include "librarian/listtype.h"

#include "ulvo/refcounted.h"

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

namespace librarian
{
class Device;
class Librarian;
class List;
} // namespace librarian

namespace ulvoLibraryAccess
{

using WeakLibrarian = std::weak_ptr<librarian::Librarian>;
using ListPointer = std::shared_ptr<librarian::List>;
using UniversalIds = QVector<std::int64_t>;
using StringListPath = QVector<std::string>;

// The type and path of one list, carried as one argument.
struct ListPathAndType {
    librarian::EListType type = librarian::Playlist;
    QStringList path;
};

// The elements in UTF-8, each read up to its first zero byte.
std::vector<std::string> fromQStringListToVectorOfStrings(const QStringList& path);

// The first of "B1", "B2", … (the base title followed by a number) that no
// history list of the device's own libraries is titled.
std::string generateNextHistorylistName(const librarian::Device& device, const std::string& baseTitle);

// Playlists. The playlist of the unique id (empty result when there is none
// or the library has gone), added at the end; or inserted at `position`.
PlaylistInformation _addTrackByUniversalIdToPlaylistByUniquePlaylistId(
    const WeakLibrarian& librarian, std::int64_t uniquePlaylistId, const UniversalIds& universalIds);
PlaylistInformation _addTrackByUniversalIdToPlaylistByUniquePlaylistId(
    const ListPointer& list, const UniversalIds& universalIds);
PlaylistInformation _insertTrackByUniversalIdToPlaylistByUniquePlaylistId(
    const ListPointer& list, const UniversalIds& universalIds, int position);

// Crates: each track in turn, stopping at the first that fails (those added
// stay); true when every one was added, also once the library has gone.
bool _addTracksByUniversalIdToCrateByListPath(
    const WeakLibrarian& librarian, const StringListPath& cratePath, const UniversalIds& universalIds);

// Removals. By track number: the playlist's index among all playlists (0
// for a prepare list), -1 on failure. By universal id from the lists at and
// below the path on every device: 0, or -1 on failure.
int _removeTracksByTrackNumberFromPlaylistByPlaylist(
    const WeakLibrarian& librarian, const ListPointer& list, const QVector<std::int64_t>& trackNumbers);
int _removeTracksByUniversalIdsFromListWithListPathAndListSiblings(const WeakLibrarian& librarian,
    librarian::EListType type, const StringListPath& path, const UniversalIds& universalIds, int databaseTypes);

// Moves the rows of the ranges to the position; the position, or -1.
int _moveRangesInTrackCollection(
    const ListPointer& list, const std::vector<std::pair<int, int>>& ranges, unsigned long position);

// Renames on every device (source: the merged tree's marker) or on the
// device of the path; the old path with the new title, invalid on failure.
ListInformation _renameListByListPath(const WeakLibrarian& librarian, librarian::EListType type,
    const QStringList& path, const QString& title, int databaseTypes);
ListInformation _renameListByListPathOnDevice(const WeakLibrarian& librarian, const ListPathAndType& list,
    const QString& devicePath, const QString& title, int databaseTypes);

// Moves the list of the source path below the target path. Both paths start
// with the merged tree's marker (every device) or a device path.
QPair<ListInformation, ListInformation> _moveListByLstPathToListPath(const WeakLibrarian& librarian,
    librarian::EListType type, QStringList sourcePath, QStringList targetPath, int databaseTypes);

// Empties the playlist; true when it was emptied.
bool _clearPlaylist(const ListPointer& list);

// Played tracks. The session's history list: made when missing and a
// controller is given (titled by the controller). The history list of the
// track's own library: never made here.
bool _addTrackToCurrentHistorylist(const WeakLibrarian& librarian, const LibrarianTrackPointer& track,
    std::int64_t playTime, const ulvo::refptr<LibrarianController>& controller);
bool _addTrackToHistorylistOfTracksDevice(const WeakLibrarian& librarian, const LibrarianTrackPointer& track,
    std::int64_t playTime, const ulvo::refptr<LibrarianController>& controller);

} // namespace ulvoLibraryAccess
