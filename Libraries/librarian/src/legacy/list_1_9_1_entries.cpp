// The tracks of a list of schema 1.9.1: counting, adding at a position
// (through reference rows for tracks of other libraries), removing and
// renumbering, each in one savepoint.
#include "librarian/legacy/list_1_9_1.h"

#include "librarian/database/recordcontext.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

#include "legacysql.h"

#include <iostream>

namespace librarian
{

namespace
{

// The collection bits of the kinds a list shows as.
constexpr int kCollectionCrate = 4;
constexpr int kCollectionPlaylist = 16;
constexpr int kCollectionITunes = 32;
constexpr int kCollectionHistory = 64;
constexpr int kCollectionSerato = 128;

std::shared_ptr<ListTrackList> newEntry(
    const List_1_9_1& list, long long trackId, long long originId, const std::string& uuid, int number)
{
    auto entry = std::make_shared<ListTrackList>();
    entry->_listId.setValue(list._id.getValue());
    entry->_listType.setValue(list._type.getValue());
    entry->_trackId.setValue(trackId);
    entry->_trackIdInOriginDatabase.setValue(originId);
    entry->_databaseUuid.setValue(uuid);
    entry->_trackNumber.setValue(number);
    return entry;
}

std::string uuidOf(const std::shared_ptr<Database>& database)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    return connection ? connection->getUuid() : std::string();
}

// Numbers the list's entries 1 … n in their order, each in place by its id
// (inside the caller's savepoint).
// The highest track number of a list through `connection` (0 without
// entries); a failed read is returned, never taken for an empty list.
EErrorCode highestTrackNumber(DatabaseConnectionInterface& connection, long long listId, int listType, int& out)
{
    out = -1;
    const EErrorCode result
        = ListTrackList::getHightestTrackNumber(connection, listId, static_cast<EListType>(listType), out);
    if (result == NoMoreRows) {
        out = 0;
        return Ok;
    }
    return result;
}

EErrorCode renumber(DatabaseConnectionInterface& connection, long long listId, int listType)
{
    std::shared_ptr<StatementInterface> select;
    EErrorCode result = legacysql::prepareOnce(connection,
        "SELECT " + ListTrackList::kColumnNameId + ", " + ListTrackList::kColumnNameTrackNumber + " FROM "
            + ListTrackList::kTableName + " WHERE " + ListTrackList::kColumnNameListId + " = ? AND "
            + ListTrackList::kColumnNameListType + " = ? ORDER BY " + ListTrackList::kColumnNameTrackNumber + ", "
            + ListTrackList::kColumnNameId,
        select);
    if (result == Ok)
        result = select->bindValues({ listId, listType });
    std::vector<std::pair<long long, int>> entries;
    if (result == Ok)
        result = legacysql::stepRows(*select, [&](StatementInterface& row) {
            long long id = 0;
            int number = 0;
            EErrorCode read = row.getResult(0, id);
            if (read == Ok)
                read = row.getResult(1, number);
            if (read == Ok)
                entries.emplace_back(id, number);
            return read;
        });
    if (result != Ok)
        return result;
    std::shared_ptr<StatementInterface> update;
    result = legacysql::prepareOnce(connection,
        "UPDATE " + ListTrackList::kTableName + " SET " + ListTrackList::kColumnNameTrackNumber + " = ? WHERE "
            + ListTrackList::kColumnNameId + " = ?",
        update);
    for (std::size_t i = 0; i < entries.size() && result == Ok; ++i) {
        const int number = static_cast<int>(i) + 1;
        if (entries[i].second != number)
            result = update->executeForNoResultWithValues({ number, entries[i].first });
    }
    return result;
}

// Runs `work` in a savepoint: kept when it succeeds, rolled back otherwise.
template <typename Work> EErrorCode inSavepoint(DatabaseConnectionInterface& connection, const char* name, Work work)
{
    detail::Savepoint savepoint(connection, name);
    EErrorCode result = savepoint.begin();
    if (result == Ok)
        result = legacysql::caught(work);
    if (result == Ok)
        result = savepoint.release();
    if (result != Ok)
        savepoint.rollBackAfterFailure();
    return result;
}

} // namespace

EErrorCode List_1_9_1::setDatabaseToLists(const std::shared_ptr<Database>& database, const Lists& lists)
{
    if (!database)
        return ListHasNoDatabase;
    for (const Pointer& list : lists)
        if (list)
            list->setDatabase(database);
    return Ok;
}

EErrorCode List_1_9_1::addTracksToLists(
    DatabaseConnectionInterface& connection, const std::vector<std::shared_ptr<ListTrackList>>& entries)
{
    return legacysql::caught(
        [&] { return ListTrackList::insertMultiplePtr(connection, entries.begin(), entries.end()); });
}

EErrorCode List_1_9_1::countEntries(long long& count) const
{
    EErrorCode result = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = listConnection(result);
    if (!connection)
        return result;
    std::shared_ptr<StatementInterface> statement;
    result = legacysql::prepareOnce(*connection,
        "SELECT COUNT(" + ListTrackList::kColumnNameListId + ") FROM " + ListTrackList::kTableName + " WHERE "
            + ListTrackList::kColumnNameListId + " = ? AND " + ListTrackList::kColumnNameListType + " = ?",
        statement);
    if (result == Ok)
        result = statement->bindValues({ _id.getValue(), _type.getValue() });
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result != Ok)
        return result;
    ColumnValue read;
    result = statement->getResult(Integer64, 0, read);
    if (result != Ok)
        return result;
    const long long* value = std::get_if<long long>(&read);
    if (!value)
        return isBlank(read) ? NullValue : WrongValueType;
    count = *value;
    return Ok;
}

long long List_1_9_1::getTrackCount()
{
    const std::shared_ptr<Database> database = getDatabase();
    if (!database || !database->getRecordContext())
        return 0;
    long long count = 0;
    return countEntries(count) == Ok ? count : 0;
}

long long List_1_9_1::getHighestTrackNumber() const
{
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = listConnection(error);
    if (!connection)
        return 0;
    int number = -1;
    const EErrorCode result = ListTrackList::getHightestTrackNumber(
        *connection, _id.getValue(), static_cast<EListType>(_type.getValue()), number);
    if (result == Ok)
        return number;
    if (result != NoMoreRows)
        std::cout << "Failure while retrieving highest track number of list. Error code: " << result << std::endl;
    return 0;
}

int List_1_9_1::getTrackCollectionType() const
{
    const std::shared_ptr<Database> database = getDatabase();
    switch (_type.getValue()) {
    case Playlist:
        // A playlist without a library shows as a playlist of the program's own.
        if (!database || database->isNormalDatabase())
            return kCollectionPlaylist;
        return database->isITunesDatabase() ? kCollectionITunes : kCollectionCrate;
    case HistoryList:
        return kCollectionHistory;
    case PrepareList:
        return kCollectionPlaylist;
    case Crate:
        return database && database->isSeratoDatabase() ? kCollectionSerato : kCollectionCrate;
    default:
        return kCollectionCrate;
    }
}

void List_1_9_1::notifyTrackNumbersChanged() const
{
    if (const std::shared_ptr<RecordContext> context = getLibrarian())
        context->notifyListChangeObserversTrackNumberChanged(getUniqueId(), 0, false);
}

EErrorCode List_1_9_1::addTrack(const std::shared_ptr<Track>& track, int position, bool cratePath, bool shift)
{
    return addTracks(std::vector<std::shared_ptr<Track>> { track }, position, cratePath, shift);
}

EErrorCode List_1_9_1::addTracks(const std::vector<long long>& universalIds, int position)
{
    const std::shared_ptr<Database> database = getDatabase();
    if (!database)
        return ListHasNoDatabase;
    const std::shared_ptr<RecordContext> context = database->getRecordContext();
    if (!context)
        return NoLibrarian;
    std::vector<std::shared_ptr<Track>> tracks;
    for (const long long universalId : universalIds)
        if (std::shared_ptr<Track> track = context->getTrackByUniversalId(universalId))
            tracks.push_back(std::move(track));
    return addTracks(tracks, position, true, true);
}

EErrorCode List_1_9_1::addTracks(
    const std::vector<std::shared_ptr<Track>>& tracks, int position, bool cratePath, bool shift)
{
    const std::shared_ptr<Database> database = getDatabase();
    if (cratePath && isType(Crate)) {
        const std::shared_ptr<RecordContext> context = database ? database->getRecordContext() : nullptr;
        if (!context)
            return ListHasNoDatabase;
        Titles path;
        try {
            path = getListPath();
        } catch (const exception& error) {
            return error.errorCode();
        }
        return context->addTracksToCrateWithListPath(tracks, path, database->getDatabaseType(), position);
    }

    EErrorCode result = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = listConnection(result);
    if (!connection)
        return ListHasNoDatabase;
    if (tracks.empty())
        return Ok;
    const std::shared_ptr<RecordContext> context = database->getRecordContext();
    if (position == kIndexBehindLastEntry) {
        // A count that cannot be read fails the call: numbering from 1
        // again would put the new entries among the old ones.
        long long count = 0;
        result = countEntries(count);
        if (result != Ok)
            return result;
        position = static_cast<int>(count);
    }
    const int firstNumber = position + 1;
    // First every element is resolved: reference rows for tracks of other
    // libraries are the Librarian's own writes. Then the entries are
    // written together, all or nothing.
    struct Planned {
        long long trackId;
        long long originId;
        std::string uuid;
    };
    std::vector<Planned> planned;
    std::vector<long long> inserted;
    for (const std::shared_ptr<Track>& element : tracks) {
        if (!element)
            continue;
        std::shared_ptr<Track> track = element;
        const std::shared_ptr<Database> elementDatabase = track->getDatabase().lock();
        const bool handOver = (!database->isITunesDatabase() && !track->isImported())
            || (elementDatabase && elementDatabase->isSeratoDatabase());
        if (handOver && track->_isExternalTrack.getValue()) {
            std::shared_ptr<Track> referenced = context ? track->getReferencedTrack(*context) : nullptr;
            if (!referenced) {
                std::cerr << "Unable to add track to list - referenced track not found. ("
                          << track->getAbsoluteFilePath() << ")" << std::endl;
                continue;
            }
            track = std::move(referenced);
        }
        const std::shared_ptr<Database> trackDatabase = track->getDatabase().lock();
        const std::string uuid = uuidOf(trackDatabase);
        const long long originId = track->_idTrackInExternalDatabase.isNull()
            ? track->_id.getValue()
            : track->_idTrackInExternalDatabase.getValue();
        long long trackId = track->_id.getValue();
        if (trackDatabase != database) {
            // A track of another library: its reference row here, made by
            // the Librarian; without one the track is refused.
            if (!context)
                return UniversalIdNotInDatabase;
            EErrorCode referenced = context->copyOrUpdateTrackReferenceToDatabase(database, *track);
            long long referenceId = Database::kInvalidTrackId;
            if (referenced == Ok)
                referenced = Track::findTrackOfExternalDatabaseByIdAndUuidAndReturnId(
                    originId, uuid, *connection, referenceId);
            if (referenced != Ok)
                return referenced;
            if (referenceId == Database::kInvalidTrackId)
                return UniversalIdNotInDatabase;
            trackId = referenceId;
        }
        planned.push_back({ trackId, originId, uuid });
        inserted.push_back(database->convertIdToUniversalId(trackId));
    }

    result = inSavepoint(*connection, "list_1_9_1_add_tracks", [&]() -> EErrorCode {
        if (shift) {
            // Every element given counts, also those skipped.
            const EErrorCode moved = ListTrackList::increaseTrackNumberByWhereTrackNumberLargerThan(*connection,
                _id.getValue(), static_cast<EListType>(_type.getValue()), firstNumber, static_cast<int>(tracks.size()));
            if (moved != Ok)
                return moved;
        }
        int number = firstNumber;
        for (const Planned& plan : planned) {
            const EErrorCode saved
                = newEntry(*this, plan.trackId, plan.originId, plan.uuid, number++)->save(*connection);
            if (saved != Ok)
                return saved;
        }
        return Ok;
    });
    if (result != Ok)
        return result;

    if (context) {
        if (isType(Crate)) {
            try {
                context->notifyListChangeObserversTrackNumberChanged(getListPath(), Crate, 0, false);
            } catch (const exception&) {
                // A stored path that cannot be read: the crate is told by its id.
                context->notifyListChangeObserversTrackNumberChanged(getUniqueId(), 0, false);
            }
        } else {
            context->notifyListChangeObserversTrackNumberChanged(getUniqueId(), 0, false);
        }
        context->notifyListChangeObserversTracksInserted(getUniqueId(), inserted, firstNumber);
    }
    return Ok;
}

EErrorCode List_1_9_1::addTracksWithoutCheck(const std::vector<std::shared_ptr<Track>>& tracks, bool notify)
{
    if (tracks.empty() || !tracks.front())
        return NoMetaDataConnection;
    const std::shared_ptr<Database> database = tracks.front()->getDatabase().lock();
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return NoMetaDataConnection;
    // Numbered on from the highest number read where the entries are written.
    int highest = 0;
    const EErrorCode read = highestTrackNumber(*connection, _id.getValue(), _type.getValue(), highest);
    if (read != Ok)
        return read;
    const std::string uuid = connection->getUuid();
    std::vector<std::shared_ptr<ListTrackList>> entries;
    int number = highest + 1;
    for (const std::shared_ptr<Track>& track : tracks)
        if (track)
            entries.push_back(newEntry(*this, track->_id.getValue(), track->_id.getValue(), uuid, number++));
    const EErrorCode result = addTracksToLists(*connection, entries);
    if (notify && result == Ok)
        if (const std::shared_ptr<RecordContext> context = database->getRecordContext())
            context->notifyListChangeObserversTrackNumberChanged(getUniqueId(), 0, false);
    return result;
}

EErrorCode List_1_9_1::setAndInsertTracksWithoutDatabaseCheck(const std::vector<long long>& universalIds)
{
    const std::shared_ptr<Database> database = getDatabase();
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = listConnection(error);
    if (!connection)
        return ListHasNoDatabase;
    const std::string uuid = connection->getUuid();
    std::vector<std::shared_ptr<ListTrackList>> entries;
    int number = 1;
    for (const long long universalId : universalIds) {
        const long long trackId = database->convertUniversalIdToId(universalId);
        if (trackId != Database::kInvalidTrackId)
            entries.push_back(newEntry(*this, trackId, trackId, uuid, number++));
    }
    if (entries.empty())
        return Ok;
    const EErrorCode result = addTracksToLists(*connection, entries);
    if (result == Ok)
        notifyTrackNumbersChanged();
    return result;
}

EErrorCode List_1_9_1::removeTracksByUniversalId(const std::vector<long long>& universalIds)
{
    if (universalIds.empty())
        return Ok;
    EErrorCode result = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = listConnection(result);
    if (!connection)
        return ListHasNoDatabase;
    result = inSavepoint(*connection, "list_1_9_1_remove_tracks", [&] {
        const EErrorCode removed = ListTrackList::removeEntriesOfListByUniversalId(
            *connection, _id.getValue(), static_cast<EListType>(_type.getValue()), universalIds);
        return removed == Ok ? renumber(*connection, _id.getValue(), _type.getValue()) : removed;
    });
    if (result == Ok)
        notifyTrackNumbersChanged();
    return result;
}

EErrorCode List_1_9_1::removeTracksByTrackNumber(const std::vector<int>& numbers)
{
    if (numbers.empty())
        return Ok;
    EErrorCode result = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = listConnection(result);
    if (!connection)
        return ListHasNoDatabase;
    // The gaps are closed here, in the list's one library.
    return inSavepoint(*connection, "list_1_9_1_remove_numbers", [&] {
        const EErrorCode removed = ListTrackList::removeEntriesOfListByTrackNumber(
            *connection, _id.getValue(), static_cast<EListType>(_type.getValue()), numbers);
        return removed == Ok ? renumber(*connection, _id.getValue(), _type.getValue()) : removed;
    });
}

EErrorCode List_1_9_1::addEntryForTrackWithUniversalIdAndTime(long long universalId, long long time)
{
    const std::shared_ptr<Database> database = getDatabase();
    if (!database)
        return ListHasNoDatabase;
    // A play time before the epoch is refused before anything is written.
    if (time < 0)
        return InvalidValue;
    if (!database->containsUniversalId(universalId))
        return UniversalIdNotInDatabase;
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    const std::shared_ptr<Track> track = database->getTrackByUniversalId(universalId);
    if (!track)
        return TrackNotFound;
    const bool external = track->_isExternalTrack.getValue();
    const long long originId = external && !track->_idTrackInExternalDatabase.isNull()
        ? track->_idTrackInExternalDatabase.getValue()
        : track->_id.getValue();
    const std::string uuid = external && !track->_uuidOfExternalDatabase.isNull()
        ? track->_uuidOfExternalDatabase.getValue()
        : connection->getUuid();
    const std::shared_ptr<ListTrackList> entry = newEntry(*this, track->_id.getValue(), originId, uuid, 0);
    return legacysql::caught([&] { return entry->save(*connection); });
}

} // namespace librarian
