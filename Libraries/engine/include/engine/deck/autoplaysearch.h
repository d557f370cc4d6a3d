#pragma once
// How auto play picks the next track of a list: the row it starts from and
// the next row, with wrap-around, whose track is an audio track that is
// available and whose file exists. Plain functions over a track list; the
// list may grow while it is read (its size is read again for every batch of
// rows, whose file states come from the library in one read).

#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>

namespace librarian
{
class Track;
class TrackCollection;
} // namespace librarian

namespace autoplay
{

constexpr int kAudioTrackType = 1;

// The row a search starts from: -1 (no selection) starts at row 0, a row at
// or beyond the end at the last one; -1 for an empty list.
int startRow(int currentIndex, std::size_t size) noexcept;

// The absolute path of the track's file, decoded from the library's bytes as
// the file system names it; empty (with a logged warning) when that text
// would not name the same bytes again.
QString trackPath(const librarian::Track& track);

// An audio track, marked available, whose file exists now and whose path
// survives the round trip through text.
bool qualifies(const librarian::Track& track);

// The next qualifying row after `start` in the direction of `step` (+1 or
// -1), wrapping at both ends. Back at `start`: `start` when it qualifies
// itself, else -1; -1 too when `start` is -1 or a row holds no track, or
// when `stop` (checked at every row) is set.
int incrementIndex(
    const librarian::TrackCollection& collection, int start, int step, const std::atomic<bool>* stop = nullptr);

} // namespace autoplay
