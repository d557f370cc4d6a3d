#pragma once
// Pieces shared by the track queries that run over attached libraries (list
// paths, and the crate paths of older schemas): a library taking part, a
// value the rows are ordered by, the drive text a library shows, and the
// sort expression of a value column.

#include "librarian/columnvalue.h"
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace librarian::crosslibrary
{

// One library taking part: its number in the statement, its table prefix,
// its connection and database.
struct Source {
    std::size_t index;
    std::string prefix;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::shared_ptr<Database> database;
};

// A value the rows are ordered by: its result column and the kind it is read in.
struct SortKey {
    int column;
    ValueType type;
    bool descending;
};

// The drive a library's tracks show: its device's path, "Main drive" on the computer.
inline std::string driveText(const Source& source)
{
    const std::shared_ptr<LibraryDirectory> libraries = source.database ? source.database->getRecordContext() : nullptr;
    const std::optional<LibraryDevice> device
        = libraries ? libraries->getDeviceOfLibrary(*source.database) : std::optional<LibraryDevice>();
    return device && !device->isMain ? device->path : "Main drive";
}

// The sort expression of a value column by its kind.
inline std::string sortExpression(
    const DatabaseConnectionInterface& connection, ValueType type, const std::string& column)
{
    switch (type) {
    case Text:
        return "UPPER(" + column + ")";
    case Date:
        return connection.getQueryStringForDateFormatingForSortingOpening() + column
            + connection.getQueryStringForDateFormatingForSortingClosing();
    case Time:
        return connection.getQueryStringForDateTimeFormatingForSortingOpening() + column
            + connection.getQueryStringForDateFormatingForSortingClosing();
    default:
        return column;
    }
}

} // namespace librarian::crosslibrary
