#pragma once
// Small helpers shared by the migration steps.

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"

#include <string>
#include <vector>

namespace librarian::migration
{

// A line in the database's log under its migration logger.
void logText(Database& database, LoggingObject::Level level, const std::string& text);

// The ids of the tracks in m.db, read with the columns of every version.
[[nodiscard]] EErrorCode readTrackIds(DatabaseConnectionInterface& connection, std::vector<long long>& ids);

} // namespace librarian::migration
