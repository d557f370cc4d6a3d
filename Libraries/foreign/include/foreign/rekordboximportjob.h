#pragma once
// Brings the library a Rekordbox export left on a drive into the program's
// own library on that drive, all or nothing in one transaction: the export's
// tracks (metadata, album art, cues and loops; tracks the library holds are
// updated), its playlist tree with the entries, then the removal of the
// tracks an earlier export brought in that this one no longer holds.
//
// Tracks found only in the drive's Serato mirror are moved into the drive's
// library before the transaction begins (a move commits both libraries in
// transactions of its own), so a rolled-back import never leaves one half
// moved. Paths from the drive that would leave it ("..", NUL) are skipped,
// and so is a path the export names twice (its first row counts).
//
// An export the reader found damaged (cut short, a chain that leads off the
// file, a page that is not the one its chain named or not of its table, a
// row table that does not hold together) is not whole: what its rows lack
// says nothing of what the drive holds, so the run fails and rolls back, and
// nothing is removed. So does a run that would remove tracks while the
// export's own pages hold rows its chain missed.

#include "foreign/formats/pdbreader.h"

#include "jobs/framework/job.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class StateMap;

namespace librarian
{
class Database;
class Librarian;
class PerformanceData;
class Track;
} // namespace librarian

class RekordBoxImportJob : public Job
{
public:
    using TrackAndPerformanceData
        = std::pair<std::shared_ptr<librarian::Track>, std::shared_ptr<librarian::PerformanceData>>;

    // Where a test makes a phase fail (as a failed library call would).
    enum class Phase { None, Tracks, Playlists, Removal };

    // What a run did, for the caller once it ended.
    struct Summary {
        std::int32_t counter = -1;
        std::size_t imported = 0;
        std::size_t removed = 0;
        std::size_t playlists = 0;
        // Rows passed over: a path named twice, a path that leaves the drive, a
        // list the list rules refuse (with the lists inside it).
        std::size_t skipped = 0;
    };

    // Artwork files larger than this are not read.
    static constexpr qint64 kDefaultMaxArtworkBytes = qint64(16) << 20;

    // `stateMap` may be null: cues without a colour of their own then keep the slot's.
    RekordBoxImportJob(std::shared_ptr<librarian::Librarian> librarian, const QString& volumePath, StateMap* stateMap);
    ~RekordBoxImportJob() override;

    QString volume() const { return m_volumePath; }
    // The export's read counter as the run read it at its start (-1 before).
    std::int32_t readCounter() const { return m_readCounter.load(); }
    Summary summary() const;

    void setMaxArtworkBytes(qint64 bytes) { m_maxArtworkBytes = bytes; }
    // Let a test fail a phase (as a failed library call would), or abort
    // the run once it enters one (as a user would).
    void failPhaseForTest(Phase phase) { m_failIn = phase; }
    void abortInPhaseForTest(Phase phase) { m_abortIn = phase; }
    // Whether the album art of the export is imported (on unless switched off).
    void setImportArtwork(bool import) { m_withArtwork = import; }

    [[nodiscard]] bool importTracks(const ThreadWeaver::JobPointer& self, PDBReader& reader, float start, float share);
    [[nodiscard]] bool importPlaylists(
        const ThreadWeaver::JobPointer& self, PDBReader& reader, float start, float share);
    // Removes what an earlier export brought in that this one lacks. A run
    // that would remove tracks while the export's own pages hold more track
    // rows than its chain gave (a chain cut at a page that looks whole) is
    // damaged: it fails and removes nothing.
    [[nodiscard]] bool removeImportedTracks(const ThreadWeaver::JobPointer& self, PDBReader& reader,
        std::int32_t counter, const std::shared_ptr<librarian::Database>& database);
    bool importCues(PDBReader& reader, const PDBTrack& pdbTrack, const TrackAndPerformanceData& track);
    bool importArtwork(const PDBTrack& pdbTrack, const std::shared_ptr<librarian::Track>& track,
        const std::vector<PDBArtwork>& artworks, PDBReader& reader);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    class NameTables;

    void process(const ThreadWeaver::JobPointer& self, librarian::Librarian& librarian);
    void moveSeratoTracks(const ThreadWeaver::JobPointer& self, librarian::Librarian& librarian, PDBReader& reader);
    bool aborted(const ThreadWeaver::JobPointer& self);
    void entering(Phase phase);
    void progress(const ThreadWeaver::JobPointer& self, float value);
    void message(const ThreadWeaver::JobPointer& self, const QString& text);
    void fail(const QString& message);
    void nothingKept();

    std::shared_ptr<librarian::Librarian> m_librarian;
    const QString m_volumePath;
    ulvo::refptr<StateMap> m_stateMap;
    std::map<long long, long long> m_importedTrackIds;
    std::atomic<std::int32_t> m_readCounter { -1 };
    qint64 m_maxArtworkBytes = kDefaultMaxArtworkBytes;
    Phase m_failIn = Phase::None;
    Phase m_abortIn = Phase::None;
    bool m_withArtwork = true;
    std::atomic<std::size_t> m_imported { 0 };
    std::atomic<std::size_t> m_removed { 0 };
    std::atomic<std::size_t> m_playlists { 0 };
    std::atomic<std::size_t> m_skipped { 0 };
    // Tracks of this run that an earlier import had brought in (a key not 0).
    std::size_t m_keptFromEarlier = 0;
    // Tracks whose analysis file names cues that could not be read.
    std::size_t m_unreadCues = 0;
};
