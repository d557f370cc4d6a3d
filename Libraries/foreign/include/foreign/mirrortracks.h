#pragma once
// The tracks of an import's mirror, read once before a run: their ids and
// the records by file path, which the run's entries find their tracks in.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace librarian
{
class Database;
class Track;
class TrackCollection;
} // namespace librarian

namespace foreign
{

using TracksByPath = std::unordered_map<std::string, std::shared_ptr<librarian::Track>>;
using IdsByPath = std::unordered_map<std::string, long long>;

// Fills `ids` and `byPath` from `mirror`. False where the mirror is not read
// whole (no collection, an incomplete one, or a record that cannot be read):
// a run must not take a failed read for a mirror without those tracks.
bool readMirrorTracks(
    const std::shared_ptr<librarian::TrackCollection>& mirror, std::vector<long long>& ids, TracksByPath& byPath);
// The same with only each track's universal id by path: a run then reads the
// records it finds again a batch at a time, and holds none of the others.
// The library's cache of `database` (the mirror's) lets the records read go
// a batch at a time: its weak references keep their memory otherwise.
bool readMirrorTracks(const std::shared_ptr<librarian::TrackCollection>& mirror, librarian::Database* database,
    std::vector<long long>& ids, IdsByPath& byPath);

} // namespace foreign
