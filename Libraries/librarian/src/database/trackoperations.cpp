// Track operations of a library that combine the track records with the
// library's identifier map: adding tracks with their performance data,
// removing tracks with their list entries, collections of all and of
// unanalysed tracks, look-ups by path and file name, and the album-art and
// copied-track tests.
#include "librarian/database.h"
#include "librarian/tracks/tracksearchindexholder.h"

#include "librarian/database/recordcontext.h"
#include "librarian/database/transaction.h"
#include "librarian/database/writescope.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"

#include "ulvo/pathutils.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <mutex>

namespace librarian
{

EErrorCode Database::addTracksWithPerformanceData(const std::vector<TrackWithPerformanceData>& tracks,
    DatabaseInterruptor interruptor, std::vector<RefusedTrack>* refused)
{
    std::vector<std::shared_ptr<Track>> inserted;
    inserted.reserve(tracks.size());
    // The album art of every track is looked up, each hash once, and added
    // when missing by the insert below, inside its transaction.
    for (const TrackWithPerformanceData& pair : tracks) {
        if (!pair.first)
            continue;
        pair.first->setDatabase(shared_from_this());
        inserted.push_back(pair.first);
    }
    if (inserted.empty())
        return Ok;
    WriteScope scope(*this);
    if (scope.begun() != Ok)
        return scope.begun();
    const std::shared_ptr<DatabaseConnectionInterface> metaData = getDatabaseConnectionMetaData();
    if (!metaData)
        return NoConnection;
    EErrorCode result = Ok;
    // The first refusal of a batch stored track by track.
    EErrorCode firstRefusal = Ok;
    {
        // Interrupting stops the running statement.
        DatabaseInterruptPusher announced(interruptor, metaData);
        result = Track::insertMultiplePtr(*metaData, inserted.begin(), inserted.end());
        if (result != Ok && result != Interrupted && !interruptor.wasInterrupted()) {
            // One bad record does not take the batch along: each is tried
            // alone (in a savepoint of its own), and the ones refused stay out.
            result = Ok;
            for (std::size_t i = 0; i < inserted.size() && result == Ok; ++i) {
                const auto one = inserted.begin() + static_cast<std::ptrdiff_t>(i);
                const EErrorCode stored = Track::insertMultiplePtr(*metaData, one, one + 1);
                if (stored == Interrupted || interruptor.wasInterrupted())
                    result = Interrupted;
                else if (stored != Ok) {
                    // The insert made the path relative to the library: the
                    // refusal names the file.
                    const std::string path = getAbsolutePath(inserted[i]->_path.getValue());
                    LIBRARIAN_LOG(Warning) << "The library refused the track "
                                           << ulvoUtils::path::escapedForDisplay(path) << ". Error code: " << stored;
                    inserted[i]->_id.setNull();
                    if (refused)
                        refused->push_back({ path, stored });
                    if (firstRefusal == Ok)
                        firstRefusal = stored;
                }
            }
        }
    }
    // A batch rolled back here stores nothing: its tracks lose the ids the
    // insert gave them, so that none is counted, placed or queued as added.
    const auto rolledBack = [&](EErrorCode failure) {
        if (scope.owns())
            for (const auto& track : inserted) {
                track->_id.setNull();
                track->setUniversalId(kInvalidTrackId);
            }
        return failure;
    };
    if (result != Ok)
        return rolledBack(result);

    std::vector<std::shared_ptr<PerformanceData>> records;
    records.reserve(tracks.size());
    for (const TrackWithPerformanceData& pair : tracks) {
        if (!pair.first || !pair.second || pair.first->_id.isNull())
            continue;
        pair.second->setId(pair.first->_id.getValue());
        records.push_back(pair.second);
    }
    const std::shared_ptr<DatabaseConnectionInterface> performanceData = getDatabaseConnectionPerformanceData();
    if (!performanceData)
        return rolledBack(PerformanceDataConnectionMissing);
    {
        DatabaseInterruptPusher announced(interruptor, performanceData);
        result = PerformanceData::insertBatch(*performanceData, records.begin(), records.end());
    }
    if (result == Ok)
        result = scope.commit();
    if (result == Ok) {
        // The library's search index reads the new rows on its next use.
        std::vector<long long> rowIds;
        for (const auto& track : inserted)
            if (!track->_id.isNull())
                rowIds.push_back(track->_id.getValue());
        searchIndex().noteChangedRows(rowIds);
    }
    return result == Ok ? firstRefusal : rolledBack(result);
}

bool Database::removeTracks(const std::vector<long long>& universalIds, bool notify)
{
    const std::vector<long long> rowIds = convertUniversalIdsToTrackIds(universalIds);
    if (rowIds.empty())
        return true;

    WriteScope scope(*this);
    if (scope.begun() != Ok)
        return false;
    const std::shared_ptr<DatabaseConnectionInterface> metaData = getDatabaseConnectionMetaData();
    const std::shared_ptr<DatabaseConnectionInterface> performanceData = getDatabaseConnectionPerformanceData();
    if (!metaData || !performanceData)
        return false;
    std::vector<long long> listIds;
    if (ListTrackList::findAllContainingTrackIdReturnUniqueListIds(*metaData, rowIds, listIds) != Ok)
        return false;
    if (Track::remove(*metaData, rowIds) != Ok)
        return false;
    const std::shared_ptr<RecordContext> context = getRecordContext();
    if (context) {
        // The list observers hear of the renumbering once it is committed.
        const Transaction::Key key = Transaction::keyOf(*metaData);
        for (const long long listId : listIds)
            if (context->removeHolesInList(listId, key) != Ok)
                return false;
    }
    if (scope.commit() != Ok)
        return false;

    // Inside the caller's transaction the rows are gone only once it commits:
    // a rollback or a failed commit brings them back, so they stay known.
    // Their performance data goes only then too (the performance-data file
    // commits first: deleted with the tracks, a refused commit of the tracks
    // would lose the analysis of tracks that stay). A kill before it leaves
    // rows without a track, dropped when the library is opened again.
    const std::weak_ptr<Database> self = weak_from_this();
    whenCommitted([self, universalIds, rowIds, notify, context] {
        if (const std::shared_ptr<Database> database = self.lock()) {
            database->removePerformanceDataOfRemovedTracks(rowIds);
            database->forgetRemovedTracks(universalIds);
        }
        if (notify && context)
            context->notifyTrackChangeObserversTracksRemoved(universalIds);
    });
    return true;
}

void Database::forgetRemovedTracks(const std::vector<long long>& universalIds)
{
    {
        std::unique_lock<std::shared_mutex> lock(_trackIdsMutex);
        forgetUniversalIdsLocked(universalIds);
    }
    for (const long long universalId : universalIds) {
        // Its holders see it gone (the mark is atomic: they may be reading).
        if (const std::shared_ptr<Track> live = _trackCache.find(universalId, [](const Track&) { return true; }))
            live->markRemoved();
        _trackCache.erase(universalId);
        _performanceDataCache.erase(universalId);
    }
}

std::vector<long long> Database::knownUniversalIds(const std::vector<long long>& universalIds) const
{
    std::vector<long long> known;
    std::shared_lock<std::shared_mutex> lock(_trackIdsMutex);
    for (const long long universalId : universalIds)
        if (_rowIdOfUniversalId.count(universalId) != 0)
            known.push_back(universalId);
    return known;
}

bool Database::isInTransactionOnThisThread() const
{
    if (!isThisThreadPinned())
        return false;
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    return connection && connection->isInTransaction();
}

void Database::whenCommitted(std::function<void()> work)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = isThisThreadPinned() ? getDatabaseConnectionMetaData() : nullptr;
    const Transaction::Key key = connection ? Transaction::keyOf(*connection) : 0;
    if (key == 0) {
        work();
        return;
    }
    const std::lock_guard<std::mutex> lock(_afterCommitMutex);
    _afterCommit.emplace_back(key, std::move(work));
}

void Database::settleAfterCommit(unsigned long long transactionKey, bool committed)
{
    std::vector<std::function<void()>> due;
    {
        const std::lock_guard<std::mutex> lock(_afterCommitMutex);
        for (auto it = _afterCommit.begin(); it != _afterCommit.end();) {
            if (it->first == transactionKey) {
                due.push_back(std::move(it->second));
                it = _afterCommit.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (committed)
        for (const std::function<void()>& work : due)
            work();
}

namespace
{

// Appends the ids the query gives; an error on the way is returned, never a
// partial list as Ok.
EErrorCode readIds(DatabaseConnectionInterface& connection, const std::string& query, std::vector<long long>& out)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement(query, statement);
    if (result != Ok)
        return result;
    const std::lock_guard<StatementInterface> lock(*statement);
    return appendFirstColumn(*statement, out);
}

std::vector<long long> sortedDifference(const std::vector<long long>& from, const std::vector<long long>& taken)
{
    std::vector<long long> difference;
    std::set_difference(from.begin(), from.end(), taken.begin(), taken.end(), std::back_inserter(difference));
    return difference;
}

// The track ids of the meta-data file without a row in the performance-data
// file, and the rows of the performance-data file without a track.
struct UnmatchedRows {
    std::vector<long long> tracksWithoutRow;
    std::vector<long long> rowsWithoutTrack;
    bool empty() const { return tracksWithoutRow.empty() && rowsWithoutTrack.empty(); }
};

EErrorCode findUnmatchedRows(
    DatabaseConnectionInterface& metaData, DatabaseConnectionInterface& performanceData, UnmatchedRows& out)
{
    std::vector<long long> trackIds;
    EErrorCode result = Track::findAllGetIds(metaData, trackIds);
    std::vector<long long> rowIds;
    if (result == Ok)
        result = readIds(performanceData,
            "SELECT " + PerformanceData::kColumnNameId + " FROM " + PerformanceData::kTableName, rowIds);
    if (result != Ok)
        return result;
    std::sort(trackIds.begin(), trackIds.end());
    std::sort(rowIds.begin(), rowIds.end());
    out.tracksWithoutRow = sortedDifference(trackIds, rowIds);
    out.rowsWithoutTrack = sortedDifference(rowIds, trackIds);
    return Ok;
}

} // namespace

void Database::removePerformanceDataOfRemovedTracks(const std::vector<long long>& rowIds)
{
    // Both files held for writing: a track stored meanwhile under one of the
    // ids (by another program) keeps its row.
    WriteScope scope(*this);
    EErrorCode result = scope.begun();
    const std::shared_ptr<DatabaseConnectionInterface> metaData = getDatabaseConnectionMetaData();
    const std::shared_ptr<DatabaseConnectionInterface> performanceData = getDatabaseConnectionPerformanceData();
    if (result == Ok && (!metaData || !performanceData))
        result = NoConnection;
    std::vector<long long> stored;
    if (result == Ok && !rowIds.empty()) {
        std::string query = "SELECT " + Track::kColumnNameId + " FROM " + Track::kTableName + " WHERE "
            + Track::kColumnNameId + " IN (";
        for (std::size_t i = 0; i < rowIds.size(); ++i)
            query += (i ? ", " : "") + std::to_string(rowIds[i]);
        result = readIds(*metaData, query + ")", stored);
    }
    if (result == Ok) {
        std::vector<long long> removed = rowIds;
        std::sort(removed.begin(), removed.end());
        std::sort(stored.begin(), stored.end());
        result = PerformanceData::remove(*performanceData, sortedDifference(removed, stored));
    }
    if (result == Ok)
        result = scope.commit();
    if (result != Ok)
        LIBRARIAN_LOG(Warning) << "The analysis records of tracks removed from the library " << _path
                               << " stay until it is opened again (error " << result << ")";
}

EErrorCode Database::reconcilePerformanceData(std::size_t* restored)
{
    if (restored)
        *restored = 0;
    UnmatchedRows unmatched;
    {
        const std::shared_ptr<DatabaseConnectionInterface> metaData = getDatabaseConnectionMetaData();
        const std::shared_ptr<DatabaseConnectionInterface> performanceData = getDatabaseConnectionPerformanceData();
        if (!metaData || !performanceData)
            return NoConnection;
        const EErrorCode result = findUnmatchedRows(*metaData, *performanceData, unmatched);
        if (result != Ok || unmatched.empty())
            return result;
    }
    // Both files held for writing: nobody adds or removes a track meanwhile,
    // so the rows read again are the ones to make or drop, and none clashes.
    WriteScope scope(*this);
    if (scope.begun() != Ok)
        return scope.begun();
    const std::shared_ptr<DatabaseConnectionInterface> metaData = getDatabaseConnectionMetaData();
    const std::shared_ptr<DatabaseConnectionInterface> performanceData = getDatabaseConnectionPerformanceData();
    if (!metaData || !performanceData)
        return NoConnection;
    unmatched = {};
    EErrorCode result = findUnmatchedRows(*metaData, *performanceData, unmatched);
    if (result != Ok || unmatched.empty())
        return result;
    std::vector<std::shared_ptr<PerformanceData>> records;
    records.reserve(unmatched.tracksWithoutRow.size());
    for (const long long id : unmatched.tracksWithoutRow) {
        auto record = std::make_shared<PerformanceData>();
        record->setId(id);
        records.push_back(std::move(record));
    }
    result = PerformanceData::remove(*performanceData, unmatched.rowsWithoutTrack);
    if (result == Ok)
        result = PerformanceData::insertMultiplePtr(
            *performanceData, records.begin(), records.end(), InsertConflict::Fail);
    if (result == Ok)
        result = scope.commit();
    if (result != Ok)
        return result;
    if (!unmatched.tracksWithoutRow.empty())
        LIBRARIAN_LOG(Warning) << "The library " << _path << " held " << unmatched.tracksWithoutRow.size()
                               << " tracks without their analysis records: each has the record of a track not "
                                  "analysed yet";
    if (!unmatched.rowsWithoutTrack.empty())
        LIBRARIAN_LOG(Info) << "The library " << _path << " held " << unmatched.rowsWithoutTrack.size()
                            << " analysis records of removed tracks: they are dropped";
    if (restored)
        *restored = unmatched.tracksWithoutRow.size();
    return Ok;
}

std::shared_ptr<TrackCollection> Database::getAllUnanalyzedTracks(DatabaseInterruptor interruptor)
{
    // Both halves or nothing: a list missing the tracks that only their
    // analysis records name would pass for the whole of it.
    const std::shared_ptr<DatabaseConnectionInterface> metaData = getDatabaseConnectionMetaData();
    const std::shared_ptr<DatabaseConnectionInterface> performanceData = getDatabaseConnectionPerformanceData();
    if (!metaData || !performanceData)
        return {};
    std::vector<long long> byMetaData;
    if (MetaData::findAllUnanalyzed(*metaData, byMetaData) != Ok || interruptor.wasInterrupted())
        return {};
    std::vector<long long> byPerformanceData;
    if (PerformanceData::findAllUnanalyzed(*performanceData, byPerformanceData) != Ok || interruptor.wasInterrupted())
        return {};
    std::shared_ptr<TrackCollection> collection = createIdCollection(convertIdsToUniversalIds(byMetaData));
    if (!collection
        || collection->appendTracksByUniversalId(convertIdsToUniversalIds(byPerformanceData), false, false) != Ok)
        return {};
    return collection;
}

std::shared_ptr<TrackCollection> Database::getAllTracks()
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return {};
    std::vector<long long> rowIds;
    if (Track::findAllGetIds(*connection, rowIds) != Ok)
        return {};
    return createTrackCollection(convertIdsToUniversalIds(rowIds), TrackCollectionWholeDatabase);
}

std::shared_ptr<TrackCollection> Database::createTrackCollection(std::vector<long long>&& universalIds, int type)
{
    const std::shared_ptr<LibraryOperations> operations = getRecordContext();
    if (!operations)
        return {};
    auto collection = operations->createTrackCollection(static_cast<ETrackCollectionType>(type), true);
    if (!collection || collection->setData(std::move(universalIds), DatabaseInterruptor()) != Ok)
        return {};
    return collection;
}

std::shared_ptr<TrackCollection> Database::createIdCollection(std::vector<long long>&& universalIds)
{
    const std::shared_ptr<LibraryOperations> operations = getRecordContext();
    if (!operations)
        return {};
    // Tracks to work through, never shown: neither totals nor the distinct
    // values of the filter columns, each a pass over all their rows.
    auto collection = operations->createTrackCollection(TrackCollectionWholeDatabase, false);
    if (!collection)
        return {};
    collection->setUniqueColumnValuesOnComplete(false);
    if (collection->setData(std::move(universalIds), DatabaseInterruptor()) != Ok)
        return {};
    return collection;
}

bool Database::isTrackInDatabase(const std::string& path)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    bool exists = false;
    return connection && Track::existsEntryWithPath(path, *connection, exists) == Ok && exists;
}

std::shared_ptr<Track> Database::findTrackByPath(const std::string& path)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return {};
    auto track = std::make_shared<Track>();
    if (Track::findByPath(path, *connection, *track) != Ok)
        return {};
    return track;
}

std::vector<std::shared_ptr<Track>> Database::findAllTracksByFilename(const std::string& path)
{
    std::vector<std::shared_ptr<Track>> tracks;
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return tracks;
    if (Track::findAllByFilename(std::filesystem::path(path).filename().string(), *connection, tracks) != Ok)
        tracks.clear();
    return tracks;
}

std::vector<std::shared_ptr<Track>> Database::findTracksByPaths(const std::vector<std::string>& paths)
{
    std::vector<std::shared_ptr<Track>> found;
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return std::vector<std::shared_ptr<Track>>(paths.size());
    std::vector<std::string> stored;
    stored.reserve(paths.size());
    for (const std::string& path : paths)
        stored.push_back(getPathAsStored(path).string());
    // Not read together: each alone.
    const bool together = Track::findByStoredPaths(*connection, stored, found) == Ok;
    if (!together)
        found.assign(paths.size(), nullptr);
    // Not found as spelled: the other spellings, one by one.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!found[i] && (!together || !ulvoUtils::path::alternativeSpellings(stored[i]).empty()))
            found[i] = findTrackByPath(paths[i]);
    return found;
}

std::vector<std::vector<std::shared_ptr<Track>>> Database::findAllTracksByFilenames(
    const std::vector<std::string>& names)
{
    std::vector<std::vector<std::shared_ptr<Track>>> found;
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection || Track::findAllByFilenames(*connection, names, found) != Ok) {
        found.assign(names.size(), {});
        for (std::size_t i = 0; i < names.size(); ++i)
            found[i] = findAllTracksByFilename(names[i]);
        return found;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (found[i].empty() && !ulvoUtils::path::alternativeSpellings(names[i]).empty())
            found[i] = findAllTracksByFilename(names[i]);
    return found;
}

bool Database::hasTracks()
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    bool empty = true;
    return connection && Track::isEmpty(*connection, empty) == Ok && !empty;
}

namespace
{

// Whether the query gives a row; true when it cannot be run.
bool yieldsARow(Database& database, const std::string& query)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    std::shared_ptr<StatementInterface> statement;
    if (!connection || connection->prepareStatement(query, statement) != Ok)
        return true;
    std::lock_guard<StatementInterface> lock(*statement);
    return statement->executeForNextResult() != NoMoreRows;
}

} // namespace

bool Database::hasExternalTracks()
{
    return yieldsARow(
        *this, "SELECT id FROM " + Track::kTableName + " WHERE " + Track::kColumnNameIsExternalTrack + " = 1 LIMIT 1");
}

bool Database::hasCopiedTracks()
{
    return yieldsARow(
        *this, "SELECT " + CopiedTrack::kColumnNameTrackId + " FROM " + CopiedTrack::kTableName + " LIMIT 1");
}

EErrorCode Database::findAlbumArtIdForHashValue(const std::string& hash, long long& id)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    return AlbumArt::findByHashReturnId(hash, *connection, id);
}

bool Database::isTrackPacked(const Track& track)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection || !containsUniversalId(track.getUniversalId()))
        return false;
    bool exists = false;
    const EErrorCode result = CopiedTrack::existsEntryWithTrackId(*connection, track._id.getValue(), exists);
    if (result != Ok && result != NoMoreRows) {
        LIBRARIAN_LOG(Warning) << "Failure while checking if track is packed. Error code: " << result;
        return false;
    }
    return result == Ok && exists;
}

bool Database::wasTrackFileCopiedForTrackByUniversalId(long long universalId)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return false;
    const long long rowId = convertUniversalIdToId(universalId);
    bool exists = false;
    return rowId != kInvalidTrackId && CopiedTrack::existsEntryWithTrackId(*connection, rowId, exists) == Ok && exists;
}

} // namespace librarian
