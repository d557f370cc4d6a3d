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
class Librarian;
class Track;
class TrackCollection;
} // namespace librarian

namespace autoplay
{

// The library's track types.
constexpr int kAudioTrackType = 1;
constexpr int kDrumSetTrackType = 2;
constexpr int kClipSetTrackType = 3;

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

// The Librarian a search reads: a weak reference when a shared pointer owns
// it, else the Librarian itself. Taken on the thread that owns the list,
// while the Librarian surely lives (a worker taking it could find it gone).
struct LibrarianReference {
    std::weak_ptr<const librarian::Librarian> shared;
    const librarian::Librarian* unowned = nullptr;
    static LibrarianReference of(const librarian::TrackCollection& collection);
};

// What keeps a search that may outlive its caller from reading a library
// that is gone: the stop flag, checked before every read of the library,
// and the Librarian, held for one batch of reads at a time through the
// reference taken when the search was asked for.
class SearchGuard
{
public:
    SearchGuard() = default;
    SearchGuard(LibrarianReference librarian, const std::atomic<bool>* stop);
    // For a search run at once, on the thread that owns the list.
    SearchGuard(const librarian::TrackCollection& collection, const std::atomic<bool>* stop);
    bool stopped() const noexcept;
    // The Librarian for the next reads; null once stopped or gone.
    std::shared_ptr<const librarian::Librarian> hold() const;

private:
    const std::atomic<bool>* m_stop = nullptr;
    LibrarianReference m_librarian;
};

// The track of `row`, read under `guard`; null when it stops first.
std::shared_ptr<librarian::Track> trackAt(
    const librarian::TrackCollection& collection, std::size_t row, const SearchGuard& guard);

// The next qualifying row after `start` in the direction of `step` (+1 or
// -1), wrapping at both ends. Back at `start`: `start` when it qualifies
// itself, else -1; -1 too when `start` is -1 or a row holds no track, or
// when the guard stops the search (checked at every batch and row).
int incrementIndex(const librarian::TrackCollection& collection, int start, int step, const SearchGuard& guard);
int incrementIndex(const librarian::TrackCollection& collection, int start, int step);

} // namespace autoplay
