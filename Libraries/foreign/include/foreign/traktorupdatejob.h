#pragma once
// Brings the Traktor mirror (the library pair "trm.db"/"trp.db") into line
// with a Traktor collection NML: the file must exist, be well-formed (checked
// whole before the DOM is built), of VERSION 19 or later and written by
// Traktor; then every ENTRY becomes a mirror track with its hot cues and
// loops in samples of the file's rate, vanished tracks are removed, the
// playlist tree is rebuilt and the tag re-read job runs over the tracks it
// touched. Volume names become folders through `TraktorVolumes`.

#include "foreign/traktorvolumes.h"

#include "foreign/nestedjob.h"
#include "jobs/framework/job.h"
#include "jobs/framework/progress.h"

#include "ulvo/refcounted.h"

#include <QSharedPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QDomDocument;
class QDomElement;
class StateMap;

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
    };

    // Traktor's key number at each key index of the circle of fifths.
    static const std::array<int, 24> kTraktorKeyIdToSolvaneKeyId;

    TraktorUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, const QString& nmlPath,
        ulvo::refptr<StateMap> stateMap);
    TraktorUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, const QString& nmlPath,
        ulvo::refptr<StateMap> stateMap, Settings settings);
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
    [[nodiscard]] bool readDocument(QDomDocument& document);
    void estimate(const QDomDocument& document);
    void loadMirror(librarian::Librarian& librarian);
    void parseNmlCollection(librarian::Librarian& librarian, const QDomDocument& document);
    [[nodiscard]] bool parseEntry(librarian::Librarian& librarian, const QDomElement& entry, Entry& parsed) const;
    // Whether the entry holds a hot cue or loop the mirror keeps.
    static bool hasMarks(const QDomElement& entry);
    void reconcile(librarian::Librarian& librarian);
    void updateMatchedTracks(librarian::Librarian& librarian);
    void parseNmlPlaylists(librarian::Librarian& librarian, const QDomDocument& document);
    void createWholeCollectionPlaylist(librarian::Librarian& librarian);
    void parseNmlFolderOrPlaylist(librarian::Librarian& librarian, const QDomElement& subnodes, int depth);
    void parseFolder(librarian::Librarian& librarian, const std::string& name);
    void parseNmlPlaylist(librarian::Librarian& librarian, const QDomElement& node, const std::string& name);
    void updateAlbumArt();

    void report(float done, const QString& message);
    void warn(const QString& message) const;
    bool aborted() const;

    std::weak_ptr<librarian::Librarian> m_librarian;
    const QString m_path;
    const ulvo::refptr<StateMap> m_stateMap;
    const Settings m_settings;
    std::unique_ptr<TraktorVolumes> m_volumes;
    std::atomic<bool> m_versionIncompatible { false };

    int m_entryEstimate = 0;
    int m_playlistEstimate = 0;
    int m_playlistsDone = 0;
    std::unordered_map<std::string, std::shared_ptr<librarian::Track>> m_pathToTrack;
    std::unordered_map<long long, bool> m_existing; // universal id: matched yet
    std::vector<TrackAndData> m_newTracks;
    std::vector<TrackAndData> m_matched;
    std::vector<std::shared_ptr<librarian::Track>> m_albumArtTracks;
    std::map<std::string, long long> m_trackIdByPath;
    std::vector<std::string> m_folderPath;

    ThreadWeaver::JobPointer m_self;
    foreign::NestedJob m_albumArt;

    mutable std::mutex m_summaryMutex;
    Summary m_summary;
};
