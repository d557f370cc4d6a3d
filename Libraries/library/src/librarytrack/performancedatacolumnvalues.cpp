#include "library/librarytrack/performancedatacolumnvalues.h"

namespace PerformanceDataColumns
{

bool updateVectorValue(librarian::ValueNullable<librarian::Bytes>& column, const librarian::Bytes& bytes)
{
    if (!column.isNull() && column.getValue() == bytes)
        return false;
    column.setValue(bytes);
    return true;
}

bool updateVectorValueFromByteArray(librarian::ValueNullable<librarian::Bytes>& column, const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    return updateVectorValue(column, librarian::Bytes(data, data + bytes.size()));
}

} // namespace PerformanceDataColumns
