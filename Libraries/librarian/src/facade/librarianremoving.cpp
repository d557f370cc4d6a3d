// Removing tracks with the references that hang on them, moving a track
// into the library of its drive (the old row and its references then stand
// for the new row), availability marks, compaction and the record caches.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/device.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <chrono>

namespace librarian
{

std::vector<long long> Librarian::retrieveAllUniversalIdsIncludingReferencesAndReferendTracks(
    const std::vector<long long>& universalIds) const
{
    std::vector<long long> result = universalIds;
    // Libraries without reference rows are not asked once per track.
    const std::vector<std::shared_ptr<Database>> holding
        = universalIds.empty() ? std::vector<std::shared_ptr<Database>>() : getDatabasesHoldingReferences();
    for (const long long universalId : universalIds) {
        const std::shared_ptr<Track> track = getTrackByUniversalId(universalId);
        if (!track)
            continue;
        if (track->_isExternalTrack.getValue()) {
            const std::shared_ptr<Database> database = track->getDatabase().lock();
            if (!database || database->isITunesDatabase())
                continue;
            const std::shared_ptr<Database> origin
                = getDatabaseByMetaDataDatabaseUuid(track->_uuidOfExternalDatabase.getValue());
            if (!origin)
                continue;
            const long long originId = origin->convertIdToUniversalId(track->_idTrackInExternalDatabase.getValue());
            if (originId != kInvalidTrackId && std::find(result.begin(), result.end(), originId) == result.end())
                result.push_back(originId);
        } else {
            std::vector<long long> references;
            if (findAllTracksReferencingTrackAndReturnListOfUniversalIds(*track, references, holding) == Ok)
                result.insert(result.end(), references.begin(), references.end());
        }
    }
    return result;
}

bool Librarian::removeTracks(const std::vector<long long>& universalIds, bool notify)
{
    const std::vector<long long> expanded = retrieveAllUniversalIdsIncludingReferencesAndReferendTracks(universalIds);
    // The tracks of a library this thread has a transaction open on are gone
    // only once it commits: the observers hear of them then (and not at all
    // when it fails), of the others at once.
    std::vector<long long> now = expanded;
    std::vector<std::pair<std::shared_ptr<Database>, std::vector<long long>>> waiting;
    const std::vector<std::weak_ptr<Device>> devices = getDevicesForLocalUse();
    if (notify) {
        for (const auto& held : devices) {
            const std::shared_ptr<Device> device = held.lock();
            if (!device)
                continue;
            for (const auto& weak : device->getDatabasesForLocalUse()) {
                const std::shared_ptr<Database> database = weak.lock();
                if (!database || !database->isInTransactionOnThisThread())
                    continue;
                std::vector<long long> ids = database->knownUniversalIds(now);
                if (ids.empty())
                    continue;
                now.erase(std::remove_if(now.begin(), now.end(),
                              [&](long long id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }),
                    now.end());
                waiting.emplace_back(database, std::move(ids));
            }
        }
    }
    bool removed = true;
    for (const auto& held : devices) {
        const std::shared_ptr<Device> device = held.lock();
        if (!device)
            continue;
        // The observers hear of the whole removal once, below.
        if (!device->removeTracks(expanded, false))
            removed = false;
    }
    if (!removed || !notify)
        return removed;
    if (!now.empty()) {
        notifyFunctionToCallWhenDatabaseChanges();
        notifyTrackChangeObserversTracksRemoved(now);
    }
    const std::weak_ptr<Librarian> self = weak_from_this();
    for (auto& [database, ids] : waiting) {
        database->whenCommitted([self, ids = std::move(ids)] {
            if (const std::shared_ptr<Librarian> librarian = self.lock()) {
                librarian->notifyFunctionToCallWhenDatabaseChanges();
                librarian->notifyTrackChangeObserversTracksRemoved(ids);
            }
        });
    }
    return removed;
}

// The writes of one or more moves: a transaction on each library written
// to, begun before its first write and committed with the others at the
// end; the observers hear of the moves and re-pointed tracks after that.
class Librarian::MoveWrites
{
public:
    // The code of beginning the library's transaction (Ok when it runs).
    EErrorCode begin(const std::shared_ptr<Database>& database)
    {
        if (!database)
            return NullDatabase;
        for (const auto& [held, transaction] : _transactions)
            if (held == database)
                return Ok;
        try {
            _transactions.emplace_back(database, std::make_unique<Database::Transaction>(database));
        } catch (const exception& error) {
            return error.errorCode() != Ok ? error.errorCode() : GenericFailure;
        }
        return Ok;
    }

    void repointed(std::shared_ptr<Track> track) { _repointed.push_back(std::move(track)); }
    void moved(long long oldUniversalId, long long newUniversalId)
    {
        _moved.emplace_back(oldUniversalId, newUniversalId);
    }

    // Commits every transaction in the order begun; the observers are told
    // when all were kept. Ok or the first failure.
    EErrorCode commit(Librarian& librarian)
    {
        EErrorCode result = Ok;
        for (auto& [database, transaction] : _transactions) {
            const EErrorCode committed = transaction->commit();
            if (result == Ok)
                result = committed;
        }
        _transactions.clear();
        if (result != Ok)
            return result;
        for (const auto& track : _repointed)
            librarian.notifyTrackChangeObserversTrackChanged(*track, false);
        for (const auto& [oldUniversalId, newUniversalId] : _moved)
            librarian.notifyTrackChangeObserversTrackMovedToLibrarian(oldUniversalId, newUniversalId);
        return Ok;
    }

private:
    std::vector<std::pair<std::shared_ptr<Database>, std::unique_ptr<Database::Transaction>>> _transactions;
    std::vector<std::shared_ptr<Track>> _repointed;
    std::vector<std::pair<long long, long long>> _moved;
};

EErrorCode Librarian::moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(
    const std::shared_ptr<Track>& track, Track& moved)
{
    std::lock_guard<std::mutex> lock(_moveMutex);
    MoveWrites writes;
    const EErrorCode result = moveTrackToLibrarian(track, moved, writes);
    const EErrorCode committed = writes.commit(*this);
    return result != Ok ? result : committed;
}

EErrorCode Librarian::moveTracksFromDatabaseToLibrarianAndReturnMovedTracks(
    const std::vector<std::shared_ptr<Track>>& tracks, std::vector<Track>& moved, std::vector<EErrorCode>* results)
{
    std::lock_guard<std::mutex> lock(_moveMutex);
    MoveWrites writes;
    moved.assign(tracks.size(), Track());
    if (results)
        results->assign(tracks.size(), Ok);
    EErrorCode result = Ok;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const EErrorCode one = moveTrackToLibrarian(tracks[i], moved[i], writes);
        if (results)
            (*results)[i] = one;
        if (result == Ok)
            result = one;
    }
    const EErrorCode committed = writes.commit(*this);
    if (results && committed != Ok)
        for (EErrorCode& one : *results)
            if (one == Ok)
                one = committed;
    return result != Ok ? result : committed;
}

EErrorCode Librarian::moveTrackToLibrarian(const std::shared_ptr<Track>& track, Track& moved, MoveWrites& writes)
{
    if (!track)
        return TrackNotValid;
    Track current(*track);

    if (current._isExternalTrack.getValue()) {
        const std::shared_ptr<Track> referenced = current.getReferencedTrack(*this);
        if (referenced) {
            const std::shared_ptr<Database> holder = referenced->getDatabase().lock();
            if (!referenced->_isExternalTrack.getValue() && holder && holder->getDatabaseType() == NormalDatabase) {
                moved = *referenced;
                return Ok;
            }
            current = *referenced;
        } else {
            log<Warning>() << "Unable to find referenced track for track moving. Using reference of ("
                           << current.getAbsoluteFilePath();
        }
    }

    std::vector<long long> repoint;
    long long oldUniversalId = kInvalidTrackId;
    std::string originUuid;
    EErrorCode result = Ok;
    const auto finish = [&](EErrorCode code) {
        moved = current;
        if (code == Ok)
            writes.moved(oldUniversalId, current.getUniversalId());
        return code;
    };
    // Turns every track of the list into a reference to the library row.
    const auto repointAll = [&](long long libraryRowId) {
        for (const long long universalId : repoint) {
            const std::shared_ptr<Track> other = getTrackByUniversalId(universalId);
            if (!other)
                continue;
            other->_isExternalTrack.setValue(true);
            other->_uuidOfExternalDatabase.setValue(originUuid);
            other->_idTrackInExternalDatabase.setValue(libraryRowId);
            EErrorCode saved = writes.begin(other->getDatabase().lock());
            if (saved == Ok)
                saved = other->save(false);
            if (saved != Ok)
                return saved;
            writes.repointed(other);
        }
        return Ok;
    };

    const std::string path = track->getAbsoluteFilePath();
    if (const std::shared_ptr<Database> library = getDatabaseForFilePath(path)) {
        if (track->getDatabase().lock() != library) {
            if (const std::shared_ptr<Track> held = library->findTrackByPath(path)) {
                oldUniversalId = current.getUniversalId();
                repoint.push_back(oldUniversalId);
                if (const auto connection = library->getDatabaseConnectionMetaData())
                    originUuid = connection->getUuid();
                current = *held;
            }
        }
    }

    if (current._isExternalTrack.getValue() || current.isImported())
        return finish(repointAll(current._id.getValue()));

    std::vector<long long> references;
    result = findAllTracksReferencingTrackAndReturnListOfUniversalIds(current, references);
    if (result != Ok)
        return finish(result);
    repoint.insert(repoint.end(), references.begin(), references.end());
    oldUniversalId = current.getUniversalId();
    repoint.push_back(oldUniversalId);

    const std::shared_ptr<Database> source = current.getDatabase().lock();
    // The source's writes (a performance record made for the move, the
    // references re-pointed) go into the moves' transaction too.
    if (source)
        if (const EErrorCode begun = writes.begin(source); begun != Ok)
            return finish(begun);
    bool copied = false;
    if (source)
        if (const auto connection = source->getDatabaseConnectionMetaData()) {
            CopiedTrack mark;
            const EErrorCode found = CopiedTrack::findByTrackId(current._id.getValue(), *connection, mark);
            if (found != Ok && found != NoMoreRows)
                return finish(found);
            copied = found == Ok && mark._trackId.getValue() == current._id.getValue();
        }
    const auto sourcePerformance = source ? source->getDatabaseConnectionPerformanceData() : nullptr;
    if (!sourcePerformance)
        return finish(NoPerformanceData);
    PerformanceData performanceData;
    result = PerformanceData::findByIdOrCreateNewEntry(current._id.getValue(), *sourcePerformance, performanceData);
    if (result != Ok)
        return finish(result);

    // A drive whose library cannot be opened keeps the track where it is.
    const std::shared_ptr<Database> target = getOrCreateDatabaseForFilePath(path, NormalDatabase);
    if (!target)
        return finish(MissingDatabase);
    result = writes.begin(target);
    if (result != Ok)
        return finish(result);
    const auto targetMetaData = target->getDatabaseConnectionMetaData();
    const auto targetPerformance = target->getDatabaseConnectionPerformanceData();
    if (!targetMetaData || !targetPerformance)
        return finish(NoConnection);
    originUuid = targetMetaData->getUuid();

    current._path.setValue(current.getAbsoluteFilePath());
    const ColumnValue dateAdded = current._dateImported.getValueAsVariant();
    const ColumnValue oldRowId = current._id.getValueAsVariant();
    current._id.setNull();
    const long long now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    current._dateImported.setValueOfOwnKind(now);
    for (ValueBase* column : current.columns())
        column->setHasChanged(true);
    result = current.save(false, *targetMetaData);
    if (result != Ok) {
        current._id.setValueOfOwnKind(oldRowId);
        return finish(result);
    }
    // The stored row keeps the time of the move; the record shows the old
    // date, marked as changed.
    current._dateImported.setValueOfOwnKind(dateAdded);
    current._dateImported.setHasChanged(true);
    const long long libraryRowId = current._id.getValue();
    performanceData.setId(libraryRowId);
    result = performanceData.save(*targetPerformance);
    if (result == Ok && copied) {
        CopiedTrack mark;
        mark._trackId.setValue(libraryRowId);
        result = insertCopiedTrack(*targetMetaData, mark);
    }
    const EErrorCode repointed = repointAll(libraryRowId);
    if (result == Ok)
        result = repointed;
    return finish(result);
}

EErrorCode Librarian::moveTrackByUniversalIdFromFilesystemDatabaseToLibrarian(long long universalId)
{
    const std::shared_ptr<Track> track = getTrackByUniversalId(universalId);
    if (!track)
        return TrackNotValid;
    return moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(track, *track);
}

EErrorCode Librarian::updateTracksByUniversalIdsToAvailablibilityState(
    const std::vector<long long>& universalIds, bool available)
{
    for (const auto& held : getDevicesForLocalUse()) {
        const std::shared_ptr<Device> device = held.lock();
        if (!device)
            continue;
        for (const auto& database : device->getDatabases()) {
            const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
            if (!connection)
                return NoConnection;
            if (database->convertUniversalIdsToTrackIds(universalIds).empty())
                continue;
            const EErrorCode result
                = MetaData::updateAvailablibilityStateOfTracksUniversalIds(*connection, universalIds, available);
            if (result != Ok)
                return result;
        }
    }
    // One notification for the whole batch: an observer showing many of
    // these tracks updates them together.
    notifyTrackChangeObserversTracksAvailabilityChanged(universalIds, available);
    return Ok;
}

EErrorCode Librarian::cleanupDatabase(const std::shared_ptr<Database>& database)
{
    if (!database)
        return NullDatabase;
    const auto metaData = database->getDatabaseConnectionMetaData();
    if (!metaData)
        return NoConnection;
    const EErrorCode result = metaData->cleanup();
    if (result != Ok)
        return result;
    const auto performanceData = database->getDatabaseConnectionPerformanceData();
    return performanceData ? performanceData->cleanup() : PerformanceDataConnectionMissing;
}

EErrorCode Librarian::cleanupDatabasesOfDevice(const std::shared_ptr<Device>& device)
{
    if (!device)
        return NoDeviceGiven;
    for (const auto& database : device->getDatabases()) {
        const EErrorCode result = cleanupDatabase(database);
        if (result != Ok)
            return result;
    }
    return Ok;
}

EErrorCode Librarian::cleanupDatabasesOfDevices()
{
    EErrorCode result = Ok;
    for (const auto& held : getDevicesForLocalUse())
        if (const std::shared_ptr<Device> device = held.lock())
            if (const EErrorCode cleaned = cleanupDatabasesOfDevice(device); cleaned != Ok)
                result = cleaned;
    return result;
}

void Librarian::cleanupStailCache()
{
    std::vector<std::shared_ptr<Database>> databases;
    {
        std::unique_lock<DeviceMutex> lock(_devicesMutex);
        for (const auto& device : _devices)
            for (auto& database : device->getDatabases())
                databases.push_back(std::move(database));
    }
    for (const auto& database : databases)
        if (database)
            database->cleanupStailCache();
}

} // namespace librarian
