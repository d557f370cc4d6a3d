// Bodies that the deck's event handlers, commands and key display replace.
// Each answers as a deck that does nothing would.

#include "engine/deck/trackdeckcontrol.h"

#include "engine/deck/deckservices.h"
#include "engine/deck/loopcontrol.h"
#include "engine/deck/timedisplaycontrol.h"
#include "engine/sync/decksynccontrol.h"

// --- Stack events and deck interface ---
bool TrackDeckControl::activeStateChanged(bool active)
{
    return Deck::activeStateChanged(active);
}
bool TrackDeckControl::somethingLoaded() const
{
    return trackData() != nullptr;
}
bool TrackDeckControl::isPlaying() const
{
    return false;
}
double TrackDeckControl::currentTempo() const
{
    return 0.0;
}
void TrackDeckControl::setCurrentTempo(double) { }
void TrackDeckControl::tempoChanged(double) { }
DeckBeatInfo TrackDeckControl::beatInfo() const
{
    return {};
}
bool TrackDeckControl::slipModePlaying() const
{
    return m_slipModePlaying.load(std::memory_order_relaxed);
}
ulvo::refptr<PlayCueControlInjection> TrackDeckControl::playCueControlInjection() const
{
    return nullptr;
}
void TrackDeckControl::setControlAudioInterface(ScratchControlAudioInterface* audioInterface)
{
    ScratchReceiver::setControlAudioInterface(audioInterface);
}
void TrackDeckControl::startScratching() { }
void TrackDeckControl::sendScratchAngleData(double*, unsigned int) { }
void TrackDeckControl::stopScratching() { }
void TrackDeckControl::startRampUp() { }
void TrackDeckControl::stopRampUp() { }
void TrackDeckControl::startRampDown() { }
void TrackDeckControl::stopRampDown() { }
void TrackDeckControl::startNudging() { }
void TrackDeckControl::stopNudging() { }
void TrackDeckControl::nudge(double) { }
void TrackDeckControl::stopPausedMove() { }
void TrackDeckControl::startPausedMove() { }
void TrackDeckControl::stopPhaseMove() { }
void TrackDeckControl::startPhaseMove() { }
double TrackDeckControl::phaseMove(double)
{
    return m_pendingPhaseMove;
}
void TrackDeckControl::onEndOfFileEvent(StackEvents::ReachedEndEvent*) { }
void TrackDeckControl::onBeatChanged(StackEvents::BeatChanged*) { }
void TrackDeckControl::onInSlipModeActionChanged(SlipModeEvents::InActionChanged*) { }
void TrackDeckControl::onSlipModeBeatChanged(SlipModeEvents::BeatChanged*) { }
void TrackDeckControl::onSlipModeActiveChanged(SlipModeEvents::ActiveChangeEvent*) { }
void TrackDeckControl::onBeatGridUpdated(BeatGridEvents::BeatGridUpdated*) { }
void TrackDeckControl::onScratchStart(ScratchEvents::Start*) { }
void TrackDeckControl::onScratchStop(ScratchEvents::Stop*) { }
void TrackDeckControl::onKeyLockActiveEvent(TimeStretchingEvents::KeyLockActive*) { }
void TrackDeckControl::onTrackLoaded(TrackDeckEvents::Load*) { }
void TrackDeckControl::onTrackUnLoaded(TrackDeckEvents::UnLoad*) { }
void TrackDeckControl::onSlipModePauseChanged(SlipModeEvents::SlipModePause*) { }
void TrackDeckControl::onDeferredSyncEnable(SyncEvents::DeferredSyncEnable*) { }
bool TrackDeckControl::slipModeTurnedOn() const
{
    return false;
}
void TrackDeckControl::setSlipModeTurnedOn(bool) { }
bool TrackDeckControl::slipModeActive() const
{
    return false;
}
bool TrackDeckControl::inSlipModeAction() const
{
    return false;
}
int TrackDeckControl::slipModePosition() const
{
    return 0;
}
void TrackDeckControl::setSlipModePosition(int) { }
ulvo::refptr<DeckSyncControl> TrackDeckControl::deckSyncControl() const
{
    return m_deckSyncControl.lock();
}
ulvo::refptr<LoopControl> TrackDeckControl::loopControl() const
{
    return m_loopControl;
}
ulvo::refptr<TimeDisplayControl> TrackDeckControl::timeDisplayControl() const
{
    return m_timeDisplayControl;
}
QString TrackDeckControl::trackName() const
{
    return text(m_pTrackName);
}
void TrackDeckControl::setTrackName(const QString&) { }
bool TrackDeckControl::canBeSynchronized() const
{
    return false;
}
void TrackDeckControl::setAllTrackDecks(std::vector<ulvo::refptr<DeckControl>>) { }
void TrackDeckControl::publishFileLoadedToChildControls(const ulvo::refptr<ITrackData>&) { }
void TrackDeckControl::updatePlayPosition(StackEvents::BeatChanged*) { }

// --- Commands ---
void TrackDeckControl::stateChanged(Property*) { }
bool TrackDeckControl::propertyChangeAlwaysAllowed(Property*) const
{
    return false;
}
void TrackDeckControl::onNudgeButton(ulvoDj::PlayDirection, bool) { }
void TrackDeckControl::onTrackNameChanged(Property*) { }
void TrackDeckControl::onUnload(Property*) { }
void TrackDeckControl::setDirection(ulvoDj::PlayDirection) { }
void TrackDeckControl::setBleep(const bool&) { }
void TrackDeckControl::updateRampDownTime() { }
void TrackDeckControl::updateMotorizedPlatterState() { }
void TrackDeckControl::onQuit(Property*) { }
void TrackDeckControl::setAutoPlayControl(ulvo::refptr<AutoPlayControl> autoPlay)
{
    m_autoPlayControl = autoPlay;
}

// --- Key display and key lock ---
void TrackDeckControl::calcCurrentKey() { }
QString TrackDeckControl::getKeyStringFromPitch(double, double& cents) const
{
    cents = 0.0;
    return {};
}
int TrackDeckControl::getNormalizedKeyIndexFromPitch(double, double& cents) const
{
    cents = 0.0;
    return -1;
}
int TrackDeckControl::getKeyInfo(int& keyMode, double& pitchRatio) const
{
    keyMode = 0;
    pitchRatio = 1.0;
    return 0;
}
int TrackDeckControl::getBaseKeyIndex() const
{
    return -1;
}
void TrackDeckControl::sendKeyLockActiveEvent(bool) { }
void TrackDeckControl::onKeyLock() { }
void TrackDeckControl::onTuneChanged() { }
void TrackDeckControl::internallySetOriginalKey(const QString&) { }
void TrackDeckControl::internallySetSetOriginalKey(const QString&) { }
