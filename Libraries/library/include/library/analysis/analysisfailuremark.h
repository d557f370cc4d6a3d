#pragma once
// The mark of a track whose analysis failed for a reason in the file itself
// (not audio, too short, cut off): the fingerprint of the file as it was
// then, in the track's "MetaDataInteger" row of category 13
// (MetaDataIntegerAnalysisFailedFile). The analysis passes such a track over
// while its file keeps that fingerprint; a changed file is tried again.
//
// Every call reads or writes the file system or the library: pool threads.

#include <QString>

#include <cstdint>
#include <optional>

namespace librarian
{
class Track;
} // namespace librarian

namespace analysisfailuremark
{

// The file's size and modification time (to the nanosecond) folded into one
// number; none when the path names no regular file here.
std::optional<std::int64_t> fingerprintOf(const QString& path);

// The track's mark; none when it has none or it cannot be read.
std::optional<std::int64_t> read(const librarian::Track& track);
// Marks the track with the fingerprint; false (and a warning) when the
// library refuses.
[[nodiscard]] bool write(const librarian::Track& track, std::int64_t fingerprint);
// Takes the mark away; a track without one is no failure.
[[nodiscard]] bool remove(const librarian::Track& track);

} // namespace analysisfailuremark
