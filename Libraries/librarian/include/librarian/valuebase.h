#pragma once
// The column of a record: table and column name, SQL declaration, value and
// changed flag, and the way in and out of statements through ColumnValue.
//
// Design notes:
// - A record class names its columns with staticNames<&kTableName,
//   &kColumnNameX>: one permanent pair of addresses of its name constants,
//   so making or copying a record copies no text. Names of unknown
//   lifetime are copied once into a block that the copies of the column
//   share.

#include "librarian/columnvalue.h"
#include "librarian/errorcode.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace librarian
{

class DatabaseConnectionInterface;
class TextArena;

namespace detail
{
template <const std::string* Table, const std::string* Column> struct StaticColumnNames;
class SharedColumnNames;
} // namespace detail

// A column's table name and its own name. The only such objects are the
// permanent ones of staticNames and the shared blocks of ColumnNamesHandle.
class ColumnNames
{
public:
    ColumnNames(const ColumnNames&) = delete;
    ColumnNames& operator=(const ColumnNames&) = delete;

    const std::string& table() const { return *_table; }
    const std::string& column() const { return *_column; }
    bool isShared() const { return _shared; }

private:
    template <const std::string* Table, const std::string* Column> friend struct detail::StaticColumnNames;
    friend class detail::SharedColumnNames;

    constexpr ColumnNames(const std::string* table, const std::string* column, bool shared)
        : _table(table)
        , _column(column)
        , _shared(shared)
    {
    }

    const std::string* _table;
    const std::string* _column;
    bool _shared;
};

namespace detail
{
template <const std::string* Table, const std::string* Column> struct StaticColumnNames {
    static constexpr ColumnNames names { Table, Column, false };
};
} // namespace detail

// The names of a column as the addresses of two name constants of a record
// class (static texts that live as long as the program).
template <const std::string* Table, const std::string* Column>
inline constexpr const ColumnNames& staticNames = detail::StaticColumnNames<Table, Column>::names;

// The names a column holds: permanent ones, or a shared copy of texts.
class ColumnNamesHandle
{
public:
    explicit ColumnNamesHandle(const ColumnNames& names) noexcept
        : _names(&names)
    {
        acquire();
    }
    ColumnNamesHandle(const std::string& table, const std::string& column);
    ColumnNamesHandle(const ColumnNamesHandle& other) noexcept
        : _names(other._names)
    {
        acquire();
    }
    ColumnNamesHandle& operator=(const ColumnNamesHandle& other) noexcept
    {
        if (_names != other._names) {
            other.acquire();
            release();
            _names = other._names;
        }
        return *this;
    }
    ~ColumnNamesHandle() { release(); }

    const ColumnNames& get() const { return *_names; }

private:
    void acquire() const noexcept
    {
        if (_names->isShared())
            acquireShared();
    }
    void release() noexcept
    {
        if (_names->isShared())
            releaseShared();
    }
    void acquireShared() const noexcept;
    void releaseShared() noexcept;

    const ColumnNames* _names;
};

class ValueBase
{
public:
    using KeyPairs = std::vector<std::pair<std::string, std::string>>;

    ValueBase(const std::string& tableName, const std::string& columnName, bool withIndex = false, bool unique = false);
    explicit ValueBase(const ColumnNames& names, bool withIndex = false, bool unique = false)
        : _names(names)
        , _withIndex(withIndex)
        , _unique(unique)
    {
    }
    virtual ~ValueBase() = default;
    ValueBase(const ValueBase&) = default;
    ValueBase& operator=(const ValueBase&) = default;

    // Stores a value read from the database; never marks the column changed.
    virtual EErrorCode setValueFromVariant(const ColumnValue& value) = 0;
    // The same for a text read in bulk: a column that can keeps the text in
    // `arena`, which lives as long as the column's record. An override must
    // store what setValueFromVariant would (the same value and result).
    virtual EErrorCode setReadText(const ColumnValue& value, TextArena&) { return setValueFromVariant(value); }
    virtual EErrorCode setTextFromVariant(const ColumnValue& value) = 0;
    virtual ColumnValue getValueAsVariant() const = 0;
    virtual const std::string& getTypeName(const std::shared_ptr<DatabaseConnectionInterface>& connection) const = 0;
    virtual const std::string& getTypeName(DatabaseConnectionInterface& connection) const = 0;
    virtual std::string getValueAsString() const = 0;
    virtual bool isPrimaryKey() const { return false; }
    virtual bool isDescending() const { return true; }
    virtual bool isForeignKey() const { return false; }
    virtual bool isUnique() const { return _unique; }
    virtual bool isPrimaryKeyAutogenerated() const { return false; }
    virtual bool isNull() const { return false; }
    virtual bool isNullable() const { return false; }
    virtual bool isReference() const { return false; }
    virtual bool isDateReference() const { return false; }
    virtual bool isTimeReference() const { return false; }
    virtual bool isNumerical() const { return false; }
    virtual bool requiresExactMatch() const { return false; }
    virtual std::string getReferenceTableName() const { return {}; }
    virtual std::string getReferenceColumnName() const { return {}; }
    virtual std::string getReferenceColumnNameCategory() const { return {}; }
    virtual ColumnValue getCategoryAsVariant() const { return 0; }
    virtual std::string getReferenceColumnNameValue() const { return {}; }
    virtual std::string getConstraintsString() const { return {}; }
    virtual std::string getForeignKeyTableName() const { return {}; }
    virtual std::string getForeignKeyColumnName() const { return {}; }
    virtual ValueType getValueType() const = 0;
    virtual EErrorCode retrieveFromDatabase(DatabaseConnectionInterface&) { return NoMoreRows; }
    virtual EErrorCode saveReferencedValue(DatabaseConnectionInterface&) { return Ok; }
    virtual bool isWithIndex() const { return _withIndex; }
    virtual EErrorCode setCategoryAsVariant(const ColumnValue&) { return WrongValueType; }
    virtual bool hasForeignKeyMultipleKeys() const { return false; }
    virtual const KeyPairs& getKeysOfForeignKey() const;
    virtual bool isSearchable() const { return false; }

    const std::string& getTableName() const { return _names.get().table(); }
    const std::string& getColumnName() const { return _names.get().column(); }
    bool hasChanged() const { return _hasChanged; }
    void setHasChanged(bool changed) { _hasChanged = changed; }
    void resetHasChanged() { _hasChanged = false; }
    // Makes the column null (a key column: generated on the next insert).
    void setNull() { (void)setValueFromVariant(std::monostate {}); }
    // Takes a value of the column's own kind (its own earlier value, or the
    // same column's value in another record of its table): such a value
    // always fits, and a NULL leaves a column that takes none as it is.
    void setValueOfOwnKind(const ColumnValue& value) { (void)setValueFromVariant(value); }
    void copyValueFrom(const ValueBase& column) { setValueOfOwnKind(column.getValueAsVariant()); }
    // The text a date or time column was read as, from the same column of
    // another record.
    void copyTextFrom(const ValueBase& column) { (void)setTextFromVariant(column.getValueAsString()); }

    // The largest value of this column in its table (long long 0 for an empty
    // table), read with a statement cached per table and column.
    EErrorCode retrieveMaximumValue(DatabaseConnectionInterface& connection, ColumnValue& result) const;

    // Whether the value's text form contains one of the search texts (with
    // `ignoreCase`, regardless of letter case in every alphabet).
    bool isValueBaseClassMeetingCriteria(const std::vector<std::string>& searchTexts, bool ignoreCase) const;

protected:
    ColumnNamesHandle _names;
    bool _withIndex;
    bool _unique;
    bool _hasChanged = false;
};

} // namespace librarian
