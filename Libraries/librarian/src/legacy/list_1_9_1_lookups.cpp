// The look-ups of lists of schema 1.9.1 in one library: by type, the root
// lists, by title, parent, path, id and type, a title check, the highest id.
#include "librarian/legacy/list_1_9_1.h"

#include "librarian/lists/listparentlist.h"
#include "librarian/statementinterface.h"

#include "legacysql.h"

#include <mutex>

namespace librarian
{

namespace
{

const std::string kKey = List_1_9_1::kStatementKeyTag + List_1_9_1::kTableName;

// The five columns of List joined with the parent rows of each list, each
// list once: a playlist migrated to 1.9.0 holds its self row twice.
const std::string kSelectWithParent = "SELECT DISTINCT id, type, title, path, isFolder FROM List INNER JOIN "
                                      "ListParentList "
                                      "AS j1 ON id = listOriginId AND type = listOriginType WHERE ";

// The first row of a cached look-up into `out`, linked to the connection's
// library: Ok, NoMoreRows or the failure.
EErrorCode findOne(DatabaseConnectionInterface& connection, DatabaseConnectionInterface::EStatementType kind,
    const std::string& query, const std::vector<ColumnValue>& values, List_1_9_1& out)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = legacysql::cached(connection, kKey, kind, query, statement);
    if (result != Ok)
        return result;
    std::lock_guard<StatementInterface> lock(*statement);
    result = statement->bindValues(values);
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result == Ok)
        result = List_1_9_1::readColumns(*statement, out);
    statement->reset();
    if (result != Ok)
        return result;
    out.setDatabase(connection.getDatabase());
    return Ok;
}

// A select by column conditions whose first row is copied into `out`.
EErrorCode findFirstWhere(
    DatabaseConnectionInterface& connection, const std::vector<ColumnCondition>& conditions, List_1_9_1& out)
{
    List_1_9_1::Lists found;
    const EErrorCode result
        = legacysql::caught([&] { return List_1_9_1::findAllWhere(connection, conditions, CombineAnd, {}, found); });
    if (result != Ok)
        return result;
    if (found.empty())
        return NoMoreRows;
    out.assign(*found.front());
    out.setDatabase(connection.getDatabase());
    return Ok;
}

// One aggregate value of a cached single-row select, in the kind asked.
template <typename T>
EErrorCode readAggregate(DatabaseConnectionInterface& connection, DatabaseConnectionInterface::EStatementType kind,
    const std::string& query, const std::vector<ColumnValue>& values, ValueType type, T& out)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = legacysql::cached(connection, kKey + List_1_9_1::kColumnNameId, kind, query, statement);
    if (result != Ok)
        return result;
    std::lock_guard<StatementInterface> lock(*statement);
    result = statement->bindValues(values);
    if (result == Ok)
        result = statement->executeForNextResult();
    ColumnValue read;
    if (result == Ok)
        result = statement->getResult(type, 0, read);
    statement->reset();
    if (result != Ok)
        return result;
    if (const T* value = std::get_if<T>(&read)) {
        out = *value;
        return Ok;
    }
    return isBlank(read) ? NullValue : WrongValueType;
}

} // namespace

EErrorCode List_1_9_1::findAll(EListType type, DatabaseConnectionInterface& connection, Lists& out)
{
    const List_1_9_1 probe;
    const EErrorCode result = legacysql::caught([&] {
        return findAllWhere(
            connection, { { &probe._type, ComparisonEqual, static_cast<int>(type) } }, CombineAnd, {}, out);
    });
    if (result != Ok)
        return result;
    return setDatabaseToLists(connection.getDatabase(), out);
}

EErrorCode List_1_9_1::findAllOrderByIdAscending(EListType type, DatabaseConnectionInterface& connection, Lists& out)
{
    const List_1_9_1 probe;
    const EErrorCode result = legacysql::caught([&] {
        return findAllWhere(connection, { { &probe._type, ComparisonEqual, static_cast<int>(type) } }, CombineAnd,
            { { &probe._id, false } }, out);
    });
    if (result != Ok)
        return result;
    return setDatabaseToLists(connection.getDatabase(), out);
}

EErrorCode List_1_9_1::findAllRootLists(
    EListType type, DatabaseConnectionInterface& connection, bool orderedByTitle, Lists& out)
{
    std::string query = kSelectWithParent + "j1.listParentId = id AND type = ?";
    if (orderedByTitle)
        query += " ORDER BY UPPER(title) ASC";
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = legacysql::cached(
        connection, kKey + (orderedByTitle ? "1" : "0"), kStatementFindAllRootLists, query, statement);
    if (result != Ok)
        return result;
    out.clear();
    const std::shared_ptr<Database> database = connection.getDatabase();
    std::lock_guard<StatementInterface> lock(*statement);
    result = statement->bindValues({ static_cast<int>(type) });
    if (result == Ok)
        result = legacysql::stepRows(*statement, [&](StatementInterface& row) {
            auto list = std::make_shared<List_1_9_1>();
            const EErrorCode read = readColumns(row, *list);
            if (read != Ok)
                return read;
            list->setDatabase(database);
            out.push_back(std::move(list));
            return Ok;
        });
    statement->reset();
    return result;
}

EErrorCode List_1_9_1::findByTitleAndNoParent(
    DatabaseConnectionInterface& connection, EListType type, const std::string& title, List_1_9_1& out)
{
    return findOne(connection, kStatementFindByTitleAndNoParent,
        kSelectWithParent + "title = ? AND type = ? AND j1.listParentId = id", { title, static_cast<int>(type) }, out);
}

EErrorCode List_1_9_1::findByParentIdAndTitle(DatabaseConnectionInterface& connection, EListType parentType,
    long long parentId, EListType type, const std::string& title, List_1_9_1& out)
{
    return findOne(connection, kStatementFindByParentIdAndTitle,
        kSelectWithParent
            + "title = ? AND type = ?      AND j1.listParentId = ? AND j1.listParentType = ?      AND "
              "j1.listOriginId != j1.listParentId",
        { title, static_cast<int>(type), parentId, static_cast<int>(parentType) }, out);
}

EErrorCode List_1_9_1::findByPath(
    DatabaseConnectionInterface& connection, EListType type, const Titles& path, List_1_9_1& out)
{
    if (type == Crate && path.empty()) {
        out._id.setValue(Database::kInvalidListId);
        out._type.setValue(Crate);
        [[maybe_unused]] const EErrorCode emptied = out.setPath(Titles());
        out.setDatabase(connection.getDatabase());
        out._isFolder.setValue(false);
        return Ok;
    }
    std::string text;
    try {
        text = convertFromVectorListPathToStringListPath(path);
    } catch (const exception& error) {
        return error.errorCode();
    }
    const List_1_9_1 probe;
    return findFirstWhere(connection,
        { { &probe._type, ComparisonEqual, static_cast<int>(type) }, { &probe._path, ComparisonEqual, text } }, out);
}

EErrorCode List_1_9_1::findByIdAndType(
    long long id, EListType type, DatabaseConnectionInterface& connection, List_1_9_1& out)
{
    const List_1_9_1 probe;
    return findFirstWhere(connection,
        { { &probe._id, ComparisonEqual, id }, { &probe._type, ComparisonEqual, static_cast<int>(type) } }, out);
}

EErrorCode List_1_9_1::isListWithTitleAlreadyAvailable(
    DatabaseConnectionInterface& connection, EListType type, const std::string& title, bool& out)
{
    int count = 0;
    const EErrorCode result = readAggregate(connection, kStatementIsTitleAvailable,
        "SELECT COUNT(id) FROM List WHERE type = ? AND title = ?", { static_cast<int>(type), title }, Integer, count);
    if (result == Ok)
        out = count > 0;
    return result;
}

EErrorCode List_1_9_1::getHighestId(DatabaseConnectionInterface& connection, EListType type, long long& out)
{
    return readAggregate(connection, kStatementHighestId, "SELECT MAX(id) FROM List WHERE type = ?",
        { static_cast<int>(type) }, Integer64, out);
}

List_1_9_1::Pointer List_1_9_1::createList(EListType type, const std::shared_ptr<Database>& database)
{
    auto list = std::make_shared<List_1_9_1>();
    list->_type.setValue(static_cast<int>(type));
    list->setDatabase(database);
    return list;
}

} // namespace librarian
