#include "librarian/columnvalue.h"
#include "librarian/valuetostringhelper.h"

#include <sstream>

namespace librarian
{

const std::string ValueToStringHelperSqLite::TYPE_NAME_UNDEFINED = "undefined";
const std::string ValueToStringHelperSqLite::TYPE_NAME_INTEGER = "INTEGER";
const std::string ValueToStringHelperSqLite::TYPE_NAME_TEXT = "TEXT";
const std::string ValueToStringHelperSqLite::TYPE_NAME_NONE = "NONE";
const std::string ValueToStringHelperSqLite::TYPE_NAME_REAL = "REAL";
const std::string ValueToStringHelperSqLite::TYPE_NAME_NUMERIC = "NUMERIC";
const std::string ValueToStringHelperSqLite::TYPE_NAME_BLOB = "BLOB";
const std::string ValueToStringHelperSqLite::TYPE_NAME_DATE = "TIMESTAMP";

namespace
{
template <typename T> std::string streamed(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}
} // namespace

std::string valueToString(ValueType type, const ColumnValue& value)
{
    switch (type) {
    case Integer:
        if (const int* held = std::get_if<int>(&value))
            return std::to_string(*held);
        break;
    case Integer64:
        if (const long long* held = std::get_if<long long>(&value))
            return std::to_string(*held);
        break;
    case Text:
        if (const std::string* held = std::get_if<std::string>(&value))
            return *held;
        break;
    case Double:
        if (const double* held = std::get_if<double>(&value))
            return streamed(*held);
        break;
    case Float:
        if (const float* held = std::get_if<float>(&value))
            return streamed(*held);
        break;
    case Boolean:
        if (const bool* held = std::get_if<bool>(&value))
            return *held ? "1" : "0";
        break;
    case Blob:
        if (const Bytes* held = std::get_if<Bytes>(&value))
            return std::string(held->begin(), held->end());
        break;
    default:
        break;
    }
    return {};
}

} // namespace librarian
