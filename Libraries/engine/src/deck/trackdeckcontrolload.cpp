// The load side of the track deck control: the worker's two answers, the
// load steps in order on the main thread, the track's properties, the
// analysis, the linking of decks that hold the same track, unload
// notifications and the control's idle work.

#include "engine/deck/trackdeckcontrol.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/deckservices.h"
#include "engine/deck/events/eventmanager.h"
#include "engine/deck/decktypechecker.h"
#include "engine/deck/loopcontrol.h"
#include "engine/deck/looprollcontrol.h"
#include "engine/deck/position/scratchmodifier.h"
#include "engine/deck/quickcuecontrol.h"
#include "engine/deck/slicercontrol.h"
#include "engine/deck/timedisplaycontrol.h"
#include "engine/deck/trackdeck.h"
#include "engine/deck/trackdecksubmixcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/transport/playcuecontrol.h"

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

#include "ulvo/formatting.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QThread>

#include <cmath>
#include <limits>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(log_load, "ulvo.vantor.engine")
Q_LOGGING_CATEGORY(log_trackdeck, "ulvo.vantor.engine.trackdeck")

template <class T> T* translatorOf(const ulvo::refptr<Property>& p, ulvo::refptr<Translator>& keep)
{
    keep = p ? p->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(keep.get());
}

const ExternalControllerTranslator* controllerTranslatorOf(
    const ulvo::refptr<Property>& p, ulvo::refptr<Translator>& keep)
{
    keep = p ? p->translator() : ulvo::refptr<Translator>();
    return dynamic_cast<const ExternalControllerTranslator*>(keep.get());
}

QString keyName(TrackDeckControlLoadWorker::PreparationError code)
{
    const QMetaEnum names = QMetaEnum::fromType<TrackDeckControlLoadWorker::PreparationError>();
    const char* key = names.valueToKey(static_cast<int>(code));
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(code));
}
} // namespace

// --- Property helpers ---

void TrackDeckControl::setText(const ulvo::refptr<Property>& p, const QString& value)
{
    ulvo::refptr<Translator> keep;
    if (auto* t = translatorOf<StringTranslator>(p, keep))
        t->setString(value);
}

void TrackDeckControl::setSwitch(const ulvo::refptr<Property>& p, bool on)
{
    ulvo::refptr<Translator> keep;
    if (auto* t = translatorOf<TwoStateTranslator>(p, keep))
        t->toggle(on);
}

void TrackDeckControl::trigger(const ulvo::refptr<Property>& p)
{
    ulvo::refptr<Translator> keep;
    if (auto* t = translatorOf<ActionTriggerTranslator>(p, keep))
        t->trigger();
}

void TrackDeckControl::setInteger(const ulvo::refptr<Property>& p, int value)
{
    ulvo::refptr<Translator> keep;
    if (auto* t = translatorOf<IntegerTranslator>(p, keep))
        t->setUnnormalized(value);
}

bool TrackDeckControl::switchState(const ulvo::refptr<Property>& p)
{
    ulvo::refptr<Translator> keep;
    const auto* t = translatorOf<TwoStateTranslator>(p, keep);
    return t && t->state();
}

QString TrackDeckControl::text(const ulvo::refptr<Property>& p)
{
    ulvo::refptr<Translator> keep;
    auto* t = translatorOf<StringTranslator>(p, keep);
    return t ? t->getText() : QString();
}

// --- Steps ---

bool TrackDeckControl::isOnMainThread() const
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void TrackDeckControl::runStepOnMainThread(std::function<void()> step)
{
    // The step keeps the control alive until it has run.
    const ulvo::refptr<TrackDeckControl> self(this);
    QMetaObject::invokeMethod(
        this, [self, step = std::move(step)] { step(); }, Qt::QueuedConnection);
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
    // An answer for an older request touches neither the timer nor the track.
    if (info->path != text(m_pTrackName)) {
        qCInfo(log_trackdeck) << "[ Deck" << m_deckIndex + 1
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
        pushStep([this, path, error] {
            if (path != text(m_pTrackName))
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
        qCWarning(log_trackdeck) << "Failed to create a reader in the reader for" << info->path
                                 << " in the reader creation thread.";
    if (!hasReader || !isSupportedFileType(info->path)) {
        const QString path = info->path;
        pushStep([this, path] {
            if (path == text(m_pTrackName))
                rejectTrackNameChange();
        });
        return;
    }
    if (Configuration::hideBrowserOnTrackLoad(stateMap().get()))
        pushStep([this] { showBrowseView(false); });
    const ulvo::refptr<ITrackData> track = info->trackData;
    // The hand-over is decided when its step runs: the steps of an earlier
    // load queued before it may publish a track by then.
    pushStep([this, track] {
        if (!m_publishedTrack || m_publishedTrack == track)
            return;
        m_trackDataToUnload = m_publishedTrack;
        trigger(m_pUnload);
    });
    m_trackData = track;
    pushStep([this] {
        if (m_subMixControl)
            m_subMixControl->resetNode();
    });
    const QString path = info->path;
    pushStep([this, path, track] { onTrackDataLoaded(path, track); });
    if (switchState(m_pDirection))
        setSwitch(m_pDirection, false);
}

void TrackDeckControl::onTrackDataLoaded(const QString& path, ulvo::refptr<ITrackData> track)
{
    m_lastPlayedStamped = false;
    m_trackLoaded = false;
    if (track && text(m_pTrackName) == path) {
        m_trackData = track;
        ulvo::refptr<Translator> keep;
        if (auto* tune = translatorOf<NormalizedFloatTranslator>(m_pTune, keep))
            tune->setValueToDefault();
        track->setDetectionLocked(true);
        connectTrackData();
        onTrackDataChanged();
        m_lastKeyPitchRatio = -99.0;
        ulvo::refptr<TrackDeckLoadInfo> load(new TrackDeckLoadInfo);
        load->trackData = track;
        load->trackDeck = m_trackDeck;
        load->sequence = ++m_deckLoadSequence;
        m_loadWorker->requestLoadToTrackDeck(load);
        return;
    }
    qCWarning(log_load) << "_pTrackName was cleared before TrackData got received.";
    // The track never reached the deck: the control lets go of it unless a
    // newer request took over meanwhile.
    if (track && m_trackData == track) {
        m_trackData = nullptr;
        clearTrackProperties();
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
    const QString name = text(m_pTrackName);
    const bool failedOver = info->trackData && name != info->trackData->path() && name == m_loadedTrackPath;
    if (!info->trackData || info->trackData != m_trackData || failedOver) {
        onRejectedLoadTrackToTrackDeck(info);
        return;
    }
    if (info->status == TrackDeckControlLoadWorker::kSucceeded) {
        const ulvo::refptr<ITrackData> track = info->trackData;
        pushStep([this, track] {
            m_publishedTrack = track;
            propagateBeatDataOnLoading(track);
            AnalysisPreferences options;
            ulvo::refptr<Translator> keep;
            if (const auto* minimum = controllerTranslatorOf(m_pAnalysisRangeMinTempo, keep))
                options.minimumTempo = static_cast<std::int32_t>(minimum->unnormalized());
            if (const auto* maximum = controllerTranslatorOf(m_pAnalysisRangeMaxTempo, keep))
                options.maximumTempo = static_cast<std::int32_t>(maximum->unnormalized());
            int importKeys = 0;
            if (auto* list = translatorOf<StringListTranslator>(m_pImportKeys, keep))
                importKeys = list->currentIdx();
            int keyDetection = 0;
            if (auto* list = translatorOf<StringListTranslator>(m_pAnalysisKeyDetection, keep))
                keyDetection = list->currentIdx();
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
        pushStep([this, track] {
            trigger(m_pTrackData);
            setInteger(m_pTrackLength, m_trackLengthInSamples);
            setText(m_pTrackLengthFormatted, ulvoUtils::formatting::formatDuration(track->lengthInSeconds()));
            ulvo::refptr<Translator> keep;
            if (auto* rate = translatorOf<DoubleTranslator>(m_pSampleRate, keep))
                rate->setValue(m_trackSampleRate);
            const double bpm = track->metaDataBpm();
            setText(m_pMetaDataBPM, bpm < 0.0 ? QString() : QString::number(bpm, 'f', 1));
        });
        pushStep([this, track] {
            if (Configuration::hideBrowserOnTrackLoad(stateMap().get()))
                showBrowseView(false);
            linkDecksIfNeeded(track);
            sendKeyLockActiveEvent(m_keyLockActive);
        });
        pushStep([this] {
            setSwitch(m_pSongLoaded, true);
            trigger(m_pSongLoadingComplete);
            setSwitch(m_pSongLoadingFailed, false);
            setSwitch(m_pSongLoading, false);
        });
        pushStep([this, track] { publishFileLoadedToChildControls(track); });
        return;
    }
    QString path;
    if (info->trackData)
        path = info->trackData->path();
    else
        qCWarning(log_load) << "No trackdata given from preparation!";
    abortingFileLoading(path);
    setInteger(m_pShowFileLoadError, static_cast<int>(PreparationError::FAILED_TO_CREATE_READER));
}

void TrackDeckControl::onRejectedLoadTrackToTrackDeck(ulvo::refptr<TrackDeckControlLoadWorker::TrackDeckLoadInfo> info)
{
    if (!info)
        return;
    const bool current = info->status == TrackDeckControlLoadWorker::kSucceeded && info->trackData
        && info->trackData == m_trackData && text(m_pTrackName) == info->trackData->path() && !m_trackLoaded;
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
        qCInfo(log_trackdeck) << "[ Deck" << m_deckIndex + 1 << "] Unloading a track that is no longer wanted:"
                              << (info->trackData ? info->trackData->path() : QString());
        if (!m_trackDeck->unloadFile())
            qCWarning(log_trackdeck) << "The unwanted track could not be unloaded from deck" << m_deckIndex + 1;
    }
}

void TrackDeckControl::releaseStaleTrack(const ulvo::refptr<ITrackData>& track)
{
    // A track on the deck stays until its own unload or a hand-over.
    if (!track || track == m_publishedTrack)
        return;
    QObject::disconnect(track.get(), nullptr, this, nullptr);
    track->setDetectionLocked(false);
    if (track != m_trackData)
        return;
    // Nothing newer took over: the control shows no track.
    m_trackData = nullptr;
    m_trackLoaded = false;
    clearTrackProperties();
}

// --- Failures ---

void TrackDeckControl::handleFailedPreparation(PreparationError code)
{
    qCWarning(log_trackdeck) << "void TrackDeckControl::handleFailedPreparation("
                                "TrackDeckControlLoadWorker::PreparationError)"
                             << "preparation failed";
    bool show = true;
    if (const ulvo::refptr<AutoPlayControl> autoPlay = m_autoPlayControl.lock()) {
        if (autoPlay->isAutoPlayEnabled())
            show = !autoPlay->isWaitingForFileLoad(static_cast<int>(m_deckIndex));
    }
    qCWarning(log_trackdeck) << "LOADING FAILED. will show warning:" << (show ? "true" : "false");
    rejectTrackNameChange();
    if (show) {
        qCWarning(log_trackdeck).noquote() << "Loading error code: " << keyName(code);
        setInteger(m_pShowFileLoadError, static_cast<int>(code));
    }
}

void TrackDeckControl::rejectTrackNameChange()
{
    m_loadWorker->rejectWork();
    m_readerCreationTimer.stop();
    trigger(m_pRejectedContentFlash);
    setSwitch(m_pSongLoading, false);
    setSwitch(m_pSongLoadingComplete, false);
    trigger(m_pSongLoadingFailed);
    m_ignoreTrackNameChange = true;
    setText(m_pTrackName, m_loadedTrackPath);
    m_ignoreTrackNameChange = false;
}

void TrackDeckControl::abortingFileLoading(const QString& path)
{
    m_loadWorker->rejectWork();
    m_readerCreationTimer.stop();
    m_trackLoaded = false;
    clearTrackProperties();
    setSwitch(m_pSongLoading, false);
    setSwitch(m_pSongLoadingComplete, false);
    trigger(m_pSongLoadingFailed);
    m_playCueControl->abortingFileLoading(path);
}

void TrackDeckControl::clearTrackProperties()
{
    setText(m_pArtistName, {});
    setText(m_pSongName, {});
    setText(m_pFileName, {});
    setText(m_pGenre, {});
    setText(m_pAlbumArtPath, {});
    ulvo::refptr<Translator> keep;
    if (auto* art = translatorOf<ByteArrayTranslator>(m_pAlbumArt, keep))
        art->setByteArray({});
    setText(m_pBrightwhirlGuid, {});
    setText(m_pCurrentKey, {});
    internallySetOriginalKey({});
    internallySetSetOriginalKey({});
    setText(m_pPrevKey, {});
    setText(m_pNextKey, {});
    setInteger(m_pKeyOffset, 0);
    setInteger(m_pRating, 0);
    setText(m_pMetaDataBPM, {});
}

// --- The track's properties ---

void TrackDeckControl::onTrackDataChanged()
{
    const ulvo::refptr<ITrackData> track = m_trackData;
    if (!track)
        return;
    // Names are shown composed (NFC), whatever form the drive stores them in.
    const auto shown = [](const QString& name) {
        return ulvoUtils::path::transformMacSpecificCharactersFromUnicode(name).normalized(
            QString::NormalizationForm_C);
    };
    setText(m_pFileName, shown(QFileInfo(track->path()).fileName()));
    setText(m_pArtistName, track->artist());
    setText(m_pSongName, shown(track->song()));
    setText(m_pGenre, track->genre());
    setText(m_pBrightwhirlGuid, track->brightwhirlGuid());
    const double bpm = track->metaDataBpm();
    setText(m_pMetaDataBPM, bpm < 0.0 ? QString() : QString::number(bpm, 'f', 1));
    ulvo::refptr<Translator> keep;
    auto* art = translatorOf<ByteArrayTranslator>(m_pAlbumArt, keep);
    if (!track->hasAlbumArt()) {
        if (art)
            art->setByteArray({});
        setText(m_pAlbumArtPath, QString::fromLatin1(kAlbumArtPlaceholder));
    } else if (!art || art->getByteArray().isEmpty()) {
        setText(m_pAlbumArtPath, QString::fromLatin1(kAlbumArtProviderPrefix) + QString::number(track->trackID()));
        if (art) {
            const std::vector<unsigned char> bytes = track->getAlbumArt();
            art->setByteArray(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
        }
    }
    const QString key = track->keyFormatted();
    internallySetOriginalKey(key);
    internallySetSetOriginalKey(key);
    setInteger(m_pRating, track->rating());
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
}

// --- Analysis ---

void TrackDeckControl::onBeatDetectionStarted()
{
    const ulvo::refptr<ITrackData> track = m_trackData;
    const ulvo::refptr<BeatGrid> grid = track ? track->beatGrid() : ulvo::refptr<BeatGrid>();
    if (!grid)
        return;
    if (m_speedSliderControl)
        m_speedSliderControl->setOriginalBPM(120.0);
    if (!m_beatGridControl->setBeatGrid(grid, 3))
        qCWarning(log_trackdeck) << "The analysed track's grid did not reach deck" << m_deckIndex + 1;
}

void TrackDeckControl::onTrackDataDetectionStopped()
{
    qCDebug(log_trackdeck) << "[TrackDeckControl]: detection stopped";
}

void TrackDeckControl::onTrackDataDetectionFinished(double)
{
    const ulvo::refptr<ITrackData> track = m_trackData;
    const ulvo::refptr<BeatGrid> grid = track ? track->beatGrid() : ulvo::refptr<BeatGrid>();
    if (grid) {
        if (!m_beatGridControl->setBeatGrid(grid, 2))
            qCWarning(log_trackdeck) << "The analysed grid did not reach deck" << m_deckIndex + 1;
        m_trackTempo = grid->getMeanTempoInBpm();
    } else {
        m_trackTempo = BeatGrid::kStandardTempo;
    }
    setSongAnalyzed(true);
}

void TrackDeckControl::onTrackDataDetectionError()
{
    qCWarning(log_trackdeck) << "Analysis failed!";
}

void TrackDeckControl::propagateBeatDataOnLoading(const ulvo::refptr<ITrackData>& track)
{
    const ulvo::refptr<BeatGrid> grid = track ? track->beatGrid() : ulvo::refptr<BeatGrid>();
    if (!grid)
        return;
    if (!m_beatGridControl->setBeatGrid(grid, BeatGridEvents::BeatGridUpdated::kTempoFromGrid))
        qCWarning(log_trackdeck) << "The loaded track's grid did not reach deck" << m_deckIndex + 1;
    m_trackTempo = grid->getMeanTempoInBpm();
}

void TrackDeckControl::setSongAnalyzed(bool analyzed)
{
    setSwitch(m_pSongAnalyzed, analyzed);
    m_loopControl->setSongAnalyzed(analyzed);
}

bool TrackDeckControl::songAnalyzed() const
{
    return switchState(m_pSongAnalyzed);
}

// --- Decks that hold the same track ---

void TrackDeckControl::linkDecksIfNeeded(const ulvo::refptr<ITrackData>& track)
{
    if (!track)
        return;
    for (const ulvo::weakptr<DeckControl>& weak : m_otherDecks) {
        const ulvo::refptr<DeckControl> other = weak.lock();
        const ulvo::refptr<TrackDeckControl> control = other ? other->trackDeckControl() : nullptr;
        if (!control || control.get() == this || !control->trackDeck())
            continue;
        if (control->trackDeck()->getFile() != track)
            continue;
        StackEvents::StartListeningToOtherDeck toOther(m_deckIndex);
        control->trackDeck()->eventManager()->executeEventInIdle(toOther);
        StackEvents::StartListeningToOtherDeck toThis(other->index());
        m_trackDeck->eventManager()->executeEventInIdle(toThis);
    }
}

void TrackDeckControl::unLinkDecks()
{
    for (const ulvo::weakptr<DeckControl>& weak : m_otherDecks) {
        const ulvo::refptr<DeckControl> other = weak.lock();
        const ulvo::refptr<TrackDeckControl> control = other ? other->trackDeckControl() : nullptr;
        if (!control || control.get() == this || !control->trackDeck())
            continue;
        StackEvents::StopListeningToOtherDeck toOther(m_deckIndex);
        control->trackDeck()->eventManager()->executeEventInIdle(toOther);
        StackEvents::StopListeningToOtherDeck toThis(other->index());
        m_trackDeck->eventManager()->executeEventInIdle(toThis);
    }
}

void TrackDeckControl::registerForOtherDecks()
{
    for (const ulvo::weakptr<DeckControl>& weak : m_otherDecks) {
        const ulvo::refptr<DeckControl> other = weak.lock();
        const ulvo::refptr<TrackDeckControl> control = other ? other->trackDeckControl() : nullptr;
        if (!control || control.get() == this || !control->trackDeck())
            continue;
        EventManager* const events = control->trackDeck()->eventManager();
        m_beatGridControl->otherStackListener()->registerToOtherStack(events);
        m_loopControl->otherStackListener()->registerToOtherStack(events);
        m_trackDeck->registerToOtherStack(events);
    }
}

void TrackDeckControl::unregisterFromOtherDecks()
{
    for (const ulvo::weakptr<DeckControl>& weak : m_otherDecks) {
        const ulvo::refptr<DeckControl> other = weak.lock();
        const ulvo::refptr<TrackDeckControl> control = other ? other->trackDeckControl() : nullptr;
        if (!control || control.get() == this || !control->trackDeck())
            continue;
        EventManager* const events = control->trackDeck()->eventManager();
        m_beatGridControl->otherStackListener()->unregisterFromOtherStack(events);
        m_loopControl->otherStackListener()->unregisterFromOtherStack(events);
        m_trackDeck->unregisterFromOtherStack(events);
    }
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
        setSwitch(browse, show);
}

// --- Idle work and small services ---

void TrackDeckControl::idle()
{
    // The deck's idle side first: applied loads and unloads reach the
    // control (and their old readers are freed) before anything reads them.
    m_trackDeck->idle();
    if (m_playCueControl)
        m_playCueControl->idle();
    performPhaseMoveInIdle();
    if (m_subMixControl)
        m_subMixControl->idle();
    const bool track = m_deckTypeChecker->currentDeckTypeIs(MixerChannelControl::Track);
    if (!track && m_wasTrackDeck && m_isManualKeyMaster) {
        ulvo::refptr<Translator> keep;
        if (auto* list = translatorOf<StringListTranslator>(m_pManualKeyMasterDeck, keep);
            list && list->currentIdx() != 0)
            list->setCurrentIdx(0);
    }
    m_wasTrackDeck = track;
    m_trackDeck->updateBarPhase();
    ulvo::refptr<Translator> keep;
    if (auto* needle = translatorOf<NormalizedFloatTranslator>(m_pNeedleAngle, keep)) {
        const auto phase = static_cast<float>(m_trackDeck->barPhase());
        if (needle->value() != phase)
            needle->setValue(phase, 0, 0);
    }
    if (auto* slip = translatorOf<NormalizedFloatTranslator>(m_pSlipModeAngle, keep)) {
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
}

void TrackDeckControl::setDeckSyncControl(ulvo::refptr<DeckSyncControl> control)
{
    m_deckSyncControl = control;
    m_quickCueControl->setDeckSyncControl(control);
    m_playCueControl->setDeckSyncControl(control);
}

void TrackDeckControl::onStop()
{
    // The network sync side hears of a stop once it joins the sync root.
    if (slipModePlaying())
        return;
}

void TrackDeckControl::requestPhaseResetToNextPlaybackPosition()
{
    if (!m_trackDeck->eventManager()->scheduleEventForAudio(
            std::make_unique<SyncEvents::PhaseResetToNextPlaybackPosition>()))
        qCWarning(log_trackdeck) << "The phase reset did not reach deck" << m_deckIndex + 1;
}

void TrackDeckControl::setIsAnyOtherDeviceSyncedAndPlaying(bool value)
{
    if (!m_trackDeck->eventManager()->scheduleEventForAudio(
            std::make_unique<SyncEvents::AnyOtherDeviceSyncedAndPlayingChanged>(value)))
        qCWarning(log_trackdeck) << "The network's play state did not reach deck" << m_deckIndex + 1;
}

bool TrackDeckControl::isMotorizedPlatterActive() const
{
    return switchState(m_pExternalPlatterLayerActive) && switchState(m_pExternalPlatterMotorOn)
        && !switchState(m_pExternalPlatterSpeedOutOfRange);
}

bool TrackDeckControl::keyLockState() const
{
    return switchState(m_pKeyLock);
}

void TrackDeckControl::setKeyLockState(bool on)
{
    setSwitch(m_pKeyLock, on);
}
