#pragma once
// The source of a copied track: the track of another library that a track
// was copied from, as its "CopiedTrack" row names it.

#include <memory>

namespace librarian
{

class Database;
class DatabaseConnectionInterface;
class Librarian;
class Track;

struct CopiedTrackSource {
    std::shared_ptr<Database> database;
    long long universalId = -1;
};

// The source library and the source track's universal id there, read on the
// copy's library's meta-data connection; empty when the track is no copy or
// its source library is not open.
CopiedTrackSource findSourceOfCopiedTrack(
    Librarian& librarian, DatabaseConnectionInterface& connection, const Track& track);
// The source track itself; null when there is none at hand.
std::shared_ptr<Track> getSourceTrackOfCopiedTrack(
    Librarian& librarian, DatabaseConnectionInterface& connection, const Track& track);

} // namespace librarian
