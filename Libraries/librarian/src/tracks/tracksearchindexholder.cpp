#include "librarian/tracks/tracksearchindexholder.h"

#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/database/transaction.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"
#include "ulvo/freedheap.h"

#include <QThreadPool>

#include <fstream>
#include <memory>

namespace librarian
{

namespace
{

// A thread joined where it goes, also if the pool never runs the join.
struct JoinedThread {
    explicit JoinedThread(std::thread running)
        : thread(std::move(running))
    {
    }
    ~JoinedThread()
    {
        if (thread.joinable())
            thread.join();
    }
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;
    std::thread thread;
};

void joinOnTheSharedPool(std::thread running)
{
    QThreadPool* const pool = QThreadPool::globalInstance();
    if (pool == nullptr) {
        // The program's static objects are going, the shared pool with them
        // (it was waited for): the reader only returns from here on, and no
        // one is left to join it.
        running.detach();
        return;
    }
    const auto joined = std::make_shared<JoinedThread>(std::move(running));
    pool->start([joined] { joined->thread.join(); });
}

} // namespace

TrackSearchIndexHolder::TrackSearchIndexHolder(Database& database)
    : _database(database)
    , _library(database.weak_from_this())
{
}

TrackSearchIndexHolder::~TrackSearchIndexHolder()
{
    std::unique_lock<std::mutex> lock(_mutex);
    stopLocked(lock);
}

void TrackSearchIndexHolder::stopLocked(std::unique_lock<std::mutex>& lock)
{
    _cancelled = true;
    std::thread builder = std::move(_builder);
    if (builder.joinable() && builder.get_id() == std::this_thread::get_id()) {
        // The reader itself let go of the last reference to the librarian
        // (a look-up it made held it for a moment) and so ends it here: it
        // cannot wait for itself. It keeps this library alive until it
        // returns, and, cancelled, publishes nothing. The shared pool joins
        // it, so that the program's end, which waits for the pool before its
        // static objects go, comes after the reader's.
        joinOnTheSharedPool(std::move(builder));
        _building = false;
        return;
    }
    lock.unlock();
    if (builder.joinable())
        builder.join();
    lock.lock();
    _building = false;
    _cancelled = false;
}

void TrackSearchIndexHolder::drop()
{
    std::unique_lock<std::mutex> lock(_mutex);
    stopLocked(lock);
    _index.reset();
    _changedRows.clear();
    _removedRows.clear();
    _failed = false;
    _changed.notify_all();
    // Under the index's lock too: a list read in flight when it began
    // keeps nothing of what it read (its generation is gone).
    const std::lock_guard<std::mutex> lists(_listMutex);
    ++_listGeneration;
    _lists.clear();
}

void TrackSearchIndexHolder::setEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _enabled = enabled;
}

void TrackSearchIndexHolder::start(const TrackSearchIndex::Settings& settings)
{
    std::unique_lock<std::mutex> lock(_mutex);
    startLocked(settings, lock);
}

void TrackSearchIndexHolder::startLocked(const TrackSearchIndex::Settings& settings, std::unique_lock<std::mutex>& lock)
{
    if (_index && _index->settings() == settings) {
        _restart = false;
        return;
    }
    if (_building && _buildingSettings == settings)
        return;
    if (_building || _builder.joinable())
        stopLocked(lock);
    _building = true;
    _failed = false;
    _stale = false;
    _restart = false;
    _buildingSettings = settings;
    _changedRows.clear();
    _removedRows.clear();
    _builder = std::thread([this, settings] { run(settings); });
}

std::optional<std::uint32_t> TrackSearchIndexHolder::changeCounter() const
{
    std::ifstream file(_database.getPathOfFile(MetaDataSchema), std::ios::binary);
    unsigned char bytes[4] = {};
    if (!file.seekg(24) || !file.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        return std::nullopt;
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

void TrackSearchIndexHolder::run(TrackSearchIndex::Settings settings)
{
    // The library stops this reading before anything of it goes, unless
    // this reading ends the librarian itself: then what it holds of the
    // library stays until it returns (released last, after the reading).
    const std::shared_ptr<Database> keepAlive = _library.lock();
    read(settings);
    // Reading a large library passes through far more memory than the index
    // keeps (statement caches, texts before they are packed, the snapshot it
    // replaces); what the reading freed goes back once it is over.
    ulvoUtils::memory::returnFreedHeap();
}

void TrackSearchIndexHolder::read(const TrackSearchIndex::Settings& settings)
{
    std::shared_ptr<const TrackSearchIndex> index;
    // Read before the rows: a write in between reads the rows again.
    const std::optional<std::uint32_t> counter = changeCounter();
    EErrorCode result = NoConnection;
    if (const auto connection = _database.getDatabaseConnectionMetaData())
        result = TrackSearchIndex::build(*connection, _database, settings, &_cancelled, index);
    std::lock_guard<std::mutex> lock(_mutex);
    if (_cancelled)
        return;
    _building = false;
    // A change came while reading: what was read may miss it.
    if (_stale && result == Ok) {
        _stale = false;
        _restart = true;
        _changed.notify_all();
        return;
    }
    if (result == Ok) {
        _index = std::move(index);
        _counter = counter;
    } else {
        _failed = true;
    }
    _changed.notify_all();
}

std::shared_ptr<const TrackSearchIndex> TrackSearchIndexHolder::ready(const TrackSearchIndex::Settings& settings)
{
    std::optional<std::uint32_t> counter;
    return ready(settings, counter);
}

bool TrackSearchIndexHolder::callerInTransaction() const
{
    // Only a pinned thread has a connection of its own; any other is handed
    // a fresh one, outside every transaction.
    if (!_database.isThisThreadPinned())
        return false;
    const auto connection = _database.getDatabaseConnectionMetaData();
    return connection && connection->isInTransaction();
}

std::shared_ptr<const TrackSearchIndex> TrackSearchIndexHolder::ready(
    const TrackSearchIndex::Settings& settings, std::optional<std::uint32_t>& validatedAt)
{
    // A thread inside a transaction sees its own writes, which the index
    // does not hold (and may yet be rolled back): SQL answers it.
    validatedAt.reset();
    if (callerInTransaction())
        return nullptr;
    std::unique_lock<std::mutex> lock(_mutex);
    if (!_enabled)
        return nullptr;
    if (_restart && !_building)
        startLocked(settings, lock);
    if (!_index || _index->settings() != settings) {
        if (!_failed)
            startLocked(settings, lock);
        return nullptr;
    }
    const std::optional<std::uint32_t> counter = changeCounter();
    if (_changedRows.empty() && _removedRows.empty()) {
        if (counter == _counter) {
            validatedAt = counter;
            return _index;
        }
        // Written without a word: read it all anew, SQL answers meanwhile.
        _index.reset();
        startLocked(settings, lock);
        return nullptr;
    }
    // Rows noted while a transaction is open may belong to it: read now they
    // would be its committed (old) values, and forgetting them would keep its
    // writes out for good once it commits. They wait until it ended; SQL
    // answers meanwhile.
    if (writeInProgress())
        return nullptr;
    const auto connection = _database.getDatabaseConnectionMetaData();
    std::shared_ptr<const TrackSearchIndex> updated;
    if (connection
        && _index->withRows(*connection, _database, { _changedRows.begin(), _changedRows.end() },
               { _removedRows.begin(), _removedRows.end() }, updated)
            == Ok) {
        _index = std::move(updated);
        _counter = counter;
        _changedRows.clear();
        _removedRows.clear();
        validatedAt = counter;
        return _index;
    }
    // Not read again: read it all anew, SQL answers meanwhile.
    _index.reset();
    startLocked(settings, lock);
    return nullptr;
}

bool TrackSearchIndexHolder::waitUntilReady(
    const TrackSearchIndex::Settings& settings, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(_mutex);
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
        startLocked(settings, lock);
        if (!_changed.wait_until(
                lock, until, [&] { return (_index && _index->settings() == settings) || _failed || _restart; }))
            return false;
        if (!_restart)
            return !_failed;
    }
}

void TrackSearchIndexHolder::noteChangedRows(const std::vector<long long>& rowIds)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_building)
        _stale = true;
    for (const long long rowId : rowIds) {
        _removedRows.erase(rowId);
        _changedRows.insert(rowId);
    }
}

void TrackSearchIndexHolder::noteRemovedRows(const std::vector<long long>& rowIds)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_building)
        _stale = true;
    for (const long long rowId : rowIds) {
        _changedRows.erase(rowId);
        _removedRows.insert(rowId);
    }
}

void TrackSearchIndexHolder::notifyTrackChanged(long long universalId, bool)
{
    const std::shared_ptr<Database> database = _library.lock();
    if (!database)
        return;
    const long long rowId = database->convertUniversalIdToId(universalId);
    if (rowId != Database::kInvalidTrackId)
        noteChangedRows({ rowId });
}

void TrackSearchIndexHolder::notifyTracksAvailabilityChanged(const std::vector<long long>& universalIds, bool)
{
    const std::shared_ptr<Database> database = _library.lock();
    if (!database)
        return;
    // One note (one lock) for the batch; the marked rows are read again at
    // the next use, as an edit's are.
    std::vector<long long> rowIds;
    rowIds.reserve(universalIds.size());
    for (const long long universalId : universalIds)
        if (const long long rowId = database->convertUniversalIdToId(universalId); rowId != Database::kInvalidTrackId)
            rowIds.push_back(rowId);
    if (!rowIds.empty())
        noteChangedRows(rowIds);
}

void TrackSearchIndexHolder::notifyTrackChanged(const Track& track, bool)
{
    const std::shared_ptr<Database> database = _library.lock();
    const std::shared_ptr<Database> own = track.getDatabase().lock();
    if (!database || !own || own != database)
        return;
    noteChangedRows({ track._id.getValue() });
}

void TrackSearchIndexHolder::notifyTracksRemoved(const std::vector<long long>& universalIds)
{
    // The library forgets the ids before it tells: the index still knows
    // their rows.
    std::lock_guard<std::mutex> lock(_mutex);
    if (_building)
        _stale = true;
    if (!_index)
        return;
    for (const long long universalId : universalIds) {
        std::uint32_t position = 0;
        if (!_index->positionOf(universalId, position))
            continue;
        _changedRows.erase(_index->rowId(position));
        _removedRows.insert(_index->rowId(position));
    }
}

bool TrackSearchIndexHolder::writeInProgress() const
{
    return _database.isMetaDataTransactionOpen();
}

void TrackSearchIndexHolder::noteToldWrite()
{
    // Told inside the telling thread's transaction: its write counts once
    // that transaction committed, and not at all when it is rolled back.
    // The transaction's deferred notifications settle it so.
    if (_database.isThisThreadPinned()) {
        const auto connection = _database.getDatabaseConnectionMetaData();
        const Database::Transaction::Key key = connection ? Database::Transaction::keyOf(*connection) : 0;
        if (key != 0) {
            if (const std::shared_ptr<RecordContext> notifier = _database.getRecordContext()) {
                const ListStructureObserver* self = this;
                notifier->notifyListStructureObservers(
                    [self](ListStructureObserver& observer) {
                        if (&observer == self)
                            static_cast<TrackSearchIndexHolder&>(observer).noteCommittedWrite();
                    },
                    key);
            }
            return;
        }
    }
    // Otherwise its transaction (if any) is one this thread does not own:
    // a write that has not committed yet moves nothing, and its commit
    // later shows as a gap that has the library read again.
    noteCommittedWrite();
}

void TrackSearchIndexHolder::noteCommittedWrite()
{
    // The tracks are untouched by list writes (list entries are read with
    // the counter they were read at): a told write that is the only write
    // since the counter was taken moves it on. Anything more (a write
    // nobody told of) leaves a gap that has the library read again.
    const std::optional<std::uint32_t> counter = changeCounter();
    std::lock_guard<std::mutex> lock(_mutex);
    if (counter && _counter && *counter == *_counter + 1)
        _counter = counter;
}

void TrackSearchIndexHolder::noteListWritten(long long uniqueListId)
{
    const std::shared_ptr<Database> database = _library.lock();
    if (!database || !database->containsUniqueListId(uniqueListId))
        return;
    noteToldWrite();
}

void TrackSearchIndexHolder::noteListTreeWritten(const List& list)
{
    const std::shared_ptr<Database> database = _library.lock();
    if (!database || list.getDatabase() != database)
        return;
    noteToldWrite();
}

void TrackSearchIndexHolder::onListAdded(const List& list, bool)
{
    noteListTreeWritten(list);
}

void TrackSearchIndexHolder::onListRemoved(const List& list, bool)
{
    noteListTreeWritten(list);
}

void TrackSearchIndexHolder::onListTitleChanged(const List& list, bool)
{
    noteListTreeWritten(list);
}

std::shared_ptr<const std::vector<long long>> TrackSearchIndexHolder::listTracks(
    long long listId, int listType, std::optional<std::uint32_t> atCounter)
{
    // A thread inside a transaction sees its own entries, which nothing
    // held here has: SQL answers it.
    if (callerInTransaction())
        return nullptr;
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        if (!_enabled)
            return nullptr;
    }
    // Taken before the entries are read, and again after: entries written
    // in between are not kept (nor answered with).
    const std::optional<std::uint32_t> counter = changeCounter();
    if (!counter || (atCounter && *atCounter != *counter))
        return nullptr;
    const std::pair<long long, int> key { listId, listType };
    std::uint64_t generation = 0;
    {
        const std::lock_guard<std::mutex> lock(_listMutex);
        generation = _listGeneration;
        const auto found = _lists.find(key);
        if (found != _lists.end() && found->second.counter == *counter)
            return found->second.tracks;
    }
    std::shared_ptr<const std::vector<long long>> tracks;
    const EErrorCode read = readListTracks(listId, listType, tracks);
    const bool unchanged = changeCounter() == counter;
    const std::lock_guard<std::mutex> lock(_listMutex);
    ++_listsRead;
    if (read != Ok || !unchanged)
        return nullptr;
    if (generation != _listGeneration)
        return tracks;
    if (_lists.size() >= kListsKept && _lists.count(key) == 0)
        _lists.clear();
    _lists[key] = ListTracks { *counter, tracks };
    return tracks;
}

std::size_t TrackSearchIndexHolder::listsRead() const
{
    const std::lock_guard<std::mutex> lock(_listMutex);
    return _listsRead;
}

EErrorCode TrackSearchIndexHolder::readListTracks(
    long long listId, int listType, std::shared_ptr<const std::vector<long long>>& out) const
{
    out.reset();
    const auto connection = _database.getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    // A thread inside a transaction sees writes that may yet be rolled back:
    // nothing it reads is kept (SQL answers).
    if (connection->isInTransaction())
        return Busy;
    // As the list's search joins them: its entries by list id and type,
    // ordered by their numbers.
    const std::string& number = ListTrackList::kColumnNameTrackNumber;
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection->prepareStatement("SELECT " + ListTrackList::kColumnNameTrackId + ", " + number
            + ", typeof(" + number + ") = 'integer' FROM " + ListTrackList::kTableName + " WHERE "
            + ListTrackList::kColumnNameListId + " = ? AND " + ListTrackList::kColumnNameListType + " = ? ORDER BY "
            + number,
        statement);
    if (result == Ok && !statement)
        result = NoStatement;
    if (result == Ok)
        result = statement->bindValues({ listId, listType });
    if (result != Ok)
        return result;
    auto tracks = std::make_shared<std::vector<long long>>();
    bool ordered = true;
    long long previous = 0;
    while ((result = statement->executeForNextResult()) == Ok) {
        long long track = 0;
        long long value = 0;
        bool integer = false;
        if ((result = statement->getResult(0, track)) != Ok || (result = statement->getResult(1, value)) != Ok
            || (result = statement->getResult(2, integer)) != Ok)
            return result;
        // Numbers that tie leave the order to SQL.
        if (!integer || (!tracks->empty() && value == previous))
            ordered = false;
        previous = value;
        tracks->push_back(track);
    }
    if (result != NoMoreRows)
        return result;
    if (ordered)
        out = std::move(tracks);
    return Ok;
}

void TrackSearchIndexHolder::notifyListTrackCountChanged(long long uniqueListId, bool)
{
    noteListWritten(uniqueListId);
}

void TrackSearchIndexHolder::notifyListTrackCountChanged(
    const std::vector<std::string>&, EListType, bool, const std::string&)
{
    // A crate named by its path, over every library: whether this one's was
    // written is not known, so it moves nothing. Its write, when it was
    // this library's, shows as a gap that has the library read again.
}

void TrackSearchIndexHolder::notifyListTracksRearranged(long long uniqueListId, bool)
{
    noteListWritten(uniqueListId);
}

void TrackSearchIndexHolder::notifyListTracksAdded(long long uniqueListId, const std::vector<long long>&, int)
{
    noteListWritten(uniqueListId);
}

void TrackSearchIndexHolder::notifyListOrderChanged(long long uniqueListId)
{
    noteListWritten(uniqueListId);
}

} // namespace librarian
