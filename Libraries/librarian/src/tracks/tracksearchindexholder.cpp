#include "librarian/tracks/tracksearchindexholder.h"

#include "librarian/database.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

#include <fstream>

namespace librarian
{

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
        // returns, and, cancelled, publishes nothing.
        builder.detach();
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
    _toldAhead = 0;
    _failed = false;
    _changed.notify_all();
    lock.unlock();
    const std::lock_guard<std::mutex> lists(_listMutex);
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
    _toldAhead = 0;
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
    // library stays until it returns (released last, after the lock below).
    const std::shared_ptr<Database> keepAlive = _library.lock();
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
            // A told write that is no longer in progress and did not move
            // the counter was rolled back: it never comes.
            if (_toldAhead > 0 && !writeInProgress())
                _toldAhead = 0;
            return _index;
        }
        if (counter && _counter && *counter - *_counter <= _toldAhead) {
            // The told writes committed since.
            _toldAhead = 0;
            _counter = counter;
            return _index;
        }
        // Written without a word: read it all anew, SQL answers meanwhile.
        _index.reset();
        startLocked(settings, lock);
        return nullptr;
    }
    const auto connection = _database.getDatabaseConnectionMetaData();
    // A thread inside a transaction would read writes that may yet be
    // rolled back: SQL answers it, and the rows are read once it ended.
    if (connection && connection->isInTransaction())
        return nullptr;
    std::shared_ptr<const TrackSearchIndex> updated;
    if (connection
        && _index->withRows(*connection, _database, { _changedRows.begin(), _changedRows.end() },
               { _removedRows.begin(), _removedRows.end() }, updated)
            == Ok) {
        _index = std::move(updated);
        _counter = counter;
        _toldAhead = 0;
        _changedRows.clear();
        _removedRows.clear();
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
    // The tracks are untouched by list writes (list entries are read with
    // the counter they were read at): a told write that is the only write
    // since the counter was taken moves it on. Told while its transaction is
    // still open, it may move the counter later. Anything more (a write
    // nobody told of) leaves a gap that has the library read again.
    const std::optional<std::uint32_t> counter = changeCounter();
    const bool inProgress = writeInProgress();
    std::lock_guard<std::mutex> lock(_mutex);
    if (!counter || !_counter)
        return;
    if (*counter == *_counter + 1)
        _counter = counter;
    else if (*counter == *_counter && inProgress)
        ++_toldAhead;
}

void TrackSearchIndexHolder::noteListWritten(long long uniqueListId)
{
    const std::shared_ptr<Database> database = _library.lock();
    if (!database || (uniqueListId >= 0 && !database->containsUniqueListId(uniqueListId)))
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

std::shared_ptr<const std::vector<long long>> TrackSearchIndexHolder::listTracks(long long listId, int listType)
{
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        if (!_enabled)
            return nullptr;
    }
    // Taken before the entries are read: a write in between has them read
    // again on the next use.
    const std::optional<std::uint32_t> counter = changeCounter();
    if (!counter)
        return nullptr;
    const std::pair<long long, int> key { listId, listType };
    {
        const std::lock_guard<std::mutex> lock(_listMutex);
        const auto found = _lists.find(key);
        if (found != _lists.end() && found->second.counter == *counter)
            return found->second.tracks;
    }
    std::shared_ptr<const std::vector<long long>> tracks;
    const EErrorCode read = readListTracks(listId, listType, tracks);
    const std::lock_guard<std::mutex> lock(_listMutex);
    ++_listsRead;
    if (read != Ok)
        return nullptr;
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
    // A crate over every library: this one's may be among them.
    noteListWritten(-1);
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
