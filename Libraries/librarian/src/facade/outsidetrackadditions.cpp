#include "librarian/facade/outsidetrackadditions.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <sqlite3.h>

namespace librarian
{

std::shared_ptr<OutsideTrackAdditions> OutsideTrackAdditions::watch(
    const std::shared_ptr<Librarian>& librarian, const std::shared_ptr<Database>& database)
{
    if (!librarian || !database)
        return nullptr;
    std::shared_ptr<OutsideTrackAdditions> watcher(new OutsideTrackAdditions(librarian, database));
    librarian->registerTrackChangeObserver(watcher);
    // What is there now is known already.
    std::lock_guard<std::mutex> lock(watcher->m_checkMutex);
    std::vector<long long> rows;
    watcher->m_dataVersion = watcher->dataVersion();
    while (watcher->rowsAbove(watcher->m_highestRow, kMaxRowsPerCheck, rows) && !rows.empty())
        watcher->m_highestRow = rows.back();
    return watcher;
}

OutsideTrackAdditions::OutsideTrackAdditions(
    const std::shared_ptr<Librarian>& librarian, const std::shared_ptr<Database>& database)
    : m_librarian(librarian)
    , m_database(database)
    , m_file(database->getPathToDatabase() + "/" + Database::kDatabaseNameMetaData)
{
}

OutsideTrackAdditions::~OutsideTrackAdditions()
{
    if (m_connection)
        sqlite3_close_v2(m_connection);
}

bool OutsideTrackAdditions::open()
{
    if (m_connection)
        return true;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(m_file.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return false;
    }
    // A writer of the other process holds the file only for its commit.
    sqlite3_busy_timeout(handle, 250);
    m_connection = handle;
    return true;
}

bool OutsideTrackAdditions::rowsAbove(long long above, std::size_t limit, std::vector<long long>& rows)
{
    rows.clear();
    if (!open())
        return false;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(
            m_connection, "SELECT id FROM Track WHERE id > ?1 ORDER BY id LIMIT ?2", -1, &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_bind_int64(statement, 1, above);
    sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(limit));
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW)
        rows.push_back(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return step == SQLITE_DONE;
}

std::optional<long long> OutsideTrackAdditions::dataVersion()
{
    if (!open())
        return std::nullopt;
    sqlite3_stmt* statement = nullptr;
    std::optional<long long> version;
    if (sqlite3_prepare_v2(m_connection, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return version;
}

std::vector<long long> OutsideTrackAdditions::check()
{
    std::lock_guard<std::mutex> lock(m_checkMutex);
    const std::shared_ptr<Database> database = m_database.lock();
    if (!database)
        return {};
    // A new version after any other connection's commit (this process's
    // own saves among them: those rows are known and passed over below).
    const std::optional<long long> version = dataVersion();
    if (version && m_dataVersion && *version == *m_dataVersion)
        return {};
    std::vector<long long> rows;
    if (!rowsAbove(m_highestRow, kMaxRowsPerCheck, rows))
        return {};
    m_dataVersion = version;
    if (rows.empty())
        return {};
    m_highestRow = rows.back();
    std::vector<long long> outside;
    {
        std::lock_guard<std::mutex> own(m_ownMutex);
        for (const long long row : rows) {
            const long long universalId = database->convertIdToUniversalId(row);
            if (m_ownSaves.erase(universalId) == 0)
                outside.push_back(universalId);
        }
    }
    if (const std::shared_ptr<Librarian> librarian = m_librarian.lock())
        librarian->notifyTrackChangeObserversTracksAddedElsewhere(outside);
    return outside;
}

void OutsideTrackAdditions::notifyTrackSaved(const std::shared_ptr<const Track>& snapshot, bool)
{
    if (!snapshot || snapshot->getDatabase().lock() != m_database.lock())
        return;
    std::lock_guard<std::mutex> lock(m_ownMutex);
    if (m_ownSaves.size() >= kMaxOwnSaves)
        m_ownSaves.clear();
    m_ownSaves.insert(snapshot->getUniversalId());
}

} // namespace librarian
