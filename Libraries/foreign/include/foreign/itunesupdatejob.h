#pragma once
// Brings the iTunes mirror (the library pair "itm.db"/"itp.db") into line
// with the iTunes library file: mirror tracks for the file's entries whose
// files exist and are of a supported type (the ones found again take what
// their entries give; vanished ones removed), all mirror playlists and
// folders rebuilt, all in one transaction; then, after a whole run only, the
// tag re-read job over the tracks it touched.
//
// The file is streamed twice: the first pass checks the whole file and
// counts its entries (for progress only), the second imports. A file that
// cannot be opened or read, is not well-formed or not a property list of the
// expected shape therefore ends Failed before the mirror is touched; a run
// that fails on the way (a write the mirror refuses) keeps nothing, and puts
// the mirror tracks it changed in memory back as they were. Of the mirror's
// tracks only their ids and paths are held; those the entries find again are
// read, updated and stored a batch at a time, and the new tracks are added
// a batch at a time (all in the run's transaction). An abort while
// tracks are read keeps the tracks read so far, removes nothing and leaves
// the playlists as they were; an abort once playlists were written keeps
// nothing.

#include "foreign/albumartpass.h"
#include "foreign/formats/ituneslibraryreader.h"
#include "foreign/mirrortracks.h"
#include "foreign/priorvalues.h"
#include "foreign/storedchanges.h"
#include "jobs/framework/job.h"
#include "jobs/framework/progress.h"

#include "ulvo/refcounted.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class QFile;
class StateMap;

namespace librarian
{
class Database;
class Librarian;
class List;
class PerformanceData;
class Track;
} // namespace librarian

namespace foreign::itunes
{
struct PlaylistEntry;
struct TrackEntry;
} // namespace foreign::itunes

class ITunesUpdateJob : public Job, public ulvoWeaver::ProgressInterface
{
public:
    // What a run did, for the caller once it ended.
    struct Summary {
        std::size_t added = 0;
        std::size_t found = 0;
        std::size_t removed = 0;
        std::size_t playlists = 0;
        // Playlists passed over (a name no list can take), each with a warning.
        std::size_t skippedPlaylists = 0;
        // Tracks passed over (no usable id or path, a type not supported, a
        // path named again), and playlist entries naming no track of the run.
        std::size_t skippedTracks = 0;
        std::size_t skippedEntries = 0;
        // Everything the file named and the run did not take.
        std::size_t leftOut() const { return skippedPlaylists + skippedTracks + skippedEntries; }
    };

    // `supportedFileTypes` are the extensions of the files the program
    // plays (".mp3"), which the import takes; none takes every file.
    ITunesUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, const QString& path,
        ulvo::refptr<StateMap> stateMap, QStringList supportedFileTypes);
    ~ITunesUpdateJob() override;

    void requestAbort() override;
    void setProgress(const ThreadWeaver::JobPointer& job, float progress) override;
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override;

    Summary summary() const;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    class Importer;

    void process(librarian::Librarian& librarian);
    [[nodiscard]] bool countEntries();
    // Reads the mirror's tracks; false when they could not all be read:
    // none is then taken for new or vanished.
    [[nodiscard]] bool loadMirror(librarian::Librarian& librarian);
    void importTrack(librarian::Librarian& librarian, foreign::itunes::TrackEntry&& entry);
    // Reads the file into the mirror in one transaction; whether it was kept.
    [[nodiscard]] bool importAll(librarian::Librarian& librarian, QFile& file);
    // Stores the tracks found again and adds the new ones, in the run's transaction.
    void storeTracks(librarian::Librarian& librarian);
    // Reads the batch of mirror tracks found again, gives them what their
    // entries give and stores them, in the run's transaction.
    [[nodiscard]] bool storeFoundTracks(librarian::Librarian& librarian);
    [[nodiscard]] bool addPendingTracks(librarian::Librarian& librarian);
    void removeVanishedTracks(librarian::Librarian& librarian);
    [[nodiscard]] bool removeAllPlaylists(librarian::Librarian& librarian);
    void importPlaylist(librarian::Librarian& librarian, const foreign::itunes::PlaylistEntry& entry);
    void updateAlbumArt();
    void fail(const QString& message);
    void report(float done, const QString& message);
    // Whether the `done`th of `count` entries is reported (each of the first
    // thousand steps of the count).
    static bool isReportDue(int done, int count);
    bool aborted() const;

    std::weak_ptr<librarian::Librarian> m_librarian;
    const QString m_path;
    const ulvo::refptr<StateMap> m_stateMap;
    QStringList m_supportedFileTypes;

    // Tracks found again read and stored at a time, and new tracks added at a time.
    static constexpr std::size_t kFoundBatch = 1024;
    static constexpr std::size_t kNewBatch = 1024;
    int m_trackEstimate = 0;
    int m_playlistEstimate = 0;
    std::map<std::uint64_t, long long> m_trackIds;
    std::vector<long long> m_existingIds;
    std::vector<long long> m_seenIds;
    // The mirror's tracks by path (their universal ids), read when the run starts.
    foreign::IdsByPath m_pathToId;
    // The entries of the batch of new tracks not yet added, and those tracks.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<librarian::Track>>> m_newTrackIds;
    std::vector<std::pair<std::shared_ptr<librarian::Track>, std::shared_ptr<librarian::PerformanceData>>>
        m_pendingTracks;
    // This run's new tracks by file: a file named again later, in the same
    // batch or a later one, is the same track. The pending batch's records,
    // and the universal ids of those added.
    std::unordered_map<std::string, std::shared_ptr<librarian::Track>> m_pendingByPath;
    std::unordered_map<std::string, long long> m_addedByPath;
    // The files of this run's entries, to count one named again.
    std::unordered_set<std::string> m_seenPaths;
    // The mirror tracks the entries named, each once with its first entry,
    // stored once a batch waits and when the track list ends.
    struct Found {
        long long id = -1;
        std::string path; // the file's name as the file system spells it
        foreign::itunes::TrackEntry entry;
    };
    std::vector<Found> m_found;
    // Those tracks as they were, put back when the run is not kept.
    foreign::PriorValues m_prior;
    std::unordered_set<long long> m_foundIds;
    foreign::StoredChanges m_stored;
    std::map<std::string, std::shared_ptr<librarian::List>> m_folders;
    // The lists of the mirror the summary counted (sibling lists of one name are one).
    std::unordered_set<long long> m_countedLists;

    ThreadWeaver::JobPointer m_self;
    // The tracks added or found again, for the tag re-read pass.
    foreign::AlbumArtPass m_albumArt;

    mutable std::mutex m_summaryMutex;
    Summary m_summary;
};
