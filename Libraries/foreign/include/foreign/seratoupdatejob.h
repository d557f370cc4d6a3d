#pragma once
// Brings the Serato mirrors (one "sm.db"/"sp.db" pair per device) into line
// with the Serato libraries of the mounted drives and of the computer, read
// in that order: a mirror track for every listed file of a supported type
// (new ones added in batches of 1024), vanished ones removed, the crates
// rebuilt, then the tag re-read job over the tracks of this run, which also
// stores the cue markers and loops found in the files' tags.
//
// A library read incomplete (a damaged database or crate file) removes
// nothing: no mirror track and no crate goes on the strength of what could
// not be read. A track list ("database V2") not read whole fails the run
// with the reason in its error (what could be read is still imported); a
// crate that cannot be read is passed over with a warning and counted.

#include "foreign/nestedjob.h"
#include "jobs/framework/job.h"
#include "jobs/framework/progress.h"

#include "foreign/formats/seratodatabase.h"

#include "ulvo/refcounted.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class StateMap;
class ulvoDeviceHotPlugger;

namespace librarian
{
class Librarian;
class PerformanceData;
class Track;
class TrackCollection;
} // namespace librarian

class SeratoUpdateJob : public Job, public ulvoWeaver::ProgressInterface
{
public:
    enum UpdateSteps { StepTracks = 0, StepCrates = 1, StepTags = 2 };

    // What a run did, for the caller once it ended.
    struct Summary {
        std::size_t added = 0;
        std::size_t found = 0;
        std::size_t removed = 0;
        std::size_t crates = 0;
        bool complete = true;
        // Crate files (or the crate list) that could not be read, passed over.
        std::size_t damagedCrates = 0;
    };

    // `stateMap` may be null: every file type is then supported.
    SeratoUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, ulvo::refptr<StateMap> stateMap,
        const std::shared_ptr<ulvoDeviceHotPlugger>& hotPlugger);
    ~SeratoUpdateJob() override;

    void requestAbort() override;
    void setProgress(const ThreadWeaver::JobPointer& job, float progress) override;
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override;

    Summary summary() const;
    // Reads the computer's library from `folder` in place of the Music folder.
    void setMusicFolder(const std::string& folder) { m_seratoManager.setMusicFolder(folder); }

    // A new track's attributes from a Serato record (no database yet).
    static std::shared_ptr<librarian::Track> createNewTrack(
        const SeratoDB::SeratoFile& file, librarian::Librarian& librarian);
    // The record's text conversions, in the C locale whatever the program's.
    static std::optional<int> lengthOfText(const QString& text);
    static std::optional<int> leadingInteger(const std::string& text);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    using PathToTrack = std::unordered_map<std::string, std::shared_ptr<librarian::Track>>;
    using SelectedFiles = std::map<std::string, std::shared_ptr<SeratoDB::SeratoFile>>;

    void process(librarian::Librarian& librarian);
    static PathToTrack convertToPathToTrackMap(const std::shared_ptr<librarian::TrackCollection>& collection);
    void ensureLibrarianHasSeratoDatabaseForPath(librarian::Librarian& librarian, const std::string& path);
    [[nodiscard]] bool importTracks(
        librarian::Librarian& librarian, const SelectedFiles& selected, const PathToTrack& mirror);
    void flushPendingTracks(librarian::Librarian& librarian);
    void removeVanishedTracks(librarian::Librarian& librarian, std::vector<long long>& allIds);
    void buildCrateStructure(librarian::Librarian& librarian,
        const std::vector<std::shared_ptr<SeratoDB::SeratoCrate>>& crates, const std::vector<std::string>& parentPath);
    void updateMetadata();
    void setProgressForStep(UpdateSteps step, float fraction);
    bool aborted() const;

    std::weak_ptr<librarian::Librarian> m_librarian;
    const ulvo::refptr<StateMap> m_stateMap;
    const QStringList m_supportedFileTypes;
    const std::weak_ptr<ulvoDeviceHotPlugger> m_hotPlugger;
    SeratoDB::SeratoManager m_seratoManager;

    std::vector<std::shared_ptr<librarian::Track>> m_tracks;
    PathToTrack m_pathToTrack;
    std::vector<long long> m_keptIds;
    std::vector<std::pair<std::shared_ptr<librarian::Track>, std::shared_ptr<librarian::PerformanceData>>>
        m_pendingTracks;
    std::uint64_t m_fileCount = 0;

    ThreadWeaver::JobPointer m_self;
    foreign::NestedJob m_tagJob;

    mutable std::mutex m_summaryMutex;
    Summary m_summary;
};
