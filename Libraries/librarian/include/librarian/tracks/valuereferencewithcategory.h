#pragma once
// Category columns: a column of a record whose value lives in one row of a
// separate (id, category, value) table, the row whose id is the owner's id
// and whose category is the column's. A track keeps its tag texts in
// "MetaData" and its numbers, dates, times and flags in "MetaDataInteger"
// this way; two more kinds describe a track's position in a list
// ("ListTrackList") and whether it was packed ("CopiedTrack").
//
// Design notes:
// - The column follows the id its owner holds at the moment of each read or
//   write (it keeps a pointer to the owner's id column), so it cannot be
//   copied: owners copy values through getValueAsVariant/setValueFromVariant.
// - One prepared statement per connection and reference table serves every
//   owner and category: owner id and category are always bound.
// - Writing replaces the owner's row of the category (the tables' primary key
//   is (id, category)); a null value is written as NULL, never deleted.
// - Columns whose category is a list id or the packed state (category type
//   long long) take part in query building only: reading and writing them
//   one by one is refused with NotSupported.

#include "librarian/databaseconnectioninterface.h"
#include "librarian/mappingclass.h"
#include "librarian/statementinterface.h"
#include "librarian/valuebase.h"
#include "librarian/valuetostringhelper.h"

#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>

namespace librarian
{

// The reference table of a category column and its three columns, held as
// pointers to the static names of the table's record class.
struct ReferenceNames {
    const std::string* table;
    const std::string* idColumn;
    const std::string* categoryColumn;
    const std::string* valueColumn;
};

namespace detail
{

// Statement kinds of the category columns in the connection's cache.
constexpr auto kStatementReadCategoryValue = static_cast<DatabaseConnectionInterface::EStatementType>(34);
constexpr auto kStatementReadCategoryDate = static_cast<DatabaseConnectionInterface::EStatementType>(35);
constexpr auto kStatementReadCategoryTime = static_cast<DatabaseConnectionInterface::EStatementType>(36);
constexpr auto kStatementSaveCategoryValue = static_cast<DatabaseConnectionInterface::EStatementType>(37);

template <typename T> struct CategoryValueTraits;
template <> struct CategoryValueTraits<std::string> {
    static constexpr ValueType type = Text;
    static constexpr bool numerical = false;
    static const std::string& typeName(const ValueToStringHelperInterface& helper)
    {
        return helper.getTypeName(std::string());
    }
};
template <> struct CategoryValueTraits<int> {
    static constexpr ValueType type = Integer;
    static constexpr bool numerical = true;
    static const std::string& typeName(const ValueToStringHelperInterface& helper) { return helper.getTypeName(0); }
};
template <> struct CategoryValueTraits<long long> {
    static constexpr ValueType type = Integer64;
    static constexpr bool numerical = true;
    static const std::string& typeName(const ValueToStringHelperInterface& helper) { return helper.getTypeName(0LL); }
};
template <> struct CategoryValueTraits<bool> {
    static constexpr ValueType type = Boolean;
    static constexpr bool numerical = true;
    static const std::string& typeName(const ValueToStringHelperInterface& helper) { return helper.getTypeName(false); }
};

// Writes one owner's row of one category (INSERT OR REPLACE).
EErrorCode saveCategoryValue(DatabaseConnectionInterface& connection, const ReferenceNames& names,
    const ColumnValue& ownerId, const ColumnValue& category, const ColumnValue& value);

// Reads the value column (and, with a non-empty `dateExpression` built
// around "?"-bound formats, its formatted text) of one owner's row of one
// category. `found` tells whether a row exists; on Ok with a row the
// statement is left on that row, locked by `lock`.
EErrorCode readCategoryRow(DatabaseConnectionInterface& connection, const ReferenceNames& names,
    const std::string& keyPrefix, DatabaseConnectionInterface::EStatementType kind, const std::string& dateExpression,
    const std::vector<ColumnValue>& values, std::unique_lock<StatementInterface>& lock,
    std::shared_ptr<StatementInterface>& statement);

} // namespace detail

template <typename K, typename C, typename T> class ValueReferenceWithCategoryBase : public ValueBase
{
    static_assert(std::is_same_v<K, long long>, "owners have long long ids");
    static_assert(std::is_same_v<C, long long> || std::is_enum_v<C>, "categories are enumerations or list ids");

public:
    // Whether the category is a list id or the packed state rather than an
    // attribute category.
    static constexpr bool kQueryOnly = std::is_same_v<C, long long>;

    ValueReferenceWithCategoryBase(
        const ValueBase& ownerIdColumn, const ReferenceNames& names, C category, bool exactMatchRequired = false)
        : ValueBase(ownerIdColumn.getTableName(), ownerIdColumn.getColumnName(), false, false)
        , _ownerIdColumn(&ownerIdColumn)
        , _names(names)
        , _category(category)
        , _exactMatchRequired(exactMatchRequired)
    {
    }
    ValueReferenceWithCategoryBase(const ValueReferenceWithCategoryBase&) = delete;
    ValueReferenceWithCategoryBase& operator=(const ValueReferenceWithCategoryBase&) = delete;

    EErrorCode setValueFromVariant(const ColumnValue& value) override
    {
        if (const T* held = std::get_if<T>(&value)) {
            _value = *held;
            _valueIsNull = false;
            return Ok;
        }
        if (isBlank(value)) {
            // No earlier value shows through a null one.
            _value = T {};
            _valueIsNull = true;
            return Ok;
        }
        _value = T {};
        return WrongValueType;
    }
    EErrorCode setTextFromVariant(const ColumnValue&) override { return NotSupported; }
    ColumnValue getValueAsVariant() const override
    {
        if (_valueIsNull)
            return std::monostate {};
        return _value;
    }
    const std::string& getTypeName(const std::shared_ptr<DatabaseConnectionInterface>& connection) const override
    {
        return getTypeName(*connection);
    }
    const std::string& getTypeName(DatabaseConnectionInterface& connection) const override
    {
        return detail::CategoryValueTraits<T>::typeName(connection.getValueToStringHelper());
    }
    std::string getValueAsString() const override
    {
        std::ostringstream stream;
        stream << _value;
        return stream.str();
    }
    bool isNull() const override { return _valueIsNull; }
    bool isNullable() const override { return true; }
    bool isReference() const override { return true; }
    bool isNumerical() const override { return detail::CategoryValueTraits<T>::numerical; }
    bool requiresExactMatch() const override { return _exactMatchRequired; }
    std::string getReferenceTableName() const override { return *_names.table; }
    std::string getReferenceColumnName() const override { return *_names.idColumn; }
    std::string getReferenceColumnNameCategory() const override { return *_names.categoryColumn; }
    std::string getReferenceColumnNameValue() const override { return *_names.valueColumn; }
    ColumnValue getCategoryAsVariant() const override
    {
        if constexpr (kQueryOnly)
            return _category;
        else
            return static_cast<int>(_category);
    }
    ValueType getValueType() const override { return detail::CategoryValueTraits<T>::type; }

    EErrorCode retrieveFromDatabase(DatabaseConnectionInterface& connection) override
    {
        if constexpr (kQueryOnly) {
            (void)connection;
            return NotSupported;
        } else {
            std::unique_lock<StatementInterface> lock;
            std::shared_ptr<StatementInterface> statement;
            const EErrorCode result = detail::readCategoryRow(connection, _names, "ValueReferenceWithCategoryBase ",
                detail::kStatementReadCategoryValue, {}, { ownerId(), getCategoryAsVariant() }, lock, statement);
            if (result == NoMoreRows)
                return setValueFromVariant(T {});
            if (result != Ok)
                return result;
            ColumnValue read;
            const EErrorCode readResult = statement->getResult(getValueType(), 0, read);
            if (readResult != Ok)
                return readResult;
            return setValueFromVariant(read);
        }
    }
    EErrorCode saveReferencedValue(DatabaseConnectionInterface& connection) override
    {
        if constexpr (kQueryOnly) {
            (void)connection;
            return NotSupported;
        } else {
            return detail::saveCategoryValue(
                connection, _names, ownerId(), getCategoryAsVariant(), getValueAsVariant());
        }
    }
    EErrorCode setCategoryAsVariant(const ColumnValue& category) override
    {
        if (const int* held = std::get_if<int>(&category)) {
            _category = static_cast<C>(*held);
            return Ok;
        }
        if constexpr (kQueryOnly) {
            if (const long long* held = std::get_if<long long>(&category)) {
                _category = *held;
                return Ok;
            }
        }
        return isBlank(category) ? NullValue : WrongValueType;
    }

    // Sets the value and marks the column changed, also when it is unchanged.
    virtual void setValue(const T& value)
    {
        _value = value;
        _valueIsNull = false;
        _hasChanged = true;
    }
    virtual void assignValue(const T& value) { setValue(value); }
    // Makes the column null (marked changed) unless it is null already.
    void setValueNull()
    {
        if (_valueIsNull)
            return;
        _valueIsNull = true;
        _hasChanged = true;
    }
    const T& getValue() const { return _value; }
    C getCategory() const { return _category; }
    const ReferenceNames& getReferenceNames() const { return _names; }

protected:
    ColumnValue ownerId() const { return _ownerIdColumn->getValueAsVariant(); }

    const ValueBase* _ownerIdColumn;
    ReferenceNames _names;
    C _category;
    T _value {};
    bool _valueIsNull = true;
    bool _exactMatchRequired;
};

template <typename K, typename C, typename T>
class ValueReferenceWithCategory : public ValueReferenceWithCategoryBase<K, C, T>
{
public:
    using ValueReferenceWithCategoryBase<K, C, T>::ValueReferenceWithCategoryBase;
};

// Text attributes: the empty text counts as null (and is written as NULL).
template <typename K, typename C>
class ValueReferenceWithCategory<K, C, std::string> : public ValueReferenceWithCategoryBase<K, C, std::string>
{
    using Base = ValueReferenceWithCategoryBase<K, C, std::string>;

public:
    using Base::Base;

    EErrorCode setValueFromVariant(const ColumnValue& value) override
    {
        const EErrorCode result = Base::setValueFromVariant(value);
        if (std::holds_alternative<std::string>(value))
            this->_valueIsNull = this->_value.empty();
        return result;
    }
    ColumnValue getValueAsVariant() const override
    {
        if (this->_valueIsNull || this->_value.empty())
            return std::monostate {};
        return this->_value;
    }
    void setValue(const std::string& value) override
    {
        Base::setValue(value);
        this->_valueIsNull = value.empty();
    }
};

// A point in time in whole seconds since 1970 (UTC); the database formats it
// as a local date at every read, and that text is kept for display.
template <typename C> class ValueDateReferenceWithCategory : public ValueReferenceWithCategory<long long, C, long long>
{
    using Base = ValueReferenceWithCategory<long long, C, long long>;

public:
    using Base::Base;

    EErrorCode setTextFromVariant(const ColumnValue& value) override
    {
        if (const std::string* held = std::get_if<std::string>(&value)) {
            _formattedText = *held;
            return Ok;
        }
        _formattedText.clear();
        return isBlank(value) ? Ok : WrongValueType;
    }
    std::string getValueAsString() const override { return _formattedText; }
    bool isDateReference() const override { return !withTime(); }
    bool isTimeReference() const override { return withTime(); }
    ValueType getValueType() const override { return withTime() ? Time : Date; }

    EErrorCode retrieveFromDatabase(DatabaseConnectionInterface& connection) override
    {
        const std::string value = *this->_names.valueColumn;
        const std::string format = withTime() ? connection.getTimeFormatString() : connection.getDateFormatString();
        const std::string expression = withTime()
            ? connection.generateTransformationFromSizetToDateWithTimeStringQuery(value)
            : connection.generateTransformationFromSizetToDateWithoutTimeStringQuery(value);
        std::unique_lock<StatementInterface> lock;
        std::shared_ptr<StatementInterface> statement;
        const EErrorCode result = detail::readCategoryRow(connection, this->_names,
            withTime() ? "ValueTimeReferenceWithCategory " : "ValueDateReferenceWithCategory ",
            withTime() ? detail::kStatementReadCategoryTime : detail::kStatementReadCategoryDate, expression,
            { format, this->ownerId(), this->getCategoryAsVariant() }, lock, statement);
        if (result == NoMoreRows) {
            this->_value = 0;
            _formattedText.clear();
            return Ok;
        }
        if (result != Ok)
            return result;
        ColumnValue seconds;
        if (statement->getResult(Integer64, 0, seconds) == Ok) {
            // As storeReadValue does, through the base's setter.
            const EErrorCode stored = Base::setValueFromVariant(seconds);
            if (stored != Ok && stored != NullValue)
                return stored;
        }
        ColumnValue text;
        const EErrorCode readText = statement->getResult(withTime() ? Time : Date, 1, text);
        if (readText != Ok)
            return readText;
        return setTextFromVariant(text);
    }

    const std::string& getFormattedText() const { return _formattedText; }

protected:
    virtual bool withTime() const { return false; }

private:
    std::string _formattedText;
};

template <typename C> class ValueTimeReferenceWithCategory : public ValueDateReferenceWithCategory<C>
{
public:
    using ValueDateReferenceWithCategory<C>::ValueDateReferenceWithCategory;

protected:
    bool withTime() const override { return true; }
};

} // namespace librarian
