#include "library/analysis/analysisqueue.h"

#include "library/analysis/analysisfailuremark.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/operationtask.h"
#include "library/libraryaccess/trackoperationbodies.h"
#include "library/librarylogging.h"
#include "library/track/itrackdatafactory.h"
#include "library/track/itrackdatasignalmapper.h"

#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"
#include "ulvo/freedheap.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace
{

// The track type of ordinary audio tracks; drum sets, clip sets and
// undefined types are not analysed.
constexpr int kAudioTrackType = 1;
constexpr std::int64_t kInvalidTrackId = librarian::Librarian::kInvalidTrackId;
// The tempi an analysis may be asked for.
constexpr int kLowestTempo = 1;
constexpr int kHighestTempo = 1000;
// Tracks added at once past which the heap they passed through is given back.
constexpr int kLargeBatch = 1000;

QString absolutePath(const librarian::Track& track)
{
    return QString::fromUtf8(track.getAbsoluteFilePath().c_str());
}

// A local reference to track data, released on the main thread where the
// track data lives (ITrackDataSignalMapper::releaseOnMainThread).
class MainThreadTrackData
{
public:
    explicit MainThreadTrackData(ulvo::refptr<ITrackData> trackData)
        : m_trackData(std::move(trackData))
    {
    }
    ~MainThreadTrackData() { ITrackDataSignalMapper::releaseOnMainThread(m_trackData); }
    MainThreadTrackData(const MainThreadTrackData&) = delete;
    MainThreadTrackData& operator=(const MainThreadTrackData&) = delete;

    const ulvo::refptr<ITrackData>& get() const { return m_trackData; }
    explicit operator bool() const { return static_cast<bool>(m_trackData); }
    ITrackData* operator->() const { return m_trackData.get(); }

private:
    ulvo::refptr<ITrackData> m_trackData;
};

} // namespace

bool AnalysisQueue::isPathAtOrBelow(const QString& path, const QString& folder)
{
    const QString prefix = QDir::fromNativeSeparators(folder);
    if (prefix.isEmpty())
        return false;
    return path == prefix || path.startsWith(prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/'));
}

AnalysisQueue::AnalysisQueue(std::size_t maximumInProgress, const std::shared_ptr<librarian::Librarian>& librarian,
    const ulvo::refptr<ITrackDataFactory>& trackDataFactory)
    : m_maximumInProgress(std::max<std::size_t>(1, maximumInProgress))
    , m_librarian(librarian)
    , m_trackDataFactory(trackDataFactory)
{
    registerMetaTypes();
    m_preferences.skipFreeSpaceCheckForWaveforms = false;
    connect(this, &AnalysisQueue::addTracks, this, &AnalysisQueue::onAddTracks);
    connect(this, &AnalysisQueue::removeTracks, this, &AnalysisQueue::onRemoveTracks);
    connect(this, &AnalysisQueue::removeUnavailableTracks, this, &AnalysisQueue::onRemoveUnavailableTracks);
    connect(this, &AnalysisQueue::stopAnalysis, this, &AnalysisQueue::onStopAnalysis);
    connect(this, &AnalysisQueue::setAnalysisMinTempo, this, &AnalysisQueue::onSetAnalysisMinTempo);
    connect(this, &AnalysisQueue::setAnalysisMaxTempo, this, &AnalysisQueue::onSetAnalysisMaxTempo);
    connect(this, &AnalysisQueue::setAnalysisKeyDetectionIsActivated, this,
        &AnalysisQueue::onSetAnalysisKeyDetectionIsActivated);
    connect(
        this, &AnalysisQueue::setAnalysisImportKeysFromSongs, this, &AnalysisQueue::onSetAnalysisImportKeysFromSongs);
    connect(this, &AnalysisQueue::setRetryFailedTracks, this, &AnalysisQueue::onSetRetryFailedTracks);
    connect(this, &AnalysisQueue::tracksToAnalyzeChanged, this, &AnalysisQueue::onTrackToAnalyzeChanged);
}

AnalysisQueue::~AnalysisQueue() = default;

void AnalysisQueue::registerMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<AnalysisQueue::Action>("AnalysisQueue::Action");
        qRegisterMetaType<QVector<int64_t>>("QVector<int64_t>");
        qRegisterMetaType<LibrarianTrackPointer>("LibrarianTrackPointer");
        qRegisterMetaType<AnalysisTrackResult>("AnalysisTrackResult");
        qRegisterMetaType<int64_t>("int64_t");
        return true;
    }();
    (void)registered;
}

// --- Queries ----------------------------------------------------------------

std::int64_t AnalysisQueue::totalNumberOfTracksToAnalyze()
{
    updateTotalNumberOfTracks();
    const std::lock_guard<std::mutex> lock(m_queueLock);
    return m_total;
}

bool AnalysisQueue::containsTrackFromPath(const QString& path) const
{
    if (!m_librarian)
        return false;
    std::vector<std::int64_t> ids;
    {
        const std::lock_guard<std::mutex> lock(m_queueLock);
        ids.reserve(m_waiting.size());
        for (const WaitingEntry& entry : m_waiting)
            ids.push_back(entry.universalId);
    }
    for (const std::int64_t id : ids) {
        if (closing())
            break;
        const std::shared_ptr<librarian::Track> track = m_librarian->getTrackByUniversalId(id);
        if (track && isPathAtOrBelow(absolutePath(*track), path))
            return true;
    }
    return false;
}

// --- Requests -----------------------------------------------------------------

QVector<int64_t> AnalysisQueue::convertReferences(const QVector<int64_t>& universalIds) const
{
    if (!m_librarian || universalIds.isEmpty())
        return universalIds;
    const QVector<long long> ids(universalIds.begin(), universalIds.end());
    const QVector<long long> converted
        = DatabaseUtilities::convertReferencesToReferencedUniversalIds(*m_librarian, ids, &m_closing);
    return QVector<int64_t>(converted.begin(), converted.end());
}

void AnalysisQueue::onAddTracks(QVector<int64_t> universalIds, AnalysisQueue::Action action)
{
    if (closing())
        return;
    const QVector<int64_t> ids = convertReferences(universalIds);
    // Given up part way: nothing of it is kept.
    if (closing())
        return;
    // Looking at every track of a large batch (the unanalysed tracks of a
    // whole library) reads each track's record once and lets it go.
    if (ids.size() >= kLargeBatch)
        ulvoUtils::memory::returnFreedHeap();
    if (ids.isEmpty())
        return;
    bool appended = false;
    {
        const std::scoped_lock lock(m_queueLock, m_inProgressLock);
        // The waiting ids once, so a batch of the whole library joins in
        // linear time rather than comparing each id with every waiting one.
        std::unordered_set<int64_t> waiting;
        waiting.reserve(m_waiting.size() + static_cast<std::size_t>(ids.size()));
        for (const WaitingEntry& entry : m_waiting)
            waiting.insert(entry.universalId);
        for (const int64_t id : ids) {
            if (id == kInvalidTrackId) {
                qCWarning(log_vantor_analysis) << "Failed to get track from librarian by universal id" << id;
                continue;
            }
            if (trackAnalysisIsInProgressLockFree(id) || !waiting.insert(id).second)
                continue;
            m_waiting.push_back({ id, action });
            appended = true;
        }
        publishCountsLockFree();
    }
    if (appended)
        emit tracksToAnalyzeChanged();
}

void AnalysisQueue::onRemoveTracks(QVector<int64_t> universalIds)
{
    const QVector<int64_t> ids = convertReferences(universalIds);
    if (ids.isEmpty())
        return;
    std::vector<ulvo::refptr<ITrackDataSignalMapper>> toAbort;
    {
        const std::scoped_lock lock(m_queueLock, m_inProgressLock);
        const std::unordered_set<int64_t> removed(ids.begin(), ids.end());
        m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                            [&removed](const WaitingEntry& entry) { return removed.count(entry.universalId) != 0; }),
            m_waiting.end());
        if (!m_inProgress.empty()) {
            for (const int64_t id : ids) {
                const InProgressEntry* entry = getTrackInfoLockFree(id);
                if (entry && entry->started && entry->mapper)
                    toAbort.push_back(entry->mapper);
                removeTrackFromInProgressLockFree(id);
            }
        }
        publishCountsLockFree();
    }
    // A removed track's analysis is of no use any more; its mapper stays
    // until the stop is reported.
    for (const ulvo::refptr<ITrackDataSignalMapper>& mapper : toAbort) {
        const ulvo::refptr<ITrackData>& trackData = mapper->trackData();
        if (trackData && !trackData->detectionLocked()) {
            trackData->abortBeatDetectionIfRunning();
            m_stopping.push_back(mapper);
        }
    }
    emit tracksToAnalyzeChanged();
    checkAnalysisFinished();
}

void AnalysisQueue::onRemoveUnavailableTracks()
{
    if (!m_librarian)
        return;
    std::size_t removed = 0;
    {
        const std::lock_guard<std::mutex> lock(m_queueLock);
        // Closing: the rest are not looked up (the queue is emptied anyway).
        const auto gone = std::remove_if(m_waiting.begin(), m_waiting.end(), [this](const WaitingEntry& entry) {
            return !closing() && !m_librarian->isTrackInLibrarian(entry.universalId);
        });
        removed += static_cast<std::size_t>(std::distance(gone, m_waiting.end()));
        m_waiting.erase(gone, m_waiting.end());
        m_waitingCount.store(m_waiting.size(), std::memory_order_release);
    }
    std::vector<ulvo::refptr<ITrackDataSignalMapper>> kept;
    {
        const std::lock_guard<std::mutex> lock(m_inProgressLock);
        for (auto entry = m_inProgress.begin(); entry != m_inProgress.end();) {
            if (m_librarian->isTrackInLibrarian(entry->universalId)) {
                ++entry;
                continue;
            }
            if (entry->mapper)
                kept.push_back(entry->mapper);
            retire(std::move(entry->mapper));
            entry = m_inProgress.erase(entry);
            ++removed;
        }
        m_inProgressCount.store(m_inProgress.size(), std::memory_order_release);
    }
    for (const ulvo::refptr<ITrackDataSignalMapper>& mapper : kept) {
        const ulvo::refptr<ITrackData>& trackData = mapper->trackData();
        if (trackData && !trackData->detectionLocked()) {
            trackData->abortBeatDetectionIfRunning();
            m_stopping.push_back(mapper);
        }
    }
    updateTotalNumberOfTracks();
    checkAnalysisFinished();
    if (removed > 0)
        emit tracksToAnalyzeChanged();
}

void AnalysisQueue::onStopAnalysis()
{
    std::vector<InProgressEntry> taken;
    {
        const std::scoped_lock lock(m_queueLock, m_inProgressLock);
        m_total = 0;
        m_analyzedCount.store(0, std::memory_order_release);
        m_waiting.clear();
        taken.swap(m_inProgress);
        publishCountsLockFree();
    }
    for (const InProgressEntry& entry : taken) {
        if (!entry.started || !entry.mapper || (entry.action != Analyze && entry.action != ReAnalyze))
            continue;
        const ulvo::refptr<ITrackData>& trackData = entry.mapper->trackData();
        if (trackData && !trackData->detectionLocked()) {
            trackData->abortBeatDetectionIfRunning();
            m_stopping.push_back(entry.mapper);
        }
    }
    for (InProgressEntry& entry : taken)
        retire(std::move(entry.mapper));
    checkAnalysisFinished();
}

void AnalysisQueue::onSetAnalysisMinTempo(int minTempo)
{
    // The analysers divide by it: a tempo, never 0 or less.
    m_preferences.minimumTempo = std::clamp(minTempo, kLowestTempo, kHighestTempo);
}

void AnalysisQueue::onSetAnalysisMaxTempo(int maxTempo)
{
    m_preferences.maximumTempo = std::clamp(maxTempo, kLowestTempo, kHighestTempo);
}

void AnalysisQueue::onSetAnalysisKeyDetectionIsActivated(bool isActivated)
{
    m_preferences.keyDetection = isActivated;
}

void AnalysisQueue::onSetAnalysisImportKeysFromSongs(bool importKeys)
{
    m_preferences.importKeysFromSongs = importKeys;
}

void AnalysisQueue::onSetRetryFailedTracks(bool retry)
{
    m_retryFailed = retry;
}

void AnalysisQueue::onTrackToAnalyzeChanged()
{
    bool idle = false;
    {
        const std::scoped_lock lock(m_queueLock, m_inProgressLock);
        idle = m_inProgress.empty() && !m_waiting.empty();
    }
    if (idle)
        startAnalysis();
    else
        continueAnalysis();
}

void AnalysisQueue::startAnalysis()
{
    {
        const std::lock_guard<std::mutex> lock(m_queueLock);
        m_analyzedCount.store(0, std::memory_order_release);
        m_total = static_cast<std::int64_t>(m_waiting.size());
    }
    processNextTrack();
}

void AnalysisQueue::continueAnalysis()
{
    processNextTrack();
    updateTotalNumberOfTracks();
}

// --- Taking tracks into progress ----------------------------------------------

void AnalysisQueue::processNextTrack()
{
    while (takeNextWaitingTrack()) { }
    checkAnalysisFinished();
}

bool AnalysisQueue::takeNextWaitingTrack()
{
    if (closing())
        return false;
    Lock lock(m_inProgressLock);
    if (m_inProgress.size() >= m_maximumInProgress)
        return false;
    WaitingEntry next {};
    {
        const std::lock_guard<std::mutex> queueLock(m_queueLock);
        if (m_waiting.empty())
            return false;
        next = m_waiting.front();
        m_waiting.pop_front();
        m_waitingCount.store(m_waiting.size(), std::memory_order_release);
    }
    // A dropped entry lets the next one in at once (true: go on taking).
    if (next.universalId == kInvalidTrackId)
        return true;
    const LibrarianTrackPointer track = trackToAnalyze(next.universalId);
    if (!track || track->getTrackType() != kAudioTrackType)
        return true;
    addTrackToInProgressLockFree(
        { nullptr, track->getUniversalId(), absolutePath(*track), next.action, false, 0.0, track, {}, {} });
    lock.unlock();
    checkTrackAvailability(track);
    return false;
}

LibrarianTrackPointer AnalysisQueue::trackToAnalyze(std::int64_t universalId) const
{
    LibrarianTrackPointer track = m_librarian ? m_librarian->getTrackByUniversalId(universalId) : nullptr;
    if (!track) {
        qCWarning(log_vantor_analysis) << "Failed to get track from librarian by universal id" << universalId;
        return nullptr;
    }
    if (track->_isExternalTrack.getValue()) {
        if (LibrarianTrackPointer referenced = track->getReferencedTrack(*m_librarian))
            track = std::move(referenced);
    }
    return track;
}

void AnalysisQueue::checkTrackAvailability(const LibrarianTrackPointer& track)
{
    const std::int64_t id = track->getUniversalId();
    ulvoLibraryAccess::startOperation<AnalysisTrackResult>(QThreadPool::globalInstance(),
        ulvoLibraryAccess::OperationKind::Read,
        [id, track] {
            AnalysisTrackResult result { id, ulvoLibraryAccess::_checkTrackIsAvailable(track) };
            const LibrarianTrackPointer& checked = result.track;
            if (checked && !checked->_isFileAvailable.isNull() && checked->_isFileAvailable.getValue()) {
                result.fileFingerprint = analysisfailuremark::fingerprintOf(absolutePath(*checked));
                result.failureMark = analysisfailuremark::read(*checked);
                result.key = checked->_key.isNull() ? librarian::Track::kInvalidKeyIndex : checked->_key.getValue();
            }
            return result;
        },
        AnalysisTrackResult { id, nullptr }, { this, &AnalysisQueue::onTrackAvailabilityChecked });
}

void AnalysisQueue::onTrackAvailabilityChecked(AnalysisTrackResult result)
{
    Lock lock(m_inProgressLock);
    const LibrarianTrackPointer& track = result.track;
    const std::int64_t id = result.universalId;
    InProgressEntry* entry = getTrackInfoLockFree(id);
    const bool available = track && !track->_isFileAvailable.isNull() && track->_isFileAvailable.getValue();
    if (!entry || !available) {
        dropTrack(id, lock);
        return;
    }
    const QString path = absolutePath(*track);
    entry->track = track;
    entry->fingerprint = result.fileFingerprint;
    entry->failureMark = result.failureMark;
    entry->key = result.key;
    switch (entry->action) {
    case Analyze: {
        // Its file failed before and is as it was then: it would fail again.
        if (!m_retryFailed && result.failureMark && result.failureMark == result.fileFingerprint) {
            lock.unlock();
            emit trackAnalysisSkipped(path);
            dropTrack(id, lock);
            return;
        }
        const ulvo::refptr<ITrackData> trackData
            = m_trackDataFactory ? m_trackDataFactory->getTrackData(path) : nullptr;
        if (!trackData) {
            dropTrack(id, lock);
            return;
        }
        const std::shared_ptr<librarian::PerformanceData> performanceData
            = m_librarian ? m_librarian->getPerformanceDataByUniversalId(id) : nullptr;
        const bool analysed = !track->_isAnalyzed.isNull() && track->_isAnalyzed.getValue() && performanceData
            && performanceData->_isAnalyzed.getValue();
        if (analysed) {
            endWithoutDetectionLockFree(id);
            lock.unlock();
            reportFinishedWithoutDetection(trackData.get());
            return;
        }
        prepareMapperLockFree(id, trackData.get());
        if (InProgressEntry* started = getTrackInfoLockFree(trackData->trackID()))
            started->started = true;
        startTrackAnalysisAndUnlockIfNeeded(trackData.get(), lock);
        return;
    }
    case ReAnalyze: {
        const ulvo::refptr<ITrackData> trackData
            = m_trackDataFactory ? m_trackDataFactory->getTrackData(path) : nullptr;
        if (!trackData || trackData->detectionLocked()) {
            dropTrack(id, lock);
            return;
        }
        prepareMapperLockFree(id, trackData.get());
        const std::int64_t dataId = trackData->trackID();
        lock.unlock();
        trackData->removeAnalysisData();
        ulvoLibraryAccess::startOperation<AnalysisTrackResult>(AsynchronousLibrarianRunner::getSavePool(),
            ulvoLibraryAccess::OperationKind::Write,
            [librarian = ulvoLibraryAccess::WeakLibrarian(m_librarian), track, dataId] {
                return AnalysisTrackResult { dataId, ulvoLibraryAccess::_removeAnalysisDataAndSave(librarian, track) };
            },
            AnalysisTrackResult { dataId, nullptr }, { this, &AnalysisQueue::onAnalysisDataRemoved });
        return;
    }
    }
    qCWarning(log_vantor_analysis) << "Unknown Action field:" << static_cast<int>(entry->action);
    dropTrack(id, lock);
}

void AnalysisQueue::onAnalysisDataRemoved(AnalysisTrackResult result)
{
    Lock lock(m_inProgressLock);
    InProgressEntry* entry = getTrackInfoLockFree(result.universalId);
    if (!entry) {
        lock.unlock();
        checkAnalysisFinished();
        return;
    }
    // A failed removal would analyse over the old results: the track leaves.
    if (!result.track) {
        qCWarning(log_vantor_analysis) << "Failed to remove the analysis data of track" << entry->path;
        dropTrack(result.universalId, lock);
        return;
    }
    entry->started = true;
    const ulvo::refptr<ITrackDataSignalMapper> mapper = entry->mapper;
    if (!mapper || !mapper->trackData()) {
        qCCritical(log_vantor_analysis).noquote()
            << "Failed to get trackdata signal mapper by universal id, track path: " << entry->path;
        dropTrack(result.universalId, lock);
        return;
    }
    startTrackAnalysisAndUnlockIfNeeded(mapper->trackData(), lock);
}

ulvo::refptr<ITrackData> AnalysisQueue::trackDataFor(const QString& path) const
{
    ulvo::refptr<ITrackData> trackData = m_trackDataFactory ? m_trackDataFactory->getTrackData(path) : nullptr;
    // Made here: it belongs with the track data of the decks and views, on
    // the main thread, where its analysis results arrive and are saved.
    QCoreApplication* application = QCoreApplication::instance();
    if (trackData && application && trackData->thread() == QThread::currentThread()
        && application->thread() != QThread::currentThread())
        trackData->moveToThread(application->thread());
    return trackData;
}

void AnalysisQueue::prepareMapperLockFree(std::int64_t universalId, const ulvo::refptr<ITrackData>& trackData)
{
    const std::int64_t dataId = trackData->trackID();
    if (dataId != universalId) {
        for (InProgressEntry& entry : m_inProgress)
            if (entry.universalId == universalId)
                entry.universalId = dataId;
    }
    ulvo::refptr<ITrackDataSignalMapper> mapper(new ITrackDataSignalMapper(trackData));
    connect(mapper.get(), &ITrackDataSignalMapper::detectionStarted, this, &AnalysisQueue::onDetectionStarted);
    connect(mapper.get(), &ITrackDataSignalMapper::detectionFinished, this, &AnalysisQueue::onDetectionFinished);
    connect(mapper.get(), &ITrackDataSignalMapper::detectionStopped, this, &AnalysisQueue::onDetectionStopped);
    connect(mapper.get(), &ITrackDataSignalMapper::detectionProgress, this, &AnalysisQueue::onDetectionProgress);
    connect(mapper.get(), &ITrackDataSignalMapper::detectionError, this, &AnalysisQueue::onDetectionError);
    if (InProgressEntry* entry = getTrackInfoLockFree(dataId))
        entry->mapper = std::move(mapper);
}

AnalysisPreferences AnalysisQueue::preferencesForKey(int key) const
{
    AnalysisPreferences preferences = m_preferences;
    // A key from the file's tags is kept: no need to detect one.
    if (preferences.importKeysFromSongs && key != librarian::Track::kInvalidKeyIndex)
        preferences.keyDetection = false;
    return preferences;
}

void AnalysisQueue::startTrackAnalysisAndUnlockIfNeeded(const ulvo::refptr<ITrackData>& trackData, Lock& lock)
{
    const InProgressEntry* entry = getTrackInfoLockFree(trackData->trackID());
    const int key = entry ? entry->key : librarian::Track::kInvalidKeyIndex;
    const bool started = trackData->runBeatDetection(preferencesForKey(key)) || trackData->isBeatDetectionRunning();
    if (started) {
        const bool room = m_inProgress.size() < m_maximumInProgress;
        lock.unlock();
        if (room)
            processNextTrack();
        return;
    }
    endWithoutDetectionLockFree(trackData->trackID());
    lock.unlock();
    reportFinishedWithoutDetection(trackData);
}

void AnalysisQueue::dropTrack(std::int64_t universalId, Lock& lock)
{
    if (!lock.owns_lock())
        lock.lock();
    removeTrackFromInProgressLockFree(universalId);
    publishCountsLockFree();
    lock.unlock();
    updateTotalNumberOfTracks();
    processNextTrack();
}

void AnalysisQueue::endWithoutDetectionLockFree(std::int64_t universalId)
{
    // Counted as it leaves the running ones, under the lock the total is
    // read with.
    removeTrackFromInProgressLockFree(universalId);
    m_analyzedCount.fetch_add(1, std::memory_order_acq_rel);
    publishCountsLockFree();
}

void AnalysisQueue::reportFinishedWithoutDetection(const ulvo::refptr<ITrackData>& trackData)
{
    // Its entry is gone and counted already: reported as a finished analysis.
    removeFromStoppingList(trackData->trackID());
    updateTotalNumberOfTracks();
    emit trackAnalysisFinished(trackData->path());
    processNextTrack();
}

// --- Reports from the mappers -------------------------------------------------

void AnalysisQueue::onDetectionStarted(QString trackPath)
{
    emit trackAnalysisStarted(trackPath);
}

void AnalysisQueue::onDetectionProgress(int64_t trackId, QString trackPath, double progress)
{
    double sum = 0.0;
    std::size_t running = 0;
    {
        const std::lock_guard<std::mutex> lock(m_inProgressLock);
        if (InProgressEntry* entry = getTrackInfoLockFree(trackId))
            entry->progress = progress;
        for (const InProgressEntry& entry : m_inProgress)
            sum += entry.progress;
        running = m_inProgress.size();
    }
    const std::size_t waiting = numberOfTracksToAnalyze();
    const std::int64_t total = totalNumberOfTracksToAnalyze();
    emit trackAnalysisProgress(trackPath, progress);
    if (const std::optional<double> overall = overallProgress(sum, total, waiting, running))
        emit analysisProgress(*overall);
}

std::optional<double> AnalysisQueue::overallProgress(
    double runningProgress, std::int64_t total, std::size_t waiting, std::size_t running)
{
    // After a stop the total is 0 until the next run: nothing to report.
    if (total <= 0)
        return std::nullopt;
    const double finished = static_cast<double>(total) - static_cast<double>(waiting) - static_cast<double>(running);
    return std::clamp((runningProgress + finished) / static_cast<double>(total), 0.0, 1.0);
}

void AnalysisQueue::onDetectionFinished(int64_t trackId, QString trackPath, double /*bpm*/)
{
    removeFailureMark(trackId);
    endTrack(trackId, trackPath, true);
    emit trackAnalysisFinished(trackPath);
    processNextTrack();
}

void AnalysisQueue::onDetectionStopped(int64_t trackId, QString trackPath)
{
    endTrack(trackId, trackPath, false);
    emit trackAnalysisStopped(trackPath);
    processNextTrack();
}

void AnalysisQueue::onDetectionError(int64_t trackId, QString trackPath)
{
    qCWarning(log_vantor_analysis) << "Analysis failed:" << trackPath;
    // Asked before the entry goes: the reason is the track data's, the file's fingerprint the entry's.
    const auto* mapper = qobject_cast<const ITrackDataSignalMapper*>(sender());
    const bool marked = mapper && mapper->trackData() && mapper->trackData()->lastAnalysisFailedForGood()
        && markFailedForGood(trackId);
    endTrack(trackId, trackPath, true);
    if (marked)
        emit trackAnalysisFailedForGood(trackPath);
    emit trackAnalysisFailed(trackPath);
    emit trackAnalysisFinished(trackPath);
    processNextTrack();
}

bool AnalysisQueue::markFailedForGood(std::int64_t universalId)
{
    LibrarianTrackPointer track;
    std::optional<std::int64_t> fingerprint;
    QString path;
    {
        const std::lock_guard<std::mutex> lock(m_inProgressLock);
        if (const InProgressEntry* entry = getTrackInfoLockFree(universalId)) {
            track = entry->track;
            fingerprint = entry->fingerprint;
            path = entry->path;
        }
    }
    // Only a file of this computer that is still as it was when its analysis
    // was asked for: one deleted or changed meanwhile may well analyse.
    if (!track || !fingerprint || analysisfailuremark::fingerprintOf(path) != fingerprint)
        return false;
    ulvoLibraryAccess::startOperation<bool>(
        AsynchronousLibrarianRunner::getSavePool(), ulvoLibraryAccess::OperationKind::Write,
        [track, value = *fingerprint] { return analysisfailuremark::write(*track, value); }, false);
    return true;
}

void AnalysisQueue::removeFailureMark(std::int64_t universalId)
{
    LibrarianTrackPointer track;
    {
        const std::lock_guard<std::mutex> lock(m_inProgressLock);
        if (const InProgressEntry* entry = getTrackInfoLockFree(universalId); entry && entry->failureMark)
            track = entry->track;
    }
    if (!track)
        return;
    ulvoLibraryAccess::startOperation<bool>(
        AsynchronousLibrarianRunner::getSavePool(), ulvoLibraryAccess::OperationKind::Write,
        [track] { return analysisfailuremark::remove(*track); }, false);
}

void AnalysisQueue::endTrack(std::int64_t universalId, const QString& /*path*/, bool counted)
{
    const auto* mapper = qobject_cast<const ITrackDataSignalMapper*>(sender());
    {
        // Counted as it leaves the running ones, under the same lock as the
        // total is read: never in both at once.
        const std::lock_guard<std::mutex> lock(m_inProgressLock);
        if (counted)
            m_analyzedCount.fetch_add(1, std::memory_order_acq_rel);
        if (universalId != kInvalidTrackId) {
            removeTrackFromInProgressLockFree(universalId);
        } else if (mapper) {
            const auto entry = std::find_if(m_inProgress.begin(), m_inProgress.end(),
                [mapper](const InProgressEntry& e) { return e.mapper.get() == mapper; });
            if (entry != m_inProgress.end()) {
                retire(std::move(entry->mapper));
                m_inProgress.erase(entry);
            }
        }
        m_inProgressCount.store(m_inProgress.size(), std::memory_order_release);
    }
    if (universalId != kInvalidTrackId)
        removeFromStoppingList(universalId);
    else if (mapper) {
        const auto stopping = std::find_if(m_stopping.begin(), m_stopping.end(),
            [mapper](const ulvo::refptr<ITrackDataSignalMapper>& m) { return m.get() == mapper; });
        if (stopping != m_stopping.end()) {
            retire(std::move(*stopping));
            m_stopping.erase(stopping);
        }
    }
    updateTotalNumberOfTracks();
}

void AnalysisQueue::removeFromStoppingList(std::int64_t universalId)
{
    for (auto it = m_stopping.begin(); it != m_stopping.end();) {
        if ((*it)->trackData() && (*it)->trackData()->trackID() == universalId) {
            retire(std::move(*it));
            it = m_stopping.erase(it);
        } else {
            ++it;
        }
    }
}

void AnalysisQueue::retire(ulvo::refptr<ITrackDataSignalMapper> mapper)
{
    if (!mapper)
        return;
    if (m_retired.empty())
        QMetaObject::invokeMethod(
            this, [this]() { m_retired.clear(); }, Qt::QueuedConnection);
    m_retired.push_back(std::move(mapper));
}

// --- The in-progress table ------------------------------------------------------

void AnalysisQueue::addTrackToInProgressLockFree(InProgressEntry entry)
{
    m_inProgress.push_back(std::move(entry));
    m_inProgressCount.store(m_inProgress.size(), std::memory_order_release);
}

bool AnalysisQueue::removeTrackFromInProgressLockFree(std::int64_t universalId, bool warn)
{
    const auto entry = std::find_if(m_inProgress.begin(), m_inProgress.end(),
        [universalId](const InProgressEntry& e) { return e.universalId == universalId; });
    if (entry == m_inProgress.end()) {
        if (warn)
            qCWarning(log_vantor_analysis)
                << "Track was not found in analysis progress queue. Universal track id:" << universalId;
        return false;
    }
    // The mapper may be the sender of the report being handled.
    retire(std::move(entry->mapper));
    m_inProgress.erase(entry);
    m_inProgressCount.store(m_inProgress.size(), std::memory_order_release);
    return true;
}

AnalysisQueue::InProgressEntry* AnalysisQueue::getTrackInfoLockFree(std::int64_t universalId)
{
    const auto entry = std::find_if(m_inProgress.begin(), m_inProgress.end(),
        [universalId](const InProgressEntry& e) { return e.universalId == universalId; });
    return entry == m_inProgress.end() ? nullptr : &*entry;
}

bool AnalysisQueue::trackAnalysisIsInProgressLockFree(std::int64_t universalId) const
{
    return std::any_of(m_inProgress.begin(), m_inProgress.end(),
        [universalId](const InProgressEntry& e) { return e.universalId == universalId; });
}

void AnalysisQueue::publishCountsLockFree()
{
    m_waitingCount.store(m_waiting.size(), std::memory_order_release);
    m_inProgressCount.store(m_inProgress.size(), std::memory_order_release);
}

// --- Counts and the end of a run ------------------------------------------------

void AnalysisQueue::updateTotalNumberOfTracks()
{
    // Both lists held: a track moving from one to the other, or ending, is
    // counted once.
    const std::scoped_lock lock(m_queueLock, m_inProgressLock);
    m_total = static_cast<std::int64_t>(m_inProgress.size()) + m_analyzedCount.load(std::memory_order_acquire)
        + static_cast<std::int64_t>(m_waiting.size());
}

void AnalysisQueue::checkAnalysisFinished()
{
    bool finished = false;
    {
        const std::scoped_lock lock(m_queueLock, m_inProgressLock);
        finished = m_waiting.empty() && m_inProgress.empty();
    }
    // Every change of the lists happens on this thread: still true here.
    if (finished)
        emit analysisFinished();
}
