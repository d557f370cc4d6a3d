#include "librarian/tracks/tracksearchindexholder.h"

#include "librarian/database.h"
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
    _failed = false;
    _changed.notify_all();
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
        if (counter == _counter)
            return _index;
        // Written without a word: read it all anew, SQL answers meanwhile.
        _index.reset();
        startLocked(settings, lock);
        return nullptr;
    }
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

void TrackSearchIndexHolder::noteListWritten(long long uniqueListId)
{
    const std::shared_ptr<Database> database = _library.lock();
    if (!database || (uniqueListId >= 0 && !database->containsUniqueListId(uniqueListId)))
        return;
    // The index holds no list entries: a list write that is the only write
    // since the counter was taken moves it on. Anything more (a write nobody
    // told of) leaves a gap that has the library read again.
    const std::optional<std::uint32_t> counter = changeCounter();
    std::lock_guard<std::mutex> lock(_mutex);
    if (counter && _counter && *counter == *_counter + 1)
        _counter = counter;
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
