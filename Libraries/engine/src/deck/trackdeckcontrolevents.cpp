// The track deck control's side of its deck's stack events, the deck
// interface the host and sync use, and the scratch receiver's forwarding.

#include "engine/deck/trackdeckcontrol.h"

#include "trackdeckcontrolproperties.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/loopcontrol.h"
#include "engine/deck/looprollcontrol.h"
#include "engine/deck/quickcuecontrol.h"
#include "engine/deck/slicercontrol.h"
#include "engine/deck/timedisplaycontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcommands.h"
#include "engine/deck/trackdeckkey.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/networksynccontrolbase.h"
#include "engine/sync/synccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/transport/playcuecontrol.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/syncevents.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tdp = TrackDeckControlProperties;

void TrackDeckControl::onEndOfFileEvent(StackEvents::ReachedEndEvent*)
{
    if (m_playCueControl)
        m_playCueControl->reachedEndOfFile();
}

void TrackDeckControl::onBeatChanged(StackEvents::BeatChanged* e)
{
    updatePlayPosition(e);
    if (m_timer)
        m_timer->onBeatChanged(m_deckIndex, e->value);
    if (m_timeDisplayControl)
        m_timeDisplayControl->beatChanged(e->value);
    if (m_playCueControl)
        m_playCueControl->beatChanged(e->value, m_trackTempo);
}

void TrackDeckControl::onInSlipModeActionChanged(SlipModeEvents::InActionChanged* e)
{
    tdp::setOn(m_pSlipModeActive, e->value);
}

void TrackDeckControl::onSlipModeBeatChanged(SlipModeEvents::BeatChanged* e)
{
    const ITrackData* track = trackData();
    if (!track)
        return;
    const ulvo::refptr<BeatGrid> grid = track->beatGrid();
    if (!grid)
        return;
    const double samples = grid->positionInBeatsToPositionInSamples(e->value);
    if (!std::isfinite(samples))
        return;
    const double clamped = std::clamp(std::trunc(samples), 0.0, double(std::numeric_limits<int>::max()));
    tdp::setInteger(m_pSlipModePosition, static_cast<int>(clamped));
}

void TrackDeckControl::onSlipModeActiveChanged(SlipModeEvents::ActiveChangeEvent* e)
{
    m_slipModeActive = e->value;
    // Slip mode ended on a stopped deck: the stop its onStop held back.
    if (e->value || !m_playCueControl || m_playCueControl->isPlaying())
        return;
    if (const ulvo::refptr<DeckSyncControl> sync = deckSyncControl())
        sync->tellNetworkSync();
}

void TrackDeckControl::onBeatGridUpdated(BeatGridEvents::BeatGridUpdated* e)
{
    // Only the grid of the loaded track counts; an update that arrives after
    // the deck switched tracks changes nothing.
    const ulvo::refptr<ITrackData> track = m_trackData;
    if (!track || !e->grid || e->grid != track->beatGrid())
        return;
    if (m_playCueControl) {
        m_playCueControl->reconnectTrackData(track);
        m_playCueControl->setDefaultCuePointIfNeeded();
    }
    if (m_loopRollControl)
        m_loopRollControl->setActive(true);
    if (m_slicerControl)
        m_slicerControl->setBeatGridAvailable(true);
    m_trackTempo = e->grid->getMeanTempoInBpm();
    if ((e->options & BeatGridEvents::BeatGridUpdated::kTempoFromGrid) != 0 && m_syncWasEnabled && deckSyncControl())
        (void)scheduleForAudio(std::make_unique<SyncEvents::DeferredSyncEnable>());
}

void TrackDeckControl::onScratchStart(ScratchEvents::Start*)
{
    m_scratching = true;
    tdp::setOn(m_pScratching, true);
    if (m_playCueControl)
        m_playCueControl->setScratching(true);
}

void TrackDeckControl::onScratchStop(ScratchEvents::Stop*)
{
    m_scratching = false;
    tdp::setOn(m_pScratching, false);
    if (m_playCueControl)
        m_playCueControl->setScratching(false);
}

void TrackDeckControl::onKeyLockActiveEvent(TimeStretchingEvents::KeyLockActive* e)
{
    m_keyLockActive = e->keyLockActive;
    const bool editable = trackData() && m_keyLockActive;
    for (const ulvo::refptr<Property>* p : { &m_pCurrentKey, &m_pCurrentKeyCents, &m_pIncrementKey, &m_pDecrementKey,
             &m_pIncrementKeyByCent, &m_pDecrementKeyByCent })
        tdp::setEditable(*p, editable);
    calcCurrentKey();
}

void TrackDeckControl::onTrackLoaded(TrackDeckEvents::Load*)
{
    if (m_trackDeck)
        tdp::setOn(m_pIsStemLoaded, m_trackDeck->isStemLoaded());
    sendKeyLockActiveEvent(m_keyLockActive);
    // The new track's stretcher was built on the load thread, possibly before
    // the last key change reached the deck: it gets the deck's pitch now.
    if (m_trackDeck)
        (void)m_trackDeck->setPitch(TrackDeckKey::semitonesToRatio(m_keyOffset));
    if (!m_syncWasEnabled && m_speedSliderControl)
        m_speedSliderControl->resetSoftTakeover();
    // The load started the deck's stack afresh, which forgot whether another
    // device plays synced; the network tells only when a peer's state changes.
    if (const ulvo::refptr<DeckSyncControl> sync = deckSyncControl()) {
        const ulvo::refptr<SyncControl> root = sync->syncControl();
        const ulvo::refptr<NetworkSyncControlBase> network = root ? root->networkSyncControl() : nullptr;
        if (network && network->isAnyOtherDeviceSyncedAndPlaying())
            setIsAnyOtherDeviceSyncedAndPlaying(true);
    }
}

void TrackDeckControl::onTrackUnLoaded(TrackDeckEvents::UnLoad*)
{
    if (m_timeDisplayControl)
        m_timeDisplayControl->playbackStopped();
    if (!m_syncWasEnabled && m_speedSliderControl)
        m_speedSliderControl->resetSoftTakeover();
}

void TrackDeckControl::onSlipModePauseChanged(SlipModeEvents::SlipModePause* e)
{
    m_slipModePlaying.store(e->value, std::memory_order_relaxed);
}

void TrackDeckControl::onDeferredSyncEnable(SyncEvents::DeferredSyncEnable*)
{
    if (const ulvo::refptr<DeckSyncControl> sync = deckSyncControl())
        sync->enableSync();
}

bool TrackDeckControl::activeStateChanged(bool active)
{
    if (active) {
        if (const ulvo::refptr<DeckSyncControl> sync = deckSyncControl())
            sync->disableSync();
        if (m_playCueControl)
            m_playCueControl->setAllButtonsEnabled(!trackName().isEmpty());
    }
    return Deck::activeStateChanged(active);
}

bool TrackDeckControl::somethingLoaded() const
{
    return trackData() != nullptr;
}

bool TrackDeckControl::isPlaying() const
{
    return m_playCueControl && m_playCueControl->isPlaying();
}

double TrackDeckControl::currentTempo() const
{
    return m_speedSliderControl ? m_speedSliderControl->currentBPM() : 0.0;
}

void TrackDeckControl::setCurrentTempo(double bpm)
{
    if (m_speedSliderControl)
        m_speedSliderControl->setCurrentBPM(bpm);
}

void TrackDeckControl::tempoChanged(double bpm)
{
    if (m_timeDisplayControl)
        m_timeDisplayControl->onTempoChanged();
    const double original = m_speedSliderControl ? m_speedSliderControl->originalBPM() : 0.0;
    (void)scheduleForAudio(PlaybackEvents::TempoChange::create(TrackDeckCommands::flooredTempo(bpm, original)));
    if (m_speedSliderControl)
        setSpeedMultiplier(m_speedSliderControl->speedMultiplier());
}

bool TrackDeckControl::slipModePlaying() const
{
    return m_slipModePlaying.load(std::memory_order_relaxed);
}

DeckBeatInfo TrackDeckControl::beatInfo() const
{
    DeckBeatInfo info;
    if (!m_trackDeck)
        return info;
    const TrackDeck::BeatInfo b = m_trackDeck->beatInfo();
    info.beat = b.beat;
    info.beatLength = b.endBeat;
    info.tempo = b.tempo;
    info.positionInSamples = b.samplePosition;
    return info;
}

ulvo::refptr<PlayCueControlInjection> TrackDeckControl::playCueControlInjection() const
{
    return m_playCueControl ? ulvo::refptr<PlayCueControlInjection>(m_playCueControl.get()) : nullptr;
}

void TrackDeckControl::setControlAudioInterface(ScratchControlAudioInterface* audioInterface)
{
    if (m_trackDeck)
        (void)m_trackDeck->setScratchControlAudioInterface(ulvo::refptr<ScratchControlAudioInterface>(audioInterface));
    ScratchReceiver::setControlAudioInterface(audioInterface);
}

void TrackDeckControl::startScratching()
{
    if (m_trackDeck)
        m_trackDeck->startScratching();
}

void TrackDeckControl::stopScratching()
{
    if (m_trackDeck)
        m_trackDeck->stopScratching();
}

void TrackDeckControl::sendScratchAngleData(double* angles, unsigned int count)
{
    if (m_trackDeck)
        m_trackDeck->setScratchAngleData(angles, count);
}

void TrackDeckControl::startRampUp()
{
    if (m_trackDeck)
        m_trackDeck->startRampUp();
}

void TrackDeckControl::stopRampUp()
{
    if (m_trackDeck)
        m_trackDeck->stopRampUp();
}

void TrackDeckControl::startRampDown()
{
    if (m_trackDeck)
        m_trackDeck->startRampDown();
}

void TrackDeckControl::stopRampDown()
{
    if (m_trackDeck)
        m_trackDeck->stopRampDown();
}

void TrackDeckControl::startNudging()
{
    if (m_trackDeck)
        m_trackDeck->startNudgingInAudio();
}

void TrackDeckControl::stopNudging()
{
    if (m_trackDeck)
        m_trackDeck->stopNudgingInAudio();
}

void TrackDeckControl::nudge(double factor)
{
    if (m_trackDeck)
        m_trackDeck->nudgeInAudio(factor);
}

void TrackDeckControl::startPausedMove()
{
    if (m_trackDeck)
        m_trackDeck->startMovePaused();
}

void TrackDeckControl::stopPausedMove()
{
    if (m_trackDeck)
        m_trackDeck->stopMovePaused();
}

void TrackDeckControl::startPhaseMove() { }

void TrackDeckControl::stopPhaseMove() { }

double TrackDeckControl::phaseMove(double step)
{
    m_pendingPhaseMove += step;
    return m_pendingPhaseMove;
}

bool TrackDeckControl::slipModeTurnedOn() const
{
    return tdp::isOn(m_pSlipMode, m_held.slipMode);
}

void TrackDeckControl::setSlipModeTurnedOn(bool on)
{
    tdp::setOn(m_pSlipMode, on);
}

bool TrackDeckControl::slipModeHolds(bool on) const
{
    // Without a deck the write only re-tells the observers: it is still made.
    return slipModeTurnedOn() == on && m_trackDeck && m_trackDeck->slipModeOn() == on;
}

bool TrackDeckControl::slipModeActive() const
{
    return tdp::isOn(m_pSlipModeActive);
}

bool TrackDeckControl::inSlipModeAction() const
{
    return tdp::isOn(m_pSlipModeActive);
}

int TrackDeckControl::slipModePosition() const
{
    return tdp::integer(m_pSlipModePosition, m_held.slipModePosition);
}

void TrackDeckControl::setSlipModePosition(int position)
{
    tdp::setInteger(m_pSlipModePosition, m_held.slipModePosition, std::max(position, 0));
}

ulvo::refptr<LoopControl> TrackDeckControl::loopControl() const
{
    return m_loopControl;
}

ulvo::refptr<TimeDisplayControl> TrackDeckControl::timeDisplayControl() const
{
    return m_timeDisplayControl;
}

bool TrackDeckControl::scheduleForAudio(std::unique_ptr<Event> e)
{
    EventManager* const events = m_trackDeck ? m_trackDeck->eventManager() : nullptr;
    return e && events && events->scheduleEventForAudio(std::move(e));
}

ulvo::refptr<DeckSyncControl> TrackDeckControl::deckSyncControl() const
{
    return m_deckSyncControl.lock();
}

QString TrackDeckControl::trackName() const
{
    return tdp::text(m_pTrackName);
}

bool TrackDeckControl::hasTrackName(const QString& path) const
{
    const auto name = tdp::translatorAs<StringTranslator>(m_pTrackName, m_held.trackName);
    return name ? name->holdsString(path) : path.isEmpty();
}

void TrackDeckControl::setTrackName(const QString& path)
{
    tdp::setInteger(m_pTrackLoadSource, 3);
    tdp::setText(m_pTrackName, path);
}

bool TrackDeckControl::canBeSynchronized() const
{
    if (m_scratching && !m_slipModeActive)
        return false;
    const ITrackData* track = trackData();
    if (!track || (m_loopControl && !m_loopControl->canBeSynchronized()))
        return false;
    return track->canBeSynchronized();
}

void TrackDeckControl::setAllTrackDecks(std::vector<ulvo::refptr<DeckControl>> decks)
{
    for (unsigned int i = 0; i < m_numberOfDecks && i < decks.size(); ++i)
        m_otherDecks.emplace_back(decks[i]);
    registerForOtherDecks();
}

void TrackDeckControl::publishFileLoadedToChildControls(const ulvo::refptr<ITrackData>& track)
{
    if (!track)
        return;
    if (m_playCueControl) {
        m_playCueControl->reconnectTrackData(track);
        m_playCueControl->fileLoaded(track);
    }
    if (m_quickCueControl)
        m_quickCueControl->fileLoaded(track);
    if (m_loopControl)
        m_loopControl->fileLoaded(track);
    if (m_timeDisplayControl)
        m_timeDisplayControl->fileLoaded(track);
    if (const ulvo::refptr<MixerChannelControl> channel = m_mixerChannelControl.lock())
        channel->setMaxRms(track->maxRms());
}

void TrackDeckControl::updatePlayPosition(StackEvents::BeatChanged* e)
{
    float position = 0.0f;
    const ITrackData* track = trackData();
    const ulvo::refptr<BeatGrid> grid = track ? track->beatGrid() : nullptr;
    const std::shared_ptr<BeatAudioReaderBase> reader = m_trackDeck ? m_trackDeck->beatAudioReader() : nullptr;
    if (grid && reader) {
        const double sample = grid->positionInBeatsToPositionInSamples(e->value);
        const double length = reader->lengthInSamples();
        if (length > 0.0 && std::isfinite(sample))
            position = static_cast<float>(sample / length);
    }
    if (const auto fader = tdp::translatorAs<NormalizedFloatTranslator>(m_pPlayPosition))
        fader->setValue(position, 0, 0);
}
