// The Librarian's settings and callbacks: search columns, migration steps,
// the database-changed and corrupted-database callbacks, and emptying the
// filesystem mirror.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/tracks/track.h"

#include <algorithm>

namespace librarian
{

void Librarian::registerDatabaseMigration(const std::shared_ptr<DatabaseMigrationBase>& migration)
{
    if (!migration)
        return;
    std::lock_guard<std::mutex> lock(_migrationsMutex);
    _migrations.push_back(migration);
}

std::vector<std::shared_ptr<DatabaseMigrationBase>> Librarian::getMigrations() const
{
    std::lock_guard<std::mutex> lock(_migrationsMutex);
    return _migrations;
}

void Librarian::setColumnsOfTrackToIncludeInSearch(const std::vector<ETrackColumn>& columns)
{
    std::lock_guard<std::mutex> lock(_searchSettingsMutex);
    _valuesExcludedFromSearch.clear();
    for (ValueBase* value : _searchTemplateTrack->columns())
        if (!value->isSearchable())
            _valuesExcludedFromSearch.push_back(value);
    for (int column = 0; column <= 32; ++column) {
        const auto trackColumn = static_cast<ETrackColumn>(column);
        if (std::find(columns.begin(), columns.end(), trackColumn) == columns.end())
            if (ValueBase* value = _searchTemplateTrack->retrieveValueBaseForColumn(trackColumn))
                _valuesExcludedFromSearch.push_back(value);
    }
    if (&columns != &_columnsToIncludeInSearch)
        _columnsToIncludeInSearch = columns;
}

std::vector<ETrackColumn> Librarian::getColumnsToIncludeInSearch() const
{
    std::lock_guard<std::mutex> lock(_searchSettingsMutex);
    return _columnsToIncludeInSearch;
}

std::vector<ValueBase*> Librarian::getValuesExcludedFromSearch() const
{
    std::lock_guard<std::mutex> lock(_searchSettingsMutex);
    return _valuesExcludedFromSearch;
}

Librarian::DatabaseChangeToken Librarian::setFuctionToCallWhenDatabaseChanges(std::function<void()> function)
{
    std::unique_lock<std::shared_mutex> lock(_databaseChangedMutex);
    const DatabaseChangeToken token = ++_lastDatabaseChangeToken;
    if (function)
        _databaseChanged.emplace_back(token, std::move(function));
    return token;
}

void Librarian::resetFuctionToCallWhenDatabaseChanges(DatabaseChangeToken token)
{
    std::unique_lock<std::shared_mutex> lock(_databaseChangedMutex);
    _databaseChanged.erase(std::remove_if(_databaseChanged.begin(), _databaseChanged.end(),
                               [token](const auto& entry) { return entry.first == token; }),
        _databaseChanged.end());
}

void Librarian::notifyFunctionToCallWhenDatabaseChanges()
{
    std::shared_lock<std::shared_mutex> lock(_databaseChangedMutex);
    for (const auto& entry : _databaseChanged)
        entry.second();
}

void Librarian::setFunctionToCallOnCorruptedDatabase(std::function<void(std::shared_ptr<Device>)> function)
{
    std::unique_lock<std::shared_mutex> lock(_callbackMutex);
    _corruptedDatabase = std::move(function);
}

std::function<void(std::shared_ptr<Device>)> Librarian::getFunctionToCallOnCorruptedDatabase() const
{
    std::shared_lock<std::shared_mutex> lock(_callbackMutex);
    return _corruptedDatabase;
}

void Librarian::notifyFunctionToCallOnCorruptedDatabase(const std::shared_ptr<Device>& device)
{
    // Exclusive: corrupted-database callbacks never overlap.
    std::unique_lock<std::shared_mutex> lock(_callbackMutex);
    if (_corruptedDatabase)
        _corruptedDatabase(device);
}

EErrorCode Librarian::cleanupFilesystemDatabase()
{
    if (!_filesystemDatabase)
        return Ok;
    // Another program's records in the shared mirror stay.
    const EErrorCode result = _filesystemDatabase->clearUnsharedScratch();
    if (result != Ok)
        log<Warning>() << "Failed to clean up filesystem database";
    return result;
}

} // namespace librarian
