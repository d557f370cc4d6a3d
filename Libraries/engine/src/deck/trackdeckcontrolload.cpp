// The load side of the track deck control: the worker's two answers, the
// load steps in order on the main thread, the track's properties, the
// analysis, the linking of decks that hold the same track, unload
// notifications and the control's idle work.

#include "engine/deck/trackdeckcontrol.h"

#include "trackdeckcontrolproperties.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/deckservices.h"
#include "engine/deck/loopcontrol.h"
#include "engine/deck/looprollcontrol.h"
#include "engine/deck/quickcuecontrol.h"
#include "engine/deck/slicercontrol.h"
#include "engine/deck/timedisplaycontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcommands.h"
#include "engine/deck/trackdecksubmixcontrol.h"
#include "engine/mixer/decktypechecker.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/transport/playcuecontrol.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/scratchmodifier.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/analysis/analysispreferences.h"

#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
QString keyName(TrackDeckControlLoadWorker::PreparationError code)
{
    const QMetaEnum names = QMetaEnum::fromType<TrackDeckControlLoadWorker::PreparationError>();
    const char* key = names.valueToKey(static_cast<int>(code));
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(code));
}

// Names are shown composed (NFC), whatever form the drive stores them in.
QString shownName(const QString& name)
{
    return ulvoUtils::path::transformMacSpecificCharactersFromUnicode(name).normalized(QString::NormalizationForm_C);
}
} // namespace

namespace tdp = TrackDeckControlProperties;

// --- Steps ---

bool TrackDeckControl::isOnMainThread() const
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void TrackDeckControl::runStepOnMainThread(std::function<void()> step)
{
    // The event queue never owns the control: a step whose control is gone
    // by then is dropped.
    const ulvo::weakptr<TrackDeckControl> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak, step = std::move(step)] {
            if (const ulvo::refptr<TrackDeckControl> self = weak.lock())
                step();
        },
        Qt::QueuedConnection);
}

bool TrackDeckControl::hasFinishedLoading(const QString& path) const
{
    return !path.isEmpty() && holdsLoadedTrack() && m_handedOverPath == path;
}

QString TrackDeckControl::finishedTrackPath() const
{
    return holdsLoadedTrack() ? m_handedOverPath : QString();
}

void TrackDeckControl::callWhenTrackLoaded(const QString& path, std::function<void()> then)
{
    m_afterLoadPath = path;
    m_afterLoad = std::move(then);
    if (hasFinishedLoading(path))
        runAfterLoad();
}

void TrackDeckControl::runAfterLoad()
{
    if (!m_afterLoad)
        return;
    std::function<void()> then = std::move(m_afterLoad);
    const QString path = std::move(m_afterLoadPath);
    dropCallAfterLoad();
    if (hasFinishedLoading(path))
        then();
}

void TrackDeckControl::dropCallAfterLoad()
{
    m_afterLoad = nullptr;
    m_afterLoadPath.clear();
}

void TrackDeckControl::pushPublishingStep(std::uint64_t unloads, std::function<void()> step)
{
    // An unload that comes before the step runs empties the deck for good.
    pushStep([this, unloads, step = std::move(step)] {
        if (unloads == m_unloads)
            step();
    });
}

void TrackDeckControl::pushStep(std::function<void()> step)
{
    // Every step is posted to the main thread, so that steps pushed later can
    // never overtake one that a pool thread is still handing over.
    const ulvo::weakptr<TrackDeckControl> weak(this);
    const bool runNow
        = m_taskQueue->pushAndReportEmptyQueue({ nullptr, [weak, step = std::move(step)]() mutable {
                                                    if (const ulvo::refptr<TrackDeckControl> self = weak.lock())
                                                        self->runStepOnMainThread(std::move(step));
                                                } });
    if (runNow)
        m_taskQueue->runNext();
}

// --- The worker's answers ---

bool TrackDeckControl::isSupportedFileType(const QString& path) const
{
    const QString suffix = QStringLiteral(".%1").arg(QFileInfo(path).suffix());
    return m_supportedFileTypes.contains(suffix, Qt::CaseInsensitive);
}

void TrackDeckControl::onFinishedReaderCreation(ulvo::refptr<TrackDeckControlLoadWorker::ReaderPreparationInfo> info)
{
    if (!info)
        return;
    // An answer for an older request (another name, or the same name asked
    // for again since) touches neither the timer nor the track.
    if (info->path != tdp::text(m_pTrackName) || info->request != m_newestRequest) {
        qCInfo(lcTrackDeckControl) << "[ Deck" << m_deckIndex + 1
                                   << "] Dropped the reader of a replaced request:" << info->path;
        return;
    }
    ++m_readerAnswers;
    if (info->status == TrackDeckControlLoadWorker::kFailed) {
        // After the steps already queued, so that a track still being
        // published is the one TrackName goes back to. A type outside the
        // list is refused without a code, also when no reader of ours knows it.
        const QString path = info->path;
        const PreparationError error = info->error;
        const std::uint64_t request = info->request;
        pushStep([this, path, error, request] {
            if (path != tdp::text(m_pTrackName) || request != m_newestRequest)
                return;
            if (error == PreparationError::FAILED_TO_CREATE_READER && !isSupportedFileType(path))
                rejectTrackNameChange();
            else
                handleFailedPreparation(error);
        });
        return;
    }
    if (info->status != TrackDeckControlLoadWorker::kSucceeded)
        return;
    m_readerCreationTimer.stop();
    if (!info->trackData)
        return;
    const bool hasReader = info->trackData->audioFormatReader() != nullptr;
    if (!hasReader)
        qCWarning(lcTrackDeckControl) << "Failed to create a reader in the reader for" << info->path
                                      << " in the reader creation thread.";
    if (!hasReader || !isSupportedFileType(info->path)) {
        const QString path = info->path;
        const std::uint64_t request = info->request;
        pushStep([this, path, request] {
            if (path == tdp::text(m_pTrackName) && request == m_newestRequest)
                rejectTrackNameChange();
        });
        return;
    }
    if (Configuration::hideBrowserOnTrackLoad(stateMap().get()))
        pushStep([this] { showBrowseView(false); });
    const ulvo::refptr<ITrackData> track = info->trackData;
    const QString path = info->path;
    const std::uint64_t request = info->request;
    // The hand-over is decided when its step runs: the steps of an earlier
    // load queued before it may publish a track by then, and a newer
    // TrackName may have been written since (the old track then stays).
    pushStep([this, track, path, request] {
        if (path != tdp::text(m_pTrackName) || request != m_newestRequest)
            return;
        if (!m_publishedTrack || m_publishedTrack == track)
            return;
        m_trackDataToUnload = m_publishedTrack;
        tdp::trigger(m_pUnload);
    });
    m_trackData = track;
    pushStep([this] {
        if (m_subMixControl)
            m_subMixControl->resetNode();
    });
    pushStep([this, path, track, request] { onTrackDataLoaded(path, track, request); });
    if (tdp::isOn(m_pDirection))
        tdp::setOn(m_pDirection, false);
}

void TrackDeckControl::onTrackDataLoaded(const QString& path, ulvo::refptr<ITrackData> track, std::uint64_t request)
{
    m_lastPlayedStamped = false;
    const bool wasLoaded = std::exchange(m_trackLoaded, false);
    if (track && tdp::text(m_pTrackName) == path && request == m_newestRequest) {
        m_trackData = track;
        if (const auto tune = tdp::translatorAs<NormalizedFloatTranslator>(m_pTune))
            tune->setValueToDefault();
        m_detectionHolds.hold(track);
        connectTrackData();
        onTrackDataChanged();
        m_lastKeyPitchRatio = -99.0;
        ulvo::refptr<TrackDeckLoadInfo> load(new TrackDeckLoadInfo);
        load->trackData = track;
        load->trackDeck = m_trackDeck;
        load->sequence = ++m_deckLoadSequence;
        load->request = request;
        m_loadWorker->requestLoadToTrackDeck(load);
        return;
    }
    qCWarning(lcTrackDeckControlEngine) << "_pTrackName was cleared before TrackData got received.";
    if (track && m_trackData == track) {
        if (track == m_publishedTrack) {
            // A reload of the track on the deck was overtaken: the deck still
            // plays it, so the control keeps it (its unload lets go of it)
            // and what it knew of it.
            m_trackLoaded = wasLoaded;
        } else if (m_publishedTrack) {
            // The track never reached the deck, and its hand-over did not
            // run: the deck still plays the published track, so the control
            // goes back to it and to what it knew of it.
            m_trackData = m_publishedTrack;
            m_trackLoaded = wasLoaded;
        } else {
            // The track never reached the deck: the control lets go of it.
            m_trackData = nullptr;
            clearTrackProperties();
        }
    }
    if (const ulvo::refptr<AutoPlayControl> autoPlay = m_autoPlayControl.lock()) {
        if (autoPlay->isWaitingForFileLoad(static_cast<int>(m_deckIndex)))
            autoPlay->resetWaitingForFileLoad(static_cast<int>(m_deckIndex));
    }
}

void TrackDeckControl::onFinishedLoadTrackToTrackDeck(ulvo::refptr<TrackDeckControlLoadWorker::TrackDeckLoadInfo> info)
{
    if (!info)
        return;
    // A newer load took over, or a newer request failed and TrackName went
    // back to the track before, while the deck was loading this one. (A
    // newer request still pending hands this track over once it is published.)
    const QString name = tdp::text(m_pTrackName);
    const bool failedOver = info->trackData && name != info->trackData->path() && name == m_loadedTrackPath;
    if (!info->trackData || info->trackData != m_trackData || failedOver) {
        onRejectedLoadTrackToTrackDeck(info);
        return;
    }
    if (info->status == TrackDeckControlLoadWorker::kSucceeded) {
        const ulvo::refptr<ITrackData> track = info->trackData;
        // An unload that comes between these steps empties the deck for
        // good: the steps still queued then publish nothing.
        const std::uint64_t unloads = m_unloads;
        pushPublishingStep(unloads, [this, track] {
            m_publishedTrack = track;
            propagateBeatDataOnLoading(track);
            AnalysisPreferences options;
            const ulvo::refptr<Translator> minimumTempo
                = m_pAnalysisRangeMinTempo ? m_pAnalysisRangeMinTempo->translator() : nullptr;
            if (const auto* minimum = tdp::controllerSide(minimumTempo))
                options.minimumTempo = static_cast<std::int32_t>(minimum->unnormalized());
            const ulvo::refptr<Translator> maximumTempo
                = m_pAnalysisRangeMaxTempo ? m_pAnalysisRangeMaxTempo->translator() : nullptr;
            if (const auto* maximum = tdp::controllerSide(maximumTempo))
                options.maximumTempo = static_cast<std::int32_t>(maximum->unnormalized());
            const int importKeys = std::max(0, tdp::listIndex(m_pImportKeys));
            const int keyDetection = std::max(0, tdp::listIndex(m_pAnalysisKeyDetection));
            options.keyDetection
                = (importKeys != 0 && track->key() != -1 && track->detectedKey() != -1) ? false : keyDetection != 0;
            const bool started = track->runBeatDetection(options);
            const bool running = track->isBeatDetectionRunning();
            if (started || running) {
                if (m_speedSliderControl)
                    m_speedSliderControl->setOriginalBPM(120.0);
            } else {
                setSongAnalyzed(true);
                m_quickCueControl->setAllButtonsEnabled(true);
            }
            m_trackLoaded = true;
            m_loadedTrackPath = track->path();
        });
        pushPublishingStep(unloads, [this, track] {
            tdp::trigger(m_pTrackData);
            tdp::setInteger(m_pTrackLength, m_trackLengthInSamples);
            tdp::setText(m_pTrackLengthFormatted, TrackDeckCommands::lengthText(track->lengthInSeconds()));
            if (const auto rate = tdp::translatorAs<DoubleTranslator>(m_pSampleRate))
                rate->setValue(m_trackSampleRate);
            const double bpm = track->metaDataBpm();
            tdp::setText(m_pMetaDataBPM, bpm < 0.0 ? QString() : QString::number(bpm, 'f', 1));
        });
        pushPublishingStep(unloads, [this, track] {
            if (Configuration::hideBrowserOnTrackLoad(stateMap().get()))
                showBrowseView(false);
            linkDecksIfNeeded(track);
            sendKeyLockActiveEvent(m_keyLockActive);
        });
        const std::uint64_t request = info->request;
        pushPublishingStep(unloads, [this, request] {
            tdp::setOn(m_pSongLoaded, true);
            tdp::trigger(m_pSongLoadingComplete);
            tdp::setOn(m_pSongLoadingFailed, false);
            // A newer request still loading goes on showing.
            if (request == m_newestRequest)
                tdp::setOn(m_pSongLoading, false);
        });
        pushPublishingStep(unloads, [this, track] {
            publishFileLoadedToChildControls(track);
            m_handedOverPath = track->path();
            runAfterLoad();
        });
        return;
    }
    if (!info->trackData)
        qCWarning(lcTrackDeckControlEngine) << "No trackdata given from preparation!";
    // A newer request still loading shows no error of an older one.
    const bool newest = info->request == m_newestRequest;
    abortingFileLoading(info->trackData, info->request);
    if (newest)
        tdp::setInteger(m_pShowFileLoadError, static_cast<int>(PreparationError::FAILED_TO_CREATE_READER));
}

void TrackDeckControl::onRejectedLoadTrackToTrackDeck(ulvo::refptr<TrackDeckControlLoadWorker::TrackDeckLoadInfo> info)
{
    if (!info)
        return;
    const bool current = info->status == TrackDeckControlLoadWorker::kSucceeded && info->trackData
        && info->trackData == m_trackData && tdp::text(m_pTrackName) == info->trackData->path() && !m_trackLoaded;
    if (current) {
        onFinishedLoadTrackToTrackDeck(info);
        return;
    }
    releaseStaleTrack(info->trackData);
    if (info->status != TrackDeckControlLoadWorker::kSucceeded)
        return;
    // The deck holds a track nobody asked for any more; a newer deck load
    // replaces it by itself.
    if (info->sequence == m_deckLoadSequence && !m_trackLoaded) {
        qCInfo(lcTrackDeckControl) << "[ Deck" << m_deckIndex + 1 << "] Unloading a track that is no longer wanted:"
                                   << (info->trackData ? info->trackData->path() : QString());
        if (!m_trackDeck->unloadFile())
            qCWarning(lcTrackDeckControl) << "The unwanted track could not be unloaded from deck" << m_deckIndex + 1;
    }
}

bool TrackDeckControl::letGoOfTrack(const ulvo::refptr<ITrackData>& track)
{
    // A track on the deck stays until its own unload or a hand-over.
    if (!track || track == m_publishedTrack)
        return false;
    QObject::disconnect(track.get(), nullptr, this, nullptr);
    m_detectionHolds.release(track);
    if (track != m_trackData)
        return false;
    m_trackData = nullptr;
    return true;
}

void TrackDeckControl::releaseStaleTrack(const ulvo::refptr<ITrackData>& track)
{
    if (!letGoOfTrack(track))
        return;
    // Nothing newer took over: the control shows no track, and nothing waits
    // for this one any more.
    dropCallAfterLoad();
    m_trackLoaded = false;
    clearTrackProperties();
}

// --- Failures ---

void TrackDeckControl::handleFailedPreparation(PreparationError code)
{
    qCWarning(lcTrackDeckControl) << "void TrackDeckControl::handleFailedPreparation("
                                     "TrackDeckControlLoadWorker::PreparationError)"
                                  << "preparation failed";
    bool show = true;
    if (const ulvo::refptr<AutoPlayControl> autoPlay = m_autoPlayControl.lock()) {
        if (autoPlay->isAutoPlayEnabled())
            show = !autoPlay->isWaitingForFileLoad(static_cast<int>(m_deckIndex));
    }
    qCWarning(lcTrackDeckControl) << "LOADING FAILED. will show warning:" << (show ? "true" : "false");
    rejectTrackNameChange();
    if (show) {
        qCWarning(lcTrackDeckControl).noquote() << "Loading error code: " << keyName(code);
        tdp::setInteger(m_pShowFileLoadError, static_cast<int>(code));
    }
}

void TrackDeckControl::rejectTrackNameChange()
{
    m_loadWorker->rejectWork();
    dropPendingReaderRequest();
    m_readerCreationTimer.stop();
    // A call waiting for the refused track must not fire on a later load of it.
    dropCallAfterLoad();
    tdp::trigger(m_pRejectedContentFlash);
    tdp::setOn(m_pSongLoading, false);
    tdp::setOn(m_pSongLoadingComplete, false);
    tdp::trigger(m_pSongLoadingFailed);
    m_ignoreTrackNameChange = true;
    tdp::setText(m_pTrackName, m_loadedTrackPath);
    m_ignoreTrackNameChange = false;
    // The request published its own names: back to the loaded track's.
    const bool loaded = !m_loadedTrackPath.isEmpty();
    tdp::setText(m_pFileName, loaded ? shownName(QFileInfo(m_loadedTrackPath).fileName()) : QString());
    tdp::setText(m_pTrackNetworkPath, loaded ? networkPathOf(m_loadedTrackPath) : QString());
}

void TrackDeckControl::abortingFileLoading(const ulvo::refptr<ITrackData>& track, std::uint64_t request)
{
    const QString path = track ? track->path() : QString();
    // The failed track never reached the deck: it is neither told about nor
    // kept from analysis any more (a later load of it connects it afresh).
    if (letGoOfTrack(track))
        m_deckUnloadOwed = true;
    m_handedOverPath.clear();
    // A newer request, asked for or still to be asked for, keeps its answer,
    // its timer, SongLoading and a call waiting for its track.
    const bool newest = request == m_newestRequest;
    if (newest || m_afterLoadPath == path)
        dropCallAfterLoad();
    if (newest) {
        m_loadWorker->rejectWork();
        m_readerCreationTimer.stop();
    }
    m_trackLoaded = false;
    // The emptied track shows before SongLoading goes off.
    if (!newest) {
        // The newer request goes on loading: its name stays shown, no failure
        // is told while it shows SongLoading, and auto play does not move on
        // past it.
        clearTrackProperties(FileNameChoice::Keep);
        tdp::setOn(m_pSongLoadingComplete, false);
        m_playCueControl->abortingFileLoading(path, false);
        return;
    }
    clearTrackProperties();
    tdp::setOn(m_pSongLoading, false);
    tdp::setOn(m_pSongLoadingComplete, false);
    tdp::trigger(m_pSongLoadingFailed);
    m_playCueControl->abortingFileLoading(path, true);
}

void TrackDeckControl::clearTrackProperties(FileNameChoice fileName)
{
    tdp::setText(m_pArtistName, {});
    tdp::setText(m_pSongName, {});
    if (fileName == FileNameChoice::Clear)
        tdp::setText(m_pFileName, {});
    tdp::setText(m_pGenre, {});
    tdp::setText(m_pAlbumArtPath, {});
    if (const auto art = tdp::translatorAs<ByteArrayTranslator>(m_pAlbumArt))
        art->setByteArray({});
    tdp::setText(m_pBrightwhirlGuid, {});
    tdp::setText(m_pCurrentKey, {});
    internallySetOriginalKey({});
    internallySetSetOriginalKey({});
    tdp::setText(m_pPrevKey, {});
    tdp::setText(m_pNextKey, {});
    tdp::setInteger(m_pKeyOffset, 0);
    tdp::setInteger(m_pRating, 0);
    tdp::setText(m_pMetaDataBPM, {});
}

// --- The track's properties ---

void TrackDeckControl::writeBackSong(const QString& song)
{
    // Only a title other than the one the deck shows of its track is an
    // edit; an emptied one is the deck letting go of its track.
    if (song.isEmpty() || !mayWriteBack() || song == shownName(m_trackData->song()))
        return;
    m_trackData->setSong(song);
}

void TrackDeckControl::onTrackDataChanged()
{
    const ulvo::refptr<ITrackData> track = m_trackData;
    if (!track)
        return;
    tdp::setText(m_pFileName, shownName(QFileInfo(track->path()).fileName()));
    tdp::setText(m_pArtistName, track->artist());
    tdp::setText(m_pSongName, shownName(track->song()));
    tdp::setText(m_pGenre, track->genre());
    tdp::setText(m_pBrightwhirlGuid, track->brightwhirlGuid());
    const double bpm = track->metaDataBpm();
    tdp::setText(m_pMetaDataBPM, bpm < 0.0 ? QString() : QString::number(bpm, 'f', 1));
    const auto art = tdp::translatorAs<ByteArrayTranslator>(m_pAlbumArt);
    if (!track->hasAlbumArt()) {
        if (art)
            art->setByteArray({});
        tdp::setText(m_pAlbumArtPath, QString::fromLatin1(kAlbumArtPlaceholder));
    } else if (!art || art->getByteArray().isEmpty()) {
        tdp::setText(m_pAlbumArtPath, QString::fromLatin1(kAlbumArtProviderPrefix) + QString::number(track->trackID()));
        if (art) {
            const std::vector<unsigned char> bytes = track->getAlbumArt();
            art->setByteArray(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
        }
    }
    const QString key = track->keyFormatted();
    internallySetOriginalKey(key);
    internallySetSetOriginalKey(key);
    tdp::setInteger(m_pRating, track->rating());
    m_keyRefresh = true;
    const std::uint64_t length = track->lengthInSamples();
    m_trackLengthInSamples = static_cast<std::int32_t>(
        std::min<std::uint64_t>(length, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
    m_trackSampleRate = track->sampleRate();
}

void TrackDeckControl::connectTrackData()
{
    ITrackData* const track = m_trackData.get();
    if (!track)
        return;
    connect(track, &ITrackData::detectionStopped, this, &TrackDeckControl::onTrackDataDetectionStopped);
    connect(track, &ITrackData::detectionFinished, this, &TrackDeckControl::onTrackDataDetectionFinished);
    connect(track, &ITrackData::detectionStarted, this, &TrackDeckControl::onBeatDetectionStarted);
    connect(track, &ITrackData::detectionError, this, &TrackDeckControl::onTrackDataDetectionError);
    connect(track, &ITrackData::trackChanged, this, &TrackDeckControl::onTrackDataChanged);
    connect(track, &ITrackData::storedBeatGridTaken, this, &TrackDeckControl::onStoredBeatGridTaken);
}

void TrackDeckControl::disconnectTrackData()
{
    ITrackData* const track = m_trackData.get();
    if (!track)
        return;
    disconnect(track, &ITrackData::detectionStopped, this, &TrackDeckControl::onTrackDataDetectionStopped);
    disconnect(track, &ITrackData::detectionFinished, this, &TrackDeckControl::onTrackDataDetectionFinished);
    disconnect(track, &ITrackData::detectionStarted, this, &TrackDeckControl::onBeatDetectionStarted);
    disconnect(track, &ITrackData::detectionError, this, &TrackDeckControl::onTrackDataDetectionError);
    disconnect(track, &ITrackData::trackChanged, this, &TrackDeckControl::onTrackDataChanged);
    disconnect(track, &ITrackData::storedBeatGridTaken, this, &TrackDeckControl::onStoredBeatGridTaken);
}

// --- Analysis ---

void TrackDeckControl::onBeatDetectionStarted()
{
    // A track still loading is not on the deck: its publishing reads its
    // grid and analysis state itself.
    if (m_trackData != m_publishedTrack)
        return;
    const ulvo::refptr<ITrackData> track = m_trackData;
    const ulvo::refptr<BeatGrid> grid = track ? track->beatGrid() : ulvo::refptr<BeatGrid>();
    if (!grid)
        return;
    if (m_speedSliderControl)
        m_speedSliderControl->setOriginalBPM(120.0);
    if (!m_beatGridControl->setBeatGrid(grid, 3))
        qCWarning(lcTrackDeckControl) << "The analysed track's grid did not reach deck" << m_deckIndex + 1;
}

void TrackDeckControl::onTrackDataDetectionStopped()
{
    qCDebug(lcTrackDeckControl) << "[TrackDeckControl]: detection stopped";
}

void TrackDeckControl::onTrackDataDetectionFinished(double)
{
    // As for a start: a track still loading is published with its grid.
    if (m_trackData != m_publishedTrack)
        return;
    const ulvo::refptr<ITrackData> track = m_trackData;
    const ulvo::refptr<BeatGrid> grid = track ? track->beatGrid() : ulvo::refptr<BeatGrid>();
    if (grid) {
        if (!m_beatGridControl->setBeatGrid(grid, 2))
            qCWarning(lcTrackDeckControl) << "The analysed grid did not reach deck" << m_deckIndex + 1;
        m_trackTempo = grid->getMeanTempoInBpm();
    } else {
        m_trackTempo = BeatGrid::kStandardTempo;
    }
    setSongAnalyzed(true);
}

void TrackDeckControl::onStoredBeatGridTaken()
{
    // As for a load: a track still loading is published with its grid.
    if (m_trackData != m_publishedTrack)
        return;
    propagateBeatDataOnLoading(m_trackData);
}

void TrackDeckControl::onTrackDataDetectionError()
{
    qCWarning(lcTrackDeckControl) << "Analysis failed!";
}

void TrackDeckControl::propagateBeatDataOnLoading(const ulvo::refptr<ITrackData>& track)
{
    const ulvo::refptr<BeatGrid> grid = track ? track->beatGrid() : ulvo::refptr<BeatGrid>();
    if (!grid) {
        // No grid yet: the deck runs at the standard tempo until one comes.
        m_trackTempo = BeatGrid::kStandardTempo;
        return;
    }
    if (!m_beatGridControl->setBeatGrid(grid, BeatGridEvents::BeatGridUpdated::kTempoFromGrid))
        qCWarning(lcTrackDeckControl) << "The loaded track's grid did not reach deck" << m_deckIndex + 1;
    m_trackTempo = grid->getMeanTempoInBpm();
}

void TrackDeckControl::setSongAnalyzed(bool analyzed)
{
    tdp::setOn(m_pSongAnalyzed, analyzed);
    m_loopControl->setSongAnalyzed(analyzed);
}

bool TrackDeckControl::songAnalyzed() const
{
    return tdp::isOn(m_pSongAnalyzed);
}

// --- Decks that hold the same track ---

void TrackDeckControl::forEachOtherTrackDeck(const std::function<void(DeckControl&, TrackDeckControl&)>& visit)
{
    for (const ulvo::weakptr<DeckControl>& weak : m_otherDecks) {
        const ulvo::refptr<DeckControl> other = weak.lock();
        const ulvo::refptr<TrackDeckControl> control = other ? other->trackDeckControl() : nullptr;
        if (!control || control.get() == this || !control->trackDeck())
            continue;
        visit(*other, *control);
    }
}

void TrackDeckControl::linkDecksIfNeeded(const ulvo::refptr<ITrackData>& track)
{
    if (!track)
        return;
    forEachOtherTrackDeck([&](DeckControl& other, TrackDeckControl& control) {
        if (control.trackDeck()->loadedTrack<ITrackData>() != track)
            return;
        StackEvents::StartListeningToOtherDeck toOther(m_deckIndex);
        control.trackDeck()->eventManager()->executeEventInIdle(toOther);
        StackEvents::StartListeningToOtherDeck toThis(other.index());
        m_trackDeck->eventManager()->executeEventInIdle(toThis);
    });
}

void TrackDeckControl::unLinkDecks()
{
    forEachOtherTrackDeck([&](DeckControl& other, TrackDeckControl& control) {
        StackEvents::StopListeningToOtherDeck toOther(m_deckIndex);
        control.trackDeck()->eventManager()->executeEventInIdle(toOther);
        StackEvents::StopListeningToOtherDeck toThis(other.index());
        m_trackDeck->eventManager()->executeEventInIdle(toThis);
    });
}

void TrackDeckControl::registerForOtherDecks()
{
    forEachOtherTrackDeck([&](DeckControl&, TrackDeckControl& control) {
        EventManager* const events = control.trackDeck()->eventManager();
        m_beatGridControl->otherStackListener()->registerToOtherStack(events);
        m_loopControl->otherStackListener()->registerToOtherStack(events);
        m_trackDeck->registerToOtherStack(events);
    });
}

void TrackDeckControl::unregisterFromOtherDecks()
{
    forEachOtherTrackDeck([&](DeckControl&, TrackDeckControl& control) {
        EventManager* const events = control.trackDeck()->eventManager();
        m_beatGridControl->otherStackListener()->unregisterFromOtherStack(events);
        m_loopControl->otherStackListener()->unregisterFromOtherStack(events);
        m_trackDeck->unregisterFromOtherStack(events);
    });
}

// --- Unloading ---

void TrackDeckControl::publishFileUnloadedToChildControls()
{
    pushStep([this] { m_beatGridControl->fileUnLoaded(); });
    pushStep([this] { m_loopControl->fileUnloaded(); });
    pushStep([this] { m_quickCueControl->fileUnloaded(); });
    pushStep([this] { m_playCueControl->fileUnloaded(); });
    pushStep([this] { m_loopRollControl->setActive(false); });
    pushStep([this] { m_slicerControl->setBeatGridAvailable(false); });
    pushStep([this] { m_timeDisplayControl->fileUnloaded(); });
}

void TrackDeckControl::showBrowseView(bool show)
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    if (const ulvo::refptr<Property> browse = map->findProperty("/GUI/ShowBrowseView"))
        tdp::setOn(browse, show);
}

// --- Idle work and small services ---

void TrackDeckControl::requestNextLoadAheadWhenChanged()
{
    // After a load the worker builds the next one by itself; asking again
    // then finds it built and costs nothing.
    const NextStretcher next = m_trackDeck->nextStretcher();
    if (next == m_stretcherAheadAsked || !m_loadWorker)
        return;
    m_stretcherAheadAsked = next;
    m_loadWorker->requestNextLoadAhead(m_trackDeck);
}

void TrackDeckControl::idle()
{
    // The deck's idle side first: applied loads and unloads reach the
    // control (and their old readers are freed) before anything reads them.
    m_trackDeck->idle();
    requestNextLoadAheadWhenChanged();
    if (m_playCueControl)
        m_playCueControl->idle();
    if (m_quickCueControl)
        m_quickCueControl->idle();
    performPhaseMoveInIdle();
    if (m_subMixControl)
        m_subMixControl->idle();
    const bool track = m_deckTypeChecker->currentDeckTypeIs(MixerChannelControl::Track);
    if (!track && m_wasTrackDeck && m_isManualKeyMaster) {
        if (tdp::listIndex(m_pManualKeyMasterDeck) != 0)
            tdp::setListIndex(m_pManualKeyMasterDeck, 0);
    }
    m_wasTrackDeck = track;
    m_trackDeck->updateBarPhase();
    if (const auto needle = tdp::translatorAs<NormalizedFloatTranslator>(m_pNeedleAngle)) {
        const auto phase = static_cast<float>(m_trackDeck->barPhase());
        if (needle->value() != phase)
            needle->setValue(phase, 0, 0);
    }
    if (const auto slip = tdp::translatorAs<NormalizedFloatTranslator>(m_pSlipModeAngle)) {
        const auto angle = static_cast<float>(m_trackDeck->slipModeAngle());
        if (slip->value() != angle)
            slip->setValue(angle, 0, 0);
    }
    m_beatGridControl->idle();
    m_slicerControl->idle();
    m_timeDisplayControl->idle();
    calcCurrentKey();
}

void TrackDeckControl::performPhaseMoveInIdle()
{
    const double x = m_pendingPhaseMove;
    m_pendingPhaseMove = 0.0;
    if (x == 0.0 || std::fabs(x) < std::numeric_limits<double>::epsilon())
        return;
    const ulvo::refptr<BeatGrid> grid = m_beatGridControl->beatGrid();
    const double tempo = grid ? grid->getMeanTempoInBpm() : BeatGrid::kStandardTempo;
    m_beatGridControl->moveGrid(ScratchModifier::angleToBeat(x, tempo), 0);
}

void TrackDeckControl::prepareExit()
{
    unregisterFromOtherDecks();
    m_loopControl->prepareExit();
    m_beatGridControl->prepareExit();
}

void TrackDeckControl::setDeckSyncControl(ulvo::refptr<DeckSyncControl> control)
{
    m_deckSyncControl = control;
    m_quickCueControl->setDeckSyncControl(control);
    m_playCueControl->setDeckSyncControl(control);
}

void TrackDeckControl::onStop()
{
    // A stop while slip mode plays on is told when slip mode ends.
    if (slipModePlaying())
        return;
    if (const ulvo::refptr<DeckSyncControl> sync = deckSyncControl())
        sync->tellNetworkSync();
}

void TrackDeckControl::requestPhaseResetToNextPlaybackPosition()
{
    if (!m_trackDeck->eventManager()->scheduleEventForAudio(
            std::make_unique<SyncEvents::PhaseResetToNextPlaybackPosition>()))
        qCWarning(lcTrackDeckControl) << "The phase reset did not reach deck" << m_deckIndex + 1;
}

void TrackDeckControl::setIsAnyOtherDeviceSyncedAndPlaying(bool value)
{
    if (!m_trackDeck->eventManager()->scheduleEventForAudio(
            std::make_unique<SyncEvents::AnyOtherDeviceSyncedAndPlayingChanged>(value)))
        qCWarning(lcTrackDeckControl) << "The network's play state did not reach deck" << m_deckIndex + 1;
}

bool TrackDeckControl::isMotorizedPlatterActive() const
{
    return tdp::isOn(m_pExternalPlatterLayerActive) && tdp::isOn(m_pExternalPlatterMotorOn)
        && !tdp::isOn(m_pExternalPlatterSpeedOutOfRange);
}

bool TrackDeckControl::keyLockState() const
{
    return tdp::isOn(m_pKeyLock, m_held.keyLock);
}

void TrackDeckControl::setKeyLockState(bool on)
{
    tdp::setOn(m_pKeyLock, on);
}

bool TrackDeckControl::keyLockStateHolds(bool on) const
{
    if (keyLockState() != on || tdp::isOn(m_pIgnoreNextKeyLockEvent, m_held.ignoreNextKeyLockEvent)
        || m_keyLockActive != on || tdp::integer(m_pKeyOffset, m_held.keyOffset) != 0)
        return false;
    // Hold buttons: their two-state side carries the editable mark.
    for (const auto& [property, held] : { std::pair { &m_pIncrementKeyByCent, &m_held.incrementKeyByCent },
             std::pair { &m_pDecrementKeyByCent, &m_held.decrementKeyByCent } }) {
        const auto button = tdp::translatorAs<TwoStateTranslator>(*property, *held);
        if (!button || button->editable() != m_keyLockActive)
            return false;
    }
    const auto tune = tdp::translatorAs<NormalizedFloatTranslator>(m_pTune, m_held.tune);
    if (!tune)
        return m_keyOffset == 0.0f;
    // One reading of the tune for its value, default and shown offset; a
    // state that cannot be read holds nothing, so the write is made.
    const State state = m_pTune->stateThrough(tune.get());
    NormalizedFloatData data;
    if (!tune->stateTypeAccepted(state) || !NormalizedFloatData::read(state, data) || data.value != data.defaultValue)
        return false;
    // Resetting the tune re-sends the pitch when the deck's offset lags it.
    return m_keyOffset == tune->unnormalize(state, data.value);
}
