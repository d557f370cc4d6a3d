#pragma once
// A text column for records read in bulk: a text read with the record's
// block keeps its bytes in the block's text arena (textarena.h); a text set
// by hand, or copied from another record, is owned by the column.
//
// Design notes:
// - The value is a view: getValue() gives a std::string_view that stays
//   valid until the column's value changes or its record is released.
// - Copies own their text, so a copied record outlives the block it came
//   from.
// - Kept to a pointer, a 32-bit length and an ownership flag (a text is at
//   most SQLite's limit long), which fit beside the column's flags: the
//   column is no larger than an integer column.

#include "librarian/databaseconnectioninterface.h"
#include "librarian/textarena.h"
#include "librarian/valuebase.h"
#include "librarian/valuetostringhelper.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace librarian
{

// Final: setReadText stores texts itself, apart from setValueFromVariant,
// so a derived column could not change how read texts are stored.
class ValueBlockText final : public ValueBase
{
public:
    ValueBlockText(
        const std::string& tableName, const std::string& columnName, bool withIndex = false, bool unique = false)
        : ValueBase(tableName, columnName, withIndex, unique)
    {
    }
    explicit ValueBlockText(const ColumnNames& names, bool withIndex = false, bool unique = false)
        : ValueBase(names, withIndex, unique)
    {
    }
    ValueBlockText(const ValueBlockText& other)
        : ValueBase(other)
    {
        own(other.getValue());
    }
    ValueBlockText& operator=(const ValueBlockText& other)
    {
        if (this != &other) {
            ValueBase::operator=(other);
            own(other.getValue());
        }
        return *this;
    }
    ~ValueBlockText() override { release(); }

    EErrorCode setValueFromVariant(const ColumnValue& value) override
    {
        if (const std::string* held = std::get_if<std::string>(&value)) {
            own(*held);
            return Ok;
        }
        if (isBlank(value))
            return NullValue;
        own({});
        return WrongValueType;
    }
    EErrorCode setReadText(const ColumnValue& value, TextArena& arena) override
    {
        const std::string* held = std::get_if<std::string>(&value);
        if (!held)
            return setValueFromVariant(value);
        const std::string_view kept = arena.keep(*held);
        release();
        _data = kept.data();
        _size = checkedSize(kept.size());
        return Ok;
    }
    EErrorCode setTextFromVariant(const ColumnValue&) override { return NotSupported; }
    ColumnValue getValueAsVariant() const override { return std::string(getValue()); }
    const std::string& getTypeName(const std::shared_ptr<DatabaseConnectionInterface>& connection) const override
    {
        return getTypeName(*connection);
    }
    const std::string& getTypeName(DatabaseConnectionInterface& connection) const override
    {
        static const std::string kindOfText;
        return connection.getValueToStringHelper().getTypeName(kindOfText);
    }
    std::string getValueAsString() const override { return std::string(getValue()); }
    ValueType getValueType() const override { return Text; }
    bool isNumerical() const override { return false; }

    virtual void setValue(std::string_view value)
    {
        if (value == getValue())
            return;
        _hasChanged = true;
        own(value);
    }
    virtual void assignValue(std::string_view value) { setValue(value); }
    std::string_view getValue() const { return { _data, _size }; }
    std::string getValueCopy() const { return std::string(getValue()); }
    void copyFrom(const ValueBlockText& other) { *this = other; }

private:
    static std::uint32_t checkedSize(std::size_t size)
    {
        if (size > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("text too long for a column");
        return static_cast<std::uint32_t>(size);
    }
    // Takes a copy of its own (`text` may be the column's own).
    void own(std::string_view text)
    {
        const std::uint32_t size = checkedSize(text.size());
        std::unique_ptr<char[]> copy;
        if (size > 0) {
            copy.reset(new char[size]);
            std::memcpy(copy.get(), text.data(), size);
        }
        release();
        _data = copy.release();
        _size = size;
        _owns = _data != nullptr;
    }
    void release() noexcept
    {
        if (_owns)
            delete[] _data;
        _owns = false;
        _data = nullptr;
        _size = 0;
    }

    bool _owns = false;
    std::uint32_t _size = 0;
    const char* _data = nullptr;
};

} // namespace librarian
