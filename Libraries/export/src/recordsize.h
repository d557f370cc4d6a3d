#pragma once
// How many bytes one stored record takes: the sum of SQLite's LENGTH over its
// columns and the category rows joined to it (a NULL counts as LENGTH(0), 1).
// One statement per record type and connection, kept in the connection's
// statement cache; the names in it come from the record's own column list.

#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"
#include "librarian/statementinterface.h"
#include "librarian/valuebase.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include <variant>

namespace recordsize
{

// The cache key's kind; no other statement uses it.
constexpr auto kStatementType = static_cast<librarian::DatabaseConnectionInterface::EStatementType>(46);

// The sum of LENGTH over the record's columns (`terms`) and the joins of its
// category rows, over the table named "t".
template <class Record> librarian::EErrorCode sizeTerms(std::string& terms, std::string& joins)
{
    Record record;
    int join = 0;
    const auto addTerm = [&terms](const std::string& term) { terms += (terms.empty() ? "" : " + ") + term; };
    for (const librarian::ValueBase* value : record.columns()) {
        if (value->isReference()) {
            const librarian::ColumnValue category = value->getCategoryAsVariant();
            if (std::holds_alternative<std::monostate>(category))
                return librarian::NullValue;
            if (!std::holds_alternative<int>(category))
                return librarian::WrongValueType;
            const std::string alias = "j" + std::to_string(join++);
            addTerm("LENGTH(ifnull(" + alias + "." + value->getReferenceColumnNameValue() + ", 0))");
            joins += " LEFT JOIN " + value->getReferenceTableName() + " AS " + alias + " ON " + alias + "."
                + value->getColumnName() + " = t." + value->getReferenceColumnName() + " AND " + alias + "."
                + value->getReferenceColumnNameCategory() + " = " + std::to_string(std::get<int>(category));
        } else if (!value->isForeignKey()) {
            addTerm("LENGTH(ifnull(t." + value->getColumnName() + ", 0))");
        }
    }
    return librarian::Ok;
}

template <class Record>
librarian::EErrorCode prepare(librarian::DatabaseConnectionInterface& connection, const std::string& idColumn,
    std::shared_ptr<librarian::StatementInterface>& statement)
{
    statement = connection.getStatementFor(Record::kTableName, kStatementType);
    if (statement)
        return librarian::Ok;
    std::string terms;
    std::string joins;
    if (const librarian::EErrorCode made = sizeTerms<Record>(terms, joins); made != librarian::Ok)
        return made;
    const std::string sql
        = "SELECT " + terms + " FROM " + Record::kTableName + " AS t" + joins + " WHERE t." + idColumn + " = ?";
    if (const librarian::EErrorCode prepared = connection.prepareStatement(sql, statement); prepared != librarian::Ok)
        return prepared;
    connection.setStatementFor(Record::kTableName, kStatementType, statement);
    return librarian::Ok;
}

// The bytes of the record with that key (0 when there is no such row); 0
// with the error code on failure.
template <class Record>
librarian::EErrorCode sizeOfRow(
    long long key, const std::string& idColumn, librarian::DatabaseConnectionInterface& connection, std::int64_t& size)
{
    size = 0;
    std::shared_ptr<librarian::StatementInterface> statement;
    if (const librarian::EErrorCode prepared = prepare<Record>(connection, idColumn, statement);
        prepared != librarian::Ok)
        return prepared;
    statement->lock();
    librarian::EErrorCode result = statement->bindValues({ librarian::ColumnValue(key) });
    if (result == librarian::Ok)
        result = statement->executeForNextResult();
    librarian::ColumnValue value;
    if (result == librarian::Ok)
        result = statement->getResult(librarian::Integer64, 0, value);
    statement->unlock();
    if (result == librarian::NoMoreRows)
        return librarian::Ok;
    if (result != librarian::Ok)
        return result;
    if (std::holds_alternative<std::monostate>(value))
        return librarian::NullValue;
    if (!std::holds_alternative<long long>(value))
        return librarian::WrongValueType;
    size = std::get<long long>(value);
    return librarian::Ok;
}

// The bytes of the records with those keys, by key (a key of no row is
// left out), one statement per 500 keys.
template <class Record>
librarian::EErrorCode sizesOfRows(const std::vector<long long>& keys, const std::string& idColumn,
    librarian::DatabaseConnectionInterface& connection, std::unordered_map<long long, std::int64_t>& sizes)
{
    std::string terms;
    std::string joins;
    if (const librarian::EErrorCode made = sizeTerms<Record>(terms, joins); made != librarian::Ok)
        return made;
    constexpr std::size_t kKeysPerStatement = 500;
    for (std::size_t next = 0; next < keys.size();) {
        const std::size_t end = std::min(keys.size(), next + kKeysPerStatement);
        // The keys are the library's own numbers, written into the statement.
        std::string sql = "SELECT t." + idColumn + ", " + terms + " FROM " + Record::kTableName + " AS t" + joins
            + " WHERE t." + idColumn + " IN (";
        for (std::size_t i = next; i < end; ++i)
            sql += (i == next ? "" : ",") + std::to_string(keys[i]);
        sql += ")";
        next = end;
        std::shared_ptr<librarian::StatementInterface> statement;
        librarian::EErrorCode result = connection.prepareStatement(sql, statement);
        if (result == librarian::Ok && !statement)
            result = librarian::NoStatement;
        while (result == librarian::Ok && (result = statement->executeForNextResult()) == librarian::Ok) {
            long long key = 0;
            librarian::ColumnValue value;
            result = statement->getResult(0, key);
            if (result == librarian::Ok)
                result = statement->getResult(librarian::Integer64, 1, value);
            if (result != librarian::Ok)
                break;
            if (!std::holds_alternative<long long>(value))
                return std::holds_alternative<std::monostate>(value) ? librarian::NullValue : librarian::WrongValueType;
            sizes[key] = std::get<long long>(value);
        }
        if (result != librarian::NoMoreRows)
            return result;
    }
    return librarian::Ok;
}

} // namespace recordsize
