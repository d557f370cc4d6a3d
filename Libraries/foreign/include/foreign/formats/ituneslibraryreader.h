#pragma once
// Streams an iTunes library file (an XML property list) and hands its track
// and playlist entries to a visitor, in file order. The file comes from
// outside: its size, nesting and value lengths are bounded, a DTD that
// declares entities is refused, and any XML error, a document that is not
// UTF-8 or a structure other than the property list's ends the read with a
// message naming the reader's line and text. Nothing here touches a library.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;
class QXmlStreamReader;

namespace foreign::itunes
{

// One entry of "Tracks", with what its keys said (absent keys stay empty).
struct TrackEntry {
    std::uint64_t trackId = 0;
    std::optional<QString> name;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> genre;
    std::optional<int> totalTimeMilliseconds;
    std::optional<int> trackNumber;
    std::optional<int> year;
    // The "Location" URL as an absolute local path; empty without one.
    QString location;
    // 0 to 100; 0 once "Rating Computed" was seen, later ratings ignored.
    std::optional<int> rating;
    // "Date Added" in seconds since 1970-01-01 UTC.
    std::optional<std::int64_t> dateAdded;
};

// One entry of "Playlists".
struct PlaylistEntry {
    QString name;
    QString persistentId;
    QString parentPersistentId;
    // False for a "Distinguished Kind" other than the supported ones.
    bool kindSupported = true;
    bool folder = false;
    bool visible = true;
    // The "Track ID"s of "Playlist Items", in order, duplicates kept.
    std::vector<std::uint64_t> items;
};

class LibraryVisitor
{
public:
    virtual ~LibraryVisitor() = default;
    // Polled before each entry; true ends the read as stopped.
    virtual bool shouldStop() const { return false; }
    virtual void tracksBegin() { }
    virtual void track(TrackEntry&& entry) = 0;
    // The whole "Tracks" dict was read.
    virtual void tracksEnd() { }
    virtual void playlistsBegin() { }
    virtual void playlist(PlaylistEntry&& entry) = 0;
    virtual void playlistsEnd() { }
    // Something was left out (a value too long, a rating out of range).
    virtual void warning(const QString& text) { static_cast<void>(text); }
};

struct ReaderLimits {
    // Larger files are refused before they are read.
    std::int64_t maxFileBytes = std::int64_t { 1 } << 31;
    // Deeper element nesting ends the read.
    int maxDepth = 64;
    // A key or text value longer than this (in UTF-16 units) is dropped with a warning.
    int maxValueLength = 64 * 1024;
};

class LibraryReader
{
public:
    enum class Result { Done, Failed, Stopped };

    // "Distinguished Kind" values whose playlists are imported.
    static const std::vector<int> kSupportedDistinguishedKinds;

    explicit LibraryReader(ReaderLimits limits = {});

    // Reads the device from its current position to the end.
    [[nodiscard]] Result read(QIODevice& device, LibraryVisitor& visitor);
    // Why the last read failed: "line N: TEXT"; empty after a good read.
    const QString& error() const { return m_error; }

private:
    class Pass;

    ReaderLimits m_limits;
    QString m_error;
};

} // namespace foreign::itunes
