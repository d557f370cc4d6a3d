#include "listgenerator.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/statementinterface.h"

#include <iostream>
#include <string>

namespace libdb
{

using librarian::DatabaseConnectionInterface;
using librarian::EErrorCode;
using librarian::Ok;

namespace
{

template <typename Work> EErrorCode inTransaction(DatabaseConnectionInterface& connection, Work work)
{
    EErrorCode result = connection.beginTransaction();
    if (result != Ok)
        return result;
    result = work();
    if (result == Ok)
        result = connection.endTransaction();
    if (result != Ok && connection.isInTransaction() && connection.rollbackTransaction() != Ok)
        std::cerr << "libdb: rolling back the refused lists failed" << std::endl;
    return result;
}

EErrorCode listCount(DatabaseConnectionInterface& connection, librarian::EListType type, long long& count)
{
    std::shared_ptr<librarian::StatementInterface> statement;
    EErrorCode result = connection.prepareStatement(
        "SELECT COUNT(*) FROM " + librarian::List::kTableName + " WHERE " + librarian::List::kColumnNameType + " = ?",
        statement);
    if (result == Ok)
        result = statement->bindValues({ static_cast<int>(type) });
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result == Ok)
        result = statement->getResult(0, count);
    return result;
}

} // namespace

EErrorCode generateLists(const std::shared_ptr<librarian::Database>& database, librarian::EListType type, int count,
    std::vector<long long>& ids)
{
    const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return librarian::NoMetaDataConnection;
    long long existing = 0;
    EErrorCode result = listCount(*connection, type, existing);
    if (result != Ok)
        return result;
    return inTransaction(*connection, [&] {
        for (int i = 0; i < count; ++i) {
            auto list = librarian::List::createList(type, database);
            EErrorCode saved = list->setPath(std::vector<std::string> { "List " + std::to_string(existing + i + 1) });
            if (saved == Ok)
                saved = list->save(*connection);
            librarian::ListParentList parent;
            parent._listOriginId.setValue(list->getId());
            parent._listOriginType.setValue(type);
            parent._listParentId.setValue(list->getId());
            parent._listParentType.setValue(type);
            if (saved == Ok)
                saved = parent.save(*connection);
            if (saved != Ok)
                return saved;
            ids.push_back(list->getId());
        }
        return Ok;
    });
}

std::vector<std::shared_ptr<librarian::ListTrackList>> listEntries(DatabaseConnectionInterface& connection,
    long long listId, librarian::EListType type, const std::vector<long long>& trackIds)
{
    const std::string uuid = connection.getUuid();
    std::vector<std::shared_ptr<librarian::ListTrackList>> entries;
    entries.reserve(trackIds.size());
    int number = 0;
    for (const long long trackId : trackIds) {
        auto entry = std::make_shared<librarian::ListTrackList>();
        entry->_listId.setValue(listId);
        entry->_listType.setValue(type);
        entry->_trackId.setValue(trackId);
        entry->_trackIdInOriginDatabase.setValue(trackId);
        entry->_databaseUuid.setValue(uuid);
        entry->_trackNumber.setValue(++number);
        entries.push_back(std::move(entry));
    }
    return entries;
}

EErrorCode trackIds(DatabaseConnectionInterface& connection, std::vector<long long>& out)
{
    std::shared_ptr<librarian::StatementInterface> statement;
    EErrorCode result = connection.prepareStatement("SELECT id FROM Track ORDER BY id", statement);
    while (result == Ok && (result = statement->executeForNextResult()) == Ok) {
        long long id = 0;
        result = statement->getResult(0, id);
        out.push_back(id);
    }
    return result == librarian::NoMoreRows ? Ok : result;
}

std::vector<std::shared_ptr<librarian::PerformanceData>> performanceData(long long first, int count, int analysedEvery)
{
    std::vector<std::shared_ptr<librarian::PerformanceData>> records;
    records.reserve(static_cast<std::size_t>(count));
    for (long long id = first; id < first + count; ++id) {
        auto record = std::make_shared<librarian::PerformanceData>();
        record->setId(id);
        const bool analysed = analysedEvery > 0 && id % analysedEvery == 0;
        record->_isAnalyzed.setValue(analysed);
        if (analysed)
            record->_beatData.setValue(librarian::Bytes(16, static_cast<unsigned char>(id % 251)));
        records.push_back(std::move(record));
    }
    return records;
}

EErrorCode insertListEntries(
    DatabaseConnectionInterface& connection, const std::vector<std::shared_ptr<librarian::ListTrackList>>& entries)
{
    return inTransaction(connection,
        [&] { return librarian::ListTrackList::insertMultiplePtr(connection, entries.begin(), entries.end()); });
}

EErrorCode insertPerformanceData(
    DatabaseConnectionInterface& connection, const std::vector<std::shared_ptr<librarian::PerformanceData>>& records)
{
    return inTransaction(connection,
        [&] { return librarian::PerformanceData::insertMultiplePtr(connection, records.begin(), records.end()); });
}

} // namespace libdb
