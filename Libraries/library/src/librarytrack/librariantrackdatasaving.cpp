// The write side of the library track data: columns refreshed from memory,
// records saved on this thread or through jobs, analysis results written into
// the track record, and edits of cues, loops and the beat grid saved shortly
// after they happen.
#include "library/librarytrack/librariantrackdata.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/performancedatacolumnvalues.h"
#include "library/librarytrack/performancedataviewbases.h"
#include "library/librarytrack/saveperformancedatajob.h"
#include "library/librarytrack/tagtempocheck.h"

#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/metadata/metadata.h"
#include "trackdata/perfdata/performancedatacolumns.h"

#include "jobs/framework/jobcontroller.h"

#include "network/nfs/ulvonfs.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <ThreadWeaver/ResourceRestrictionPolicy>

#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace
{

// Past this size a performance database on a volume of 4 GiB files takes no
// more waveforms.
constexpr qint64 kMaxPerformanceDatabaseSize = 4000000000LL;
constexpr qint64 kFat32FileSizeLimit = 0xFFFFFFFFLL;

// Every "Saving track data" job shares one policy: at most 100 run at once.
ThreadWeaver::ResourceRestrictionPolicy& savingPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(100);
    return policy;
}

bool anyColumnChanged(const librarian::PerformanceData& record)
{
    const auto lock = SavePerformanceDataJob::recordLock(record);
    for (const librarian::ValueBase* column : record.columns())
        if (column->hasChanged())
            return true;
    return false;
}

// Equal within a relative 1e-12.
bool nearlyEqual(double a, double b)
{
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

void storeColumn(librarian::PerformanceData& record, librarian::ValueNullable<librarian::Bytes>& column,
    PerformanceDataColumn kind, const QByteArray& blob)
{
    const QByteArray stored = PerformanceDataColumns::wrap(kind, blob);
    const auto lock = SavePerformanceDataJob::recordLock(record);
    PerformanceDataColumns::updateVectorValueFromByteArray(column, stored);
}

// The record's column of the part is what the track data knows of it now:
// only a later change of it by another writer is read again.
void takeColumnOf(
    PerformanceDataViewBases& bases, PerformanceDataViewBases::Part part, const librarian::PerformanceData& record)
{
    const auto lock = SavePerformanceDataJob::recordLock(record);
    bases.takeColumn(part, PerformanceDataViewBases::columnOf(record, part));
}

// Stores the part's view into its column only when the view changed since
// the track data last read the record or stored the part: the shared record
// may hold what a job stored meanwhile.
void storeChangedView(PerformanceDataViewBases& bases, PerformanceDataViewBases::Part part,
    librarian::PerformanceData& record, librarian::ValueNullable<librarian::Bytes>& column, PerformanceDataColumn kind,
    const QByteArray& view)
{
    if (!bases.differs(part, view))
        return;
    storeColumn(record, column, kind, view);
    bases.take(part, view);
    takeColumnOf(bases, part, record);
}

// Runs `update` and saves what changed, kSaveDelayMs later; the timer holds
// the object, so the save runs even after its last user let go.
void saveAfterDelay(LibrarianTrackData* trackData, void (LibrarianTrackData::*update)())
{
    const ulvo::refptr<LibrarianTrackData> self(trackData);
    QTimer::singleShot(LibrarianTrackData::kSaveDelayMs, trackData, [self, update]() {
        (self.get()->*update)();
        self->savePerformanceData(true);
    });
}

} // namespace

bool LibrarianTrackData::savePerformanceData(bool asynchronously)
{
    const std::shared_ptr<librarian::PerformanceData> record = m_performanceData;
    if (!record || !anyColumnChanged(*record))
        return true;
    const std::shared_ptr<librarian::Database> database = m_track ? m_track->getDatabase().lock() : nullptr;
    if (!database)
        return true;

    if (!asynchronously) {
        const librarian::EErrorCode result = SavePerformanceDataJob::saveIfChanged(*m_librarian, *database, *record);
        return result == librarian::Ok || result == librarian::NoPerformanceDataConnection;
    }

    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    if (!controller)
        return true;
    const DevicesController* devices = controller->devicesControllerPtr();
    if (devices && devices->isDeviceBeingEjected(path()))
        return false;
    const ulvo::refptr<JobController> jobs = controller->jobController();
    if (!jobs)
        return true;
    auto* job = new SavePerformanceDataJob(m_librarian, database, record);
    JobController::lockAndAssignQueuePolicy(job, &savingPolicy());
    jobs->enqueueJob(
        job, QStringLiteral("Saving track data"), QString::fromLatin1(JobController::kIconDefault), false, false);
    return true;
}

bool LibrarianTrackData::updatePerformanceData(bool asynchronously)
{
    if (!m_track)
        return false;
    updateTrackData();
    updateIsAnalyzed();
    updateIsRendered();
    updateBeatGrid();
    updateWaveformData();
    updateCueData();
    updateLoopData();
    return savePerformanceData(asynchronously);
}

bool LibrarianTrackData::updatePerformanceData()
{
    return m_performanceData && updatePerformanceData(false);
}

void LibrarianTrackData::updateTrackData()
{
    if (!m_performanceData)
        return;
    // The file's own facts in it are nobody's edit: the summary is stored
    // when this object's loudness or key changed, or the record has none.
    const QByteArray view = summaryView();
    bool held = false;
    {
        const auto lock = SavePerformanceDataJob::recordLock(*m_performanceData);
        held = !m_performanceData->_trackData.isNull() && !m_performanceData->_trackData.getValue().empty();
    }
    if (held && !m_viewBases.differs(PerformanceDataViewBases::TrackData, view))
        return;
    const TrackDataChunk summary(sampleRate(), lengthInSamples(), m_maxRms, detectedKey());
    storeColumn(
        *m_performanceData, m_performanceData->_trackData, PerformanceDataColumn::TrackData, summary.serialize());
    m_viewBases.take(PerformanceDataViewBases::TrackData, view);
    takeColumnOf(m_viewBases, PerformanceDataViewBases::TrackData, *m_performanceData);
}

void LibrarianTrackData::updateIsAnalyzed()
{
    if (!m_performanceData)
        return;
    const bool analysed = m_analysisState == Analyzed;
    const QByteArray view = PerformanceDataViewBases::flag(analysed);
    if (!m_viewBases.differs(PerformanceDataViewBases::IsAnalyzed, view))
        return;
    bool stored = false;
    {
        const auto lock = SavePerformanceDataJob::recordLock(*m_performanceData);
        stored = m_performanceData->_isAnalyzed.getValue();
    }
    if (stored != analysed) {
        // Without room for the waveforms the track stays to be analysed
        // again, and the next refresh tries again.
        const bool storeAnalysed = analysed && isDiskSpaceForWaveformDataAvailable();
        {
            const auto lock = SavePerformanceDataJob::recordLock(*m_performanceData);
            m_performanceData->_isAnalyzed.setValue(storeAnalysed);
        }
        if (storeAnalysed != analysed)
            return;
    }
    m_viewBases.take(PerformanceDataViewBases::IsAnalyzed, view);
    takeColumnOf(m_viewBases, PerformanceDataViewBases::IsAnalyzed, *m_performanceData);
}

void LibrarianTrackData::updateIsRendered()
{
    if (!m_performanceData)
        return;
    const bool rendered = isRendered();
    const QByteArray view = PerformanceDataViewBases::flag(rendered);
    if (!m_viewBases.differs(PerformanceDataViewBases::IsRendered, view))
        return;
    {
        const auto lock = SavePerformanceDataJob::recordLock(*m_performanceData);
        if (m_performanceData->_isRendered.getValue() != rendered)
            m_performanceData->_isRendered.setValue(rendered);
    }
    m_viewBases.take(PerformanceDataViewBases::IsRendered, view);
    takeColumnOf(m_viewBases, PerformanceDataViewBases::IsRendered, *m_performanceData);
}

void LibrarianTrackData::updateBeatGrid()
{
    if (!m_performanceData || !m_beatGrid || !m_beatGrid->isValid())
        return;
    storeChangedView(m_viewBases, PerformanceDataViewBases::BeatData, *m_performanceData, m_performanceData->_beatData,
        PerformanceDataColumn::BeatData, m_beatGrid->serialize());
}

void LibrarianTrackData::updateWaveformData()
{
    if (!m_performanceData || !m_highResWaveform || !isDiskSpaceForWaveformDataAvailable())
        return;
    storeChangedView(m_viewBases, PerformanceDataViewBases::HighResolutionWaveForm, *m_performanceData,
        m_performanceData->_highResolutionWaveFormData, PerformanceDataColumn::HighResolutionWaveFormData,
        m_highResWaveform->serialize());
    if (m_overviewWaveform)
        storeChangedView(m_viewBases, PerformanceDataViewBases::OverviewWaveForm, *m_performanceData,
            m_performanceData->_overviewWaveFormData, PerformanceDataColumn::OverviewWaveFormData,
            m_overviewWaveform->serialize());
}

void LibrarianTrackData::updateCueData()
{
    if (!m_performanceData || !m_cueData)
        return;
    storeChangedView(m_viewBases, PerformanceDataViewBases::QuickCues, *m_performanceData,
        m_performanceData->_quickCues, PerformanceDataColumn::QuickCues, m_cueData->serialize());
}

void LibrarianTrackData::updateLoopData()
{
    if (!m_performanceData || !m_loopData)
        return;
    storeChangedView(m_viewBases, PerformanceDataViewBases::Loops, *m_performanceData, m_performanceData->_loops,
        PerformanceDataColumn::Loops, loopView());
}

bool LibrarianTrackData::isDiskSpaceForWaveformDataAvailable()
{
    if (!m_track)
        return false;
    const std::shared_ptr<librarian::Database> database = m_database.lock();
    if (!database)
        return true;
    const QString file = QString::fromStdString(
        database->getPathToDatabase() + "/" + librarian::Database::kDatabaseNamePerformanceData);
    // Without the controller nothing tells the volume's limits: store, and
    // let a full volume refuse the write.
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    if (!controller)
        return true;
    const auto tooLarge = [&file]() { return QFileInfo(file).size() > kMaxPerformanceDatabaseSize; };

    if (ulvoNfs::isNetworkPath(file)) {
        // The peer's share: the path up to the second slash from index 10.
        const int first = file.indexOf(QLatin1Char('/'), 10);
        const int second = first < 0 ? -1 : file.indexOf(QLatin1Char('/'), first + 1);
        const QString share = second < 0 ? file : file.left(second);
        const ulvo::refptr<ulvoNfs> nfs = controller->nfs();
        const ulvo::refptr<ulvoNfsDirectory> directory = nfs ? nfs->getDirectory(QUrl(share)) : nullptr;
        return !(directory && directory->fileSizeLimit() == kFat32FileSizeLimit && tooLarge());
    }
    return !(controller->fileSystemType(file) == LibrarianController::kFileSystemTypeFileSizeLimited && tooLarge());
}

void LibrarianTrackData::saveTrackInfo()
{
    if (!m_track || !m_track->isValid() || m_analysisState != Analyzed)
        return;
    if (registerPendingLibrarianResponse()) {
        if (m_performanceData) {
            updatePerformanceData(true);
            registerReceivedLibrarianResponses();
        } else {
            AsynchronousLibrarianRunner::getOrCreatePerformanceDataByUniversalId(
                m_librarian, m_track->getUniversalId(), { this, &LibrarianTrackData::updatePerformanceDataDelayed });
        }
    }

    librarian::Track& track = *m_track;
    const int trackKey = track._key.isNull() ? -1 : track._key.getValue();
    if ((detectedKey() != -1 && trackKey == -1) || (detectedKey() != trackKey && !m_importKeys))
        track._key.setValue(detectedKey());

    // A grid that is not valid (a track without a beat) has no tempo.
    if (m_beatGrid && m_beatGrid->isValid()) {
        const double meanTempo = m_beatGrid->getMeanTempoInBpm();
        if (track._bpmAnalyzed.isNull() || !nearlyEqual(track._bpmAnalyzed.getValue(), meanTempo))
            track._bpmAnalyzed.setValue(meanTempo);
    } else if (!track._bpmAnalyzed.isNull()) {
        track._bpmAnalyzed.setNull();
        track._bpmAnalyzed.setHasChanged(true);
    }
    if (track._isAnalyzed.isNull() || !track._isAnalyzed.getValue())
        track._isAnalyzed.setValue(true);

    const QString file = QString::fromStdString(track.getAbsoluteFilePath());
    const bool present = file.startsWith(QLatin1String(ulvoNfs::kDirectoryPrefix)) || QFileInfo::exists(file);
    if (track._isFileAvailable.isNull() || track._isFileAvailable.getValue() != present)
        track._isFileAvailable.setValue(present);

    if (m_beatGrid)
        track.setLength(MetaData::wholeSecondsOf(m_beatGrid->trackLengthInSeconds()));

    const bool trackChanged = track.hasChangedColumns();
    if (trackChanged || (m_performanceData && anyColumnChanged(*m_performanceData))) {
        const bool packed = !track._isPacked.isNull() && track._isPacked.getValue();
        if (packed
            && (track._hasPerformanceDataOfPackedTrackChanged.isNull()
                || !track._hasPerformanceDataOfPackedTrackChanged.getValue()))
            track._hasPerformanceDataOfPackedTrackChanged.setValue(true);
        if (track.hasChangedColumns())
            AsynchronousLibrarianRunner::saveTrack(m_track->copyTakingChanges(), true);
    }
}

void LibrarianTrackData::verifyAnalyzedBpm()
{
    if (!m_track || m_track->_bpm.isNull() || !m_beatGrid)
        return;
    const std::optional<double> tempo
        = tempoCheckedAgainstTag(m_beatGrid->getMeanTempoInBpm(), m_track->_bpm.getValue());
    if (!tempo)
        return;
    // Grids are shared read-only: change a copy and publish it.
    ulvo::refptr<BeatGrid> corrected = BeatGrid::fromBlobOrDummy(m_beatGrid->serialize());
    corrected->setTempo(*tempo, true);
    m_beatGrid = corrected;
}

void LibrarianTrackData::setBeatGrid(ulvo::refptr<BeatGrid> grid, bool save)
{
    m_beatGrid = std::move(grid);
    emit beatDataChanged();
    if (!save)
        updateTrackAsPerformanceDataChangedIfPacked(true);
}

void LibrarianTrackData::updateTrackAsPerformanceDataChangedIfPacked(bool save)
{
    if (!m_track)
        return;
    librarian::Track& track = *m_track;
    if (track._isPacked.isNull() || !track._isPacked.getValue())
        return;
    if (!track._hasPerformanceDataOfPackedTrackChanged.isNull()
        && track._hasPerformanceDataOfPackedTrackChanged.getValue())
        return;
    track._hasPerformanceDataOfPackedTrackChanged.setValue(true);
    if (save && registerPendingLibrarianResponse())
        AsynchronousLibrarianRunner::saveTrack(m_track->copyTakingChanges(), true,
            { this, &LibrarianTrackData::onUpdateTrackAsPerformanceDataChangedIfPackedFinished });
}

void LibrarianTrackData::removeCuesAndLoops()
{
    if (m_cueData) {
        m_cueData->clearQuickCues();
        m_cueData->resetToInitialMainCue();
    }
    if (m_loopData)
        m_loopData->clearLoops();
}

void LibrarianTrackData::onCueDataChanged()
{
    updateTrackAsPerformanceDataChangedIfPacked(true);
    saveAfterDelay(this, &LibrarianTrackData::updateCueData);
}

void LibrarianTrackData::onMainCueDataChanged()
{
    bool firstAfterConstruction = false;
    {
        const QMutexLocker lock(&m_mainCueMutex);
        firstAfterConstruction = !m_mainCueSeen;
        m_mainCueSeen = true;
    }
    if (!firstAfterConstruction)
        updateTrackAsPerformanceDataChangedIfPacked(true);
    saveAfterDelay(this, &LibrarianTrackData::updateCueData);
}

void LibrarianTrackData::onLoopDataChanged()
{
    if (m_ignoreNextLoopChange)
        m_ignoreNextLoopChange = false;
    else
        updateTrackAsPerformanceDataChangedIfPacked(true);
    saveAfterDelay(this, &LibrarianTrackData::updateLoopData);
}

void LibrarianTrackData::updatePerformanceDataDelayed(LibrarianPerformanceDataPointer performanceData)
{
    if (performanceData)
        setPerformanceData(performanceData);
    updatePerformanceData(true);
    registerReceivedLibrarianResponses();
}

void LibrarianTrackData::onUpdateTrackAsPerformanceDataChangedIfPackedFinished()
{
    registerReceivedLibrarianResponses();
}
