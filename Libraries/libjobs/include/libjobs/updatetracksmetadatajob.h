#pragma once
// Brings many track records up to date from their files' tags (TrackTags):
// texts, tempo, key, file facts, dates, availability, the compatibility mark,
// album art and the cue points and loops another DJ program stored in the
// file.
//
// The tracks are refreshed in parallel on a private queue; the changed records
// collect in a buffer that is written in batches of 1024 (track, performance
// data) pairs with multi-row statements, one batch writer of the process at a
// time. A quick refresh only fills a missing tempo and key; a full one takes
// every tag.
//
// Design notes:
// - Files that cannot be read (empty, truncated, unreadable) and names that are
//   not composed (NFC) UTF-8 leave their record as it was; they are counted
//   (tracksNotRefreshed) and, at the job's end, warned about in one line with
//   the count and the first few paths and reasons (or left to the caller,
//   which may gather several jobs' into one line: setWarnsNotRefreshed).
// - Stored cues, loops and the has-Serato mark are replaced only when the file
//   carries Serato markers and its sample rate is known.
// - A batch goes over the rows as stored now (the records were read before
//   their files, maybe long before): what another save stored since in a
//   column the refresh did not change stays.
// - A batch the library refuses keeps its changed marks; the job then ends
//   Failed with its error set.

#include "jobs/framework/job.h"

#include "library/libraryaccess/librarianpointers.h"

#include "librarian/errorcode.h"

#include <QColor>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class DriveUse;
class StateMap;

class MetaData;

namespace librarian
{
class Librarian;
} // namespace librarian

class UpdateTracksMetadataJob : public Job
{
public:
    // Option bits.
    static constexpr int kFastUpdate = 1 | 2; // either bit asks for the quick read of tempo and key
    static constexpr int kLeaveAlbumArt = 4; // reads, compares and stores no album art
    static constexpr int kWriteNoPerformanceData = 8; // no cue conversion, no performance data written
    static constexpr int kSaveNoTracks = 16; // the track records change in memory only

    // Pairs collected before a batch is written.
    static constexpr std::size_t kBatchSize = 1024;
    // Pad-palette colours read from the state tree ("/Scheme/ActionPanel/PadPalette/Color1" to "Color8").
    static constexpr int kPaletteSize = 8;

    // A refreshed track and its performance-data record, null when the file
    // carries nothing for it (the stored record is then neither read nor written).
    using TrackWithPerformanceData = std::pair<LibrarianTrackPointer, LibrarianPerformanceDataPointer>;

    // `stateMap` may be null (no pad palette); an empty track entry is skipped.
    UpdateTracksMetadataJob(std::vector<LibrarianTrackPointer> tracks,
        const std::shared_ptr<librarian::Librarian>& librarian, StateMap* stateMap, int options);
    // The tracks of the universal ids, looked up now in one batch
    // (Librarian::getTracksByUniversalIds); an id without a track gives an
    // empty entry.
    UpdateTracksMetadataJob(const std::vector<long long>& universalIds,
        const std::shared_ptr<librarian::Librarian>& librarian, StateMap* stateMap, int options);

    const std::vector<LibrarianTrackPointer>& tracks() const { return m_tracks; }
    const std::vector<QColor>& padPalette() const { return m_padPalette; }
    // The private queue's number of threads (default: the processor count).
    void setNumberOfThreads(int threads) { m_threads = threads; }
    // The tracks that could not be refreshed from their files, so far.
    std::size_t tracksNotRefreshed() const { return m_notRefreshed.load(); }
    // The first few of them as "path: reason" (at most kNotRefreshedNamed).
    std::vector<QString> notRefreshedExamples() const;
    static constexpr std::size_t kNotRefreshedNamed = 5;
    // Whether the job's end warns of the tracks not refreshed (default true).
    void setWarnsNotRefreshed(bool warns) { m_warnsNotRefreshed = warns; }
    // The one warning line of `count` tracks not refreshed, naming `examples`.
    static void warnNotRefreshed(std::size_t count, const std::vector<QString>& examples);

    // The job's abort flag, read through the job pointer stored when it started.
    bool shouldAbort() const;

    // Sets the track's older-controller compatibility (integer metadata 12)
    // to 1 when its file's type and tags suit that controller, else 0.
    static void isZvx7000Compatible(const LibrarianTrackPointer& track, const MetaData& metaData);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    void refreshAll();
    // The tracks on a private queue of the configured number of threads.
    void refreshInParallel(DriveUse& drives);
    // Refreshes one track from its file and collects it for writing; the
    // whole buffer when it became full (empty otherwise).
    std::vector<TrackWithPerformanceData> refreshTrack(const LibrarianTrackPointer& track);
    // Appends the pair; hands back the whole buffer when it holds 1024 pairs.
    std::vector<TrackWithPerformanceData> pushTrackWithPerformanceDataReturnBufferForBatchUpdate(
        const LibrarianTrackPointer& track, const LibrarianPerformanceDataPointer& performanceData);
    // Writes album art, performance data and tracks of the pairs (each step
    // skipped by its option bit), one batch writer of the process at a time.
    // A refusal is warned about and the first one becomes the job's error.
    void batchUpdateTracks(const std::vector<TrackWithPerformanceData>& pairs);
    void noteWriteError(librarian::EErrorCode error, const QString& message);

    std::vector<LibrarianTrackPointer> m_tracks;
    std::weak_ptr<librarian::Librarian> m_librarian;
    const int m_options;
    std::vector<QColor> m_padPalette;
    int m_threads = 0;

    ThreadWeaver::JobPointer m_self;

    std::mutex m_bufferMutex;
    std::vector<TrackWithPerformanceData> m_pending;
    int m_done = 0;
    std::atomic<std::size_t> m_notRefreshed { 0 };
    bool m_warnsNotRefreshed = true;
    mutable std::mutex m_examplesMutex;
    std::vector<QString> m_notRefreshedExamples;

    std::mutex m_errorMutex;
    librarian::EErrorCode m_writeError = librarian::Ok;
    QString m_writeErrorMessage;
};
