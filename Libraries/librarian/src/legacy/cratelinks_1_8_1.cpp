// The crate link records of schema 1.8.1: the parent row of every crate and
// the ancestor closure of the crate tree.
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/statementinterface.h"

#include "legacysql.h"

namespace librarian
{

namespace
{

const std::string kHierarchyKey = CrateHierarchy_1_8_1::kStatementKeyTag + std::string("CrateHierarchy");

} // namespace

CrateHierarchy_1_8_1::CrateHierarchy_1_8_1()
    : _crateId(staticNames<&kTableName, &kColumnNameCrateId>,
        staticNames<&Crate_1_8_1::kTableName, &Crate_1_8_1::kColumnNameId>, Cascade, NoAction, true)
    , _crateIdChild(staticNames<&kTableName, &kColumnNameCrateIdChild>,
          staticNames<&Crate_1_8_1::kTableName, &Crate_1_8_1::kColumnNameId>, Cascade, NoAction, true)
{
}

std::vector<CrateHierarchy_1_8_1::ColumnAccessor> CrateHierarchy_1_8_1::initOffsets()
{
    return { &column<&CrateHierarchy_1_8_1::_crateId>, &column<&CrateHierarchy_1_8_1::_crateIdChild> };
}

std::vector<CrateHierarchy_1_8_1::ColumnAccessor> initOffsetsCrateHierarchy()
{
    return CrateHierarchy_1_8_1::initOffsets();
}

EErrorCode CrateHierarchy_1_8_1::save(DatabaseConnectionInterface& connection)
{
    return legacysql::caught([&] {
        bool exists = false;
        const EErrorCode checked = existsMatching({ &_crateId, &_crateIdChild }, true, connection, exists);
        if (checked != Ok)
            return checked;
        return exists ? Ok : insertRecord(connection);
    });
}

EErrorCode CrateHierarchy_1_8_1::removeByCrateIdChild(DatabaseConnectionInterface& connection, long long crateIdChild)
{
    const CrateHierarchy_1_8_1 scratch;
    return legacysql::caught(
        [&] { return removeWhereIn(connection, scratch._crateIdChild, std::vector<long long> { crateIdChild }); });
}

EErrorCode CrateHierarchy_1_8_1::removeByCrateIdChildAndNotCrateId(
    DatabaseConnectionInterface& connection, long long crateIdChild, long long crateId)
{
    return legacysql::runCached(connection, kHierarchyKey, kStatementRemoveChildNotOf,
        "DELETE FROM CrateHierarchy WHERE crateIdChild = ? AND crateId <> ?", { crateIdChild, crateId });
}

EErrorCode CrateHierarchy_1_8_1::addCrateByCrateIdToCratesByCrateIds(
    DatabaseConnectionInterface& connection, long long crateId, const std::vector<long long>& crateIds)
{
    for (const long long child : crateIds) {
        if (child == crateId)
            continue;
        CrateHierarchy_1_8_1 row;
        row._crateId.setValue(crateId);
        row._crateIdChild.setValue(child);
        const EErrorCode saved = row.save(connection);
        if (saved != Ok)
            return saved;
    }
    return Ok;
}

EErrorCode CrateHierarchy_1_8_1::findAllChildrenOfCrateById(
    DatabaseConnectionInterface& connection, long long crateId, std::vector<long long>& crateIdsChildren)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = legacysql::cached(connection, kHierarchyKey, kStatementFindChildren,
        "SELECT crateIdChild FROM CrateHierarchy WHERE crateId = ?", statement);
    if (result != Ok)
        return result;
    crateIdsChildren.clear();
    std::lock_guard<StatementInterface> lock(*statement);
    result = statement->bindValues({ crateId });
    if (result != Ok)
        return result;
    return legacysql::stepRows(*statement, [&](StatementInterface& row) {
        ColumnValue read;
        if (row.getResult(Integer64, 0, read) == Ok)
            if (const long long* id = std::get_if<long long>(&read))
                crateIdsChildren.push_back(*id);
        return Ok;
    });
}

EErrorCode CrateHierarchy_1_8_1::findAllCrateIdsWhereCrateIdChildIs(
    DatabaseConnectionInterface& connection, long long crateIdChild, std::vector<long long>& crateIds)
{
    const CrateHierarchy_1_8_1 scratch;
    std::vector<Pointer> rows;
    const EErrorCode result = legacysql::caught([&] {
        return findAllWhere(
            connection, { { &scratch._crateIdChild, ComparisonEqual, crateIdChild } }, CombineAnd, {}, rows);
    });
    if (result != Ok)
        return result;
    crateIds.clear();
    for (const Pointer& row : rows)
        crateIds.push_back(row->_crateId.getValue());
    return Ok;
}

CrateParentList_1_8_1::CrateParentList_1_8_1()
    : _crateOriginId(staticNames<&kTableName, &kColumnNameCrateOriginId>,
        staticNames<&Crate_1_8_1::kTableName, &Crate_1_8_1::kColumnNameId>, Cascade, NoAction, true)
    , _crateParentId(staticNames<&kTableName, &kColumnNameCrateParentId>,
          staticNames<&Crate_1_8_1::kTableName, &Crate_1_8_1::kColumnNameId>, Cascade, NoAction, true)
{
}

std::vector<CrateParentList_1_8_1::ColumnAccessor> CrateParentList_1_8_1::initOffsets()
{
    return { &column<&CrateParentList_1_8_1::_crateOriginId>, &column<&CrateParentList_1_8_1::_crateParentId> };
}

std::vector<CrateParentList_1_8_1::ColumnAccessor> initOffsetsCrateParentList()
{
    return CrateParentList_1_8_1::initOffsets();
}

EErrorCode CrateParentList_1_8_1::save(DatabaseConnectionInterface& connection)
{
    return legacysql::caught([&] {
        bool exists = false;
        const EErrorCode checked = existsMatching({ &_crateOriginId, &_crateParentId }, true, connection, exists);
        if (checked != Ok)
            return checked;
        return exists ? Ok : insertRecord(connection);
    });
}

EErrorCode CrateParentList_1_8_1::findByCrateOriginId(
    DatabaseConnectionInterface& connection, long long crateOriginId, CrateParentList_1_8_1& out)
{
    if (!connection.getDatabase())
        return NoDatabase;
    const CrateParentList_1_8_1 scratch;
    std::vector<Pointer> rows;
    const EErrorCode result = legacysql::caught([&] {
        return findAllWhere(
            connection, { { &scratch._crateOriginId, ComparisonEqual, crateOriginId } }, CombineAnd, {}, rows);
    });
    if (result != Ok)
        return result;
    if (rows.empty())
        return NoMoreRows;
    if (rows.size() > 1)
        return MoreThanOneRow;
    if (!rows.front())
        return UnsupportedValueType;
    out._crateOriginId.setValue(rows.front()->_crateOriginId.getValue());
    out._crateParentId.setValue(rows.front()->_crateParentId.getValue());
    return Ok;
}

EErrorCode CrateParentList_1_8_1::removeByCrateOriginId(
    DatabaseConnectionInterface& connection, long long crateOriginId)
{
    const CrateParentList_1_8_1 scratch;
    return legacysql::caught(
        [&] { return removeWhereIn(connection, scratch._crateOriginId, std::vector<long long> { crateOriginId }); });
}

} // namespace librarian
