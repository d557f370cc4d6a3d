#pragma once
// The frame of every packing job: tracks chosen by file, URL, universal id or
// record are copied into the music folder of another library (as a rule the
// one on a drive) and added there with their metadata, album art and
// performance data. Derived jobs add their list work through three hooks.
//
// One run, on a job-queue worker thread (the tags of files no library knows
// are read ahead on up to four threads of its own, TagReadAhead, and the
// copies written under their temporary names on up to three, CopyWriters;
// this thread alone names the copies and writes the records): bundles
// (one per selected track) →
// the copies of other selected tracks dropped → one listing of the music
// folder → the files still to copy → the free-space check (every file
// rounded up to the drive's block size, none larger than the drive takes) →
// per track: destination, copy, record prepared → two batched inserts (one
// transaction each, after every copy) → onTrackPacked per packed track.
//
// Design notes:
// - Copies go through SafeFileCopy: no file under a real name is ever
//   partial, and an older copy stays whole until its replacement exists. The
//   temporary files a killed run left are removed before the listing.
// - Files and folders are created under the spelling the record stores (the
//   exact bytes of the source's name); the private-use mapping of the names
//   FAT and exFAT cannot hold applies below the drive root, and only on those.
// - Failures are never success: a gone librarian or destination database, a
//   music folder that cannot be listed and anything the library layer throws
//   end the job Failed with its error set, and so does a run stopped because
//   its drive was pulled out (the hot plugger no longer lists it): its
//   copies stay for the next run, its library is not opened again. The
//   drives the job registered are released on every way out.
// - Results: 0 done, 1 done but a source file was missing (the track went
//   into the crate "Missing Tracks"/"Packing Job" of the computer's library),
//   2 stopped (abort, no space, a fatal track, a refused hook, a failed
//   database update), 3 done but tracks were refused (a source that is a
//   file of the drive's library folder other than its music, or of no
//   supported audio type; a target that a link on the way takes out of the
//   drive): each is named with its reason and the job ends Failed.
// - One writer at a time: the destination library's writer lock
//   (librarian/librarywriterlock.h) is held for the whole run, waited for
//   within its bounded wait; a library still in use fails the job saying so.
// - Every folder on the way to a copy's target is resolved and must stay on
//   the drive (legacy/drivetargets.h); a folder is never made through a link
//   out of it.

#include "jobs/framework/drivelocks.h"
#include "export/copywriters.h"
#include "export/packingdrivefacts.h"
#include "export/safefilecopy.h"
#include "export/packinghelper.h"

#include "jobs/framework/job.h"

#include "library/analysis/analysiscontroller.h"

#include "state/statemap.h"

#include "librarian/databaseinterruptor.h"

#include "ulvo/refcounted.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QRegExp>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class LibrarianController;
class TagReadAhead;
class LibraryPreferences;
class StateMap;

namespace Legacy
{
class DriveTargets;
} // namespace Legacy

namespace librarian
{
class Database;
class Librarian;
class LibraryWriterLock;
class List;
class PerformanceData;
class Track;
} // namespace librarian

class AbstractPackingJob : public Job
{
public:
    // One track to pack.
    struct TrackBundle {
        QString sourceFilePath;
        std::shared_ptr<librarian::Track> sourceTrack;
        std::shared_ptr<librarian::Track> destinationTrack;
        std::shared_ptr<librarian::PerformanceData> destinationPerformanceData;
        qint64 sourceUniversalId = -1;
        bool needsInsert = false;
        int position = 0;
    };

    struct TrackWithPosition {
        std::shared_ptr<librarian::Track> track;
        std::uint32_t position = 0;
    };

    // Bundles waiting for the database update, found again by kind: the same
    // source track, or destination records with equal artist, album and
    // file name.
    struct QueuedBundles {
        std::vector<TrackBundle> bundles;
        QHash<qint64, std::size_t> bySource;
        QHash<QString, std::size_t> byName;
    };

    // Results of executePacking and processTracks.
    enum Result : int { kPacked = 0, kPackedWithMissingFiles = 1, kStopped = 2, kPackedWithRefusals = 3 };

    // Codes of copyFile.
    enum CopyCode : int {
        kCopyDone = 0,
        kCopyReplaced = 1,
        kCopyFailed = 2,
        kCopySourceMissing = 3,
        kCopyNoFolder = 4,
        kCopyRemoveFailed = 5,
        // The file was not counted by the free-space check and does not fit.
        kCopyNoSpace = 6,
        // The target lies behind a link out of the drive.
        kCopyRefused = 7,
        // Written under its temporary name, waiting for the batch's sync.
        kCopyPending = 8,
    };

    // `controller` may be empty (it only names the drive); `destinationFolder`
    // is the library folder to pack into. The drive facts default to the
    // system's and the controller's hot plugger.
    AbstractPackingJob(std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<LibrarianController> controller,
        const QString& destinationFolder, StateMap* stateMap, const LibraryPreferences& preferences);
    // Without a librarian controller (tools, tests): the drive is named by its mount point.
    AbstractPackingJob(std::shared_ptr<librarian::Librarian> librarian, const QString& destinationFolder,
        StateMap* stateMap, const LibraryPreferences& preferences);
    ~AbstractPackingJob() override;

    // Inputs, each replacing its earlier value; set before the job is queued.
    void setFilesToPack(const QStringList& files);
    void setUrlsToPack(const QList<QUrl>& urls, const QRegExp& filter, bool recurseIntoFolders);
    void setUniversalTrackIdsToPack(const QVector<qint64>& ids);
    void setTracksToPack(const std::vector<std::shared_ptr<librarian::Track>>& tracks);
    void setTracksWithPositionToPack(const std::vector<TrackWithPosition>& tracks);
    void setDriveFacts(std::shared_ptr<const PackingDriveFacts> facts);
    // Whether a missing source is packed anyway (also set by the program's
    // "-packMissingFiles").
    void setPackMissingFiles(bool pack) { m_packMissingFiles = pack; }

    void requestAbort() override;

    // What the run did (read after it ended).
    int result() const { return m_result.load(); }
    // The copies it made and left on the drive; those a failed run made and
    // removed again (they had no record).
    int filesCopied() const { return m_filesCopied.load(); }
    int copiesRemoved() const { return m_copiesRemoved.load(); }
    int recordsInserted() const { return m_recordsInserted.load(); }
    const QString& destinationPath() const { return m_destinationPath; }
    const QString& driveMountPoint() const { return m_driveMountPoint; }
    const QString& deviceName() const { return m_deviceName; }
    const std::vector<std::string>& missingTracksListPath() const { return m_missingTracksListPath; }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

    // Called once before the per-track loop; non-zero stops the job.
    virtual int onPackingStarted() { return 0; }
    // Once per packed bundle; 0 accepts, anything else stops the job.
    virtual int onTrackPacked(
        const std::shared_ptr<librarian::Track>& packedTrack, qint64 sourceUniversalId, int position)
        = 0;
    // Once after every packed bundle was reported; 0 accepts, anything else
    // fails the job (derived jobs write what they gathered in one step).
    virtual int onPackingFinished() { return 0; }
    // Publishes "%1 %2 remaining".
    virtual void onTracksRemainingChanged(unsigned long remaining);
    // After each file written to the drive (derived jobs count or watch).
    virtual void onFileCopied(const QString& destination) { Q_UNUSED(destination) }

    void prePacking(ThreadWeaver::JobPointer self);
    [[nodiscard]] int executePacking();
    void postPacking();

    // Drive locks, by drive root; each root registered once with the job
    // controller while any of its paths is locked.
    void lockResource(const QString& path);
    void releaseResource(const QString& path);
    void releaseResources();

    const std::atomic<bool>& abortFlag() const { return shouldAbort(m_self); }
    std::shared_ptr<librarian::Librarian> lockedLibrarian() const { return m_librarian.lock(); }
    // Copies share its interrupt state: an abort also stops their queries.
    const librarian::DatabaseInterruptor& interruptor() const { return m_interruptor; }
    void setResult(int result) { m_result = result; }
    ThreadWeaver::JobPointer selfPointer() const { return m_self; }

private:
    using LibrarianPointer = std::shared_ptr<librarian::Librarian>;
    using DatabasePointer = std::shared_ptr<librarian::Database>;
    using TrackPointer = std::shared_ptr<librarian::Track>;

    int packingSequence(const LibrarianPointer& librarian);
    [[nodiscard]] int processTracks(const LibrarianPointer& librarian, const DatabasePointer& database);
    bool aborted();
    bool driveWentAway() const;
    // Why a file is no source to pack (empty when it is one).
    QString sourceRefusal(const QString& path) const;
    // Counts a track passed over, with the first reason.
    void refuse(const QString& why);
    // Sets Failed with the error and returns kStopped.
    int fail(const QString& title, const QString& message);

    // Selecting (the bundles, the copies dropped, the files to copy).
    bool prepareCopiedTracksFolder(const DatabasePointer& database);
    void findTracksToPack(const LibrarianPointer& librarian, const QStringList& files, const DatabasePointer& database);
    void findTracksToPack(
        const LibrarianPointer& librarian, const QVector<qint64>& universalIds, const DatabasePointer& database);
    void findTracksToPack(const std::vector<TrackPointer>& tracks, const DatabasePointer& database);
    void findTracksToPack(const std::vector<TrackWithPosition>& tracks, const DatabasePointer& database);
    void filterTracksToPack(const LibrarianPointer& librarian);
    QStringList gatherFilePathsOfBundles();
    QStringList selectFilesToCopy(const QStringList& files);
    bool isEnoughSpaceAvailable(const QStringList& filesToCopy);
    std::int64_t bytesUsed(const TrackPointer& track) const;
    // The same for many tracks, each library asked once per record kind
    // (track by track where that fails, as bytesUsed answers).
    std::vector<std::int64_t> bytesUsedOf(const std::vector<TrackPointer>& tracks) const;

    // One track between its copy's writing and its naming: the copy waits
    // under its temporary name for the batch's one sync, the record read
    // for its destination with it.
    struct StagedTrack {
        TrackBundle* bundle = nullptr;
        QString source;
        QString destination;
        int code = kCopyFailed;
        // Why the copy failed, as the system says it.
        QString error;
        bool replaced = false;
        qint64 copyStarted = 0;
        // The copy's bytes, and its writing until the batch is synced.
        std::int64_t bytes = 0;
        std::shared_ptr<CopyWriters::Copy> writing;
        SafeFileCopy::Pending copy;
        std::pair<TrackPointer, std::shared_ptr<librarian::PerformanceData>> record;
    };
    // Copies pending in one batch at most (files, bytes): each batch's sync
    // writes out the drive's whole file system, so a batch is large.
    static constexpr int kBatchFiles = 500;
    // Files looked up in the libraries at once.
    static constexpr std::size_t kLookupBatch = 500;
    static constexpr std::int64_t kBatchBytes = std::int64_t(256) << 20;
    // Results of stageTrack besides those of processTracks.
    static constexpr int kStaged = 10;
    static constexpr int kCollides = 11;

    // One track, in two halves: its destination chosen and its copy written
    // (kStaged; kCollides when a copy of the batch waits for that name; else
    // a result of processTracks), then, once the batch is synced, its copy
    // named and its record prepared.
    [[nodiscard]] int stageTrack(
        StagedTrack& staged, const LibrarianPointer& librarian, const DatabasePointer& database);
    [[nodiscard]] int finishTrack(
        StagedTrack& staged, const LibrarianPointer& librarian, const DatabasePointer& database);
    // The destinations' records of a batch, read in one statement before its
    // tracks are finished; a track's own look-up then takes its record from
    // there (once), or reads it alone after a write that may have changed it.
    // After a failed run: the copies it made that have no record go, and
    // the folders they leave empty.
    void removeUnrecordedCopies(const DatabasePointer& database);
    void lookUpDestinations(const std::vector<StagedTrack>& batch, const DatabasePointer& database);
    void lookUpDestination(TrackBundle& bundle, const QString& destination, const DatabasePointer& database);
    QString getSourceFilePath(const TrackBundle& bundle) const;
    QString getFileDestination(const TrackBundle& bundle, const LibrarianPointer& librarian,
        const DatabasePointer& database, const QString& source);
    QString fixDestination(const QString& source, const QString& destination, const QString& folder) const;
    // Below the drive root, in the private-use form when the drive's names need it.
    QString onDriveSpelling(const QString& path) const;
    // copyFile's checks, then the copy handed to the writers (kCopyPending) or its code.
    [[nodiscard]] int beginCopy(StagedTrack& staged);
    // Waits for the copy's writing: kCopyPending once written, else its code.
    [[nodiscard]] int takeCopy(StagedTrack& staged);
    // The synced copy named and counted: kCopyDone, kCopyReplaced or kCopyFailed.
    [[nodiscard]] int finishCopy(StagedTrack& staged);
    bool requiresPacking(const LibrarianPointer& librarian, const DatabasePointer& database, TrackBundle& bundle);
    bool preparePacking(const LibrarianPointer& librarian, TrackBundle& bundle, const QString& destination);
    bool copyDataFromOriginalTrack(const TrackPointer& source, const TrackPointer& destination,
        const LibrarianPointer& librarian, const DatabasePointer& database);
    std::pair<TrackPointer, std::shared_ptr<librarian::PerformanceData>> makeTrackAndPerformanceData(
        const LibrarianPointer& librarian, const QString& path);
    // Whether the bundle's destination needs the record of its file read
    // from its tags (a file of no library, not on the drive nor copied there).
    bool needsRecordOfFile(const TrackBundle& bundle) const;
    // Has the records of the bundles from `current` on read ahead.
    void readRecordsAhead(std::size_t current);
    // The record of the bundle's file (none when the file is missing).
    std::pair<TrackPointer, std::shared_ptr<librarian::PerformanceData>> recordOfFile(
        const TrackBundle& bundle, const LibrarianPointer& librarian);
    bool updateMetaData(const LibrarianPointer& librarian, const TrackPointer& track, int flags);
    // The queued bundle of the same kind; null after queueing a copy of `bundle`.
    TrackBundle* findButPushBackIfNotFound(const TrackBundle& bundle, QueuedBundles& queued);
    bool packTracks(const LibrarianPointer& librarian, QueuedBundles& queued, bool rememberAsCopies);
    int internalOnTrackPacked(const TrackPointer& track, qint64 sourceUniversalId, int position);
    void processMissingTrack(const LibrarianPointer& librarian, const TrackPointer& sourceTrack);
    qint64 getUniversalIdOfSource(const TrackBundle& bundle, librarian::Librarian& librarian) const;

    // Looking up a track packed earlier.
    TrackPointer findCopiedTrack(const TrackPointer& source, const DatabasePointer& destination) const;
    // The same for many sources (null: none), the destination asked once per
    // 500 tracks of each source library, in the order given. A failed ask
    // sets m_copiesUnread: its sources are not known to be unpacked.
    std::vector<TrackPointer> findCopiedTracks(
        const std::vector<TrackPointer>& sources, const DatabasePointer& destination) const;
    TrackPointer findTrack(const TrackPointer& source, const DatabasePointer& destination);
    TrackPointer findTrack(const QString& path, const DatabasePointer& destination);
    // The same for many files, the destination library asked once for all
    // (by path, then by file name), in the order given.
    std::vector<TrackPointer> findTracks(const std::vector<QString>& paths, const DatabasePointer& destination);
    // The first candidate of the size whose content equals the source's (any
    // of the size without a source).
    TrackPointer sameFileAmong(
        const std::vector<TrackPointer>& candidates, qint64 size, const QString& sourcePath = QString());

    void reportProgressOf(float progress);

    std::weak_ptr<librarian::Librarian> m_librarian;
    QString m_destinationPath;
    QString m_driveMountPoint;
    QString m_deviceName;
    librarian::DatabaseInterruptor m_interruptor;
    ThreadWeaver::JobPointer m_self;

    QList<QUrl> m_urlsToPack;
    QRegExp m_urlFilter;
    bool m_recurseIntoFolders = false;
    QStringList m_filesToPack;
    QVector<qint64> m_universalTrackIdsToPack;
    std::vector<TrackWithPosition> m_tracksWithPositionToPack;
    std::vector<TrackPointer> m_tracksToPack;

    std::vector<TrackBundle> m_bundles;
    QueuedBundles m_bundlesToAddAsCopies;
    QueuedBundles m_bundlesToAdd;
    std::vector<TrackBundle> m_bundlesAlreadyPacked;
    QString m_copiedTracksFolder;
    QString m_databasePath;
    MusicFolderIndex m_existingFiles;
    // The record of a file no library knows, read from its tags before its
    // destination is chosen (one read gives its folder and its record).
    std::pair<TrackPointer, std::shared_ptr<librarian::PerformanceData>> m_pendingRecord;
    // Those records are read on other threads a few hundred bundles ahead of
    // the one packed; m_readAsked marks the bundles asked for.
    static constexpr std::size_t kReadAhead = 256;
    std::unique_ptr<TagReadAhead> m_readAhead;
    // The copies are written on threads of their own (CopyWriters) while
    // this thread chooses the next destinations.
    static constexpr unsigned kCopyWriters = 3;
    std::unique_ptr<CopyWriters> m_writers;
    std::vector<char> m_readAsked;
    std::size_t m_readsAskedUpTo = 0;
    // What the free-space check left, for files it did not count (a name
    // found taken by other content); the files it counted.
    std::int64_t m_spaceLeft = 0;
    std::int64_t m_blockSize = 1;
    std::int64_t m_fileSizeLimit = 0;
    QSet<QString> m_countedFiles;
    // The targets of the batch's copies not named yet.
    QSet<QString> m_pendingDestinations;
    // The files this run created on the drive (named, not replacing one):
    // a run that fails removes those it did not record.
    QStringList m_copiesMade;
    // The batch's destination records read at once (null: no record), while
    // nothing written since may have changed them.
    QHash<QString, TrackPointer> m_knownDestinations;
    bool m_destinationsKnown = false;
    // The drive's copied marks could not be read: packing stops before any copy.
    mutable bool m_copiesUnread = false;
    bool m_packMissingFiles = false;
    bool m_convertNames = false;
    // The hot plugger listed the drive as the run began: a drive it no
    // longer lists was pulled out during the run.
    bool m_driveListed = false;
    // A report of a track the drive already held was refused: the job stops.
    bool m_reportRefused = false;
    QElapsedTimer m_packingTimer;
    AnalysisHelper m_analysisHelper;
    std::shared_ptr<const PackingDriveFacts> m_driveFacts;
    DriveLocks m_driveLocks;
    std::vector<std::string> m_missingTracksListPath;
    std::shared_ptr<librarian::List> m_missingTracksList;

    std::unique_ptr<librarian::LibraryWriterLock> m_writerLock;
    std::unique_ptr<Legacy::DriveTargets> m_targets;
    int m_refused = 0;
    QString m_firstRefusal;

    std::atomic<int> m_result { kPacked };
    std::atomic<int> m_filesCopied { 0 };
    std::atomic<int> m_copiesRemoved { 0 };
    std::atomic<int> m_recordsInserted { 0 };
};
