#pragma once
// The tracks of an import's mirror, read once before a run: their ids and,
// by file path, their universal ids, which the run's entries find their
// tracks by. The records themselves are read a batch at a time by the run.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace librarian
{
class Database;
class TrackCollection;
} // namespace librarian

namespace foreign
{

using IdsByPath = std::unordered_map<std::string, long long>;

// Fills `ids` and `byPath` from `mirror`. False where the mirror is not read
// whole (no collection, an incomplete one, or a record that cannot be read):
// a run must not take a failed read for a mirror without those tracks. The
// library's cache of `database` (the mirror's) lets the records read go a
// batch at a time: its weak references keep their memory otherwise.
bool readMirrorTracks(const std::shared_ptr<librarian::TrackCollection>& mirror, librarian::Database* database,
    std::vector<long long>& ids, IdsByPath& byPath);

} // namespace foreign
