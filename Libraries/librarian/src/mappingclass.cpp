#include "librarian/mappingclass.h"

#include <iostream>

namespace librarian::detail
{

const char* comparisonOperator(ColumnComparison comparison)
{
    switch (comparison) {
    case ComparisonLess:
        return "<";
    case ComparisonLessOrEqual:
        return "<=";
    case ComparisonEqual:
        return "=";
    case ComparisonNotEqual:
        return "!=";
    case ComparisonGreater:
        return ">";
    case ComparisonGreaterOrEqual:
        return ">=";
    case ComparisonLike:
        return "LIKE";
    }
    return "=";
}

bool nextKey(const ColumnValue& maximum, ValueType keyType, ColumnValue& out)
{
    double asDouble = 0;
    long long asInteger = 0;
    if (const int* held = std::get_if<int>(&maximum)) {
        asInteger = *held;
        asDouble = *held;
    } else if (const long long* held = std::get_if<long long>(&maximum)) {
        asInteger = *held;
        asDouble = static_cast<double>(*held);
    } else if (const double* held = std::get_if<double>(&maximum)) {
        asInteger = static_cast<long long>(*held);
        asDouble = *held;
    } else if (const float* held = std::get_if<float>(&maximum)) {
        asInteger = static_cast<long long>(*held);
        asDouble = *held;
    } else {
        return false;
    }
    switch (keyType) {
    case Integer:
        out = static_cast<int>(asInteger + 1);
        return true;
    case Integer64:
        out = asInteger + 1;
        return true;
    case Double:
        out = asDouble + 1;
        return true;
    case Float:
        out = static_cast<float>(asDouble + 1);
        return true;
    default:
        return false;
    }
}

Savepoint::Savepoint(DatabaseConnectionInterface& connection, std::string name)
    : _connection(connection)
    , _name(std::move(name))
{
}

Savepoint::~Savepoint()
{
    rollBackAfterFailure();
}

EErrorCode Savepoint::begin()
{
    const EErrorCode result = _connection.executeQueryWithBindingsNoResult("SAVEPOINT " + _name, {});
    _active = result == Ok;
    return result;
}

EErrorCode Savepoint::release()
{
    if (!_active)
        return Ok;
    const EErrorCode result = _connection.executeQueryWithBindingsNoResult("RELEASE SAVEPOINT " + _name, {});
    if (result == Ok)
        _active = false;
    return result;
}

EErrorCode Savepoint::rollback()
{
    if (!_active)
        return Ok;
    _active = false;
    const EErrorCode result = _connection.executeQueryWithBindingsNoResult("ROLLBACK TO SAVEPOINT " + _name, {});
    const EErrorCode released = _connection.executeQueryWithBindingsNoResult("RELEASE SAVEPOINT " + _name, {});
    return result != Ok ? result : released;
}

void Savepoint::rollBackAfterFailure()
{
    const std::string name = _name;
    const EErrorCode result = rollback();
    if (result != Ok)
        std::cerr << "Rolling back savepoint " << name << " failed with error " << result << std::endl;
}

EErrorCode cachedStatement(DatabaseConnectionInterface& connection, const std::string& key,
    DatabaseConnectionInterface::EStatementType type, const std::string& query,
    std::shared_ptr<StatementInterface>& out)
{
    out = connection.getStatementFor(key, type);
    if (out)
        return Ok;
    const EErrorCode prepared = connection.prepareStatement(query, out);
    if (prepared != Ok)
        return prepared;
    connection.setStatementFor(key, type, out);
    return Ok;
}

} // namespace librarian::detail
