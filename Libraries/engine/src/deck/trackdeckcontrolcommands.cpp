// The track deck control's commands: every observed property change is
// handed to the main thread and turned into an action on the deck, its child
// controls or other properties.

#include "engine/deck/trackdeckcontrol.h"

#include "trackdeckcontrolproperties.h"

#include "engine/deck/deckservices.h"
#include "engine/deck/loopcontrol.h"
#include "engine/deck/slicercontrol.h"
#include "engine/deck/timedisplaycontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcommands.h"
#include "engine/mixer/decktypechecker.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/transport/playcuecontrol.h"
#include "playback/deck/events/eventmanager.h"

#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvodevicemanager.h"
#include "network/nfs/ulvonfs.h"
#include "state/statemap.h"
#include "state/files/configuration.h"
#include "state/translators/bytearraytranslator.h"

#include "ulvo/pathutils.h"

#include <utility>

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>

namespace tdp = TrackDeckControlProperties;

namespace
{
bool is(const Property* p, const ulvo::refptr<Property>& held)
{
    return held && p == held.get();
}
} // namespace

bool TrackDeckControl::propertyChangeAlwaysAllowed(Property* p) const
{
    return is(p, m_pUnload) || is(p, m_pSupportedFileTypes);
}

void TrackDeckControl::stateChanged(Property* p)
{
    if (!p)
        return;
    {
        const ulvo::refptr<Translator> translator = p->translator();
        if (const ExternalControllerTranslator* side = tdp::controllerSide(translator)) {
            if (side->lastChangeType() > 4)
                return;
        }
    }
    // A switch or trigger may be off again by the time the main thread runs:
    // the state seen here is the one the command acts on.
    const bool pressed = tdp::isOn(p);
    if (!isOnMainThread()) {
        const ulvo::refptr<TrackDeckControl> self(this);
        const ulvo::refptr<Property> property(p);
        callOnMainThread([self, property, pressed] { self->dispatchStateChange(property.get(), pressed); });
        return;
    }
    dispatchStateChange(p, pressed);
}

void TrackDeckControl::dispatchStateChange(Property* p, bool pressed)
{
    if (!propertyChangeAlwaysAllowed(p) && m_deckTypeChecker
        && !m_deckTypeChecker->currentDeckTypeIs(MixerChannelControl::DspType::Track))
        return;

    if (is(p, m_pNudgeForward)) {
        onNudgeButton(ulvoDj::PlayDirection::Forward, pressed);
    } else if (is(p, m_pNudgeBackward)) {
        onNudgeButton(ulvoDj::PlayDirection::Backward, pressed);
    } else if (is(p, m_pTransportMode)) {
        // The deck does not use the transport mode.
    } else if (is(p, m_pSupportedFileTypes)) {
        const auto list = tdp::translatorAs<StringListTranslator>(p);
        m_supportedFileTypes = list ? list->getQStringList() : QStringList();
    } else if (is(p, m_pTrackName)) {
        onTrackNameChanged();
    } else if (is(p, m_pUnload)) {
        onUnload(pressed);
    } else if (is(p, m_pKeyLock)) {
        onKeyLockChanged();
    } else if (is(p, m_pSlipMode)) {
        if (m_trackDeck)
            (void)m_trackDeck->ulvo_setSlipMode(pressed);
    } else if (is(p, m_pSendMIDIBeatFlash)) {
        // The deck does not use the beat flash setting.
    } else if (is(p, m_pTrackWasPlayed)) {
        onTrackWasPlayed(pressed);
    } else if (is(p, m_pResetPlayedTracks)) {
        m_lastPlayedStamped = false;
    } else if (is(p, m_pDirection)) {
        setDirection(pressed ? ulvoDj::PlayDirection::Backward : ulvoDj::PlayDirection::Forward);
    } else if (is(p, m_pBleep)) {
        setBleep(pressed);
    } else if (is(p, m_pIncrementKey) || is(p, m_pDecrementKey) || is(p, m_pIncrementKeyByCent)
        || is(p, m_pDecrementKeyByCent) || is(p, m_pKeyReset) || is(p, m_pKeyResetDecimal)) {
        if (pressed)
            onKeyButton(p);
    } else if (is(p, m_pTune)) {
        onTuneChanged();
    } else if (is(p, m_pManualKeyMasterDeck)) {
        m_isManualKeyMaster = tdp::listIndex(m_pManualKeyMasterDeck) == static_cast<int>(m_deckIndex) + 1;
    } else if (is(p, m_pSeekForward)) {
        onSeek(true, pressed);
    } else if (is(p, m_pSeekBackward)) {
        onSeek(false, pressed);
    } else if (is(p, m_pRampDownTime)) {
        updateRampDownTime();
    } else if (is(p, m_pExternalPlatterMotorOn) || is(p, m_pExternalPlatterLayerActive)
        || is(p, m_pExternalPlatterSpeedOutOfRange)) {
        updateMotorizedPlatterState();
        updateRampDownTime();
    } else if (is(p, m_pRating)) {
        if (m_trackData)
            writeBackRating(tdp::integer(m_pRating));
    } else if (is(p, m_pSongName)) {
        if (m_trackData)
            writeBackSong(tdp::text(m_pSongName));
    } else if (is(p, m_pOriginalKey)) {
        onOriginalKeyChanged();
    } else if (is(p, m_pSetOriginalKey)) {
        onSetOriginalKeyChanged();
    } else if (is(p, m_pKeyDisplayMode)) {
        onKeyDisplayModeChanged();
    } else if (is(p, m_pTimestretchMode)) {
        if (m_trackDeck)
            m_trackDeck->setTimeStretchMode(tdp::listIndex(m_pTimestretchMode));
    } else if (is(p, m_pQuantizeToGrid)) {
        updateQuantization();
    } else if (is(p, m_pQuantizeEnabled)) {
        tdp::setEditable(m_pQuantizeToGrid, tdp::isOn(m_pQuantizeEnabled));
    } else if (is(p, m_pQuit)) {
        onQuit(pressed);
    }
}

void TrackDeckControl::callOnMainThread(std::function<void()> call)
{
    // The engine's idle queue when there is an engine; the control's own
    // thread's event queue otherwise.
    if (m_timer)
        m_timer->scheduleCallForIdleThread(std::move(call));
    else
        runStepOnMainThread(std::move(call));
}

void TrackDeckControl::onNudgeButton(ulvoDj::PlayDirection direction, bool pressed)
{
    // The buttons' thread queues its nudges; the receiver calls of the
    // scratch sources are the audio thread's.
    if (!m_trackDeck)
        return;
    if (pressed) {
        (void)m_trackDeck->startNudging();
        (void)m_trackDeck->nudge(TrackDeckCommands::nudgeFactorOnPress(direction));
        return;
    }
    const TrackDeckCommands::NudgeAfterRelease after
        = TrackDeckCommands::nudgeAfterRelease(tdp::isOn(m_pNudgeForward), tdp::isOn(m_pNudgeBackward));
    if (after.stop)
        (void)m_trackDeck->stopNudging();
    (void)m_trackDeck->nudge(after.factor);
}

void TrackDeckControl::onTrackWasPlayed(bool on)
{
    if (!on || m_lastPlayedStamped || !holdsLoadedTrack())
        return;
    m_trackData->setLastPlayed(QDateTime::currentDateTime().toSecsSinceEpoch());
    m_lastPlayedStamped = true;
}

void TrackDeckControl::onSeek(bool forward, bool pressed)
{
    if (m_playCueControl)
        m_playCueControl->checkAndDisableSlicerMode();
    std::unique_ptr<Event> e;
    if (forward)
        e = pressed ? std::unique_ptr<Event>(new SeekEvents::ForwardStart)
                    : std::unique_ptr<Event>(new SeekEvents::ForwardStop);
    else
        e = pressed ? std::unique_ptr<Event>(new SeekEvents::BackwardStart)
                    : std::unique_ptr<Event>(new SeekEvents::BackwardStop);
    (void)scheduleForAudio(std::move(e));
}

void TrackDeckControl::onTrackNameChanged()
{
    if (m_ignoreTrackNameChange)
        return;
    // An empty path over a loaded or loading track goes to the worker like
    // any other: it fails with its code and TrackName goes back to the
    // loaded track. On an empty deck (the state at start) it asks for
    // nothing, so no load error is shown. A track whose reader answered is
    // loading until it is published or dropped.
    const QString path = trackName();
    if (path.isEmpty() && m_loadedTrackPath.isEmpty() && !m_readerCreationTimer.isActive() && !m_trackData)
        return;
    m_handedOverPath.clear();
    ++m_newestRequest;
    m_readerCreationTimer.start();
    tdp::setOn(m_pSongLoading, true);
    postReaderRequest(path);
    tdp::setText(
        m_pFileName, ulvoUtils::path::transformMacSpecificCharactersFromUnicode(TrackDeckCommands::fileNamePart(path)));
    tdp::setText(m_pTrackNetworkPath, networkPathOf(path));
}

void TrackDeckControl::postReaderRequest(const QString& path)
{
    // Waking the worker (and the log line) would otherwise run inside the
    // writer's notification chain, on every write of a burst.
    m_pendingReaderPath = path;
    m_readerRequestPending = true;
    if (m_readerRequestPosted)
        return;
    m_readerRequestPosted = true;
    runStepOnMainThread([this] { sendPendingReaderRequest(); });
}

void TrackDeckControl::sendPendingReaderRequest()
{
    m_readerRequestPosted = false;
    if (!m_readerRequestPending)
        return;
    const QString path = std::move(m_pendingReaderPath);
    dropPendingReaderRequest();
    if (!m_loadWorker || path != trackName())
        return;
    qCInfo(lcTrackDeckControl) << "[ Deck" << m_deckIndex + 1 << "] Track loading: " << path;
    const ulvo::refptr<ReaderPreparationInfo> info(new ReaderPreparationInfo(path));
    // A request sent is always the newest: a later write replaces a pending one.
    info->request = m_newestRequest;
    m_loadWorker->requestReaderCreation(info);
}

void TrackDeckControl::dropPendingReaderRequest()
{
    m_readerRequestPending = false;
    m_pendingReaderPath.clear();
}

QString TrackDeckControl::networkPathOf(const QString& path) const
{
    if (path.isEmpty() || ulvoNfs::isNetworkPath(path) || !stateMap())
        return path;
    const ulvo::refptr<Property> id = stateMap()->getProperty("/Network/NetworkId");
    const auto idText = tdp::translatorAs<StringTranslator>(id);
    if (!idText)
        return path;
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = m_deviceManager ? m_deviceManager->hotPlugger() : nullptr;
    const QString root = TrackDeckCommands::driveRootOf(path, plugger ? plugger->drivePaths() : QStringList());
    const QString name = plugger ? plugger->deviceName(root) : QString();
    return TrackDeckCommands::networkTrackPath(path, idText->string(), root, name);
}

void TrackDeckControl::onUnload(bool pressed)
{
    if (pressed)
        unloadTrack();
}

void TrackDeckControl::unloadTrack()
{
    if (trackName().isEmpty())
        return;
    unLinkDecks();
    if (const ulvo::refptr<DeckSyncControl> sync = deckSyncControl()) {
        m_syncWasEnabled = sync->syncEnabled();
        if (m_syncWasEnabled)
            sync->disableSync();
    }
    if (m_slicerControl && stateMap()) {
        const ulvo::refptr<Property> active = stateMap()->getProperty(m_slicerControl->nodePath() + "/Active");
        if (tdp::isOn(active))
            tdp::setOn(active, false);
    }
    tdp::setOn(m_pUnload, false);
    ++m_unloads;
    const QString unloadedPath = m_loadedTrackPath;
    m_loadedTrackPath.clear();
    // The old track's unload on the hand-over to a new one keeps a call
    // waiting for that new track.
    const bool handOverToAwaitedTrack
        = m_trackDataToUnload && m_afterLoad && m_trackData && m_trackData->path() == m_afterLoadPath;

    ulvo::refptr<ITrackData> released;
    if (m_trackDataToUnload) {
        released = std::move(m_trackDataToUnload);
        m_trackDataToUnload = nullptr;
    } else {
        released = m_trackData;
        // A load still on its way is dropped with the deck's content: its
        // timer must not report a failure nobody is waiting for.
        m_readerCreationTimer.stop();
        m_loadWorker->rejectWork();
        tdp::setOn(m_pSongLoading, false);
        m_ignoreTrackNameChange = true;
        tdp::setText(m_pTrackName, QString());
        m_ignoreTrackNameChange = false;
    }
    m_trackLoaded = false;
    m_handedOverPath.clear();
    if (!handOverToAwaitedTrack)
        dropCallAfterLoad();
    // The deck is unloaded below, whichever track it holds.
    const ulvo::refptr<ITrackData> published = std::exchange(m_publishedTrack, nullptr);

    for (const ulvo::refptr<Property>* text :
        { &m_pArtistName, &m_pSongName, &m_pFileName, &m_pGenre, &m_pAlbumArtPath })
        tdp::setText(*text, QString());
    if (const auto art = tdp::translatorAs<ByteArrayTranslator>(m_pAlbumArt))
        art->setByteArray(QByteArray());
    tdp::setText(m_pBrightwhirlGuid, QString());
    tdp::setOn(m_pSongLoaded, false);
    tdp::setOn(m_pSongLoadingComplete, false);
    tdp::setOn(m_pSongLoadingFailed, false);
    setSongAnalyzed(false);
    for (const ulvo::refptr<Property>* flag :
        { &m_pSlipMode, &m_pSlipModeActive, &m_pIsStemLoaded, &m_pShowMultiChannelMixer })
        tdp::setOn(*flag, false);
    resetKeyDisplay();
    tdp::setInteger(m_pRating, 0);
    tdp::setText(m_pMetaDataBPM, QString());
    if (m_isManualKeyMaster)
        tdp::setListIndex(m_pManualKeyMasterDeck, 0);

    // A failed load let go of its track, but the deck may hold it and the
    // control still names it: it is unloaded and told about all the same.
    const bool unloadOwed = std::exchange(m_deckUnloadOwed, false);
    if (!released && !unloadOwed && !published)
        return;
    if (released) {
        // Only a track that reached the deck has anything to save.
        if (released == published)
            released->saveTrackInfo();
        m_detectionHolds.release(released);
        if (released == m_trackData) {
            disconnectTrackData();
            m_trackData = nullptr;
        } else {
            // A hand-over: the new track is current already and stays.
            QObject::disconnect(released.get(), nullptr, this, nullptr);
        }
    }
    // An unload that overtook the hand-over to a newer track (current
    // already) lets go of the track on the deck as well.
    if (published && published != released && published != m_trackData) {
        published->saveTrackInfo();
        m_detectionHolds.release(published);
        QObject::disconnect(published.get(), nullptr, this, nullptr);
    }
    if (m_trackDeck)
        (void)m_trackDeck->unloadFile();
    m_lastPlayedStamped = false;
    tdp::trigger(m_pTrackData);
    qCInfo(lcTrackDeckControl) << "[ Deck" << m_deckIndex + 1 << "] Track unloaded: " << unloadedPath;
    publishFileUnloadedToChildControls();
    sendKeyLockActiveEvent(m_keyLockActive);
}

void TrackDeckControl::setDirection(ulvoDj::PlayDirection direction)
{
    if (!tdp::isEditable(m_pDirection))
        return;
    tdp::setEditable(m_pBleep, direction == ulvoDj::PlayDirection::Forward);
    if (const ulvo::refptr<DeckSyncControl> sync = deckSyncControl())
        sync->setDirection(direction);
    if (m_trackDeck)
        (void)m_trackDeck->setDirection(direction);
    if (m_timeDisplayControl)
        m_timeDisplayControl->setDirection(direction);
}

void TrackDeckControl::setBleep(const bool& on)
{
    if (!tdp::isEditable(m_pBleep))
        return;
    tdp::setEditable(m_pDirection, !on);
    (void)scheduleForAudio(std::make_unique<PlaybackEvents::DirectionChange>(
        on ? ulvoDj::PlayDirection::Backward : ulvoDj::PlayDirection::Forward, true));
}

void TrackDeckControl::updateMotorizedPlatterState()
{
    if (!m_trackDeck || !m_trackDeck->eventManager())
        return;
    MotorStateChangeEvent e(isMotorizedPlatterActive());
    m_trackDeck->eventManager()->executeEventInAudio(&e);
}

void TrackDeckControl::updateRampDownTime()
{
    if (!m_trackDeck || !m_trackDeck->eventManager())
        return;
    double seconds = 0.0;
    if (!isMotorizedPlatterActive()) {
        const ulvo::refptr<Translator> translator = m_pRampDownTime ? m_pRampDownTime->translator() : nullptr;
        if (const ExternalControllerTranslator* side = tdp::controllerSide(translator))
            seconds = static_cast<double>(side->unnormalized());
    }
    RampDownEvents::ChangeRampTime e(seconds);
    m_trackDeck->eventManager()->executeEventInIdle(e);
}

void TrackDeckControl::onQuit(bool pressed)
{
    // The track on the deck; a newer one still loading has nothing to save.
    if (pressed && m_publishedTrack)
        m_publishedTrack->saveTrackInfo();
}

void TrackDeckControl::setAutoPlayControl(ulvo::refptr<AutoPlayControl> autoPlay)
{
    m_autoPlayControl = autoPlay;
}

bool TrackDeckControl::holdsLoadedTrack() const
{
    // Between a new track's reader and the hand-over unload, m_trackData is
    // the new track while the loaded state still belongs to the old one.
    return m_trackLoaded && m_trackData && m_trackData->path() == m_loadedTrackPath;
}

bool TrackDeckControl::mayWriteBack() const
{
    if (!holdsLoadedTrack())
        return false;
    const QString path = m_trackData->path();
    return !path.isEmpty() && path == trackName();
}

void TrackDeckControl::writeBackRating(int rating)
{
    const int clamped = std::clamp(rating, 0, 100);
    if (mayWriteBack() && m_trackData->rating() != clamped)
        m_trackData->setRating(clamped);
}

void TrackDeckControl::writeBackKey(int key)
{
    if (mayWriteBack() && m_trackData->key() != key)
        m_trackData->setKey(key);
}

void TrackDeckControl::updateQuantization()
{
    const int index = tdp::listIndex(m_pQuantizeToGrid);
    const bool includesOff = Configuration::quantizeIncludesOffState(stateMap().get());
    const bool enabled = !includesOff && m_pQuantizeEnabled && tdp::isOn(m_pQuantizeEnabled);
    const int n = TrackDeckCommands::quantizeThirtySecondNotes(index, includesOff, enabled);
    if (m_trackDeck)
        (void)m_trackDeck->setNumberOf32ndToQuantizeTo(n);
    if (m_loopControl)
        m_loopControl->updateAvailability();
}
