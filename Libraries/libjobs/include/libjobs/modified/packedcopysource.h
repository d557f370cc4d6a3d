#pragma once
// The sources of many packed copies of one drive library at once (one copy's
// source: librarian::findSourceOfCopiedTrack).

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace librarian
{
class Database;
class DatabaseConnectionInterface;
class Librarian;
class Track;
} // namespace librarian

namespace PackedCopy
{

// Whether the sources of many copies of one drive library are at hand, with
// one read of the library's copied-track rows and one read of the track ids
// of each source library, instead of a look-up per copy.
class SourceIndex
{
public:
    SourceIndex(librarian::Librarian& librarian, librarian::DatabaseConnectionInterface& connection);

    // False when the rows could not be read (then ask per copy).
    bool isValid() const { return m_valid; }
    // Whether the copy of that row id has its source track at hand.
    bool hasSource(long long copyRowId);

private:
    struct Origin {
        std::string uuid;
        long long rowId;
    };

    librarian::Librarian& m_librarian;
    bool m_valid = false;
    std::unordered_map<long long, Origin> m_origins;
    // The track row ids of each source library by its uuid; none for a
    // library that is not open (or could not be read).
    std::unordered_map<std::string, std::optional<std::unordered_set<long long>>> m_sourceRows;
};

} // namespace PackedCopy
