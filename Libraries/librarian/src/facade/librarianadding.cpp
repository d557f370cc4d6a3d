// Adding tracks: one at a time (its mirror copies then become references to
// it, their list entries following; a file already in the library updates
// only what the new record holds), or in batches with their performance
// data, grouped by the library of each file's drive.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/database/writescope.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/device.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/albumart.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include "ulvo/pathutils.h"

#include <algorithm>
#include <map>
#include <optional>

namespace librarian
{

namespace fs = std::filesystem;

namespace
{

const char* const kTrackWithoutDatabase = "Track to be added had no database! Wont add it.";

// Playlist and crate entries of a track row, in list and number order.
std::vector<ListTrackList::Pointer> listEntriesOf(
    DatabaseConnectionInterface& connection, long long trackId, EErrorCode& result)
{
    std::vector<ListTrackList::Pointer> entries;
    result = ListTrackList::findAllByTrackIdAndListType(connection, trackId, Playlist, entries);
    if (result == Ok || result == NoMoreRows)
        result = ListTrackList::findAllByTrackIdAndListType(connection, trackId, Crate, entries);
    if (result == NoMoreRows)
        result = Ok;
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::make_tuple(a->_listType.getValue(), a->_listId.getValue(), a->_trackNumber.getValue())
            < std::make_tuple(b->_listType.getValue(), b->_listId.getValue(), b->_trackNumber.getValue());
    });
    return entries;
}

// Puts the entries back at their numbers: removing their old track closed
// the gaps behind them, so each first makes room again.
EErrorCode reinsertListEntries(DatabaseConnectionInterface& connection, std::vector<ListTrackList::Pointer>& entries)
{
    for (auto& entry : entries) {
        EErrorCode result
            = ListTrackList::increaseTrackNumberByWhereTrackNumberLargerThan(connection, entry->_listId.getValue(),
                static_cast<EListType>(entry->_listType.getValue()), entry->_trackNumber.getValue(), 1);
        if (result != Ok && result != NoMoreRows)
            return result;
        std::vector<ListTrackList::Pointer> one { entry };
        result = ListTrackList::insertMultiplePtr(connection, one.begin(), one.end(), InsertConflict::UpdateExisting);
        if (result != Ok)
            return result;
    }
    return Ok;
}

} // namespace

EErrorCode Librarian::addTrack(Track& track)
{
    const std::string storedPath = track._path.getValue();
    if (isTrackInLibrarian(fs::path(storedPath))) {
        if (const std::shared_ptr<Track> existing = findTrackByPath(storedPath)) {
            const std::shared_ptr<Database> database = existing->getDatabase().lock();
            if (!database) {
                log<Critical>() << kTrackWithoutDatabase;
                return DatabaseGone;
            }
            track._id.setValue(existing->_id.getValue());
            track.setDatabase(database);
            track.setUniversalId(existing->getUniversalId());
            // The record holds what the caller knows of the file (its path,
            // maybe its tags): only that goes over the stored row, and the
            // rest (a rating, cues, a comment stored meanwhile) stays and
            // comes back in the record.
            return track.saveChangedColumns(true);
        }
    }

    const std::string path = track.getAbsoluteFilePath();
    const std::shared_ptr<Database> library = getOrCreateDatabaseForFilePath(path, NormalDatabase);
    if (!library)
        return NoDatabaseForPath;
    EErrorCode result = addTrackToDatabase(track, library);
    if (result != Ok)
        return result;

    result = Ok;
    for (const auto& device : getDevices()) {
        for (const auto& mirror : device->getDatabases()) {
            if (!mirror || mirror->getDatabaseType() == NormalDatabase)
                continue;
            const std::shared_ptr<Track> copy = mirror->findTrackByPath(path);
            // A reference already stands for a track; removing it would take
            // its origin (maybe the track just added) along.
            if (!copy || copy->_isExternalTrack.getValue())
                continue;
            if (!copy->getDatabase().lock()) {
                log<Critical>() << kTrackWithoutDatabase;
                return DatabaseGone;
            }
            const auto connection = mirror->getDatabaseConnectionMetaData();
            if (!connection)
                continue;
            EErrorCode read = Ok;
            std::vector<ListTrackList::Pointer> entries = listEntriesOf(*connection, copy->_id.getValue(), read);
            if (read != Ok)
                log<Warning>() << "Failed to retrieve ListTrackList. Given track: " << path;
            const long long oldUniversalId = copy->getUniversalId();
            if (!removeTracks({ oldUniversalId }, false))
                log<Warning>() << "Failed to remove track from database: " << path << RemovingFilesystemTracksFailed;
            long long referenceId = kInvalidTrackId;
            const EErrorCode referenced = copyOrUpdateTrackReferenceToDatabase(mirror, track, referenceId);
            for (auto& entry : entries)
                if (entry->_trackId.getValue() != referenceId)
                    entry->_trackId.setValue(referenceId);
            EErrorCode written = Ok;
            if (!entries.empty() && referenceId != kInvalidTrackId) {
                written = reinsertListEntries(*connection, entries);
                if (written != Ok)
                    log<Warning>() << "Failed to update ListTrackList. Given track: " << path;
            }
            if (referenceId != kInvalidTrackId)
                notifyTrackChangeObserversTrackUniversalIdChanged(
                    oldUniversalId, mirror->convertIdToUniversalId(referenceId));
            result = entries.empty() ? referenced : written;
        }
    }
    notifyFunctionToCallWhenDatabaseChanges();
    return result;
}

EErrorCode Librarian::addTrackToDatabase(Track& track, const std::shared_ptr<Database>& database)
{
    track._path.setValue(track.getAbsoluteFilePath());
    track.setDatabase(database);
    track._isExternalTrack.setValue(false);
    track._id.setNull();
    const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return NoConnection;
    if (Librarian::makeRelative(track._path.getValue(), database->getPathToDatabase()).empty())
        return InvalidValue;
    long long albumArtId = AlbumArt::kInvalidAlbumArtId;
    EErrorCode result = Track::retrieveAlbumartIdAndAddAlbumArtIfMissing(
        *connection, track.getAlbumArtHash(), track.getAlbumArt(), albumArtId);
    if (result != Ok)
        return result;
    track._idAlbumArt.setValue(albumArtId);
    result = track.save(*connection);
    if (result != Ok)
        return result;
    track.setUniversalId(database->convertIdToUniversalId(track._id.getValue()));
    return Ok;
}

EErrorCode Librarian::addTracksWithPerformanceData(std::vector<TrackWithPerformanceData>& tracks, EDatabaseType type,
    DatabaseInterruptor interruptor, std::vector<RefusedTrack>* refused)
{
    return addTracksWithPerformanceData(tracks, false, type, interruptor, refused);
}

EErrorCode Librarian::addTracksWithPerformanceDataAndRememberTracksAsCopied(
    std::vector<TrackWithPerformanceData>& tracks, EDatabaseType type, DatabaseInterruptor interruptor,
    std::vector<RefusedTrack>* refused)
{
    return addTracksWithPerformanceData(tracks, true, type, interruptor, refused);
}

EErrorCode Librarian::addTracksWithPerformanceData(std::vector<TrackWithPerformanceData>& tracks, bool rememberAsCopied,
    EDatabaseType type, DatabaseInterruptor interruptor, std::vector<RefusedTrack>* refused)
{
    EErrorCode result = Ok;
    const auto refuse = [&](const std::string& path, EErrorCode error) {
        if (refused)
            refused->push_back({ path, error });
        if (result == Ok)
            result = error;
    };
    // One group per library, the pairs in the caller's order; a path that
    // cannot be written relative to its library is refused.
    std::vector<std::pair<std::shared_ptr<Database>, std::vector<TrackWithPerformanceData>>> groups;
    std::map<Database*, std::size_t> groupOf;
    std::shared_ptr<Database> lastDatabase;
    std::string lastMountPoint;
    for (auto& pair : tracks) {
        if (!pair.first)
            continue;
        const std::string path = pair.first->_path.getValue();
        // Files of one drive share their library: ask once per drive. A file
        // below the last drive's mount point is on that drive.
        std::shared_ptr<Database> database;
        const bool onLastDrive = type == NormalDatabase && lastMountPoint.size() > 1
            && path.size() > lastMountPoint.size() && path.compare(0, lastMountPoint.size(), lastMountPoint) == 0
            && path[lastMountPoint.size()] == '/';
        const std::string mountPoint = onLastDrive ? lastMountPoint
            : type == NormalDatabase               ? getDriveMountPoint(path).string()
                                                   : std::string();
        if (lastDatabase && type == NormalDatabase && mountPoint == lastMountPoint && !mountPoint.empty())
            database = lastDatabase;
        else
            database = getOrCreateDatabaseForFilePath(path, type);
        lastDatabase = database;
        lastMountPoint = mountPoint;
        if (!database) {
            log<Warning>() << "Refusing a path that has no library: " << ulvoUtils::path::escapedForDisplay(path);
            refuse(path, NoDatabaseForPath);
            continue;
        }
        // The library stores the path relative to its folder.
        const fs::path relative = makePathRelativeToDatabasePath(path, *database);
        const bool storedRelative = relative != fs::path(path);
        if (relative.empty() || (!storedRelative && database->isOfDatabaseType(NormalDatabase | SeratoDatabase))) {
            log<Warning>() << "Refusing a path that cannot be stored relative to its library: "
                           << ulvoUtils::path::escapedForDisplay(path);
            refuse(path, InvalidValue);
            continue;
        }
        const auto [entry, added] = groupOf.emplace(database.get(), groups.size());
        if (added)
            groups.emplace_back(database, std::vector<TrackWithPerformanceData>());
        groups[entry->second].second.push_back(pair);
    }

    std::vector<std::shared_ptr<DatabaseConnectionInterface>> written;
    // The records stored, for the clean-up of the filesystem mirror.
    std::vector<const Track*> stored;
    for (auto& [database, group] : groups) {
        std::vector<CopiedTrack> marks;
        if (rememberAsCopied) {
            marks.resize(group.size());
            for (std::size_t i = 0; i < group.size(); ++i) {
                const Track& track = *group[i].first;
                const std::shared_ptr<Database> source = track.getDatabase().lock();
                const auto connection = source ? source->getDatabaseConnectionMetaData() : nullptr;
                marks[i]._uuidOfSourceDatabase.setValue(connection ? connection->getUuid() : std::string());
                marks[i]._idOfTrackInSourceDatabase.setValue(track._id.getValue());
            }
        }
        // A record of another library carries that library's id (the copied
        // marks above took it): here it gets a new one, never overwriting
        // the row that id names in this library.
        for (auto& pair : group)
            if (!pair.first->_id.isNull() && pair.first->getDatabase().lock() != database)
                pair.first->_id.setNull();
        // The tracks and their copied marks are one transaction (the
        // caller's when it holds one): they land together or not at all, and
        // the observers hear of them once they are committed.
        std::optional<WriteScope> scope;
        if (rememberAsCopied)
            scope.emplace(*database);
        std::vector<RefusedTrack> refusedHere;
        EErrorCode added = scope && scope->begun() != Ok
            ? scope->begun()
            : database->addTracksWithPerformanceData(group, interruptor, &refusedHere);
        for (const RefusedTrack& record : refusedHere)
            refuse(record.path, record.error);
        // A library that refused some records has stored the others; its
        // result is then the first refusal's code.
        bool kept = added == Ok || (!refusedHere.empty() && refusedHere.front().error == added);
        if (scope) {
            std::vector<CopiedTrack> storedMarks;
            for (std::size_t i = 0; kept && i < group.size(); ++i)
                if (!group[i].first->_id.isNull()) {
                    marks[i]._trackId.setValue(group[i].first->_id.getValue());
                    storedMarks.push_back(std::move(marks[i]));
                }
            if (kept && !storedMarks.empty()) {
                const auto metaData = database->getDatabaseConnectionMetaData();
                const EErrorCode remembered = metaData ? insertCopiedTracks(*metaData, storedMarks) : NoConnection;
                if (remembered != Ok) {
                    log<Warning>() << "Failure while remembering copied tracks. Error code: " << remembered;
                    kept = false;
                    added = remembered;
                }
            }
            if (kept) {
                const EErrorCode committed = scope->commit();
                kept = committed == Ok;
                if (!kept)
                    added = committed;
            }
            // Rolled back: none of the ids the insert handed out names a row.
            if (!kept && scope->owns())
                for (auto& pair : group) {
                    pair.first->_id.setNull();
                    pair.first->setUniversalId(kInvalidTrackId);
                }
            scope.reset();
        }
        if (added != Ok && result == Ok)
            result = added;
        if (!kept)
            continue;
        const auto connection = database->getDatabaseConnectionMetaData();
        notifyFunctionToCallWhenDatabaseChanges();
        if (connection)
            written.push_back(connection);
        for (const auto& pair : group)
            if (!pair.first->_id.isNull())
                stored.push_back(pair.first.get());
    }

    // An empty filesystem mirror holds none of them: no look-up per file.
    if (!stored.empty() && !(type & FilesystemDatabase) && _filesystemDatabase && _filesystemDatabase->hasTracks()) {
        std::vector<long long> mirrored;
        for (const Track* track : stored)
            if (const auto found = findTrackByPathInFilesystemDatabase(track->getAbsoluteFilePath()))
                mirrored.push_back(found->getUniversalId());
        if (!mirrored.empty() && !removeTracks(mirrored, true) && result == Ok)
            result = RemovingFilesystemTracksFailed;
    }

    notifyFunctionToCallWhenDatabaseChanges();
    for (const auto& connection : written)
        notifyListChangeObserversTrackNumberChanged({}, Crate,
            connection->isInTransaction() ? reinterpret_cast<unsigned long long>(connection.get()) : 0, false);
    return result;
}

EErrorCode Librarian::addTracksWithPerformanceDataToDatabase(std::vector<TrackWithPerformanceData>& tracks,
    const std::shared_ptr<Database>& database, DatabaseInterruptor interruptor, std::vector<RefusedTrack>* refused)
{
    if (!database)
        return NullDatabase;
    const std::size_t before = refused ? refused->size() : 0;
    const EErrorCode result = database->addTracksWithPerformanceData(tracks, interruptor, refused);
    // A library that refused some records has stored the others.
    if (result == Ok || (refused && refused->size() > before && (*refused)[before].error == result))
        notifyFunctionToCallWhenDatabaseChanges();
    return result;
}

std::vector<long long> Librarian::getUniversalIdsOfTracksWithPerformanceData(
    const std::vector<TrackWithPerformanceData>& tracks)
{
    std::vector<long long> universalIds;
    universalIds.reserve(tracks.size());
    for (const auto& pair : tracks)
        if (pair.first)
            universalIds.push_back(pair.first->getUniversalId());
    return universalIds;
}

bool Librarian::wasTrackFileCopiedForTrackByUniversalId(long long universalId) const
{
    for (const auto& device : getDevices())
        if (device->wasTrackFileCopiedForTrackByUniversalId(universalId))
            return true;
    return false;
}

EErrorCode Librarian::findAlbumArtIdForHashValueAndFileWithPath(
    const fs::path& path, const std::string& hash, long long& id) const
{
    const std::shared_ptr<Database> database = getDatabaseForFilePath(path);
    return database ? database->findAlbumArtIdForHashValue(hash, id) : NoDatabaseForPath;
}

EErrorCode Librarian::findAlbumArtIdForHashValueInDatabase(
    const std::shared_ptr<Database>& database, const std::string& hash, long long& id) const
{
    return database ? database->findAlbumArtIdForHashValue(hash, id) : NoMoreRows;
}

EErrorCode Librarian::findAlbumArtIdForHashValueInITunesDatabase(const std::string& hash, long long& id) const
{
    if (!_iTunesDatabase) {
        id = -1;
        return NoITunesDatabase;
    }
    return _iTunesDatabase->findAlbumArtIdForHashValue(hash, id);
}

} // namespace librarian
