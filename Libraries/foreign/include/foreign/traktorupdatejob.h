#pragma once
// Brings the Traktor mirror (the library pair "trm.db"/"trp.db") into line
// with a Traktor collection NML: the file must exist, be well-formed (checked
// whole before anything is read from it), of VERSION 19 or later and written
// by Traktor. It is read as a stream (foreign/formats/xmlstream.h): the head,
// the counts and the playlist tree first, then the collection's ENTRYs one
// at a time. Every ENTRY becomes a mirror track with its hot cues and loops
// in samples of the file's rate (new ones added in batches as they are
// read), vanished tracks are removed and the playlist tree is rebuilt, all in
// one transaction kept only once all of it is done (a failed, stopped or
// killed run leaves the mirror as it was, and puts the records it changed in
// memory back as they were: foreign/priorvalues.h); then the tag re-read job runs, a
// batch at a time, over the tracks whose files' tags could not be read while
// their entries were (each file is read once: the entry takes a missing
// tempo and key from the tags it read). Of the
// new tracks only their ids and paths stay in memory past their batch (the
// mirror's own are loaded; the ones found again stay, with their columns as
// they were, until the run ends).
// Attribute values longer than 64 KiB are left out with a warning. Volume
// names become folders through `TraktorVolumes`.

#include "foreign/mirrortracks.h"
#include "foreign/priorvalues.h"
#include "foreign/storedchanges.h"
#include "foreign/traktorvolumes.h"

#include "foreign/albumartpass.h"
#include "foreign/foreigncues.h"
#include "jobs/framework/job.h"
#include "jobs/framework/progress.h"

#include "ulvo/refcounted.h"

#include <QColor>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
class PerformanceData;
class Track;
} // namespace librarian

class TraktorUpdateJob : public Job, public ulvoWeaver::ProgressInterface
{
public:
    struct Settings {
        // "TraktorVolumes": volume name to folder.
        std::map<QString, QString> volumes;
        // The HEAD COMPANY a collection must name.
        QString company = QStringLiteral("www.native-instruments.com");
        // Called on the job's thread when the collection's VERSION is refused.
        std::function<void()> versionRefused;
    };

    struct Summary {
        std::size_t added = 0;
        std::size_t found = 0;
        std::size_t removed = 0;
        std::size_t playlists = 0;
        // Playlists and folders passed over (a name no list can take), each with a warning.
        std::size_t skippedPlaylists = 0;
        // Tracks passed over (no usable id or path, a type not supported, a
        // path named again), and playlist entries naming no track of the run.
        std::size_t skippedTracks = 0;
        std::size_t skippedEntries = 0;
        // Everything the file named and the run did not take.
        std::size_t leftOut() const { return skippedPlaylists + skippedTracks + skippedEntries; }
    };

    // Traktor's key number at each key index of the circle of fifths.
    static const std::array<int, 24> kTraktorKeyIdToSolvaneKeyId;

    // `supportedFileTypes` are the extensions of the files the program
    // plays (".mp3"), which the import takes; none takes every file.
    TraktorUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, const QString& nmlPath,
        ulvo::refptr<StateMap> stateMap, QStringList supportedFileTypes);
    TraktorUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, const QString& nmlPath,
        ulvo::refptr<StateMap> stateMap, QStringList supportedFileTypes, Settings settings);
    ~TraktorUpdateJob() override;

    void requestAbort() override;
    void setProgress(const ThreadWeaver::JobPointer& job, float progress) override;
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override;

    // True once the file was refused for its VERSION.
    bool nmlVersionWasIncompatible() const { return m_versionIncompatible.load(); }
    Summary summary() const;

    // The key index of a Traktor MUSICAL_KEY VALUE; -1 outside the table.
    static int keyIndexOfTraktorKey(int value);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    struct Entry;
    using TrackAndData = std::pair<std::shared_ptr<librarian::Track>, std::shared_ptr<librarian::PerformanceData>>;

    void process(librarian::Librarian& librarian);
    // Opens and checks the file; false (told and set as the error) when it cannot be read.
    [[nodiscard]] bool openDocument(foreign::XmlStream& stream);
    // A later pass failed: the file changed after its check.
    void readFailed(const QString& error);
    void estimate(const foreign::XmlElement* collection, const foreign::XmlElement* playlists);
    // Reads the mirror's tracks; false when they could not all be read:
    // none is then taken for new or vanished.
    [[nodiscard]] bool loadMirror(librarian::Librarian& librarian);
    // The entries of mirror tracks read so far into their records; false
    // (told and set as the error) where the mirror refused them.
    [[nodiscard]] bool updateMatchedTracks(librarian::Librarian& librarian);
    // Stores the tracks of other libraries the run changed (a failure is warned of), then forgets them.
    void saveReferencedTracks();
    // The collection and the playlists in one transaction; true once kept
    // (else the status and error say why).
    [[nodiscard]] bool importAll(librarian::Librarian& librarian, foreign::XmlStream& stream, std::int64_t collection,
        const foreign::XmlElement* playlists);
    // Fails the run with the reason.
    void notImported(const QString& why);
    // The ENTRYs of the collection (the element numbered `collection`),
    // streamed, and their reconciliation with the mirror; false (the status
    // set) when the file could no longer be read, the run was stopped or the
    // mirror refused the tracks.
    [[nodiscard]] bool parseNmlCollection(
        librarian::Librarian& librarian, foreign::XmlStream& stream, std::int64_t collection);
    // On the reading thread: touches only the entry, the volumes, the pad
    // colours and the entry's file (for its tags).
    [[nodiscard]] bool parseEntry(
        librarian::Librarian& librarian, const foreign::XmlElement& entry, Entry& parsed) const;
    // Whether the entry holds a hot cue or loop the mirror keeps.
    static bool hasMarks(const foreign::XmlElement& entry);
    // Inserts the new tracks read so far (in the caller's transaction) and notes their ids.
    [[nodiscard]] bool addNewTracks(librarian::Librarian& librarian);
    // The last batch of tracks found again, and the summary's counts; false
    // (told and set as the error) where the mirror refused the batch.
    [[nodiscard]] bool reconcile(librarian::Librarian& librarian, std::size_t added);
    // The tracks of the mirror no entry named, last before the commit; false
    // (the status set) when the mirror refused it.
    [[nodiscard]] bool removeVanishedTracks(librarian::Librarian& librarian);
    void parseNmlPlaylists(librarian::Librarian& librarian, const foreign::XmlElement* playlists);
    void createWholeCollectionPlaylist(librarian::Librarian& librarian);
    void parseNmlFolderOrPlaylist(librarian::Librarian& librarian, const foreign::XmlElement* subnodes, int depth);
    void parseFolder(librarian::Librarian& librarian, const std::string& name);
    void parseNmlPlaylist(librarian::Librarian& librarian, const foreign::XmlElement& node, const std::string& name);
    void updateAlbumArt();

    void report(float done, const QString& message);
    void warn(const QString& message) const;
    bool aborted() const;

    std::weak_ptr<librarian::Librarian> m_librarian;
    const QString m_path;
    const ulvo::refptr<StateMap> m_stateMap;
    // The file types the program plays: an entry of another is passed over.
    const QStringList m_supportedFileTypes;
    const Settings m_settings;
    std::unique_ptr<TraktorVolumes> m_volumes;
    std::atomic<bool> m_versionIncompatible { false };

    int m_entryEstimate = 0;
    int m_playlistEstimate = 0;
    int m_playlistsDone = 0;
    // The mirror's tracks by path (their universal ids: the records are read
    // again a batch at a time, so what is held does not grow with their values).
    foreign::IdsByPath m_pathToId;
    // The lists of the mirror the summary counted (sibling playlists of one name are one).
    std::unordered_set<long long> m_countedLists;
    std::unordered_map<long long, bool> m_existing; // universal id: matched yet
    std::vector<TrackAndData> m_newTracks;
    std::vector<bool> m_newTracksUnread; // of each new track: its file's tags were not read
    std::vector<std::size_t> m_newTrackBytes; // of each new track: what its entry's values hold
    // Entries of mirror tracks read, written once a batch waits (and at the end).
    std::vector<TrackAndData> m_matched;
    std::vector<long long> m_matchedIds;
    // The tracks found again and the analysis records written over, told to
    // the library's observers once the run's transaction kept them.
    foreign::StoredChanges m_stored;
    // The mirror tracks and analysis records the run changes, as they were:
    // put back when the run is not kept.
    foreign::PriorValues m_prior;
    // The tracks of other libraries the mirror's reference rows name, with
    // their entries' data: stored once the run is kept.
    std::vector<std::shared_ptr<librarian::Track>> m_referenced;
    std::vector<bool> m_matchedUnread;
    std::vector<std::size_t> m_matchedEachBytes;
    // New or found tracks read, written once this many wait or their values
    // hold this many bytes (and at the end).
    static constexpr std::size_t kInsertBatch = 1024;
    static constexpr std::size_t kBatchBytes = std::size_t(16) << 20;
    // The values of the entries read ahead of the inserts, at most.
    static constexpr std::size_t kReadAheadBytes = std::size_t(4) << 20;
    std::size_t m_newBytes = 0;
    std::size_t m_matchedBytes = 0;
    std::size_t m_tracksAdded = 0;
    std::map<std::string, long long> m_trackIdByPath; // 0: not in the mirror (yet)
    std::vector<std::string> m_folderPath;
    // The cue colours of the pad palette, read before the reading thread starts.
    std::array<QColor, foreign::kCueSlots> m_padColors;

    ThreadWeaver::JobPointer m_self;
    foreign::AlbumArtPass m_albumArt;

    mutable std::mutex m_summaryMutex;
    Summary m_summary;
};
