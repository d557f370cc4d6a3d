// The tracks of a list: adding at a position (through reference rows for
// tracks of other libraries), removing by track or number, moving ranges and
// renumbering, each followed by the list observers' notifications; tracks
// spread over the crates of one path in the libraries that hold them.
//
// Renumbering and moving change the numbers of the stored entries in place,
// in one savepoint: every entry keeps its id, its track and its origin.
#include "librarian/busywait.h"
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/errorcode.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>

namespace librarian
{

namespace
{

void warn(const RecordContext& context, const std::string& text)
{
    LoggingObject::debughelper<LoggingObject::Warning>(context.getLogCallback(), "Librarian") << text;
}

std::shared_ptr<ListTrackList> newEntry(
    const List& list, long long trackId, long long originId, const std::string& uuid, int number)
{
    auto entry = std::make_shared<ListTrackList>();
    entry->_listId.setValue(list.getId());
    entry->_listType.setValue(static_cast<int>(list.getType()));
    entry->_trackId.setValue(trackId);
    entry->_trackIdInOriginDatabase.setValue(originId);
    entry->_databaseUuid.setValue(uuid);
    entry->_trackNumber.setValue(number);
    return entry;
}

// The id of the reference row that stands in the connection's library for
// the track of the library with `uuid` whose id there is `originId`;
// kInvalidTrackId when there is none that can be read back.
long long readableReferenceId(
    Database& database, DatabaseConnectionInterface& connection, long long originId, const std::string& uuid)
{
    long long referenceId = Database::kInvalidTrackId;
    const EErrorCode found
        = Track::findTrackOfExternalDatabaseByIdAndUuidAndReturnId(originId, uuid, connection, referenceId);
    if (found != Ok || referenceId == Database::kInvalidTrackId
        || !database.getTrackByUniversalId(database.convertIdToUniversalId(referenceId)))
        return Database::kInvalidTrackId;
    return referenceId;
}

// The first library of one of the types on the device, as a device hands
// out its libraries; empty when there is none.
std::shared_ptr<Database> libraryOfType(const LibraryDevice& device, int types)
{
    for (const std::shared_ptr<Database>& library : device.libraries)
        if (library && library->isOfDatabaseType(types))
            return library;
    return {};
}

std::string uuidOf(const std::shared_ptr<Database>& database)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    return connection ? connection->getUuid() : std::string();
}

// Where an added track's entry points: its row in the list's library, its
// id in the library it comes from, and that library's uuid.
struct EntryTarget {
    long long trackId = Database::kInvalidTrackId;
    long long originId = Database::kInvalidTrackId;
    std::string uuid;
};

// What the entry needs of a row of the list's own library.
struct OwnRow {
    bool external = false;
    long long originId = Database::kInvalidTrackId;
};

// The own rows among `rowIds`, read in one query a chunk of bound ids;
// rows no longer stored are left out.
EErrorCode readOwnRows(
    DatabaseConnectionInterface& connection, const std::vector<long long>& rowIds, std::map<long long, OwnRow>& rows)
{
    const std::size_t chunk = static_cast<std::size_t>(detail::kMaxBoundValuesPerStatement);
    for (std::size_t first = 0; first < rowIds.size(); first += chunk) {
        const std::size_t count = std::min(chunk, rowIds.size() - first);
        std::string query = "SELECT " + Track::kColumnNameId + ", COALESCE(" + Track::kColumnNameIsExternalTrack
            + ", 0), COALESCE(" + Track::kColumnNameIdTrackInExternalDatabase + ", " + Track::kColumnNameId + ") FROM "
            + Track::kTableName + " WHERE " + Track::kColumnNameId + " IN (";
        for (std::size_t index = 0; index < count; ++index)
            query += index == 0 ? "?" : ", ?";
        query += ")";
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection.prepareStatement(query, statement);
        if (result != Ok)
            return result;
        const std::unique_lock<StatementInterface> lock(*statement);
        for (std::size_t index = 0; index < count && result == Ok; ++index)
            result = statement->bindValue(ColumnValue(rowIds[first + index]), static_cast<int>(index) + 1);
        if (result != Ok)
            return result;
        while ((result = statement->executeForNextResult()) == Ok) {
            long long id = 0;
            long long external = 0;
            OwnRow row;
            if ((result = statement->getResult(0, id)) != Ok || (result = statement->getResult(1, external)) != Ok
                || (result = statement->getResult(2, row.originId)) != Ok)
                return result;
            row.external = external != 0;
            rows[id] = row;
        }
        if (result != NoMoreRows)
            return result;
    }
    return Ok;
}

// The list's entries in play order, renumbered 1 … n in that order.
EErrorCode renumberInOrder(
    DatabaseConnectionInterface& connection, const List& list, const std::vector<ListTrackList::Pointer>& entries)
{
    std::vector<ListTrackListEntry> order;
    order.reserve(entries.size());
    for (const ListTrackList::Pointer& entry : entries)
        order.push_back({ entry->getUniversalId(), entry->_trackNumber.getValue(), entry->_id.getValue() });
    return ListTrackList::saveListEntries(connection, list.getId(), list.getType(), order);
}

// Where the track's entry in the list's library points; none (Ok) when the
// track of a reference row cannot be found. A track of another library gets
// its reference row here first.
EErrorCode resolveEntryTarget(const std::shared_ptr<Database>& library, DatabaseConnectionInterface& connection,
    RecordContext& context, const std::shared_ptr<Track>& given, std::map<const Database*, std::string>& uuids,
    std::optional<EntryTarget>& target)
{
    Database& database = *library;
    target.reset();
    if (!given) {
        warn(context, "Could not add track " + std::to_string(TrackNotValid));
        return TrackNotValid;
    }
    std::shared_ptr<Track> track = given;
    std::shared_ptr<Database> trackDatabase = track->getDatabase().lock();
    if (track->_isExternalTrack.getValue()
        && (!database.isITunesDatabase() || (trackDatabase && trackDatabase->isSeratoDatabase()))) {
        track = track->getReferencedTrack(context);
        if (!track) {
            LoggingObject::debughelper<LoggingObject::Warning>(database.getLogCallback(), database.getLoggerName())
                << "Unable to add track to list - referenced track not found. (" << given->_path.getValue() << ")";
            return Ok;
        }
        trackDatabase = track->getDatabase().lock();
    }
    auto known = uuids.find(trackDatabase.get());
    if (known == uuids.end())
        known = uuids.emplace(trackDatabase.get(), uuidOf(trackDatabase)).first;
    EntryTarget entry;
    entry.uuid = known->second;
    entry.trackId = track->_id.getValue();
    entry.originId = track->_idTrackInExternalDatabase.isNull() ? track->_id.getValue()
                                                                : track->_idTrackInExternalDatabase.getValue();
    if (trackDatabase.get() != &database) {
        // A drive's list holds only the drive's own files: a path leaving
        // the drive would be stored relative to its library folder.
        if (!database.holdsPathOnItsDrive(track->getAbsoluteFilePath())) {
            warn(context,
                "Not adding " + track->getAbsoluteFilePath() + " to a list of the library on "
                    + database.driveRoot().value_or(std::string()) + ": the file is not on that drive");
            return TrackNotOnDrive;
        }
        // A track of another library: its reference row here.
        const EErrorCode referenced = context.copyOrUpdateTrackReferenceToDatabase(library, *track);
        if (referenced != Ok) {
            warn(context, "copyOrUpdateTrackReferenceToDatabase failed " + std::to_string(referenced));
            warn(context, "Could not add track " + std::to_string(referenced));
            return referenced;
        }
        const long long referenceId = readableReferenceId(database, connection, entry.originId, entry.uuid);
        if (referenceId == Database::kInvalidTrackId) {
            warn(context, "Could not add track " + std::to_string(TrackNotValid));
            return TrackNotValid;
        }
        entry.trackId = referenceId;
    }
    target = std::move(entry);
    return Ok;
}

// The entries for the targets from `position` on (List::kIndexBehindLastEntry:
// behind the highest number), later entries moved up when `shift`, in one
// savepoint; then the list's observers are told.
EErrorCode writeEntries(List& list, Database& database, DatabaseConnectionInterface& connection, RecordContext& context,
    const std::vector<EntryTarget>& targets, int position, bool shift)
{
    if (targets.empty())
        return Ok;
    // Behind the last entry: after the highest number stored, not after a
    // count the record may hold from before.
    if (position == List::kIndexBehindLastEntry) {
        position = 0;
        const EErrorCode highest
            = ListTrackList::getHightestTrackNumber(connection, list.getId(), list.getType(), position);
        if (highest != Ok && highest != NoMoreRows)
            return highest;
    }
    const int firstNumber = position + 1;
    int nextNumber = firstNumber;
    std::vector<std::shared_ptr<ListTrackList>> entries;
    std::vector<long long> added;
    entries.reserve(targets.size());
    added.reserve(targets.size());
    for (const EntryTarget& target : targets) {
        entries.push_back(newEntry(list, target.trackId, target.originId, target.uuid, nextNumber++));
        added.push_back(database.convertIdToUniversalId(target.trackId));
    }
    // A busy library is asked again, within the bounded wait.
    const EErrorCode written = retryWhileBusy(Busy, [&]() {
        detail::Savepoint savepoint(connection, "list_add_tracks");
        EErrorCode result = savepoint.begin();
        if (result == Ok && shift) {
            result = ListTrackList::increaseTrackNumberByWhereTrackNumberLargerThan(
                connection, list.getId(), list.getType(), firstNumber, static_cast<int>(entries.size()));
            if (result != Ok)
                warn(context, "increaseTrackNumberByWhereTrackNumberLargerThan failed " + std::to_string(result));
        }
        if (result == Ok)
            result = ListTrackList::insertMultiplePtr(connection, entries.begin(), entries.end());
        if (result == Ok)
            result = savepoint.release();
        if (result != Ok)
            savepoint.rollBackAfterFailure();
        return result;
    });
    if (written != Ok) {
        warn(context, "Could not add track " + std::to_string(written));
        return written;
    }
    list.notifyTrackCountChanged(context);
    context.notifyListChangeObserversTracksInserted(list.getUniqueId(), added, firstNumber);
    return Ok;
}

} // namespace

int List::getHighestTrackNumber() const
{
    const std::shared_ptr<Database> database = getDatabase();
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return 0;
    int number = -1;
    const EErrorCode result = ListTrackList::getHightestTrackNumber(*connection, getId(), getType(), number);
    if (result == Ok)
        return number;
    if (result != NoMoreRows)
        std::cout << "Failure while retrieving highest track number of list. Error code: " << result << std::endl;
    return 0;
}

EErrorCode List::addTrack(const std::shared_ptr<Track>& track, int position, bool cratePath, bool shift)
{
    return addTracks(std::vector<std::shared_ptr<Track>> { track }, position, cratePath, shift);
}

EErrorCode List::addTracks(const std::vector<long long>& universalIds, int position)
{
    const std::shared_ptr<LibraryDirectory> libraries = getRecordContext();
    if (!libraries)
        return ListHasNoLibrarian;
    const std::shared_ptr<Database> database = getDatabase();
    if (isType(Crate) || !database) {
        // Crates spread over libraries and skip what they hold: by track.
        std::vector<std::shared_ptr<Track>> tracks;
        for (const long long universalId : universalIds)
            if (std::shared_ptr<Track> track = libraries->getTrackByUniversalId(universalId))
                tracks.push_back(std::move(track));
        return addTracks(tracks, position, true, true);
    }
    const std::shared_ptr<RecordContext> context = getRecordContext();
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    // The list's own tracks need only three columns of their rows; other
    // libraries' tracks and reference rows are resolved track by track.
    std::map<long long, OwnRow> own;
    const EErrorCode read = readOwnRows(*connection, database->convertUniversalIdsToTrackIds(universalIds), own);
    if (read != Ok) {
        warn(*context, "Could not read the tracks to add " + std::to_string(read));
        return read;
    }
    const std::string ownUuid = uuidOf(database);
    std::map<const Database*, std::string> uuids { { database.get(), ownUuid } };
    std::vector<EntryTarget> targets;
    targets.reserve(universalIds.size());
    for (const long long universalId : universalIds) {
        const long long rowId = database->convertUniversalIdToId(universalId);
        const auto found = rowId == Database::kInvalidTrackId ? own.end() : own.find(rowId);
        if (found != own.end() && !found->second.external) {
            targets.push_back({ rowId, found->second.originId, ownUuid });
            continue;
        }
        if (rowId != Database::kInvalidTrackId && found == own.end())
            continue; // no longer stored
        const std::shared_ptr<Track> track = libraries->getTrackByUniversalId(universalId);
        if (!track)
            continue;
        std::optional<EntryTarget> target;
        const EErrorCode resolved = resolveEntryTarget(database, *connection, *context, track, uuids, target);
        if (resolved != Ok)
            return resolved;
        if (target)
            targets.push_back(std::move(*target));
    }
    return writeEntries(*this, *database, *connection, *context, targets, position, true);
}

EErrorCode List::addTracks(const std::vector<std::shared_ptr<Track>>& tracks, int position, bool cratePath, bool shift)
{
    if (cratePath && isType(Crate)) {
        // Every library's crate of this path takes the tracks it should hold.
        const std::shared_ptr<RecordContext> context = getRecordContext();
        if (!context)
            return ListHasNoLibrarian;
        const std::shared_ptr<Database> own = getDatabase();
        const EErrorCode result = context->addTracksToCrateWithListPath(
            tracks, getListPath(), own ? own->getDatabaseType() : getDatabaseType(), position);
        if (result != Ok) {
            warn(*context, "addTracksToCrateWithListPath failed " + std::to_string(result));
            return result;
        }
        notifyTrackCountChanged(*context);
        return Ok;
    }
    std::vector<std::shared_ptr<Track>> adding = tracks;
    if (isType(Crate))
        removeAlreadyContainedTracks(adding);

    const std::shared_ptr<Database> database = getDatabase();
    if (!database)
        return NullDatabase;
    const std::shared_ptr<RecordContext> context = getRecordContext();
    if (!context)
        return ListHasNoLibrarian;
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    if (adding.empty())
        return Ok;

    // First every track is resolved (references are made through their own
    // writes), then the entries are written together.
    std::map<const Database*, std::string> uuids;
    std::vector<EntryTarget> targets;
    targets.reserve(adding.size());
    for (const std::shared_ptr<Track>& given : adding) {
        std::optional<EntryTarget> target;
        const EErrorCode resolved = resolveEntryTarget(database, *connection, *context, given, uuids, target);
        if (resolved != Ok)
            return resolved;
        if (target)
            targets.push_back(std::move(*target));
    }
    return writeEntries(*this, *database, *connection, *context, targets, position, shift);
}

EErrorCode List::addTracksWithoutCheck(const std::vector<std::shared_ptr<Track>>& tracks, bool notify)
{
    const int first = getHighestTrackNumber() + 1;
    EErrorCode result = Ok;
    const std::shared_ptr<Database> database
        = tracks.empty() || !tracks.front() ? nullptr : tracks.front()->getDatabase().lock();
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection) {
        result = NoMetaDataConnection;
    } else {
        const std::string uuid = connection->getUuid();
        std::vector<std::shared_ptr<ListTrackList>> entries;
        int number = first;
        for (const std::shared_ptr<Track>& track : tracks)
            if (track)
                entries.push_back(newEntry(*this, track->_id.getValue(), track->_id.getValue(), uuid, number++));
        result = ListTrackList::insertMultiplePtr(*connection, entries.begin(), entries.end());
    }
    if (notify) {
        const std::shared_ptr<ListChangeNotifier> notifier = getRecordContext();
        if (!notifier)
            return ListHasNoLibrarian;
        notifyTrackCountChanged(*notifier);
    }
    return result;
}

namespace
{

// Tracks gathered per library, in the order their libraries first occur.
class TracksByLibrary
{
public:
    using Group = std::pair<std::shared_ptr<Database>, std::vector<std::shared_ptr<Track>>>;

    void add(const std::shared_ptr<Database>& database, std::shared_ptr<Track> track)
    {
        auto group = std::find_if(
            _groups.begin(), _groups.end(), [&database](const Group& held) { return held.first == database; });
        if (group == _groups.end())
            group = _groups.insert(_groups.end(), Group { database, {} });
        group->second.push_back(std::move(track));
    }
    const std::vector<Group>& groups() const { return _groups; }

private:
    std::vector<Group> _groups;
};

} // namespace

EErrorCode List::addTracksToListTypeCrate(const std::vector<std::shared_ptr<Track>>& tracks, bool notify)
{
    const std::shared_ptr<Database> database = getDatabase();
    if (!database)
        return ListHasNoDatabase;
    const EDatabaseType type = database->getDatabaseType();
    const std::shared_ptr<RecordContext> context = getRecordContext();
    if (!context)
        return ListHasNoLibrarian;

    EErrorCode result = Ok;
    TracksByLibrary tracksByLibrary;
    std::vector<std::shared_ptr<Track>> toMove;
    for (const std::shared_ptr<Track>& given : tracks) {
        if (!given)
            continue;
        std::shared_ptr<Track> track = given;
        if (track->_isExternalTrack.getValue()) {
            track = track->getReferencedTrack(*context);
            if (!track) {
                std::cerr << "Failed to find referenced track" << std::endl;
                continue;
            }
        }
        const std::shared_ptr<Database> own = track->getDatabase().lock();
        if (!own)
            continue;
        if (own->getDatabaseType() == type) {
            tracksByLibrary.add(own, std::move(track));
        } else if (type == NormalDatabase) {
            if (track->isImported()) {
                std::cerr << "Track is imported but not in normal database!" << std::endl;
                continue;
            }
            // A track of a mirror library moves into the library of its
            // drive first (all of them together, below); its crate there
            // takes it.
            toMove.push_back(std::move(track));
        } else {
            const std::optional<LibraryDevice> device = context->getDeviceOfLibrary(*own);
            if (!device) {
                tracksByLibrary.add(own, std::move(track));
                continue;
            }
            const std::shared_ptr<Database> target = libraryOfType(*device, type);
            const std::shared_ptr<DatabaseConnectionInterface> targetConnection
                = target ? target->getDatabaseConnectionMetaData() : nullptr;
            if (!targetConnection) {
                std::cerr << "Unable to find needed database of type " << type << std::endl;
                continue;
            }
            const EErrorCode copied = context->copyOrUpdateTrackReferenceToDatabase(target, *track);
            if (copied != Ok) {
                std::cerr << "Failed to copy track to database " << target->getPathToDatabase()
                          << " - error code: " << copied << std::endl;
                result = copied;
                continue;
            }
            const long long referenceId
                = readableReferenceId(*target, *targetConnection, track->_id.getValue(), uuidOf(own));
            std::shared_ptr<Track> reference = referenceId == Database::kInvalidTrackId
                ? nullptr
                : target->getTrackByUniversalId(target->convertIdToUniversalId(referenceId));
            if (!reference) {
                std::cerr << "Failed to find moved track. Error code: " << 0 << std::endl;
                continue;
            }
            tracksByLibrary.add(target, std::move(reference));
        }
    }
    if (!toMove.empty()) {
        std::vector<Track> moved;
        result = context->moveTracksFromDatabaseToLibrarianAndReturnMovedTracks(toMove, moved, nullptr);
        for (std::size_t i = 0; result == Ok && i < moved.size(); ++i) {
            const std::shared_ptr<Database> library = moved[i].getDatabase().lock();
            if (!library || library->getDatabaseType() != NormalDatabase)
                result = UnsupportedDatabaseType;
            else
                tracksByLibrary.add(library, std::make_shared<Track>(moved[i]));
        }
        if (result != Ok)
            std::cerr << "Failed to move track to main database. error code: " << result << std::endl;
    }
    if (result != Ok)
        return result;

    try {
        const std::vector<std::string> path = getListPath();
        for (const auto& [library, members] : tracksByLibrary.groups()) {
            const std::shared_ptr<DatabaseConnectionInterface> connection = library->getDatabaseConnectionMetaData();
            if (!connection)
                return NoMetaDataConnection;
            List crate;
            result = findOrCreateByTitlePath(*connection, getType(), path, crate);
            if (result != Ok)
                return result;
            std::vector<std::shared_ptr<Track>> adding = members;
            crate.removeAlreadyContainedTracks(adding);
            if (adding.empty())
                continue;
            result = crate.addTracksWithoutCheck(adding, notify);
            if (result != Ok)
                return result;
        }
    } catch (const exception& error) {
        return error.errorCode();
    }
    return Ok;
}

EErrorCode List::addTracksToLists(
    DatabaseConnectionInterface& connection, const std::vector<std::shared_ptr<ListTrackList>>& entries)
{
    return ListTrackList::insertMultiplePtr(connection, entries.begin(), entries.end());
}

void List::removeAlreadyContainedTracks(std::vector<std::shared_ptr<Track>>& tracks)
{
    const std::shared_ptr<Database> database = getDatabase();
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return;
    // The tracks of the list and of the lists below it.
    std::shared_ptr<StatementInterface> statement;
    if (connection->prepareStatement("SELECT DISTINCT " + ListTrackList::kColumnNameTrackId + " FROM "
                + ListTrackList::kTableName + " WHERE " + ListTrackList::kColumnNameListType + " = ?1 AND "
                + ListTrackList::kColumnNameListId + " IN ( SELECT " + kColumnNameId + " FROM " + kTableName + " WHERE "
                + kColumnNameType + " = ?1 AND substr(" + kColumnNamePath + ", 1, length(?2)) = ?2 )",
            statement)
            != Ok
        || statement->bindValues({ static_cast<int>(getType()), getPath() }) != Ok)
        return;
    std::set<long long> contained;
    while (statement->executeForNextResult() == Ok) {
        long long trackId = 0;
        if (statement->getResult(0, trackId) == Ok)
            contained.insert(database->convertIdToUniversalId(trackId));
    }
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                     [&contained](const std::shared_ptr<Track>& track) {
                         return track && contained.count(track->getUniversalId()) != 0;
                     }),
        tracks.end());
}

EErrorCode List::setAndInsertTracksWithoutDatabaseCheck(const std::vector<long long>& universalIds)
{
    const std::shared_ptr<Database> database = getDatabase();
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return Ok;
    const std::string uuid = connection->getUuid();
    // The entries are made and inserted a chunk at a time, all in one
    // savepoint: a list of a whole collection would otherwise hold a record
    // per track at once.
    constexpr std::size_t kChunk = 4096;
    std::vector<std::shared_ptr<ListTrackList>> entries;
    entries.reserve(std::min(kChunk, universalIds.size()));
    detail::Savepoint savepoint(*connection, "setAndInsertTracks");
    EErrorCode result = savepoint.begin();
    int number = 1;
    const auto insert = [&] {
        if (result == Ok && !entries.empty())
            result = ListTrackList::insertMultiplePtr(*connection, entries.begin(), entries.end());
        entries.clear();
    };
    for (std::size_t i = 0; i < universalIds.size() && result == Ok; ++i) {
        const long long id = database->convertUniversalIdToId(universalIds[i]);
        if (id != Database::kInvalidTrackId)
            entries.push_back(newEntry(*this, id, id, uuid, number++));
        if (entries.size() == kChunk)
            insert();
    }
    insert();
    if (result == Ok)
        result = savepoint.release();
    if (result != Ok) {
        savepoint.rollBackAfterFailure();
        return result;
    }
    if (number == 1)
        return Ok;
    const std::shared_ptr<ListChangeNotifier> notifier = getRecordContext();
    if (!notifier)
        return ListHasNoLibrarian;
    notifyTrackCountChanged(*notifier);
    return Ok;
}

// Removes entries with `remove` and numbers the rest 1 … n in their order,
// all in one savepoint; the count observers are told.
template <typename Remove> EErrorCode List::removeAndRenumber(const char* name, Remove remove)
{
    const std::shared_ptr<Database> database = getDatabase();
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return ListHasNoDatabase;
    detail::Savepoint savepoint(*connection, name);
    EErrorCode result = savepoint.begin();
    if (result == Ok)
        result = remove(*connection);
    std::vector<ListTrackList::Pointer> remaining;
    if (result == Ok)
        result = ListTrackList::findAllByListIdOrderedByPlayOrder(*connection, getId(), getType(), remaining);
    if (result == Ok)
        result = renumberInOrder(*connection, *this, remaining);
    if (result == Ok)
        result = savepoint.release();
    if (result != Ok) {
        savepoint.rollBackAfterFailure();
        return result;
    }
    const std::shared_ptr<ListChangeNotifier> notifier = getRecordContext();
    if (!notifier)
        return ListHasNoLibrarian;
    notifyTrackCountChanged(*notifier);
    return Ok;
}

EErrorCode List::removeTracksByUniversalId(const std::vector<long long>& universalIds)
{
    if (universalIds.empty())
        return Ok;
    return removeAndRenumber("list_remove_tracks", [&](DatabaseConnectionInterface& connection) {
        return ListTrackList::removeEntriesOfListByUniversalId(connection, getId(), getType(), universalIds);
    });
}

EErrorCode List::removeTracksByTrackNumber(const std::vector<int>& numbers)
{
    if (numbers.empty())
        return Ok;
    return removeAndRenumber("list_remove_numbers", [&](DatabaseConnectionInterface& connection) {
        return ListTrackList::removeEntriesOfListByTrackNumber(connection, getId(), getType(), numbers);
    });
}

EErrorCode List::moveRanges(const std::vector<std::pair<int, int>>& ranges, unsigned long target)
{
    const std::shared_ptr<Database> database = getDatabase();
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return TrackCollectionUnavailable;
    std::vector<ListTrackList::Pointer> entries;
    EErrorCode result = ListTrackList::findAllByListIdOrderedByPlayOrder(*connection, getId(), getType(), entries);
    if (result != Ok)
        return TrackCollectionUnavailable;
    if (target > entries.size())
        return TargetBeyondList;

    // Positions are numbered 1 … n in the current order. The moved entries
    // take target + 1, … in range order; the entries above target move up.
    std::vector<bool> moved(entries.size(), false);
    std::vector<std::size_t> movedInOrder;
    for (const auto& [first, last] : ranges)
        for (int position = std::max(first, 0); position <= last && position < static_cast<int>(entries.size());
             ++position)
            if (!moved[static_cast<std::size_t>(position)]) {
                moved[static_cast<std::size_t>(position)] = true;
                movedInOrder.push_back(static_cast<std::size_t>(position));
            }
    if (entries.empty() || movedInOrder.empty())
        return NoRanges;
    std::vector<std::pair<unsigned long, std::size_t>> keyed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (moved[i])
            continue;
        const unsigned long number = i + 1;
        keyed.emplace_back(number > target ? number + movedInOrder.size() : number, i);
    }
    for (std::size_t k = 0; k < movedInOrder.size(); ++k)
        keyed.emplace_back(target + 1 + k, movedInOrder[k]);
    std::stable_sort(keyed.begin(), keyed.end());
    std::vector<ListTrackList::Pointer> reordered;
    reordered.reserve(entries.size());
    for (const auto& [number, index] : keyed)
        reordered.push_back(entries[index]);

    result = renumberInOrder(*connection, *this, reordered);
    if (result != Ok)
        return result;
    const std::shared_ptr<ListChangeNotifier> notifier = getRecordContext();
    if (!notifier)
        return ListHasNoLibrarian;
    notifier->notifyListChangeObserversTracksRearranged(getUniqueId(), false);
    return Ok;
}

EErrorCode List::renumberByOrder(const std::shared_ptr<TrackCollection>& collection)
{
    if (!collection || collection->getList().get() != this)
        return TrackCollectionUnavailable;
    const std::shared_ptr<Database> database = getDatabase();
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return TrackCollectionUnavailable;
    // Every position must name the entry it shows; a collection that does
    // not know its entries cannot say which entry a number belongs to.
    const std::vector<long long> universalIds = collection->getData();
    const std::vector<ListTrackListEntry> entries = collection->getOrderList();
    if (universalIds.empty() || entries.size() != universalIds.size())
        return TrackCollectionUnavailable;

    detail::Savepoint savepoint(*connection, "list_renumber_by_order");
    EErrorCode result = savepoint.begin();
    std::shared_ptr<StatementInterface> renumber;
    if (result == Ok)
        result = connection->prepareStatement("UPDATE " + ListTrackList::kTableName + " SET "
                + ListTrackList::kColumnNameTrackNumber + " = ? WHERE " + ListTrackList::kColumnNameId + " = ? AND "
                + ListTrackList::kColumnNameListId + " = ? AND " + ListTrackList::kColumnNameListType + " = ? AND "
                + ListTrackList::kColumnNameTrackId + " = ?",
            renumber);
    int number = 0;
    for (auto entry = entries.begin(); result == Ok && entry != entries.end(); ++entry) {
        ++number;
        // Entries of tracks of other libraries (a crate's collection) are
        // not this library's to number.
        const long long trackId = database->convertUniversalIdToId(entry->universalId);
        if (trackId == Database::kInvalidTrackId)
            continue;
        result = renumber->executeForNoResultWithValues(
            { number, entry->entryId, getId(), static_cast<int>(getType()), trackId });
    }
    renumber.reset();
    if (result == Ok)
        result = savepoint.release();
    if (result != Ok) {
        savepoint.rollBackAfterFailure();
        return result;
    }
    collection->renumberByOrder();
    return Ok;
}

EErrorCode List::addEntryForTrackWithUniversalIdAndTime(long long universalId, long long time)
{
    const std::shared_ptr<Database> database = getDatabase();
    if (!database)
        return ListHasNoDatabase;
    if (!database->containsUniversalId(universalId))
        return UniversalIdNotInDatabase;
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    const std::shared_ptr<Track> track = database->getTrackByUniversalId(universalId);
    if (!track)
        return TrackNotFound;
    const bool reference = track->_isExternalTrack.getValue();
    const std::shared_ptr<ListTrackList> entry = newEntry(*this, track->_id.getValue(),
        reference ? track->_idTrackInExternalDatabase.getValue() : track->_id.getValue(),
        reference ? track->_uuidOfExternalDatabase.getValue() : connection->getUuid(), 0);
    const EErrorCode saved = entry->save(*connection);
    if (saved != Ok)
        return saved;
    std::string shown;
    const EErrorCode result = time < 0
        ? InvalidValue
        : connection->transformSizeTToDateWithTimeString(static_cast<unsigned long long>(time), shown);
    const std::shared_ptr<ListChangeNotifier> notifier = getRecordContext();
    if (!notifier)
        return ListHasNoLibrarian;
    notifier->notifyListChangeObserversTrackNumberChanged(getUniqueId(), 0, false);
    notifier->notifyListChangeObserversTracksInserted(getUniqueId(), { universalId }, -1);
    return result;
}

} // namespace librarian
