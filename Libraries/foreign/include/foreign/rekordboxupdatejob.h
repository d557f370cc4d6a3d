#pragma once
// Brings the Rekordbox mirror (the library pair "rbm.db"/"rbp.db") into
// line with the Rekordbox collection XML: the whole file is checked before
// anything changes, then read as a stream (foreign/formats/xmlstream.h): the
// playlist tree and the counts first, then the collection's TRACKs one at a
// time. In one transaction, kept only once all of it is done (a failed,
// stopped or killed run leaves the mirror as it was): the mirror's playlists
// go, the collection's tracks are reconciled (new ones added in batches as
// they are read; found ones updated in one batch; vanished ones removed) with
// their marks as quick cues and loops, "Collection" and the playlist tree
// are rebuilt (a run not kept also puts the records it changed in memory
// back as they were: foreign/priorvalues.h). Then the tag re-read job runs, a batch at a time, over the
// tracks it touched that lack a tempo (it has nothing to read for the rest). Of the mirror's tracks
// only their ids and paths are held; those found again are read, updated and stored a batch at a
// time, like the new ones, of which only the ids stay in memory past their batch.
// Attribute values longer than 64 KiB are left out with a warning.

#include "foreign/mirrortracks.h"
#include "foreign/priorvalues.h"
#include "foreign/storedchanges.h"
#include "foreign/albumartpass.h"
#include "jobs/framework/job.h"
#include "jobs/framework/progress.h"

#include "ulvo/refcounted.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class StateMap;

namespace foreign
{
class XmlElement;
class XmlStream;
} // namespace foreign

namespace librarian
{
class Librarian;
class List;
class PerformanceData;
class Track;
} // namespace librarian

class RekordBoxUpdateJob : public Job, public ulvoWeaver::ProgressInterface
{
public:
    // What a run did, for the caller once it ended.
    struct Summary {
        std::size_t added = 0;
        std::size_t found = 0;
        std::size_t removed = 0;
        // The playlists the mirror holds after the run ("Collection" aside):
        // sibling nodes of one name fill one.
        std::size_t playlists = 0;
        // Playlist nodes passed over (no type the mirror takes), with what they hold, each with a warning.
        std::size_t skippedPlaylists = 0;
        // Tracks passed over (no usable id or path, a type not supported, a
        // path named again), and playlist entries naming no track of the run.
        std::size_t skippedTracks = 0;
        std::size_t skippedEntries = 0;
        // Tracks whose Location names a file on a drive of a Windows computer
        // ("file://localhost/C:/..."), not on this one: imported, as missing.
        std::size_t windowsFiles = 0;
        // Everything the file named and the run did not take.
        std::size_t leftOut() const { return skippedPlaylists + skippedTracks + skippedEntries; }
    };

    // `stateMap` may be null: cues then take white. `supportedFileTypes` are
    // the extensions of the files the program plays (".mp3"), which the
    // import takes; none takes every file.
    RekordBoxUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, const QString& path,
        ulvo::refptr<StateMap> stateMap, QStringList supportedFileTypes);
    ~RekordBoxUpdateJob() override;

    void requestAbort() override;
    void setProgress(const ThreadWeaver::JobPointer& job, float progress) override;
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override;

    Summary summary() const;

    // The local path of a "Location" URL (foreign::localPathOfLocation) in
    // one spelling: "." and ".." resolved, the name as the file system
    // spells it (foreign::spellingOnDisk). Empty, with `refusal` saying why,
    // where it names no file of this computer.
    static QString fileLocation(const QString& location, QString* refusal = nullptr);
    // Whether a fileLocation() names a file by a Windows drive letter ("/C:/a.mp3", "/C:\\a.mp3").
    static bool isWindowsDrivePath(const QString& path);
    // "yyyy-MM-dd" as local midnight in seconds since 1970; now for anything else.
    static std::int64_t dateStrToUnixTime(const QString& text);
    // Whether a colour of the file is one of the defaults that the slot's pad colour replaces.
    static bool useDefaultCueColor(const QColor& colour, int slot);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    using TrackAndData = std::pair<std::shared_ptr<librarian::Track>, std::shared_ptr<librarian::PerformanceData>>;

    void process(librarian::Librarian& librarian);
    // Reads the mirror's tracks; false when they could not all be read:
    // none is then taken for new or vanished.
    [[nodiscard]] bool loadMirror(librarian::Librarian& librarian);
    // The progress's scale: the collection's "Entries" (else its TRACKs) and the playlist nodes below the root.
    void estimate(const QString& entries, int tracks, const foreign::XmlElement* playlists);
    static int importPlaylistCount(const foreign::XmlElement& playlists);
    // The tracks, their reconciliation and the lists, in one transaction; true once kept.
    [[nodiscard]] bool importAll(librarian::Librarian& librarian, foreign::XmlStream& stream, std::int64_t collection,
        int tracks, const foreign::XmlElement* playlists);
    // The `n` TRACKs of the collection (the element numbered `collection`), streamed.
    [[nodiscard]] bool importTracks(
        librarian::Librarian& librarian, foreign::XmlStream& stream, std::int64_t collection, int n);
    // What a TRACK element gives its track, the file's facts included.
    struct TrackValues {
        bool exists = false;
        std::int64_t created = 0;
        std::string drive;
        std::string path;
        std::string filename;
        std::array<std::string, 8> texts; // title, artist, album, genre, comment, label, composer, remixer
        int key = -1;
        std::int64_t dateImported = 0;
        std::optional<int> bitrate;
        std::optional<int> bpm;
        std::optional<int> length;
        std::optional<int> year;
        std::optional<int> rating;
        std::optional<std::int64_t> fileBytes;
    };
    // Writes the values to `track`, in the order the import sets them.
    static void writeValues(librarian::Track& track, const TrackValues& values);
    // One TRACK element as read on the reading thread: its TrackID and, for
    // a new file, its track filled in; for a file of the mirror, that
    // track's universal id and the values for it; nothing for an element
    // passed over.
    struct ReadTrack {
        std::int64_t trackId = 0;
        TrackAndData track;
        long long mirrorId = -1;
        std::unique_ptr<TrackValues> values;
        // For an element passed over as naming the file of an earlier one:
        // that one's place among the tracks taken (m_takenIds).
        std::optional<std::size_t> sameFileAs;
    };
    ReadTrack readTrack(const foreign::XmlElement& element);
    // A read track taken in on the job's thread, in the file's order.
    void takeTrack(ReadTrack&& read);
    // dateStrToUnixTime, each text parsed once.
    std::int64_t dateAdded(const QString& text);
    static std::int64_t localMidnight(const QDate& date);
    std::shared_ptr<librarian::PerformanceData> importCuesLoops(const foreign::XmlElement& track, int sampleRate) const;
    // Inserts the new tracks read so far and notes their ids.
    [[nodiscard]] bool addNewTracks(librarian::Librarian& librarian);
    // Reads the batch of mirror tracks found again, writes the file's values
    // to them and stores them, in the run's transaction.
    [[nodiscard]] bool storeFoundTracks(librarian::Librarian& librarian);
    [[nodiscard]] bool updateExistingTracks(librarian::Librarian& librarian);
    // Whether the tag pass has anything to read for the track.
    static bool wantsTagPass(const librarian::Track& track);
    [[nodiscard]] bool removeStaleTracks(librarian::Librarian& librarian);
    [[nodiscard]] bool importPlaylists(librarian::Librarian& librarian, const foreign::XmlElement* playlists);
    [[nodiscard]] bool createCollectionPlaylist(librarian::Librarian& librarian);
    [[nodiscard]] bool importPlaylistsOrFolders(librarian::Librarian& librarian, const foreign::XmlElement& folder);
    [[nodiscard]] bool importPlaylistOrFolder(librarian::Librarian& librarian, const foreign::XmlElement& node);
    // Null on a failure (the run failed) or, with `refused` set, where the
    // list rules refuse the list (the run goes on).
    std::shared_ptr<librarian::List> createFolderOrPlaylist(
        librarian::Librarian& librarian, bool isFolder, bool* refused = nullptr);
    std::vector<long long> importPlaylist(const foreign::XmlElement& node);
    // The track of a playlist entry's "Key": a TrackID, or a Location where
    // the node's "KeyType" is 1; none (< 0) where it names no track of the run.
    long long entryTrack(const QString& key, bool byLocation) const;
    // The TrackIDs of the elements passed over as naming an earlier one's
    // file name that one's track, where no track of the run holds them.
    void resolveSameFiles();
    // One more track (or playlist entry) passed over.
    void skipTrack();
    void skipEntry();
    void updateAlbumArt();
    QColor getColor(int slot) const;
    // The root of the volume that holds `folder`.
    const std::string& driveOf(const QString& folder);

    void fail(const QString& message);
    void report(float done, const QString& message);
    bool aborted() const;

    std::weak_ptr<librarian::Librarian> m_librarian;
    const QString m_path;
    const ulvo::refptr<StateMap> m_stateMap;
    QStringList m_supportedFileTypes;

    int m_trackEstimate = 0;
    int m_playlistEstimate = 0;
    int m_playlistsDone = 0;
    // New tracks read, inserted once this many wait (and at the end); the
    // tracks found again are read and written in batches of as many.
    static constexpr std::size_t kInsertBatch = 1024;

    // The file's TrackID: the mirror's universal id, or, until its batch is
    // inserted, -2 - its place among m_newTracks (an entry later in the file
    // with the same TrackID takes the key over).
    std::unordered_map<std::int64_t, long long> m_trackIds;
    std::vector<std::int64_t> m_newTrackKeys; // the TrackIDs of m_newTracks
    std::vector<long long> m_existingIds;
    std::vector<long long> m_seenIds;
    std::vector<long long> m_addedIds; // the new tracks inserted so far
    std::vector<std::string> m_listPath;
    // The playlists filled so far (their ids in the mirror): the summary counts each once.
    std::unordered_set<long long> m_playlistIds;
    // The paths read (on the reading thread), each with its place among the
    // tracks taken.
    std::unordered_map<std::string, std::size_t> m_seenPaths;
    // The tracks taken, in the file's order: the mirror's universal id, or
    // -2 - its place among m_newTracks until its batch is inserted.
    std::vector<long long> m_takenIds;
    std::vector<std::size_t> m_newTrackSlots; // the places in m_takenIds of m_newTracks
    // The TrackIDs of the elements naming an earlier one's file, with that one's place in m_takenIds.
    std::vector<std::pair<std::int64_t, std::size_t>> m_sameFiles;
    // The mirror's tracks by path (their universal ids), read when the run starts.
    foreign::IdsByPath m_pathToId;
    std::vector<TrackAndData> m_newTracks;
    // The tracks found again waiting for their batch: universal id, values, marks.
    struct Found {
        long long id = -1;
        std::unique_ptr<TrackValues> values;
        std::shared_ptr<librarian::PerformanceData> marks;
    };
    std::vector<Found> m_found;
    std::size_t m_foundStored = 0;
    // The tracks found again and the analysis records written over, told to
    // the library's observers once the run's transaction kept them.
    foreign::StoredChanges m_stored;
    // The mirror tracks the run changes, as they were, and their analysis
    // records (on the job's thread): put back when the run is not kept.
    foreign::PriorValues m_priorTracks;
    foreign::PriorValues m_priorRecords;
    QHash<QString, std::string> m_driveOfFolder;
    // The cue colours of the pad palette, read before the reading thread starts.
    std::array<QColor, 8> m_padColors;
    QHash<QString, std::int64_t> m_dates; // "DateAdded" texts read so far

    ThreadWeaver::JobPointer m_self;
    foreign::AlbumArtPass m_albumArt;

    mutable std::mutex m_summaryMutex;
    Summary m_summary;
    QString m_firstWindowsFile; // under the summary's mutex
};
