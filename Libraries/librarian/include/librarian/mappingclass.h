#pragma once
// The record mapping: every table record derives from MappingClass<T>, which
// builds the generic statements of the layer from the record's table name and
// ordered column list: single-row insert with generated keys, multi-row
// insert, update by key columns, select by conditions or example values,
// existence test and delete by ids.
//
// Design notes:
// - Keys are generated as the column's maximum plus one, converted to the
//   key column's own kind (an empty table gives 1 for int and long long keys
//   alike). A key clash is retried while the maximum keeps moving, at most
//   kMaxInsertAttempts times; then ConstraintViolation.
// - The multi-row insert uses a plain INSERT (no conflict clause): a clash
//   fails with ConstraintViolation and never replaces rows (which would
//   cascade to dependent rows) nor rolls back the caller's transaction. The
//   whole range runs inside a savepoint, so it is inserted completely or not
//   at all; on failure generated keys are taken back out of the records.
// - Referenced values are saved inside a savepoint (all or nothing), which
//   nests inside any transaction the caller holds.
// - A record type provides: static const std::string kTableName, a default
//   constructor, and static std::vector<ColumnAccessor> initOffsets() listing
//   its columns in column order (MappingClass<T>::column<&T::member>).
// - Texts compared regardless of letter case (LIKE conditions, example
//   values without `exact`) are folded in every alphabet (casefoldingsql.h).

#include "librarian/casefoldingsql.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/recordblocks.h"
#include "librarian/statementinterface.h"
#include "librarian/valuebase.h"

#include <cassert>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

namespace librarian
{

class MappingClassBase
{
public:
    virtual ~MappingClassBase() = default;
    virtual const std::string& getTableName() const = 0;
    virtual EErrorCode save(DatabaseConnectionInterface& connection) = 0;
};

// Walks a record's columns in column order.
template <typename T> class ValueIterator
{
public:
    ValueIterator(T* record, std::size_t index, std::size_t count)
        : _record(record)
        , _index(index)
        , _count(count)
    {
    }
    virtual ~ValueIterator() = default;

    ValueBase& operator*() const { return T::columnList()[_index](*_record); }
    ValueBase* operator->() const { return &**this; }
    ValueIterator& operator++()
    {
        if (_index < _count)
            ++_index;
        return *this;
    }
    bool atEnd() const { return _index >= _count; }
    std::size_t index() const { return _index; }

private:
    T* _record;
    std::size_t _index;
    std::size_t _count;
};

enum ColumnComparison : int {
    ComparisonLess = 0,
    ComparisonLessOrEqual = 1,
    ComparisonEqual = 2,
    ComparisonNotEqual = 3,
    ComparisonGreater = 4,
    ComparisonGreaterOrEqual = 5,
    ComparisonLike = 6,
};

struct ColumnCondition {
    const ValueBase* column;
    ColumnComparison comparison;
    ColumnValue value;
};

struct ColumnOrdering {
    const ValueBase* column;
    bool descending;
};

enum ConditionCombiner : int { CombineAnd = 0, CombineOr = 1 };

// What a multi-row insert does with a row whose primary key is stored
// already: fail (ConstraintViolation), or update that row in place.
enum class InsertConflict { Fail, UpdateExisting };

namespace detail
{

constexpr int kMaxBoundValuesPerStatement = 800;
constexpr int kMaxInsertAttempts = 10;

const char* comparisonOperator(ColumnComparison comparison);

// The next key after `maximum` in the kind of the key column; false when the
// value cannot be increased.
bool nextKey(const ColumnValue& maximum, ValueType keyType, ColumnValue& out);

// Gives a column the key nextKey made in the column's own kind, which the
// column always takes.
inline void takeGeneratedKey(ValueBase& column, const ColumnValue& key)
{
    [[maybe_unused]] const EErrorCode taken = column.setValueFromVariant(key);
    assert(taken == Ok);
}

} // namespace detail

// Stores a value read from a row, as getResult gave it in the column's kind.
// A NULL in a column that takes none leaves the column's value (older
// libraries hold such rows); any other refusal is the reader's failure.
inline EErrorCode storeReadValue(ValueBase& column, const ColumnValue& read)
{
    const EErrorCode stored = column.setValueFromVariant(read);
    return stored == NullValue ? Ok : stored;
}

// The same for a text read with a record made in a block, whose texts the
// block's arena can keep.
inline EErrorCode storeReadText(ValueBase& column, const ColumnValue& read, TextArena& arena)
{
    const EErrorCode stored = column.setReadText(read, arena);
    return stored == NullValue ? Ok : stored;
}

namespace detail
{

// A named savepoint: all-or-nothing work that nests inside transactions.
// Rolls back in its destructor unless released.
class Savepoint
{
public:
    Savepoint(DatabaseConnectionInterface& connection, std::string name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    EErrorCode begin();
    EErrorCode release();
    EErrorCode rollback();
    // Rolls back after a failure the caller reports itself: a roll-back that
    // fails too is written to the error stream with the savepoint's name.
    void rollBackAfterFailure();

private:
    DatabaseConnectionInterface& _connection;
    std::string _name;
    bool _active = false;
};

// Whether record type T stores an empty blob as an empty blob rather than
// as NULL (T declares static constexpr bool kKeepsEmptyBlobs = true).
template <typename T, typename = void> struct KeepsEmptyBlobs : std::false_type {
};
template <typename T>
struct KeepsEmptyBlobs<T, std::void_t<decltype(T::kKeepsEmptyBlobs)>> : std::bool_constant<T::kKeepsEmptyBlobs> {
};

// The start of T's statement-cache keys: a record class that declares
// static constexpr const char* kStatementKeyTag keeps its statements apart
// from those of other classes of the same table.
template <typename T, typename = void> struct StatementKeyTag {
    static std::string get() { return {}; }
};
template <typename T> struct StatementKeyTag<T, std::void_t<decltype(T::kStatementKeyTag)>> {
    static std::string get() { return T::kStatementKeyTag; }
};

// Prepares a statement into the connection's cache when it is not there yet.
EErrorCode cachedStatement(DatabaseConnectionInterface& connection, const std::string& key,
    DatabaseConnectionInterface::EStatementType type, const std::string& query,
    std::shared_ptr<StatementInterface>& out);

} // namespace detail

template <typename T> class MappingClass : public MappingClassBase
{
public:
    using ColumnAccessor = ValueBase& (*)(T&);
    using Pointer = std::shared_ptr<T>;

    // The accessor of one column member, for initOffsets.
    template <auto Member> static ValueBase& column(T& record) { return record.*Member; }

    // The column list of T in column order (built once).
    static const std::vector<ColumnAccessor>& columnList()
    {
        static const std::vector<ColumnAccessor> list = T::initOffsets();
        return list;
    }

    const std::string& getTableName() const override { return T::kTableName; }

    ValueIterator<T> getValueIterator() const
    {
        return ValueIterator<T>(const_cast<T*>(static_cast<const T*>(this)), 0, columnList().size());
    }

    std::vector<ValueBase*> columns()
    {
        std::vector<ValueBase*> result;
        result.reserve(columnList().size());
        for (ColumnAccessor accessor : columnList())
            result.push_back(&accessor(self()));
        return result;
    }
    std::vector<const ValueBase*> columns() const
    {
        std::vector<const ValueBase*> result;
        result.reserve(columnList().size());
        T& record = const_cast<T&>(static_cast<const T&>(*this));
        for (ColumnAccessor accessor : columnList())
            result.push_back(&accessor(record));
        return result;
    }

    EErrorCode save(DatabaseConnectionInterface& connection) override { return insertRecord(connection); }

    // The values read from a row, kept from row to row so that a text
    // read into them reuses their storage.
    using RowBuffers = std::vector<ColumnValue>;

    // Stores the plain columns of the current row into `record`, in column
    // order from the result column `first` on (a NULL leaves the column's
    // value as it is). The row is read whole first: a column that cannot be
    // read leaves the record as it was; storing stops at the first value
    // refused.
    static EErrorCode readColumns(StatementInterface& statement, T& record, RowBuffers& buffers, int first = 0)
    {
        return readColumnsOf(plainColumns(), statement, record, buffers, first);
    }
    static EErrorCode readColumns(StatementInterface& statement, T& record, int first = 0)
    {
        RowBuffers buffers;
        return readColumns(statement, record, buffers, first);
    }

    // Steps through the rows, appending a new Record (T, or a class of T's
    // columns bound to another table) for each; with `clearChanged` the
    // changed flags of the plain columns are cleared. Records read before a
    // failure stay in `out`. A class declaring kReadInBlocks gets its
    // records in shared blocks (recordblocks.h), appended at the end of the
    // read.
    template <typename Record = T>
    static EErrorCode readRecords(
        StatementInterface& statement, std::vector<std::shared_ptr<Record>>& out, bool clearChanged = false)
    {
        static_assert(std::is_base_of_v<T, Record>, "records of T's columns");
        const PlainColumns& plain = plainColumns();
        RowBuffers buffers;
        RecordMaker<Record> maker(out);
        EErrorCode result = Ok;
        bool reading = false;
        try {
            for (;;) {
                const EErrorCode stepped = statement.executeForNextResult();
                if (stepped != Ok) {
                    result = stepped == NoMoreRows ? Ok : stepped;
                    break;
                }
                Record& record = maker.make();
                reading = true;
                result = readColumnsOf(plain, statement, record, buffers, 0, maker.textArena());
                if (result != Ok) {
                    maker.dropLast();
                    break;
                }
                if (clearChanged)
                    for (ColumnAccessor accessor : plain.accessors)
                        accessor(record).resetHasChanged();
                reading = false;
            }
        } catch (...) {
            // The rows read whole so far still reach `out`.
            if (reading)
                maker.dropLast();
            maker.finish();
            throw;
        }
        maker.finish();
        return result;
    }

    // Writes every plain column to the rows whose key columns (matched by
    // name) equal this record's values.
    EErrorCode updateByColumns(DatabaseConnectionInterface& connection, const std::vector<const ValueBase*>& keyColumns)
    {
        std::shared_ptr<StatementInterface> statement;
        const EErrorCode prepared = prepareUpdateByColumns(connection, keyColumns, statement);
        if (prepared != Ok)
            return prepared;
        EErrorCode result;
        {
            std::lock_guard<StatementInterface> lock(*statement);
            result = statement->executeForNoResultWithValues(updateValues(keyColumns));
        }
        if (result != Ok)
            return result;
        for (ValueBase* value : columns())
            value->resetHasChanged();
        return Ok;
    }

    // Writes only the plain columns `written` (this record's own) to the rows
    // whose key columns (this record's own) equal this record's values, and
    // clears their changed marks: what an operation changed goes over a row
    // that others may have written since this record was read.
    EErrorCode updateOnlyColumns(DatabaseConnectionInterface& connection, const std::vector<ValueBase*>& written,
        const std::vector<const ValueBase*>& keyColumns)
    {
        if (written.empty())
            return Ok;
        std::string key = detail::StatementKeyTag<T>::get() + T::kTableName + " set";
        std::string query = "UPDATE " + T::kTableName + " SET ";
        std::vector<ColumnValue> values;
        values.reserve(written.size() + keyColumns.size());
        for (const ValueBase* value : written) {
            if (value->isReference())
                return InvalidValue;
            key += " " + value->getColumnName();
            query += (values.empty() ? "" : ", ") + value->getColumnName() + " = ?";
            values.push_back(value->getValueAsVariant());
        }
        key += " where";
        for (std::size_t i = 0; i < keyColumns.size(); ++i) {
            key += " " + keyColumns[i]->getColumnName();
            query += (i ? " AND " : " WHERE ") + keyColumns[i]->getColumnName() + " = ?";
            values.push_back(keyColumns[i]->getValueAsVariant());
        }
        std::shared_ptr<StatementInterface> statement
            = connection.getStatementFor(key, DatabaseConnectionInterface::StatementUpdateByColumns);
        if (!statement) {
            if (const EErrorCode prepared = prepare(connection, query, statement); prepared != Ok)
                return prepared;
            connection.setStatementFor(key, DatabaseConnectionInterface::StatementUpdateByColumns, statement);
        }
        EErrorCode result;
        {
            std::lock_guard<StatementInterface> lock(*statement);
            result = statement->executeForNoResultWithValues(values);
        }
        if (result != Ok)
            return result;
        for (ValueBase* value : written)
            value->resetHasChanged();
        return Ok;
    }

    // The (cached) statement of updateByColumns, bound with updateValues.
    static EErrorCode prepareUpdateByColumns(DatabaseConnectionInterface& connection,
        const std::vector<const ValueBase*>& keyColumns, std::shared_ptr<StatementInterface>& statement)
    {
        std::string key = detail::StatementKeyTag<T>::get() + T::kTableName;
        for (const ValueBase* keyColumn : keyColumns)
            key += keyColumn->getTableName() + keyColumn->getColumnName();
        statement = connection.getStatementFor(key, DatabaseConnectionInterface::StatementUpdateByColumns);
        if (statement)
            return Ok;
        const T scratch;
        std::string query = "UPDATE " + T::kTableName + " SET ";
        bool first = true;
        for (const ValueBase* value : scratch.columns()) {
            if (value->isReference())
                continue;
            query += (first ? "" : ", ") + value->getColumnName() + " = ? ";
            first = false;
        }
        if (!keyColumns.empty()) {
            query += " WHERE ";
            for (std::size_t i = 0; i < keyColumns.size(); ++i)
                query += (i ? " AND " : "") + keyColumns[i]->getColumnName() + " = ?";
        }
        const EErrorCode prepared = prepare(connection, query, statement);
        if (prepared != Ok)
            return prepared;
        connection.setStatementFor(key, DatabaseConnectionInterface::StatementUpdateByColumns, statement);
        return Ok;
    }

    // This record's plain column values, then its values of the key columns
    // (matched by name): the bindings of the update statement.
    std::vector<ColumnValue> updateValues(const std::vector<const ValueBase*>& keyColumns) const
    {
        const std::vector<const ValueBase*> all = columns();
        std::vector<ColumnValue> values;
        values.reserve(all.size() + keyColumns.size());
        for (const ValueBase* value : all)
            if (!value->isReference())
                values.push_back(value->getValueAsVariant());
        for (const ValueBase* keyColumn : keyColumns) {
            for (const ValueBase* value : all) {
                if (value->getColumnName() == keyColumn->getColumnName()) {
                    values.push_back(value->getValueAsVariant());
                    break;
                }
            }
        }
        return values;
    }

    static EErrorCode findAllWhere(DatabaseConnectionInterface& connection,
        const std::vector<ColumnCondition>& conditions, ConditionCombiner combiner,
        const std::vector<ColumnOrdering>& ordering, std::vector<Pointer>& out)
    {
        std::shared_ptr<StatementInterface> statement;
        const EErrorCode prepared = prepareFindAllWhere(connection, conditions, combiner, ordering, statement);
        if (prepared != Ok)
            return prepared;
        std::lock_guard<StatementInterface> lock(*statement);
        const EErrorCode bound = bindConditions(*statement, conditions);
        if (bound != Ok)
            return bound;
        return readRows(*statement, out, false);
    }

    // The (cached) statement of findAllWhere: the plain columns in column
    // order, for the caller to bind (bindConditions) and step.
    static EErrorCode prepareFindAllWhere(DatabaseConnectionInterface& connection,
        const std::vector<ColumnCondition>& conditions, ConditionCombiner combiner,
        const std::vector<ColumnOrdering>& ordering, std::shared_ptr<StatementInterface>& statement)
    {
        std::string key = detail::StatementKeyTag<T>::get() + T::kTableName;
        for (const ColumnCondition& condition : conditions)
            key += condition.column->getTableName() + condition.column->getColumnName()
                + condition.column->getReferenceTableName() + condition.column->getReferenceColumnName()
                + std::to_string(static_cast<int>(condition.comparison));
        key += std::to_string(static_cast<int>(combiner));
        for (const ColumnOrdering& order : ordering)
            key += "|" + order.column->getColumnName() + (order.descending ? "1" : "0");

        statement = connection.getStatementFor(key, DatabaseConnectionInterface::StatementFindAllWhere);
        if (!statement) {
            const T scratch;
            std::string query = "SELECT ";
            bool first = true;
            for (const ValueBase* value : scratch.columns()) {
                if (value->isReference())
                    continue;
                query += (first ? "t." : ", t.") + value->getColumnName();
                first = false;
            }
            query += " FROM " + T::kTableName + " as t ";
            if (!conditions.empty()) {
                std::map<std::string, int> joins;
                std::vector<int> joinOfCondition;
                for (const ColumnCondition& condition : conditions) {
                    if (!condition.column->isReference()) {
                        joinOfCondition.push_back(0);
                        continue;
                    }
                    const std::string table = condition.column->getReferenceTableName();
                    auto found = joins.find(table);
                    if (found == joins.end()) {
                        const int number = static_cast<int>(joins.size()) + 1;
                        found = joins.emplace(table, number).first;
                        const std::string alias = "j" + std::to_string(number);
                        query += "INNER JOIN " + table + " as " + alias + " on t." + condition.column->getColumnName()
                            + " = " + alias + "." + condition.column->getReferenceColumnName() + " ";
                    }
                    joinOfCondition.push_back(found->second);
                }
                query += " WHERE ";
                const char* combinerText = combiner == CombineOr ? " OR " : " AND ";
                for (std::size_t i = 0; i < conditions.size(); ++i) {
                    const ColumnCondition& condition = conditions[i];
                    if (i)
                        query += combinerText;
                    std::string column = condition.column->getColumnName();
                    if (condition.column->isReference()) {
                        const std::string alias = "j" + std::to_string(joinOfCondition[i]);
                        query += alias + "." + condition.column->getReferenceColumnNameCategory() + " = ? AND ";
                        column = alias + "." + condition.column->getReferenceColumnNameValue();
                    }
                    // LIKE regardless of case in every alphabet.
                    query += condition.comparison == ComparisonLike
                        ? caseFoldedLike(column, "?")
                        : column + " " + detail::comparisonOperator(condition.comparison) + " ?";
                }
            }
            if (!ordering.empty()) {
                query += " ORDER BY ";
                for (std::size_t i = 0; i < ordering.size(); ++i)
                    query += (i ? ", " : "") + ordering[i].column->getColumnName()
                        + (ordering[i].descending ? " DESC" : " ASC");
            }
            const EErrorCode prepared = prepare(connection, query, statement);
            if (prepared != Ok)
                return prepared;
            connection.setStatementFor(key, DatabaseConnectionInterface::StatementFindAllWhere, statement);
        }
        return Ok;
    }

    // Binds the values of findAllWhere's conditions (a reference column's
    // category before its value), from the first placeholder on.
    static EErrorCode bindConditions(StatementInterface& statement, const std::vector<ColumnCondition>& conditions)
    {
        int index = 1;
        for (const ColumnCondition& condition : conditions) {
            if (condition.column->isReference()) {
                const EErrorCode bound = statement.bindValue(condition.column->getCategoryAsVariant(), index++);
                if (bound != Ok)
                    return bound;
            }
            const EErrorCode bound = statement.bindValue(condition.value, index++);
            if (bound != Ok)
                return bound;
        }
        return Ok;
    }

    // Rows whose given columns equal the example record's values (texts
    // compared regardless of letter case unless exact).
    static EErrorCode findAllMatching(const std::vector<const ValueBase*>& exampleColumns, bool exact,
        DatabaseConnectionInterface& connection, std::vector<Pointer>& out)
    {
        if (exampleColumns.empty())
            return Ok;
        std::string key = detail::StatementKeyTag<T>::get() + exampleColumns.front()->getTableName();
        for (const ValueBase* value : exampleColumns)
            key += value->getTableName() + value->getColumnName();
        key += exact ? '\1' : '\0';

        std::shared_ptr<StatementInterface> statement
            = connection.getStatementFor(key, DatabaseConnectionInterface::StatementFindAllMatching);
        if (!statement) {
            const T scratch;
            std::string query = "SELECT ";
            bool first = true;
            for (const ValueBase* value : scratch.columns()) {
                if (value->isReference())
                    continue;
                query += (first ? "" : ", ") + value->getColumnName();
                first = false;
            }
            query += " FROM " + exampleColumns.front()->getTableName();
            for (std::size_t i = 0; i < exampleColumns.size(); ++i) {
                const ValueBase* value = exampleColumns[i];
                query += i ? " AND " : " WHERE ";
                if (exact || value->getValueType() != Text)
                    query += value->getColumnName() + " = ?";
                else
                    query += caseFoldedEquals(value->getColumnName(), "?");
            }
            const EErrorCode prepared = prepare(connection, query, statement);
            if (prepared != Ok)
                return prepared;
            connection.setStatementFor(key, DatabaseConnectionInterface::StatementFindAllMatching, statement);
        }

        std::lock_guard<StatementInterface> lock(*statement);
        const EErrorCode bound = bindExampleValues(*statement, exampleColumns);
        if (bound != Ok)
            return bound;
        return readRows(*statement, out, true);
    }

    static EErrorCode findFirstMatching(const std::vector<const ValueBase*>& exampleColumns, bool exact,
        DatabaseConnectionInterface& connection, T& out)
    {
        std::vector<Pointer> found;
        const EErrorCode result = findAllMatching(exampleColumns, exact, connection, found);
        if (result != Ok)
            return result;
        if (found.empty())
            return NoMoreRows;
        out = *found.front();
        return Ok;
    }

    static EErrorCode existsMatching(const std::vector<const ValueBase*>& exampleColumns, bool exact,
        DatabaseConnectionInterface& connection, bool& exists)
    {
        if (exampleColumns.empty())
            return Ok;
        std::string key = detail::StatementKeyTag<T>::get() + T::kTableName + (exact ? "1" : "0");
        for (const ValueBase* value : exampleColumns) {
            if (value->isReference())
                return ReferenceColumnNotSupported;
            key += value->getTableName() + value->getColumnName() + value->getReferenceTableName()
                + value->getReferenceColumnName();
        }

        std::shared_ptr<StatementInterface> statement
            = connection.getStatementFor(key, DatabaseConnectionInterface::StatementExistsMatching);
        if (!statement) {
            std::string query = "SELECT EXISTS ( SELECT 1 FROM " + exampleColumns.front()->getTableName() + " WHERE ";
            for (std::size_t i = 0; i < exampleColumns.size(); ++i) {
                if (i)
                    query += " AND ";
                const std::string& name = exampleColumns[i]->getColumnName();
                if (exact)
                    query += name + " =  ? ";
                else
                    query += " " + caseFoldedEquals(name, "?") + " ";
            }
            query += ") AS entryExists";
            const EErrorCode prepared = prepare(connection, query, statement);
            if (prepared != Ok)
                return prepared;
            connection.setStatementFor(key, DatabaseConnectionInterface::StatementExistsMatching, statement);
        }

        std::lock_guard<StatementInterface> lock(*statement);
        const EErrorCode bound = bindExampleValues(*statement, exampleColumns);
        if (bound != Ok)
            return bound;
        const EErrorCode stepped = statement->executeForNextResult();
        if (stepped != Ok)
            return stepped;
        ColumnValue result;
        const EErrorCode read = statement->getResult(Boolean, 0, result);
        if (read != Ok)
            return read;
        if (const bool* held = std::get_if<bool>(&result)) {
            exists = *held;
            return Ok;
        }
        if (isBlank(result))
            return NullValue;
        exists = false;
        return WrongValueType;
    }

    // Deletes the rows whose column holds one of the given integers.
    template <typename Integer>
    static EErrorCode removeWhereIn(
        DatabaseConnectionInterface& connection, const ValueBase& column, const std::vector<Integer>& values)
    {
        static_assert(std::is_integral_v<Integer>, "ids are integers");
        std::string query = "DELETE FROM " + column.getTableName() + " WHERE " + column.getColumnName() + " IN (";
        for (std::size_t i = 0; i < values.size(); ++i)
            query += (i ? ", " : "") + std::to_string(values[i]);
        query += ")";
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection.prepareStatement(query, statement);
        if (result != Ok)
            return result;
        result = statement->executeForNoResult();
        if (result != Ok)
            return result;
        connection.dataWasRemoved();
        return Ok;
    }

    // Writes every record of [first, last) (shared pointers to T) into the
    // rows whose key columns equal its values, with one prepared UPDATE.
    // Opens no transaction and leaves the changed flags to the caller.
    template <typename Iterator>
    static EErrorCode updateMultipleNoTransaction(DatabaseConnectionInterface& connection,
        const std::vector<const ValueBase*>& keyColumns, Iterator first, Iterator last)
    {
        if (first == last)
            return Ok;
        std::shared_ptr<StatementInterface> statement;
        const EErrorCode prepared = prepareUpdateByColumns(connection, keyColumns, statement);
        if (prepared != Ok)
            return prepared;
        std::lock_guard<StatementInterface> lock(*statement);
        for (Iterator it = first; it != last; ++it) {
            const EErrorCode result = statement->executeForNoResultWithValues((*it)->updateValues(keyColumns));
            if (result != Ok)
                return result;
        }
        return Ok;
    }

    // Deletes the rows that match any of the value rows, each row giving
    // one value per column (compared with "="). The table is the first
    // column's.
    static EErrorCode removeWhereValues(DatabaseConnectionInterface& connection,
        const std::vector<const ValueBase*>& columns, const std::vector<std::vector<ColumnValue>>& valueRows)
    {
        if (columns.empty() || valueRows.empty())
            return Ok;
        std::string group = " ( ";
        for (std::size_t i = 0; i < columns.size(); ++i)
            group += (i ? " AND " : "") + columns[i]->getColumnName() + " = ?";
        group += " ) ";
        std::string query = "DELETE FROM " + columns.front()->getTableName() + " WHERE ";
        std::vector<ColumnValue> values;
        values.reserve(columns.size() * valueRows.size());
        for (std::size_t row = 0; row < valueRows.size(); ++row) {
            if (valueRows[row].size() != columns.size())
                return InvalidValue;
            query += (row ? " OR " : "") + group;
            values.insert(values.end(), valueRows[row].begin(), valueRows[row].end());
        }
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = prepare(connection, query, statement);
        if (result != Ok)
            return result;
        result = statement->executeForNoResultWithValues(values);
        if (result != Ok)
            return result;
        connection.dataWasRemoved();
        return Ok;
    }

    // Inserts the records of [first, last) (shared pointers to T) with
    // multi-row statements of at most 800 bound values, all or nothing.
    // Without `withReferences` the caller writes the reference columns.
    template <typename Iterator>
    static EErrorCode insertMultiplePtr(DatabaseConnectionInterface& connection, Iterator first, Iterator last,
        InsertConflict conflict = InsertConflict::Fail, bool withReferences = true)
    {
        if (first == last)
            return Ok;
        std::size_t plainColumns = 0;
        for (const ValueBase* value : (*first)->columns())
            if (!value->isReference())
                ++plainColumns;
        const std::size_t total = static_cast<std::size_t>(std::distance(first, last));
        const std::size_t perSlice
            = plainColumns == 0 ? total : std::max<std::size_t>(1, detail::kMaxBoundValuesPerStatement / plainColumns);

        detail::Savepoint savepoint(connection, "librarian_insert_multiple");
        EErrorCode result = savepoint.begin();
        if (result != Ok)
            return result;

        ChunkState state;
        state.conflict = conflict;
        state.withReferences = withReferences;
        for (Iterator sliceBegin = first; sliceBegin != last && result == Ok;) {
            Iterator sliceEnd = sliceBegin;
            const std::size_t remaining = static_cast<std::size_t>(std::distance(sliceBegin, last));
            std::advance(sliceEnd, std::min(perSlice, remaining));
            result = insertMultipleChunk(connection, sliceBegin, sliceEnd, state);
            sliceBegin = sliceEnd;
        }
        if (result == Ok)
            result = savepoint.release();
        if (result != Ok) {
            savepoint.rollBackAfterFailure();
            for (ValueBase* key : state.writtenKeys)
                key->setNull();
            return result;
        }
        for (Iterator it = first; it != last; ++it)
            for (ColumnAccessor accessor : columnList())
                accessor(**it).resetHasChanged();
        return Ok;
    }

    // Writes the records of [first, last) with multi-row statements of at
    // most 800 values (all or nothing): when every record carries its keys,
    // a row stored under the same keys takes the new values; otherwise the
    // missing keys are generated and a clash fails with ConstraintViolation.
    template <typename Iterator>
    static EErrorCode insertBatch(DatabaseConnectionInterface& connection, Iterator first, Iterator last)
    {
        bool allKeysSet = true;
        for (Iterator it = first; it != last && allKeysSet; ++it)
            for (ColumnAccessor accessor : columnList()) {
                const ValueBase& value = accessor(**it);
                if (!value.isReference() && value.isPrimaryKey() && value.isNull()) {
                    allKeysSet = false;
                    break;
                }
            }
        return insertMultiplePtr(
            connection, first, last, allKeysSet ? InsertConflict::UpdateExisting : InsertConflict::Fail);
    }

    // Saves reference columns, all or nothing.
    static EErrorCode saveReferencedValues(
        DatabaseConnectionInterface& connection, const std::vector<ValueBase*>& references)
    {
        if (references.empty() || !references.front()->isReference())
            return Ok;
        detail::Savepoint savepoint(connection, "librarian_save_references");
        EErrorCode result = savepoint.begin();
        if (result != Ok)
            return result;
        for (ValueBase* reference : references) {
            result = reference->saveReferencedValue(connection);
            if (result != Ok) {
                savepoint.rollBackAfterFailure();
                return result;
            }
        }
        return savepoint.release();
    }

protected:
    // The cache key and text of the single-row insert into one table.
    struct InsertShape {
        std::string key;
        std::string query;
        std::size_t plainColumns = 0;
    };

    // "INSERT INTO table ( columns ) VALUES  ( ?, ... )" of T's plain
    // columns, cached under T's tag, the table and the column names.
    static InsertShape makeInsertShape(const std::string& table)
    {
        InsertShape result;
        result.key = detail::StatementKeyTag<T>::get() + table;
        std::string names;
        std::string placeholders;
        const T scratch;
        for (const ValueBase* value : scratch.columns()) {
            if (value->isReference())
                continue;
            result.key += value->getColumnName();
            names += (result.plainColumns ? ", " : "") + value->getColumnName();
            placeholders += result.plainColumns ? ", ?" : "?";
            ++result.plainColumns;
        }
        result.query = "INSERT INTO " + table + " ( " + names + " ) VALUES  ( " + placeholders + " )";
        return result;
    }

    // The generic single-row insert (save).
    EErrorCode insertRecord(DatabaseConnectionInterface& connection)
    {
        return insertRecordInto(connection, insertShape());
    }

    // The single-row insert of T's columns into the table named by `shape`
    // (a record of T's columns bound to another table writes there).
    EErrorCode insertRecordInto(DatabaseConnectionInterface& connection, const InsertShape& shape)
    {
        T& record = self();
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = Ok;
        statement = connection.getStatementFor(shape.key, DatabaseConnectionInterface::StatementSave);
        if (!statement) {
            result = prepare(connection, shape.query, statement);
            if (result != Ok)
                return result;
            connection.setStatementFor(shape.key, DatabaseConnectionInterface::StatementSave, statement);
        }

        std::vector<std::pair<ValueBase*, ColumnValue>> generated;
        std::map<const ValueBase*, ColumnValue> previousMaximum;
        for (int attempt = 1;; ++attempt) {
            generated.clear();
            {
                std::lock_guard<StatementInterface> lock(*statement);
                int index = 1;
                for (ColumnAccessor accessor : columnList()) {
                    ValueBase& value = accessor(record);
                    if (value.isReference())
                        continue;
                    if (value.isPrimaryKey() && value.isNull()) {
                        if (!value.isPrimaryKeyAutogenerated())
                            return PrimaryKeyMissing;
                        ColumnValue maximum;
                        result = value.retrieveMaximumValue(connection, maximum);
                        if (result != Ok)
                            return result;
                        if (isBlank(maximum))
                            return ValueNotIncrementable;
                        const auto previous = previousMaximum.find(&value);
                        if (previous != previousMaximum.end() && previous->second == maximum)
                            return ConstraintViolation;
                        previousMaximum[&value] = maximum;
                        ColumnValue next;
                        if (!detail::nextKey(maximum, value.getValueType(), next))
                            return ValueNotIncrementable;
                        result = statement->bindValue(next, index++);
                        generated.emplace_back(&value, std::move(next));
                    } else {
                        result = statement->bindValue(value.getValueAsVariant(), index++);
                    }
                    if (result != Ok)
                        return result;
                }
                result = statement->executeForNoResult();
            }
            if (result == ConstraintViolation && !generated.empty() && attempt < detail::kMaxInsertAttempts)
                continue;
            if (result != Ok)
                return result;
            break;
        }

        for (auto& [value, key] : generated)
            detail::takeGeneratedKey(*value, key);
        for (ColumnAccessor accessor : columnList()) {
            ValueBase& value = accessor(record);
            if (!value.isReference())
                continue;
            const EErrorCode saved = value.saveReferencedValue(connection);
            if (saved != Ok)
                return saved;
        }
        for (ColumnAccessor accessor : columnList())
            accessor(record).resetHasChanged();
        return Ok;
    }

private:
    T& self() { return static_cast<T&>(*this); }

    // Prepares a statement of this record type (with the record's blob rule).
    static EErrorCode prepare(
        DatabaseConnectionInterface& connection, const std::string& query, std::shared_ptr<StatementInterface>& out)
    {
        const EErrorCode prepared = connection.prepareStatement(query, out);
        if (prepared == Ok && detail::KeepsEmptyBlobs<T>::value)
            out->setKeepsEmptyBlobs(true);
        return prepared;
    }

    // The cache key and text of the single-row insert, the same for every record of T.
    static const InsertShape& insertShape()
    {
        static const InsertShape shape = makeInsertShape(T::kTableName);
        return shape;
    }

    // Binds the example values in order, from the first placeholder on.
    static EErrorCode bindExampleValues(
        StatementInterface& statement, const std::vector<const ValueBase*>& exampleColumns)
    {
        int index = 1;
        for (const ValueBase* value : exampleColumns) {
            const EErrorCode bound = statement.bindValue(value->getValueAsVariant(), index++);
            if (bound != Ok)
                return bound;
        }
        return Ok;
    }

    // Reads every row into new records (plain columns by their position in the select list).
    static EErrorCode readRows(StatementInterface& statement, std::vector<Pointer>& out, bool clearChanged)
    {
        return readRecords(statement, out, clearChanged);
    }

    // The columns of T that live in its own table and their kinds, in
    // column order.
    struct PlainColumns {
        std::vector<ColumnAccessor> accessors;
        std::vector<ValueType> types;
    };

    // Found once.
    static const PlainColumns& plainColumns()
    {
        static const PlainColumns list = [] {
            PlainColumns result;
            T scratch;
            for (ColumnAccessor accessor : columnList()) {
                const ValueBase& value = accessor(scratch);
                if (!value.isReference()) {
                    result.accessors.push_back(accessor);
                    result.types.push_back(value.getValueType());
                }
            }
            return result;
        }();
        return list;
    }

    // The current row's values of the plain columns, read with one call
    // and stored in column order (a NULL leaves the column's value). With
    // an arena, the texts go to the columns that keep theirs there.
    static EErrorCode readColumnsOf(const PlainColumns& plain, StatementInterface& statement, T& record,
        RowBuffers& buffers, int first, TextArena* arena = nullptr)
    {
        const std::size_t count = plain.types.size();
        if (buffers.size() != count)
            buffers.resize(count);
        EErrorCode result = statement.getResults(plain.types.data(), count, first, buffers.data());
        for (std::size_t i = 0; i < count && result == Ok; ++i) {
            ValueBase& column = plain.accessors[i](record);
            result = arena && plain.types[i] == Text ? storeReadText(column, buffers[i], *arena)
                                                     : storeReadValue(column, buffers[i]);
        }
        return result;
    }

    struct ChunkState {
        InsertConflict conflict = InsertConflict::Fail;
        bool withReferences = true;
        std::shared_ptr<StatementInterface> statement;
        std::size_t statementRows = 0;
        std::map<const ValueBase*, ColumnValue> previousKeys;
        std::vector<ValueBase*> writtenKeys;
    };

    template <typename Iterator>
    static EErrorCode insertMultipleChunk(
        DatabaseConnectionInterface& connection, Iterator first, Iterator last, ChunkState& state)
    {
        const std::size_t rows = static_cast<std::size_t>(std::distance(first, last));
        for (int attempt = 1;; ++attempt) {
            if (!state.statement || state.statementRows != rows) {
                const std::string open = connection.getStringForColumnNameQuotingOpening();
                const std::string close = connection.getStringForColumnNameQuotingClosing();
                std::string names;
                std::string group = "(";
                std::string keys;
                std::string updates;
                std::size_t count = 0;
                for (const ValueBase* value : (*first)->columns()) {
                    if (value->isReference())
                        continue;
                    const std::string name = open + value->getColumnName() + close;
                    names += (count ? "," : "") + name;
                    group += count ? ", ?" : " ?";
                    ++count;
                    if (value->isPrimaryKey())
                        keys += (keys.empty() ? "" : ", ") + name;
                    else
                        updates += (updates.empty() ? "" : ", ") + name + " = excluded." + name;
                }
                group += ")";
                std::string query = "INSERT INTO " + T::kTableName + " (" + names + ") VALUES  ";
                query.reserve(query.size() + rows * (group.size() + 2) + names.size() * 2 + 64);
                for (std::size_t i = 0; i < rows; ++i) {
                    if (i)
                        query += ", ";
                    query += group;
                }
                if (state.conflict == InsertConflict::UpdateExisting && !keys.empty())
                    query += " ON CONFLICT (" + keys + ") DO "
                        + (updates.empty() ? std::string("NOTHING") : "UPDATE SET " + updates);
                query += ";";
                state.statement.reset();
                const EErrorCode prepared = prepare(connection, query, state.statement);
                if (prepared != Ok)
                    return prepared;
                state.statementRows = rows;
            }
            StatementInterface& statement = *state.statement;

            std::map<std::string, std::vector<ValueBase*>> referencesByTable;
            std::map<std::string, ColumnValue> runningKeys;
            std::vector<std::pair<ValueBase*, ColumnValue>> generated;
            int index = 1;
            EErrorCode result = Ok;
            for (Iterator it = first; it != last && result == Ok; ++it) {
                T& record = **it;
                for (ColumnAccessor accessor : columnList()) {
                    ValueBase* value = &accessor(record);
                    if (value->isReference()) {
                        if (state.withReferences)
                            referencesByTable[value->getReferenceTableName()].push_back(value);
                        continue;
                    }
                    if (value->isPrimaryKey() && value->isNull()) {
                        if (!value->isPrimaryKeyAutogenerated()) {
                            result = PrimaryKeyMissing;
                            break;
                        }
                        auto running = runningKeys.find(value->getColumnName());
                        ColumnValue key;
                        if (running == runningKeys.end()) {
                            ColumnValue maximum;
                            result = value->retrieveMaximumValue(connection, maximum);
                            if (result != Ok)
                                break;
                            if (isBlank(maximum) || !detail::nextKey(maximum, value->getValueType(), key)) {
                                result = ValueNotIncrementable;
                                break;
                            }
                            runningKeys.emplace(value->getColumnName(), key);
                        } else {
                            if (!detail::nextKey(running->second, value->getValueType(), key)) {
                                result = ValueNotIncrementable;
                                break;
                            }
                            running->second = key;
                        }
                        const auto previous = state.previousKeys.find(value);
                        if (previous != state.previousKeys.end() && previous->second == key) {
                            // The clash was not caused by another writer.
                            statement.reset();
                            return ConstraintViolation;
                        }
                        state.previousKeys[value] = key;
                        generated.emplace_back(value, key);
                        result = statement.bindValue(key, index++);
                    } else {
                        result = statement.bindValue(value->getValueAsVariant(), index++);
                    }
                    if (result != Ok)
                        break;
                }
            }
            if (result == Ok)
                result = statement.executeForNoResult();
            statement.reset();
            if (result == ConstraintViolation && !generated.empty() && attempt < detail::kMaxInsertAttempts)
                continue;
            if (result != Ok)
                return result;

            for (auto& [value, key] : generated) {
                detail::takeGeneratedKey(*value, key);
                state.writtenKeys.push_back(value);
            }
            for (const auto& [table, references] : referencesByTable) {
                const EErrorCode saved = saveReferencedValues(connection, references);
                if (saved != Ok)
                    return saved;
            }
            return Ok;
        }
    }
};

} // namespace librarian
