#pragma once
// The value of one column as bindings, results and filters carry it.

#include <string>
#include <variant>
#include <vector>

namespace librarian
{

using Bytes = std::vector<unsigned char>;

// int, long long, text, double, float, bool, bytes, and SQL NULL (index 7).
using ColumnValue = std::variant<int, long long, std::string, double, float, bool, Bytes, std::monostate>;

inline bool isBlank(const ColumnValue& value)
{
    return std::holds_alternative<std::monostate>(value);
}

// The kind of a column; for the plain kinds the ColumnValue index plus one.
enum ValueType : int {
    Integer = 1,
    Integer64 = 2,
    Text = 3,
    Double = 4,
    Float = 5,
    Boolean = 6,
    Blob = 7,
    Date = 9,
    Time = 10,
};

// The text form of a value of the given kind; empty when the variant does not
// hold that kind.
std::string valueToString(ValueType type, const ColumnValue& value);

} // namespace librarian
