#pragma once
// The tracks of an import's mirror, read once before a run: their ids and
// the records by file path, which the run's entries find their tracks in.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace librarian
{
class Track;
class TrackCollection;
} // namespace librarian

namespace foreign
{

using TracksByPath = std::unordered_map<std::string, std::shared_ptr<librarian::Track>>;

// Fills `ids` and `byPath` from `mirror`. False where the mirror is not read
// whole (no collection, an incomplete one, or a record that cannot be read):
// a run must not take a failed read for a mirror without those tracks.
bool readMirrorTracks(
    const std::shared_ptr<librarian::TrackCollection>& mirror, std::vector<long long>& ids, TracksByPath& byPath);

} // namespace foreign
