#pragma once
// Brings one track record up to date from its file's tags. The quick refresh
// fills a missing tempo and key; the full one takes every tag, the file facts
// and dates, and works on the track a reference of another library refers
// to. Both can take the album art and the cue points and loops another DJ
// program stored in the file. The records change in memory only (except that
// album art gone from a file has its row looked up again); the caller stores
// them.
//
// - The file is read through the library's file factory (TrackFileReader).
//   A file or a name that cannot be read leaves the record as it was; the
//   result says why, and the caller decides what to tell.
// - Stored cues, loops and the has-Serato mark are replaced only when the file
//   carries Serato markers and its sample rate is known.

#include "library/libraryaccess/librarianpointers.h"

#include <QColor>

#include <string>
#include <vector>

class MetaData;

namespace librarian
{
class Librarian;
class Track;
} // namespace librarian

namespace TrackTags
{

struct Options {
    // Only a missing tempo and key (besides album art and markers).
    bool quick = false;
    // Reads, compares and keeps album art.
    bool albumArt = true;
    // Turns the file's cue points and loops into the track's performance
    // record. Without it a quick refresh of a track that has a tempo, a key
    // and a known compatibility mark reads nothing.
    bool performanceData = true;
    // Full refresh only: once the file was read, the record's texts, numbers
    // and analysed tempo are emptied first, so that tags the file no longer
    // has do not stay.
    bool replaceTags = false;
    // The loop colour of each slot; past its end a loop keeps the file's colour.
    std::vector<QColor> padPalette;
};

enum class Outcome {
    Refreshed, // the record took what the file holds
    NothingToRead, // a quick refresh found the record complete
    Unreadable, // the file or its name could not be read
    NotPlayable, // its header gives audio no playable file has (no channel, 65 535 of them, no rate)
    NoReferencedTrack, // the track a reference refers to is gone
    NoFileAccess, // the library has no file factory
};

struct Result {
    Outcome outcome = Outcome::Unreadable;
    // The track refreshed: for a reference, the track it refers to.
    LibrarianTrackPointer track;
    // The track's performance record with the file's cue points and loops;
    // null when the file carries none (the stored record is then not read).
    LibrarianPerformanceDataPointer performanceData;
    // Why the record was not refreshed ("" when it was).
    std::string problem;

    bool succeeded() const { return outcome == Outcome::Refreshed || outcome == Outcome::NothingToRead; }
};

// Refreshes `track` (not null) from the file at its absolute path.
[[nodiscard]] Result refreshFromFile(
    librarian::Librarian& librarian, const LibrarianTrackPointer& track, const Options& options);

// Sets the older controller's compatibility mark (integer metadata 12) from
// the file's tags: 1 for a 44.1 kHz mono or stereo file of a type and codec
// it plays, else 0. The one rule every import and check applies.
void markZvx7000Compatibility(librarian::Track& track, const MetaData& metaData);

} // namespace TrackTags
