#pragma once
// Brings the Serato mirrors (one "sm.db"/"sp.db" pair per device) into line
// with the Serato libraries of the mounted drives and of the computer, read
// in that order: a mirror track for every listed file of a supported type
// (new ones added in batches of 1024), the crates rebuilt, vanished tracks
// removed, then the tag re-read job over the tracks of this run, a batch at
// a time, which also stores the cue markers and loops found in the files'
// tags.
//
// Each mirror is locked (its writer lock) before it is read and written in
// one transaction of its own, committed once all of the run is in: a failed,
// stopped or killed run leaves every mirror as it was, and the found tracks
// it gave their files' names in memory as they were (foreign/priorvalues.h).
//
// The libraries are streamed (SeratoDB::Database::stream), twice: once to
// choose each file's record (a file listed again, or by a later library,
// takes the last record), once to import the chosen ones (a track list that
// changed between the reads counts as not read whole). Of the tracks only
// a path-to-id map and the ids of this run are held; a crate's entries are
// read from its file when it is built.
//
// A track list ("database V2") not read whole, or a crate that cannot be
// read again, fails the run with the reason in its error: nothing goes on
// the strength of what could not be read. A crate file the first read could
// not read is passed over with a warning and counted, and keeps what the
// mirrors held of it (the crates that could be read are built); a library
// whose crate list could not be read keeps every crate of its own mirror.
// A crate is made in each mirror that holds one of its tracks, or where a
// crate below it got tracks; one made nowhere (an empty one among them) is
// passed over and counted.

#include "foreign/albumartpass.h"
#include "foreign/priorvalues.h"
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
class Database;
class Librarian;
class PerformanceData;
class Track;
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
        // Crates listed without a crate file or below no listed crate.
        std::size_t missingCrates = 0;
        // Records of a type not supported or without a path; records of a
        // path listed again (the last one is taken).
        std::size_t unsupportedTracks = 0;
        std::size_t repeatedTracks = 0;
        // Tracks the mirror of their drive cannot hold (a file outside the drive).
        std::size_t refusedTracks = 0;
        // Crate entries naming no track of the run.
        std::size_t skippedEntries = 0;
        // Crates not made: no entry of theirs is a track of the run, and no
        // crate below them got one (an empty crate among them).
        std::size_t skippedCrates = 0;
        // Everything the libraries named and the run did not take.
        std::size_t leftOut() const
        {
            return damagedCrates + missingCrates + unsupportedTracks + repeatedTracks + refusedTracks + skippedEntries
                + skippedCrates;
        }
    };

    // `supportedFileTypes` are the extensions of the files the program
    // plays (".mp3"), which the import takes; none takes every file.
    SeratoUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, ulvo::refptr<StateMap> stateMap,
        QStringList supportedFileTypes, const std::shared_ptr<ulvoDeviceHotPlugger>& hotPlugger);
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
    // A file of the mirror or of this run, by its path.
    struct Entry {
        long long id = 0; // the track's universal id (of the mirror, or once added); 0: none yet
        bool inMirror = false; // a track of the mirror when the run began
        bool respelled = false; // that track stored under another spelling of the file's name
        bool chosen = false; // a library of this run lists it
        std::uint32_t library = 0; // the chosen record: its library and its place in the track list
        std::uint32_t record = 0;
    };
    using Paths = std::unordered_map<std::string, Entry>;
    using Libraries = std::vector<std::shared_ptr<SeratoDB::SeratoDatabase>>;
    using Mirrors = std::vector<std::shared_ptr<librarian::Database>>;
    class MirrorWrites;
    // A crate that could not be read, as the mirrors held it before the run.
    struct KeptCrate {
        std::vector<std::shared_ptr<librarian::Database>> mirrors; // those that had it
        std::vector<long long> ids; // its tracks, in crate order
    };

    void process(librarian::Librarian& librarian);
    void noteCompleteness();
    // Fails the run with `why` in its error (nothing of it is kept).
    void fail(const QString& why);
    // Every Serato mirror known now locked, or the run failed.
    [[nodiscard]] bool lockMirrors(librarian::Librarian& librarian);
    // The tracks, the removals and the crates in each mirror's transaction,
    // committed once all of it is done; false when nothing is to be kept.
    [[nodiscard]] bool importAll(
        librarian::Librarian& librarian, const Libraries& libraries, std::vector<long long>& allIds);
    // The mirror's tracks as entries; their ids into `allIds`. False when
    // they could not all be read: none is then taken for new or vanished.
    [[nodiscard]] bool loadMirror(librarian::Librarian& librarian, std::vector<long long>& allIds);
    // The first read of every library: the record chosen for each file.
    [[nodiscard]] bool chooseRecords(librarian::Librarian& librarian, Libraries& libraries);
    void ensureLibrarianHasSeratoDatabaseForPath(librarian::Librarian& librarian, const std::string& path);
    // The second read: the chosen records found in the mirror or added.
    [[nodiscard]] bool importTracks(librarian::Librarian& librarian, const Libraries& libraries);
    // The found track of `id` takes the name the file has now (`path`), or
    // the run failed.
    [[nodiscard]] bool takeFileName(librarian::Librarian& librarian, long long id, const QString& path);
    void flushPendingTracks(librarian::Librarian& librarian);
    [[nodiscard]] bool removeVanishedTracks(librarian::Librarian& librarian, std::vector<long long>& allIds);
    // The crates of every library built again: those that could be read from
    // their files, those that could not as the mirrors held them; false when
    // the run cannot go on.
    [[nodiscard]] bool rebuildCrates(librarian::Librarian& librarian, const Libraries& libraries);
    // Each crate of `crates` made in the mirrors that hold its tracks, and
    // in those where a crate below it got tracks; a crate made nowhere is
    // passed over and counted. The mirrors where any of them was made.
    Mirrors buildCrateStructure(librarian::Librarian& librarian, const SeratoDB::SeratoDatabase& library,
        const std::vector<std::shared_ptr<SeratoDB::SeratoCrate>>& crates, const std::vector<std::string>& parentPath);
    // The crate at `titlePath` found or made in `mirror` unless `made` has
    // it already (then added to it); false when the run failed.
    [[nodiscard]] bool makeCrate(const std::shared_ptr<librarian::Database>& mirror,
        const std::vector<std::string>& titlePath, const std::string& crateName, Mirrors& made);
    // The tracks of `ids` into the crate at `titlePath` of each mirror
    // holding them; `made`: the mirrors whose crate of the path is there.
    void fillCrate(librarian::Librarian& librarian, const std::vector<long long>& ids,
        const std::vector<std::string>& titlePath, const std::string& crateName, bool reportProgress, std::size_t crate,
        std::size_t crateCount, Mirrors& made);
    void updateMetadata();
    void setProgressForStep(UpdateSteps step, float fraction);
    bool aborted() const;

    std::weak_ptr<librarian::Librarian> m_librarian;
    const ulvo::refptr<StateMap> m_stateMap;
    const QStringList m_supportedFileTypes;
    const std::weak_ptr<ulvoDeviceHotPlugger> m_hotPlugger;
    SeratoDB::SeratoManager m_seratoManager;

    Paths m_paths;
    // The ids of this run's tracks (found and added), in the order read.
    std::vector<long long> m_keptIds;
    // The found tracks that took their file's name, told once the run is kept.
    std::vector<long long> m_respelledIds;
    // Those tracks as they were, put back when the run is not kept.
    foreign::PriorValues m_prior;
    std::vector<std::pair<std::shared_ptr<librarian::Track>, std::shared_ptr<librarian::PerformanceData>>>
        m_pendingTracks;
    std::vector<Entry*> m_pendingEntries;
    std::uint64_t m_fileCount = 0;
    bool m_complete = true;
    // Crate files (or crate lists) the first read could not read.
    std::size_t m_damagedCrates = 0;
    // The locks and transactions of the mirrors written, while the run holds them.
    std::unique_ptr<MirrorWrites> m_writes;
    // The first library whose track list could not be read whole, and why.
    QString m_damaged;
    // While the crates are built: the damaged ones by title path.
    std::map<std::vector<std::string>, KeptCrate> m_keptCrates;

    ThreadWeaver::JobPointer m_self;
    // Also stores the cue markers and loops of the files' tags.
    foreign::AlbumArtPass m_tagPass { true };

    mutable std::mutex m_summaryMutex;
    Summary m_summary;
};
