#pragma once
// The library tracks waiting for analysis, taken through it a few at a time.
// The queue analyses nothing itself: for each track it checks that the file
// is there, removes old results when asked to analyse again, and asks the
// track's data object to run its beat detection; a signal mapper per track
// tells it how each analysis goes.
//
// The queue lives on its own thread ("Analysis Queue Thread"). Every change
// arrives as one of its request signals, emitted on any thread and handled
// on the queue thread; the notifications are emitted there too. The counts
// can be read from any thread.
//
// Design notes:
// - The queue never stalls: a track dropped for any reason (missing file,
//   unknown id, a drum set, a failed library call) lets the next waiting
//   track in at once, and every drop, error and removal runs the finished
//   check, so analysisFinished always comes once both lists are empty.
// - The library callbacks carry the track's id beside the record, so a
//   failed call (null record) still finds and drops its entry.
// - A track whose analysis failed for a reason in the file itself is marked
//   with its file's fingerprint (analysisfailuremark.h); an Analyze of it is
//   passed over (trackAnalysisSkipped) while the file keeps that fingerprint,
//   unless failed tracks are to be tried again. A failure that may pass (the
//   analyser ended or was stopped) marks nothing; a finished analysis takes
//   the mark away.
// - Locks: the queue lock guards the waiting list and the total, the
//   in-progress lock the table of tracks in progress. Only the queue thread
//   holds both at once; other threads read the atomic counts, or take the
//   queue lock alone (total, path lookup).

#include "library/libraryaccess/librarianpointers.h"

#include "trackdata/analysis/analysispreferences.h"

#include "ulvo/refcounted.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace librarian
{
class Librarian;
} // namespace librarian

class ITrackData;
class ITrackDataFactory;
class ITrackDataSignalMapper;

// A library callback's answer about one track: the id the request was made
// for, and the record (null when the library step failed); the availability
// check adds the file's fingerprint and the track's failure mark.
struct AnalysisTrackResult {
    AnalysisTrackResult() = default;
    AnalysisTrackResult(std::int64_t id, LibrarianTrackPointer record)
        : universalId(id)
        , track(std::move(record))
    {
    }

    std::int64_t universalId = -1;
    LibrarianTrackPointer track;
    std::optional<std::int64_t> fileFingerprint;
    std::optional<std::int64_t> failureMark;
    // The record's key as the check read it (-1: none): the queue decides
    // on key detection by it, not by the track data, which belongs to the
    // main thread.
    int key = -1;
};
Q_DECLARE_METATYPE(AnalysisTrackResult)

class AnalysisQueue : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT

public:
    enum Action : int {
        Analyze = 0, // unless the track is analysed already
        ReAnalyze = 1, // discard the stored analysis, then analyse
    };
    Q_ENUM(Action)

    // The number of tracks the library analyses at the same time.
    static constexpr std::size_t kDefaultMaximumInProgress = 5;

    AnalysisQueue(std::size_t maximumInProgress, const std::shared_ptr<librarian::Librarian>& librarian,
        const ulvo::refptr<ITrackDataFactory>& trackDataFactory);
    ~AnalysisQueue() override;

    // Whether `path` is `folder` itself or lies below it; the folder is
    // compared with a trailing separator ("/media/usb" never matches
    // "/media/usb2/a.wav").
    static bool isPathAtOrBelow(const QString& path, const QString& folder);

    // The run's overall progress: finished tracks count 1 each and running
    // ones their fraction, over the run's total, within [0, 1]; none while
    // the total is 0 (after a stop).
    static std::optional<double> overallProgress(
        double runningProgress, std::int64_t total, std::size_t waiting, std::size_t running);

    // Any thread, once the program quits: the request running on the queue
    // thread gives up between two library steps, later requests change
    // nothing, and no waiting track is taken in any more.
    void close() noexcept { m_closing.store(true, std::memory_order_release); }
    bool closing() const noexcept { return m_closing.load(std::memory_order_acquire); }

    // "AnalysisQueue::Action", "QVector<int64_t>", "LibrarianTrackPointer"
    // and the callback result; once, from any thread.
    static void registerMetaTypes();

    // --- Queries, any thread ---
    std::size_t numberOfTracksToAnalyze() const { return m_waitingCount.load(std::memory_order_acquire); }
    std::size_t numberOfTracksInProgress() const { return m_inProgressCount.load(std::memory_order_acquire); }
    std::size_t numberOfAnalyzedTracks() const
    {
        return static_cast<std::size_t>(m_analyzedCount.load(std::memory_order_acquire));
    }
    // Recounts the run's total (in progress + analysed + waiting) and returns it.
    std::int64_t totalNumberOfTracksToAnalyze();
    // Whether a waiting track's file lies below `path` (a trailing separator
    // is added, so "/media/usb" does not match "/media/usb2/…"). Tracks in
    // progress are not searched.
    bool containsTrackFromPath(const QString& path) const;

signals:
    // --- Requests (any thread; handled on the queue thread) ---
    void addTracks(QVector<int64_t> universalIds, AnalysisQueue::Action action);
    void removeTracks(QVector<int64_t> universalIds);
    void removeUnavailableTracks();
    void stopAnalysis();
    void setAnalysisMinTempo(int minTempo);
    void setAnalysisMaxTempo(int maxTempo);
    void setAnalysisKeyDetectionIsActivated(bool isActivated);
    void setAnalysisImportKeysFromSongs(bool importKeys);
    // Whether tracks marked as failed are analysed again although their file
    // has not changed (off at first).
    void setRetryFailedTracks(bool retry);

    // --- Notifications (queue thread) ---
    // The waiting list changed; also a request to the queue itself.
    void tracksToAnalyzeChanged();
    void trackAnalysisStarted(QString trackName);
    void trackAnalysisFinished(QString trackName);
    void trackAnalysisStopped(QString trackName);
    // A track that failed also ends with trackAnalysisFinished.
    void trackAnalysisFailed(QString trackName);
    // Just before trackAnalysisFailed when the reason lies in the file itself:
    // the track is marked, and passed over while the file stays as it is.
    void trackAnalysisFailedForGood(QString trackName);
    // An Analyze passed over: the track's analysis failed before, for a
    // reason in its file, and the file has not changed since. Not counted.
    void trackAnalysisSkipped(QString trackName);
    void trackAnalysisProgress(QString trackName, double progress);
    void analysisProgress(double progress);
    // Nothing waits and nothing is in progress.
    void analysisFinished();

public slots:
    void onAddTracks(QVector<int64_t> universalIds, AnalysisQueue::Action action);
    void onRemoveTracks(QVector<int64_t> universalIds);
    void onRemoveUnavailableTracks();
    void onStopAnalysis();
    void onSetAnalysisMinTempo(int minTempo);
    void onSetAnalysisMaxTempo(int maxTempo);
    void onSetAnalysisKeyDetectionIsActivated(bool isActivated);
    void onSetAnalysisImportKeysFromSongs(bool importKeys);
    void onSetRetryFailedTracks(bool retry);
    void onTrackToAnalyzeChanged();

    // From the signal mappers.
    void onDetectionStarted(QString trackPath);
    void onDetectionStopped(int64_t trackId, QString trackPath);
    void onDetectionFinished(int64_t trackId, QString trackPath, double bpm);
    void onDetectionProgress(int64_t trackId, QString trackPath, double progress);
    void onDetectionError(int64_t trackId, QString trackPath);

    // From the library operations.
    void onTrackAvailabilityChecked(AnalysisTrackResult result);
    void onAnalysisDataRemoved(AnalysisTrackResult result);

private:
    struct WaitingEntry {
        std::int64_t universalId;
        Action action;
    };
    struct InProgressEntry {
        ulvo::refptr<ITrackDataSignalMapper> mapper;
        std::int64_t universalId = -1;
        QString path;
        Action action = Analyze;
        bool started = false;
        double progress = 0.0;
        // From the availability check: the record, the file's fingerprint
        // when the analysis was asked for, and the track's failure mark.
        LibrarianTrackPointer track;
        std::optional<std::int64_t> fingerprint;
        std::optional<std::int64_t> failureMark;
        int key = -1;
    };
    using Lock = std::unique_lock<std::mutex>;

    // A new run when nothing is in progress, else the run goes on.
    void startAnalysis();
    void continueAnalysis();
    // Takes waiting tracks until one is on its way or none waits.
    void processNextTrack();
    // Takes the first waiting entry; false when none was taken into progress.
    bool takeNextWaitingTrack();
    // The track by id, its reference followed; null (with the warning) when unknown.
    LibrarianTrackPointer trackToAnalyze(std::int64_t universalId) const;
    void checkTrackAvailability(const LibrarianTrackPointer& track);
    // The factory's track data of the file, living on the main thread.
    ulvo::refptr<ITrackData> trackDataFor(const QString& path) const;

    // Under the in-progress lock: the mapper for `trackData`, stored in the
    // entry of its id (entries of `universalId` take the data's id first).
    void prepareMapperLockFree(std::int64_t universalId, const ulvo::refptr<ITrackData>& trackData);
    // Starts the detection with the in-progress lock held; the lock is
    // released before anything is emitted.
    void startTrackAnalysisAndUnlockIfNeeded(const ulvo::refptr<ITrackData>& trackData, Lock& lock);
    // Removes the entry (if any), then takes the next track and checks for the end.
    void dropTrack(std::int64_t universalId, Lock& lock);
    // A track that ends (finished, stopped, failed); `counted` adds it to the
    // analysed count.
    void endTrack(std::int64_t universalId, const QString& path, bool counted);
    // Takes a track that needs no detection out of the running ones and
    // counts it as analysed; the in-progress lock is held.
    void endWithoutDetectionLockFree(std::int64_t universalId);
    void reportFinishedWithoutDetection(const ulvo::refptr<ITrackData>& trackData);
    // Marks the track of the entry (by id) as failed for good, or takes its
    // mark away, on the save pool; nothing when there is nothing to change.
    // True when a mark is written.
    bool markFailedForGood(std::int64_t universalId);
    void removeFailureMark(std::int64_t universalId);

    // Operations on the in-progress table; the caller holds the in-progress lock.
    void addTrackToInProgressLockFree(InProgressEntry entry);
    // Takes out the first entry of the id; warns when there is none.
    bool removeTrackFromInProgressLockFree(std::int64_t universalId, bool warn = true);
    InProgressEntry* getTrackInfoLockFree(std::int64_t universalId);
    bool trackAnalysisIsInProgressLockFree(std::int64_t universalId) const;
    void removeFromStoppingList(std::int64_t universalId);
    // Keeps the mapper until the queue thread's current event is over: it may
    // be the sender of the report being handled.
    void retire(ulvo::refptr<ITrackDataSignalMapper> mapper);

    void updateTotalNumberOfTracks();
    // Takes both locks; emits analysisFinished when both lists are empty.
    void checkAnalysisFinished();
    void publishCountsLockFree();
    // The preferences for a track whose record holds `key` (-1: none).
    AnalysisPreferences preferencesForKey(int key) const;
    QVector<int64_t> convertReferences(const QVector<int64_t>& universalIds) const;

    const std::size_t m_maximumInProgress;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const ulvo::refptr<ITrackDataFactory> m_trackDataFactory;
    AnalysisPreferences m_preferences; // queue thread only
    bool m_retryFailed = false; // queue thread only

    mutable std::mutex m_queueLock;
    mutable std::mutex m_inProgressLock;
    std::deque<WaitingEntry> m_waiting; // queue lock
    std::int64_t m_total = 0; // queue lock
    std::vector<InProgressEntry> m_inProgress; // in-progress lock
    // Mappers of track data whose analysis a stop or removal aborted, kept
    // until they report (queue thread only).
    std::vector<ulvo::refptr<ITrackDataSignalMapper>> m_stopping;
    std::vector<ulvo::refptr<ITrackDataSignalMapper>> m_retired; // queue thread only

    std::atomic<std::size_t> m_waitingCount { 0 };
    std::atomic<std::size_t> m_inProgressCount { 0 };
    std::atomic<std::int64_t> m_analyzedCount { 0 };
    std::atomic<bool> m_closing { false };
};
