#pragma once
// Storing a performance-data blob into its column of a library record.

#include "librarian/value.h"

#include <QByteArray>

namespace PerformanceDataColumns
{

// Sets the column only when it is null or its bytes differ; setting marks it
// changed. Returns whether it was set.
bool updateVectorValue(librarian::ValueNullable<librarian::Bytes>& column, const librarian::Bytes& bytes);
bool updateVectorValueFromByteArray(librarian::ValueNullable<librarian::Bytes>& column, const QByteArray& bytes);

} // namespace PerformanceDataColumns
