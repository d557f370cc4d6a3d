#pragma once
// A folder's files, by name, as a real library and one list of its tracks:
// what enginetool render walks as the browser's list (auto play) or plays
// on the zone output. Audio files that a reader of ours opens are audio
// tracks; drum sets and clip sets (told by name as the decks tell them) are
// tracks of their own types, as the program's library holds them, unless only audio files are asked for;
// other files are left out. Names that are not UTF-8 are left out with a
// warning, as the library's own folder walk leaves them.

#include <QString>

#include <memory>

class ulvoFileFormats;
namespace librarian
{
class Librarian;
class TrackCollection;
} // namespace librarian

namespace enginetool
{

class FolderLibrary
{
public:
    // Which files of the folder become tracks.
    enum class Contents { AudioOnly, AudioAndSets };

    // The library's database is made in `databaseFolder`.
    FolderLibrary(
        const QString& trackFolder, const QString& databaseFolder, const ulvoFileFormats* formats, Contents contents);

    // False with the reason when the library or its list could not be made
    // (no track in the folder among them).
    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    const std::shared_ptr<librarian::Librarian>& librarian() const { return m_librarian; }
    // The folder's tracks in name order, complete.
    const std::shared_ptr<librarian::TrackCollection>& collection() const { return m_collection; }
    int tracks() const { return m_tracks; }

private:
    std::shared_ptr<librarian::Librarian> m_librarian;
    std::shared_ptr<librarian::TrackCollection> m_collection;
    int m_tracks = 0;
    QString m_error;
};

} // namespace enginetool
