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

// Tracks of `tracks` whose art row is missing point at the row of the empty
// image (made when missing), as the track records store a track without
// art; `repaired` is how many.
[[nodiscard]] EErrorCode repairMissingArt(
    DatabaseConnectionInterface& connection, const std::string& tracks, long long& repaired);
// The log line of that repair.
std::string missingArtText(long long repaired);

} // namespace librarian::migration
