#pragma once
// Helpers for track records shared by the library jobs, the imports, the
// asynchronous library access and the analysis queue. No state of their own;
// they run on whatever thread calls them.

#include "library/libraryaccess/librarianpointers.h"

#include "librarian/database.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <utility>
#include <vector>

namespace librarian
{
class Librarian;
} // namespace librarian

// The kind of library a list view shows (the lists model's numbering).
enum EViewType : int;

namespace DatabaseUtilities
{

// Album art is kept at most this many pixels wide and high.
constexpr int kStandardAlbumArtSide = 256;
// Pictures larger than this in either direction are refused before decoding.
constexpr int kMaxAlbumArtSide = 8192;
// The interface's image provider serves a track's album art under this
// address followed by the track id.
constexpr char kAlbumArtUrlPrefix[] = "image://vantor/";

// Sets the length (seconds, as the track keeps it) when `force` is set, or
// when the track is not analysed and has no length yet.
void setTrackLengthIfNotAnalyzed(librarian::Track& track, librarian::Librarian& librarian, int length, bool force);
// Album art larger than the standard size in both directions becomes a PNG
// that fits it, aspect ratio kept. False, bytes untouched, for empty,
// undecodable or oversized pictures.
bool scaleImageToStandardSize(std::vector<unsigned char>& data);
// Sets the track's file-availability flag from its file (a file on a peer
// counts as present) and, when the flag changed and the track still belongs
// to a library, saves it. Returns the pointer it was given.
LibrarianTrackPointer updateTrackAvailability(const LibrarianTrackPointer& track);
// A new, unsaved track for the file (path as the file system gives it, file
// name and title from its last component) and an empty performance record.
std::pair<LibrarianTrackPointer, LibrarianPerformanceDataPointer> createIncompleteTrackAndPerformanceDataForFile(
    const QString& path);
// Fills the track in memory from its file's tags (album art unless
// `leaveAlbumArt`); saves nothing. False when the tags could not be read
// (the track keeps what it had, with the path set; why in debug);
// `notPlayable` (when given) tells whether they were read but give audio no
// playable file has.
[[nodiscard]] bool fillTrackFromMetadata(const std::shared_ptr<librarian::Librarian>& librarian,
    const LibrarianTrackPointer& track, const QString& path, bool leaveAlbumArt, bool* notPlayable = nullptr);
// The database kinds (librarian::EDatabaseType bits) behind a view type.
librarian::EDatabaseType getDatabaseTypeForViewType(EViewType view);
// The ids with every reference to a track of another library replaced by the
// id of the track it refers to; order and length kept. Once `stop` (when
// given) reads true, the rest are left as given, unread.
QVector<long long> convertReferencesToReferencedUniversalIds(
    librarian::Librarian& librarian, const QVector<long long>& universalIds, const std::atomic<bool>* stop = nullptr);

} // namespace DatabaseUtilities
