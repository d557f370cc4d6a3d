#pragma once
// Generated libraries for tests and benchmarks: tracks with titles, artists,
// albums, genres, comments, tempi, keys, dates and shared album art made
// from fixed word lists, the same for the same seed.

#include "librarian/errorcode.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class DatabaseConnectionInterface;
class Track;
} // namespace librarian

namespace libdb
{

// The tracks numbered first .. first + count - 1 of the generated sequence.
std::vector<std::shared_ptr<librarian::Track>> generatedTracks(long long first, int count, unsigned seed);

// Appends `count` generated tracks to the library of the connection (which
// must belong to a library), numbered after its highest track id, in
// transactions of a few thousand tracks with their attribute rows.
librarian::EErrorCode generateTracks(librarian::DatabaseConnectionInterface& connection, int count, unsigned seed);

} // namespace libdb
