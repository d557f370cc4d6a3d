// The library track data's construction, the loading of the stored
// performance data into memory (with the shift of cues and loops that came
// from other DJ programs), the check of a recording's stored analysis, the
// taking of what another process or a job of this one stored, the counting
// of owed answers and the destruction; and the accessors of what is held in
// memory.
#include "library/librarytrack/librariantrackdata.h"

#include "library/librarycontrol/collectionroles.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"
#include "library/librarytrack/librariantrackdatatrackchangeobserver.h"
#include "library/librarytrack/recordingfolders.h"
#include "library/librarytrack/saveperformancedatajob.h"

#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/perfdata/performancedatacolumns.h"

#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <array>
#include <chrono>
#include <initializer_list>
#include <utility>
#include <vector>
#include <optional>
#include <stdexcept>
#include <thread>

namespace
{

QByteArray columnBlob(PerformanceDataColumn column, const librarian::ValueNullable<librarian::Bytes>& value)
{
    if (value.isNull() || value.getValue().empty())
        return {};
    const librarian::Bytes& bytes = value.getValue();
    return PerformanceDataColumns::unwrap(
        column, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
}

// Runs `read` under the record's lock: a "Saving track data" job may be
// writing the same record on the save pool meanwhile.
template <typename Read> auto readLocked(const librarian::PerformanceData& record, Read read)
{
    const auto lock = SavePerformanceDataJob::recordLock(record);
    return read();
}

void moveToMainThread(QObject* object)
{
    if (const QCoreApplication* application = QCoreApplication::instance())
        object->moveToThread(application->thread());
}

} // namespace

LibrarianTrackData::LibrarianTrackData(std::shared_ptr<librarian::Track> track,
    std::shared_ptr<librarian::Librarian> librarian, const QString& path, AnalysisManager* analysisManager,
    std::shared_ptr<ulvoFileFormats> fileFormats, std::pair<double, double> tempoRange,
    ulvo::weakptr<LibrarianController> controller, LibrarianTrackDataEnums::HistoryHandling historyHandling,
    QObject* parent)
    : ITrackData(path, std::move(fileFormats), parent)
    , m_path(path)
    , m_librarian(std::move(librarian))
    , m_track(std::move(track))
    , m_analysisManager(analysisManager)
    , m_beatGrid(BeatGrid::createDummyBeatGrid())
    , m_overviewWaveform(new WaveformData<TriBandRms>())
    , m_highResWaveform(new WaveformData<WaveformBlockRms>())
    , m_cueData(new CueData(kQuickCueCount))
    , m_loopData(new LoopData(kLoopCount))
    , m_minTempo(tempoRange.first)
    , m_maxTempo(tempoRange.second)
    , m_maxRms(TrackDataChunk::kMaxRmsDefaultValue)
    , m_librarianController(std::move(controller))
    , m_historyHandling(historyHandling)
    , m_trackChangeObserver(std::make_shared<LibrarianTrackDataTrackChangeObserver>())
{
    LibrarianTrackDataEnums::registerMetaTypes();
    moveToMainThread(this);
    moveToMainThread(m_cueData.get());
    moveToMainThread(m_loopData.get());
    moveToMainThread(m_trackChangeObserver.get());

    if (m_track && m_librarian) {
        if (m_track->_isExternalTrack.getValue()) {
            if (std::shared_ptr<librarian::Track> referenced = m_track->getReferencedTrack(*m_librarian))
                m_track = std::move(referenced);
        }
        const auto performanceData = m_librarian->getOrCreatePerformanceDataByUniversalId(m_track->getUniversalId());
        if (loadTrackInformationFromPerformanceData(performanceData))
            saveShiftedPositions();
    }
    // The record is this object's from now on, on its thread.
    if (m_track) {
        m_database = m_track->getDatabase();
        m_track->handOverToThread(thread());
    }

    if (m_track && isAnalyzed() && !databaseEntryMatchesLoadedTrack()) {
        // A recording overwritten since its analysis: what is stored belongs
        // to the old file.
        const qint64 universalId = m_track->getUniversalId();
        updateTrackMetaData(universalId, CollectionRoles::Key, QVariant(-1));
        m_cueData->clearQuickCues();
        m_cueData->resetToInitialMainCue();
        m_loopData->clearLoops();
        removeAnalysisData();
        if (const ulvo::refptr<LibrarianController> librarianController = m_librarianController.lock()) {
            QMetaObject::invokeMethod(librarianController.get(), "reimportTracksMetadata", Qt::QueuedConnection,
                Q_ARG(QVector<int64_t>, QVector<int64_t> { universalId }), Q_ARG(bool, true));
        }
    }

    if (m_librarian)
        m_librarian->registerTrackChangeObserver(m_trackChangeObserver);
    connect(m_trackChangeObserver.get(), &LibrarianTrackDataTrackChangeObserver::trackChanged, this,
        &LibrarianTrackData::onTrackChanged);
    connect(m_trackChangeObserver.get(), &LibrarianTrackDataTrackChangeObserver::performanceDataChangedRemotely, this,
        &LibrarianTrackData::onPerformanceDataChangedRemotely, Qt::QueuedConnection);
    connect(m_trackChangeObserver.get(), &LibrarianTrackDataTrackChangeObserver::performanceDataStored, this,
        &LibrarianTrackData::onPerformanceDataStored, Qt::QueuedConnection);
    connect(this, &ITrackData::detectionFinished, this, &LibrarianTrackData::onDetectionFinished);
    connect(this, &ITrackData::detectionStopped, this, &LibrarianTrackData::onDetectionStopped);
    connect(this, &ITrackData::detectionError, this, &LibrarianTrackData::onDetectionError);
    attachCueData();
    attachLoopData();

    // The handlers were connected after the loops loaded: no change of the
    // load is left to skip, and the first edit is a real one.
    m_ignoreNextLoopChange = false;

    triggerMetadataReadingJob();
}

LibrarianTrackData::~LibrarianTrackData()
{
    // Only this object's own connections: others may still hold the cue and
    // loop data.
    QObject::disconnect(m_loopData.get(), nullptr, this, nullptr);
    QObject::disconnect(m_cueData.get(), nullptr, this, nullptr);
    QObject::disconnect(this, nullptr, nullptr, nullptr);

    if (const QCoreApplication* application = QCoreApplication::instance()) {
        if (application->thread() != QThread::currentThread())
            qCWarning(log_library) << "LibrarianTrackData deleted from non-main thread!";
    }

    abortBeatDetectionIfRunning();
    abortRenderingIfRunnging();

    bool answered = false;
    for (int round = 0; round < kResponseWaitRounds && !answered; ++round) {
        {
            std::lock_guard<std::mutex> lock(m_responseMutex);
            if (m_pendingLibrarianResponses <= 0) {
                m_destroyed = true;
                answered = true;
            }
        }
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(kResponseWaitMs));
    }
    if (!answered) {
        qCWarning(log_library).noquote()
            << "virtual LibrarianTrackData::~LibrarianTrackData() still awaiting response(s) from "
               "AsynchronousLibrarianRunner";
    }
    // The decks let go of the file with this object: the tags kept for it
    // may be written now.
    if (const ulvo::refptr<LibrarianController> controller = m_librarianController.lock())
        controller->writeDeferredTags();
}

// --- Loading ----------------------------------------------------------------

bool LibrarianTrackData::loadTrackInformationFromPerformanceData(LibrarianPerformanceDataPointer performanceData)
{
    if (!performanceData)
        return false;

    bool destroyed = false;
    {
        std::lock_guard<std::mutex> lock(m_responseMutex);
        destroyed = m_destroyed;
        if (!destroyed)
            m_pendingLibrarianResponses += 5;
    }
    if (!destroyed) {
        loadTrackInfoAfterPerformanceDataLoaded(performanceData);
        loadBeatDataAfterPerformanceDataLoaded(performanceData);
        loadWaveformDataAfterPerformanceDataLoaded(performanceData);
        loadQuickCuesAfterPerformanceDataLoaded(performanceData);
        loadLoopRegionsAfterPerformanceDataLoaded(performanceData);
        takeViewBases();
        takeColumnBases(*performanceData);
    }
    return clearForeignFlags(*performanceData);
}

bool LibrarianTrackData::clearForeignFlags(librarian::PerformanceData& record)
{
    // The positions are shifted once: the record no longer counts as foreign.
    bool foreign = false;
    const auto lock = SavePerformanceDataJob::recordLock(record);
    for (librarian::Value<bool>* flag :
        { &record._hasSeratoValues, &record._hasRekordboxValues, &record._hasTraktorValues }) {
        if (flag->getValue()) {
            flag->setValue(false);
            foreign = true;
        }
    }
    if (foreign) {
        // The shifted positions are this object's own: stored next.
        m_viewBases.forget(PerformanceDataViewBases::QuickCues);
        m_viewBases.forget(PerformanceDataViewBases::Loops);
    }
    return foreign;
}

void LibrarianTrackData::takeColumnBases(const librarian::PerformanceData& record)
{
    const auto lock = SavePerformanceDataJob::recordLock(record);
    for (std::size_t part = 0; part < PerformanceDataViewBases::PartCount; ++part) {
        const auto which = static_cast<PerformanceDataViewBases::Part>(part);
        m_viewBases.takeColumn(which, PerformanceDataViewBases::columnOf(record, which));
    }
}

void LibrarianTrackData::takeViewBases()
{
    using Part = PerformanceDataViewBases::Part;
    m_viewBases.take(Part::TrackData, summaryView());
    m_viewBases.take(Part::IsAnalyzed, PerformanceDataViewBases::flag(m_analysisState == Analyzed));
    m_viewBases.take(Part::IsRendered, PerformanceDataViewBases::flag(isRendered()));
    const auto takeOrForget = [this](Part part, const auto& view) {
        if (view)
            m_viewBases.take(part, view->serialize());
        else
            m_viewBases.forget(part);
    };
    takeOrForget(Part::BeatData, m_beatGrid);
    takeOrForget(Part::HighResolutionWaveForm, m_highResWaveform);
    takeOrForget(Part::OverviewWaveForm, m_overviewWaveform);
    m_viewBases.take(Part::QuickCues, m_cueData->serialize());
    m_viewBases.take(Part::Loops, loopView());
}

QByteArray LibrarianTrackData::viewOf(PerformanceDataViewBases::Part part) const
{
    using Part = PerformanceDataViewBases::Part;
    const auto serialized = [](const auto& view) { return view ? view->serialize() : QByteArray(); };
    switch (part) {
    case Part::TrackData:
        return summaryView();
    case Part::IsAnalyzed:
        return PerformanceDataViewBases::flag(m_analysisState == Analyzed);
    case Part::IsRendered:
        return PerformanceDataViewBases::flag(isRendered());
    case Part::BeatData:
        return serialized(m_beatGrid);
    case Part::HighResolutionWaveForm:
        return serialized(m_highResWaveform);
    case Part::OverviewWaveForm:
        return serialized(m_overviewWaveform);
    case Part::QuickCues:
        return m_cueData->serialize();
    case Part::Loops:
        return loopView();
    case Part::PartCount:
        break;
    }
    return {};
}

QByteArray LibrarianTrackData::summaryView() const
{
    return TrackDataChunk(0.0, 0, m_maxRms, detectedKey()).serialize();
}

QByteArray LibrarianTrackData::loopView() const
{
    const std::vector<unsigned char> loops = m_loopData->serialize();
    return QByteArray(reinterpret_cast<const char*>(loops.data()), static_cast<int>(loops.size()));
}

void LibrarianTrackData::loadTrackInfoAfterPerformanceDataLoaded(LibrarianPerformanceDataPointer performanceData)
{
    if (performanceData) {
        setPerformanceData(performanceData);
        const librarian::PerformanceData& record = *performanceData;
        bool analyzed = false;
        bool rendered = false;
        std::optional<QByteArray> summary;
        readLocked(record, [&] {
            analyzed = record._isAnalyzed.getValue();
            rendered = record._isRendered.getValue();
            if (analyzed && !record._trackData.isNull())
                summary = columnBlob(PerformanceDataColumn::TrackData, record._trackData);
        });
        m_analysisState = analyzed ? Analyzed : NotAnalyzed;
        m_renderingState = rendered ? Rendered : NotRendered;
        if (summary)
            onNewTrackDataChunk(*summary);
    }
    registerReceivedLibrarianResponses();
}

void LibrarianTrackData::loadBeatDataAfterPerformanceDataLoaded(LibrarianPerformanceDataPointer performanceData)
{
    if (performanceData) {
        setPerformanceData(performanceData);
        const librarian::PerformanceData& record = *performanceData;
        const std::optional<QByteArray> grid = readLocked(record, [&]() -> std::optional<QByteArray> {
            if (record._beatData.isNull())
                return std::nullopt;
            return columnBlob(PerformanceDataColumn::BeatData, record._beatData);
        });
        if (grid)
            onNewBeatDataChunk(*grid);
    }
    registerReceivedLibrarianResponses();
}

void LibrarianTrackData::loadWaveformDataAfterPerformanceDataLoaded(LibrarianPerformanceDataPointer performanceData)
{
    if (performanceData) {
        setPerformanceData(performanceData);
        const librarian::PerformanceData& record = *performanceData;
        std::optional<QByteArray> highResolution;
        std::optional<QByteArray> overview;
        readLocked(record, [&] {
            if (!record._isAnalyzed.getValue())
                return;
            if (!record._highResolutionWaveFormData.isNull()) {
                highResolution
                    = columnBlob(PerformanceDataColumn::HighResolutionWaveFormData, record._highResolutionWaveFormData);
            }
            if (!record._overviewWaveFormData.isNull())
                overview = columnBlob(PerformanceDataColumn::OverviewWaveFormData, record._overviewWaveFormData);
        });
        if (highResolution) {
            m_highResWaveform = ulvo::refptr<WaveformData<WaveformBlockRms>>(new WaveformData<WaveformBlockRms>());
            if (!m_highResWaveform->appendFromByteArray(*highResolution))
                qCWarning(log_library) << "Stored high-resolution waveform of" << m_path << "is damaged";
            emit highResolutionWaveUpdated(*highResolution);
        }
        if (overview) {
            m_overviewWaveform = ulvo::refptr<WaveformData<TriBandRms>>(new WaveformData<TriBandRms>());
            if (!m_overviewWaveform->appendFromByteArray(*overview))
                qCWarning(log_library) << "Stored overview waveform of" << m_path << "is damaged";
            emit overviewWaveUpdated(*overview);
        }
    }
    registerReceivedLibrarianResponses();
}

void LibrarianTrackData::loadQuickCuesAfterPerformanceDataLoaded(LibrarianPerformanceDataPointer performanceData)
{
    if (performanceData) {
        setPerformanceData(performanceData);
        const librarian::PerformanceData& record = *performanceData;
        const std::optional<QByteArray> stored = readLocked(record, [&]() -> std::optional<QByteArray> {
            const auto& column = record._quickCues;
            if (column.isNull() || column.getValue().empty())
                return std::nullopt;
            return columnBlob(PerformanceDataColumn::QuickCues, column);
        });
        if (stored) {
            try {
                m_cueData->deserialize(*stored, static_cast<int>(kQuickCueCount));
            } catch (const std::length_error& error) {
                qCWarning(log_library) << error.what();
                QObject::disconnect(m_cueData.get(), nullptr, this, nullptr);
                m_cueData = ulvo::refptr<CueData>(new CueData(kQuickCueCount));
                moveToMainThread(m_cueData.get());
                attachCueData();
            }
        }
        if (const std::int32_t offset = foreignSampleOffset(*performanceData)) {
            const bool blocked = m_cueData->blockSignals(true);
            for (unsigned int index = 0; index < m_cueData->count(); ++index) {
                if (m_cueData->exists(index))
                    m_cueData->setQuickCuePosition(index, m_cueData->quickCuePosition(index) + offset);
            }
            m_cueData->blockSignals(blocked);
        }
    }
    registerReceivedLibrarianResponses();
}

void LibrarianTrackData::loadLoopRegionsAfterPerformanceDataLoaded(LibrarianPerformanceDataPointer performanceData)
{
    if (performanceData) {
        setPerformanceData(performanceData);
        m_ignoreNextLoopChange = true;
        const librarian::PerformanceData& record = *performanceData;
        const std::optional<librarian::Bytes> stored = readLocked(record, [&]() -> std::optional<librarian::Bytes> {
            const auto& column = record._loops;
            if (column.isNull() || column.getValue().empty())
                return std::nullopt;
            return column.getValue();
        });
        if (stored) {
            try {
                m_loopData->deserialize(*stored, static_cast<int>(kLoopCount));
            } catch (const std::length_error& error) {
                qCWarning(log_library) << error.what();
                QObject::disconnect(m_loopData.get(), nullptr, this, nullptr);
                m_loopData = ulvo::refptr<LoopData>(new LoopData(kLoopCount));
                moveToMainThread(m_loopData.get());
                attachLoopData();
                m_ignoreNextLoopChange = false;
            }
        }
        if (const std::int32_t offset = foreignSampleOffset(*performanceData)) {
            const bool blocked = m_loopData->blockSignals(true);
            for (std::uint32_t index = 0; index < m_loopData->count(); ++index) {
                if (m_loopData->isFilled(index)) {
                    m_loopData->setLoopRegion(
                        index, m_loopData->loopIn(index) + offset, m_loopData->loopOut(index) + offset, true);
                }
            }
            m_loopData->blockSignals(blocked);
        }
    }
    registerReceivedLibrarianResponses();
}

void LibrarianTrackData::saveShiftedPositions()
{
    // The cleared flags and the positions they shifted are stored together:
    // a flag saved without its shifted positions would lose the shift.
    updateCueData();
    updateLoopData();
    savePerformanceData(true);
}

std::int32_t LibrarianTrackData::foreignSampleOffset(const librarian::PerformanceData& performanceData) const
{
    bool serato = false;
    bool rekordbox = false;
    bool traktor = false;
    readLocked(performanceData, [&] {
        serato = performanceData._hasSeratoValues.getValue();
        rekordbox = performanceData._hasRekordboxValues.getValue();
        traktor = performanceData._hasTraktorValues.getValue();
    });
    if (!serato && !rekordbox && !traktor)
        return 0;
    const std::shared_ptr<ulvoAudioFormatReader> reader = audioFormatReader();
    if (!reader)
        return 0;
    if (serato)
        return reader->getSampleOffsetToSerato();
    if (rekordbox)
        return reader->getSampleOffsetToRekordbox();
    return reader->getSampleOffsetToTraktor();
}

void LibrarianTrackData::attachCueData()
{
    CueData* cues = m_cueData.get();
    connect(cues, &CueData::changed, this, &LibrarianTrackData::onCueDataChanged, Qt::UniqueConnection);
    connect(cues, &CueData::nameChanged, this, &LibrarianTrackData::onCueDataChanged, Qt::UniqueConnection);
    connect(cues, &CueData::colorChanged, this, &LibrarianTrackData::onCueDataChanged, Qt::UniqueConnection);
    connect(cues, &CueData::mainCueChanged, this, &LibrarianTrackData::onMainCueDataChanged, Qt::UniqueConnection);
}

void LibrarianTrackData::attachLoopData()
{
    LoopData* loops = m_loopData.get();
    connect(loops, &LoopData::changed, this, &LibrarianTrackData::onLoopDataChanged, Qt::UniqueConnection);
    connect(loops, &LoopData::nameChanged, this, &LibrarianTrackData::onLoopDataChanged, Qt::UniqueConnection);
    connect(loops, &LoopData::colorChanged, this, &LibrarianTrackData::onLoopDataChanged, Qt::UniqueConnection);
}

bool LibrarianTrackData::databaseEntryMatchesLoadedTrack() const
{
    if (!m_beatGrid)
        return false;
    // "Sessions" followed by the separator: a folder "Sessions2" holds no recordings.
    QString recordings = ulvoUtils::path::getRootFromPath(m_path);
    if (!recordings.endsWith(QLatin1Char('/')))
        recordings += QLatin1Char('/');
    recordings += QLatin1String(RecordingFolders::kSessionsDirName) + QLatin1Char('/');
    if (!m_path.startsWith(recordings, Qt::CaseSensitive))
        return true;
    return lengthInSamples() == static_cast<std::uint64_t>(m_beatGrid->trackLengthInSamples());
}

void LibrarianTrackData::onPerformanceDataStored(int64_t universalId)
{
    if (m_track && universalId == m_track->getUniversalId())
        takeWhatAnotherWriterStored();
}

std::shared_ptr<librarian::PerformanceData> LibrarianTrackData::libraryRecordWithOwnChanges()
{
    const std::shared_ptr<librarian::PerformanceData> own = m_performanceData;
    // A record made here before the track had a row is nobody else's: the
    // writer that made the row holds another one, now the library's.
    const std::shared_ptr<librarian::PerformanceData> library
        = m_librarian ? m_librarian->getPerformanceDataByUniversalId(m_track->getUniversalId()) : nullptr;
    if (!own || !library || library == own)
        return own;
    librarian::PerformanceData pending;
    std::vector<bool> changed;
    {
        const auto lock = SavePerformanceDataJob::recordLock(*own);
        pending.copyDataFrom(*own);
        for (const librarian::ValueBase* column : std::as_const(*own).columns())
            changed.push_back(column->hasChanged());
    }
    {
        // What this object changed and has not stored goes with the
        // library's record.
        const auto lock = SavePerformanceDataJob::recordLock(*library);
        const std::vector<librarian::ValueBase*> target = library->columns();
        const std::vector<const librarian::ValueBase*> source = std::as_const(pending).columns();
        for (std::size_t i = 0; i < target.size() && i < source.size() && i < changed.size(); ++i) {
            if (!changed[i] || target[i] == &library->_id)
                continue;
            target[i]->copyValueFrom(*source[i]);
            target[i]->setHasChanged(true);
        }
    }
    setPerformanceData(library);
    return library;
}

void LibrarianTrackData::takeWhatAnotherWriterStored()
{
    using Part = PerformanceDataViewBases::Part;
    // A running analysis stores its own results when it ends.
    if (!m_performanceData || m_analysisState == Analysing)
        return;
    const std::shared_ptr<librarian::PerformanceData> record = libraryRecordWithOwnChanges();
    std::array<bool, Part::PartCount> stored {};
    {
        const auto lock = SavePerformanceDataJob::recordLock(*record);
        for (std::size_t part = 0; part < Part::PartCount; ++part) {
            const auto which = static_cast<Part>(part);
            stored[part] = m_viewBases.columnDiffers(which, PerformanceDataViewBases::columnOf(*record, which));
        }
    }
    // A part the DJ changed whose save is still to come stays as the DJ left
    // it: that save goes over what was stored, as the refresh's does.
    const auto take = [&](std::initializer_list<Part> parts) {
        bool any = false;
        for (const Part part : parts) {
            if (!stored[part])
                continue;
            if (m_viewBases.differs(part, viewOf(part)))
                return false;
            any = true;
        }
        return any && registerPendingLibrarianResponse();
    };
    const auto taken = [&](std::initializer_list<Part> parts) {
        for (const Part part : parts) {
            const bool held = (part != Part::BeatData || m_beatGrid)
                && (part != Part::HighResolutionWaveForm || m_highResWaveform)
                && (part != Part::OverviewWaveForm || m_overviewWaveform);
            if (held)
                m_viewBases.take(part, viewOf(part));
            else
                m_viewBases.forget(part);
        }
        const auto lock = SavePerformanceDataJob::recordLock(*record);
        for (const Part part : parts)
            m_viewBases.takeColumn(part, PerformanceDataViewBases::columnOf(*record, part));
    };
    if (take({ Part::TrackData, Part::IsAnalyzed, Part::IsRendered })) {
        loadTrackInfoAfterPerformanceDataLoaded(record);
        taken({ Part::TrackData, Part::IsAnalyzed, Part::IsRendered });
    }
    if (take({ Part::BeatData })) {
        loadBeatDataAfterPerformanceDataLoaded(record);
        taken({ Part::BeatData });
        emit beatDataChanged();
        emit storedBeatGridTaken();
    }
    if (take({ Part::HighResolutionWaveForm, Part::OverviewWaveForm })) {
        loadWaveformDataAfterPerformanceDataLoaded(record);
        taken({ Part::HighResolutionWaveForm, Part::OverviewWaveForm });
    }
    const bool cues = take({ Part::QuickCues });
    if (cues) {
        loadQuickCuesAfterPerformanceDataLoaded(record);
        taken({ Part::QuickCues });
    }
    const bool loops = take({ Part::Loops });
    if (loops) {
        loadLoopRegionsAfterPerformanceDataLoaded(record);
        // The load's own change signal has been handled (or none came).
        m_ignoreNextLoopChange = false;
        taken({ Part::Loops });
    }
    if ((cues || loops) && clearForeignFlags(*record))
        saveShiftedPositions();
    if (cues)
        emit m_cueData->changedRemotely();
    if (loops)
        emit m_loopData->changedRemotely();
}

void LibrarianTrackData::onTrackChanged(int64_t universalId)
{
    if (m_track && universalId == m_track->getUniversalId())
        emit trackChanged();
}

void LibrarianTrackData::onPerformanceDataChangedRemotely(int64_t universalId)
{
    if (!m_track || universalId != m_track->getUniversalId())
        return;
    // The library reads the record again on the next request; what the
    // other process stored is taken as a job's is, so that the part the DJ
    // changed and has not stored stays as the DJ left it.
    QTimer::singleShot(kRemoteReloadDelayMs, this,
        [self = ulvo::refptr<LibrarianTrackData>(this)] { self->takeWhatAnotherWriterStored(); });
}

void LibrarianTrackData::setPerformanceData(std::shared_ptr<librarian::PerformanceData> performanceData)
{
    m_performanceData = std::move(performanceData);
}

std::shared_ptr<librarian::PerformanceData> LibrarianTrackData::performanceData() const
{
    return m_performanceData;
}

std::shared_ptr<librarian::Track> LibrarianTrackData::track() const
{
    return m_track;
}

// --- Owed answers -----------------------------------------------------------

bool LibrarianTrackData::registerPendingLibrarianResponse()
{
    std::lock_guard<std::mutex> lock(m_responseMutex);
    if (m_destroyed)
        return false;
    ++m_pendingLibrarianResponses;
    return true;
}

void LibrarianTrackData::registerReceivedLibrarianResponses()
{
    std::lock_guard<std::mutex> lock(m_responseMutex);
    --m_pendingLibrarianResponses;
}

int LibrarianTrackData::pendingLibrarianResponses() const
{
    std::lock_guard<std::mutex> lock(m_responseMutex);
    return m_pendingLibrarianResponses;
}

// --- Analysis results in memory ---------------------------------------------

void LibrarianTrackData::onNewBeatDataChunk(const QByteArray& chunk)
{
    m_beatGrid = BeatGrid::fromBlobOrDummy(chunk);
    if (m_analysisState == Analysing)
        m_gridFromAnalysis = true;
    emit beatDataUpdated(chunk);
}

void LibrarianTrackData::onNewTrackDataChunk(const QByteArray& chunk)
{
    const TrackDataChunk trackData(chunk);
    if (!trackData.isValid()) {
        qCWarning(log_library) << "Track data of" << m_path << "is damaged; ignored";
        return;
    }
    m_maxRms = trackData.maxRms();
    if (trackData.detectedKey() != TrackDataChunk::kNoKey)
        m_detectedKey = trackData.detectedKey();
    emit trackDataUpdated(chunk);
}

void LibrarianTrackData::onNewOverviewWaveChunk(const QByteArray& chunk)
{
    if (!m_overviewWaveform->appendFromByteArray(chunk))
        qCWarning(log_vantor_analysis) << "Overview waveform chunk of" << m_path << "refused";
    emit overviewWaveUpdated(chunk);
}

void LibrarianTrackData::onNewHighResolutionWaveChunk(const QByteArray& chunk)
{
    if (!m_highResWaveform->appendFromByteArray(chunk))
        qCWarning(log_vantor_analysis) << "High-resolution waveform chunk of" << m_path << "refused";
    emit highResolutionWaveUpdated(chunk);
}

void LibrarianTrackData::removeAnalysisData()
{
    if (m_analysisState != Analyzed)
        return;
    m_analysisState = NotAnalyzed;
    resetDetectedKey();
    m_maxRms = TrackDataChunk::kMaxRmsDefaultValue;
    m_beatGrid = BeatGrid::createDummyBeatGrid();
    m_overviewWaveform = ulvo::refptr<WaveformData<TriBandRms>>(new WaveformData<TriBandRms>());
    m_highResWaveform = ulvo::refptr<WaveformData<WaveformBlockRms>>(new WaveformData<WaveformBlockRms>());
    emit waveformDataChanged();
}

ulvo::refptr<WaveformData<TriBandRms>> LibrarianTrackData::overviewWaveform() const
{
    return m_overviewWaveform;
}

ulvo::refptr<WaveformData<WaveformBlockRms>> LibrarianTrackData::highResWaveform() const
{
    return m_highResWaveform;
}

ulvo::refptr<BeatGrid> LibrarianTrackData::beatGrid() const
{
    return m_beatGrid;
}

ulvo::refptr<CueData> LibrarianTrackData::cueData() const
{
    return m_cueData;
}

ulvo::refptr<LoopData> LibrarianTrackData::loopData() const
{
    return m_loopData;
}

float LibrarianTrackData::maxRms() const
{
    return m_maxRms;
}

int LibrarianTrackData::detectedKey() const
{
    return m_detectedKey;
}

void LibrarianTrackData::resetDetectedKey()
{
    m_detectedKey = -1;
}

double LibrarianTrackData::highResolutionBlockLen() const
{
    return m_highResWaveform ? m_highResWaveform->blockLength() : WaveformData<WaveformBlockRms>::kDefaultBlockLength;
}

void LibrarianTrackData::setDetectionLocked(bool locked)
{
    m_detectionHolders.set(locked);
}

bool LibrarianTrackData::detectionLocked() const
{
    return m_detectionHolders.held();
}

bool LibrarianTrackData::canBeSynchronized() const
{
    return m_analysisState == Analyzed;
}

bool LibrarianTrackData::isBeatDetectionRunning() const
{
    return m_analysisState == Analysing;
}

bool LibrarianTrackData::isRendering() const
{
    return m_renderingState == Rendering;
}

bool LibrarianTrackData::isRendered() const
{
    return m_renderingState == Rendered;
}

std::pair<double, double> LibrarianTrackData::tempoRange() const
{
    return { m_minTempo, m_maxTempo };
}
