#include "playback/deck/position/syncmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/positionmodifierstack.h"

#include "trackdata/beatgrid/beatgrid.h"

#include "ulvo/approximateequality.h"

#include <algorithm>
#include <cmath>
#include <limits>

using Side = EventManager::Side;
using ulvo::SyncDefinitions::Mode;
using ulvoDj::PlayDirection;

namespace
{
constexpr int kLoopStage = 8;
constexpr int kSyncStage = 10;
constexpr int kInstantDoubleStage = 15;

bool isPhaseMode(Mode m) noexcept
{
    return m == ulvo::SyncDefinitions::Bar || m == ulvo::SyncDefinitions::Beat;
}

int typeOf(const PositionModifierBase* source) noexcept
{
    return source ? source->type() : -1;
}
} // namespace

SyncModifier::SyncModifier(PositionModifierStack* stack, unsigned int deckCount)
    : PositionModifierBase(stack, kSyncStage)
    , OtherStackListener(stack->eventManager(), deckCount)
    , m_syncInfo(new ulvo::SyncInfo)
{
    wantFrames(false);
    EventManager* m = stack->eventManager();
    m->subscribe(this, &SyncModifier::syncModeOnActivationChanged, Side::Audio);
    m->subscribe(this, &SyncModifier::syncAsMaster, Side::Audio);
    m->subscribe(this, &SyncModifier::canHaveSlaves, Side::Audio);
    m->subscribe(this, &SyncModifier::globalTempoLocked, Side::Audio);
    m->subscribe(this, &SyncModifier::syncAsSlave, Side::Audio);
    m->subscribe(this, &SyncModifier::resetPhaseTo, Side::Audio);
    m->subscribe(this, &SyncModifier::requestMasterSyncInfo, Side::Audio);
    m->subscribe(this, &SyncModifier::loopChanged, Side::Audio);
    m->subscribe(this, &SyncModifier::inSlipModeActionChanged, Side::Audio);
    m->subscribe(this, &SyncModifier::play, Side::Audio);
    m->subscribe(this, &SyncModifier::stopEvent, Side::Audio);
    m->subscribe(this, &SyncModifier::playDirectionChanged, Side::Audio);
    m->subscribe(this, &SyncModifier::stopImmediately, Side::Audio);
    m->subscribe(this, &SyncModifier::beatGridUpdated, Side::Audio);
    m->subscribe(this, &SyncModifier::anyOtherDeckSynced, Side::Audio);
    m->subscribe(this, &SyncModifier::onScratchStart, Side::Audio);
    m->subscribe(this, &SyncModifier::onScratchStop, Side::Audio);
    m->subscribe(this, &SyncModifier::onNudgeStart, Side::Audio);
    m->subscribe(this, &SyncModifier::onNudgeStop, Side::Audio);
    m->subscribe(this, &SyncModifier::onPhaseResetToNextPlaybackPosition, Side::Audio);
    m->subscribe(this, &SyncModifier::anyOtherDeviceSyncedAndPlayingChanged, Side::Audio);
    m->subscribe(this, &SyncModifier::onSlipModePause, Side::Audio);
    m->subscribe(this, &SyncModifier::onQuickCueChanged, Side::Audio);
    m->subscribe(this, &SyncModifier::slipModeJump, Side::Audio);
    m->subscribe(this, &SyncModifier::onTempoSyncAccepted, Side::Audio);
    m->subscribe(this, &SyncModifier::onTempoSyncDiscarded, Side::Audio);
}

SyncModifier::~SyncModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &SyncModifier::syncModeOnActivationChanged, Side::Audio);
    m->unsubscribe(this, &SyncModifier::syncAsMaster, Side::Audio);
    m->unsubscribe(this, &SyncModifier::canHaveSlaves, Side::Audio);
    m->unsubscribe(this, &SyncModifier::globalTempoLocked, Side::Audio);
    m->unsubscribe(this, &SyncModifier::syncAsSlave, Side::Audio);
    m->unsubscribe(this, &SyncModifier::resetPhaseTo, Side::Audio);
    m->unsubscribe(this, &SyncModifier::requestMasterSyncInfo, Side::Audio);
    m->unsubscribe(this, &SyncModifier::loopChanged, Side::Audio);
    m->unsubscribe(this, &SyncModifier::inSlipModeActionChanged, Side::Audio);
    m->unsubscribe(this, &SyncModifier::play, Side::Audio);
    m->unsubscribe(this, &SyncModifier::stopEvent, Side::Audio);
    m->unsubscribe(this, &SyncModifier::playDirectionChanged, Side::Audio);
    m->unsubscribe(this, &SyncModifier::stopImmediately, Side::Audio);
    m->unsubscribe(this, &SyncModifier::beatGridUpdated, Side::Audio);
    m->unsubscribe(this, &SyncModifier::anyOtherDeckSynced, Side::Audio);
    m->unsubscribe(this, &SyncModifier::onScratchStart, Side::Audio);
    m->unsubscribe(this, &SyncModifier::onScratchStop, Side::Audio);
    m->unsubscribe(this, &SyncModifier::onNudgeStart, Side::Audio);
    m->unsubscribe(this, &SyncModifier::onNudgeStop, Side::Audio);
    m->unsubscribe(this, &SyncModifier::onPhaseResetToNextPlaybackPosition, Side::Audio);
    m->unsubscribe(this, &SyncModifier::anyOtherDeviceSyncedAndPlayingChanged, Side::Audio);
    m->unsubscribe(this, &SyncModifier::onSlipModePause, Side::Audio);
    m->unsubscribe(this, &SyncModifier::onQuickCueChanged, Side::Audio);
    m->unsubscribe(this, &SyncModifier::slipModeJump, Side::Audio);
    m->unsubscribe(this, &SyncModifier::onTempoSyncAccepted, Side::Audio);
    m->unsubscribe(this, &SyncModifier::onTempoSyncDiscarded, Side::Audio);
}

template <class E> void SyncModifier::execute(E& e)
{
    e.executed = false;
    stack()->eventManager()->executeEventInAudio(&e);
}

void SyncModifier::reset()
{
    m_playing = m_phaseWasAdvancing = m_lastSyncTempoOnly = m_lastSyncAsMaster = m_slavesAllowed = false;
    m_inSlipModeAction = false;
    m_anyOtherSyncedDeckPlaying = m_temporaryTempoSync = m_loopAffectsSlavePlayback = false;
    m_scratching = m_nudging = m_tempoSyncFromBeatGridUpdating = false;
    m_anyOtherDeviceSyncedAndPlaying = m_jumpOutsideSyncQuantization = false;
    m_slipModePaused = m_cueing = m_transportRunning = m_tempoSyncRequestPending = false;
    m_playDirection = PlayDirection::Forward;
    m_syncModeOnActivation = ulvo::SyncDefinitions::Unset;
    m_speedCorrectionFactor = m_lastSpeedCorrectionFactor = 1.0;
}

double SyncModifier::mirrorInBar(double beat) noexcept
{
    return beat - 2.0 * std::fmod(beat, 4.0) + 4.0;
}

double SyncModifier::beatToSyncTo() const noexcept
{
    const PositionModifierStack* s = stack();
    const double b = m_inSlipModeAction ? s->slipModeBeat() : s->beat();
    return m_playDirection == PlayDirection::Backward ? mirrorInBar(b) : b;
}

double SyncModifier::phaseError(double master, double own, double q) noexcept
{
    double whole = 0.0;
    const double oo = std::modf(own / q, &whole) * q;
    const double mo = std::modf(master / q, &whole) * q;
    double d = mo - oo;
    if (d > q / 2.0)
        d -= q;
    else if (d < -q / 2.0)
        d += q;
    return d;
}

double SyncModifier::correctionFactor(double errorSamples, double sampleRate, unsigned int blockFrames) noexcept
{
    if (blockFrames == 0)
        return 1.0; // no block to spread anything over
    const double n = static_cast<double>(blockFrames);
    const double k = std::floor(sampleRate * kCorrectionSeconds / n) + 1.0;
    const double frames = n * k;
    const double factor = (errorSamples + frames) / frames;
    if (std::isnan(factor))
        return kMaxCorrection;
    return std::clamp(factor, kMinCorrection, kMaxCorrection);
}

void SyncModifier::syncModeOnActivationChanged(SyncEvents::SyncModeOnActivationChanged* e)
{
    m_syncModeOnActivation = e->syncMode;
}

void SyncModifier::updateSyncQuantization(Mode mode)
{
    const double q = quantizationFor(mode);
    if (q == m_syncQuantization)
        return;
    m_syncQuantization = q;
    updateLoopStatus(stack()->loopModifier()->loopRegion(), stack()->beat());
}

bool SyncModifier::loopRegionAffectsContinuousSlavePlayback(const ulvoDj::LoopRegion& region, double beat) const
{
    if (!region.active())
        return false;
    const double ahead = region.start() - beat;
    const bool near = (ahead >= 0.0 && ahead <= 4.0) || region.isBeatPositionInLoop(beat, m_playDirection);
    return near && (m_syncQuantization <= 0.0 || !region.lengthIsMultipleOf(m_syncQuantization));
}

void SyncModifier::updateLoopStatus(const ulvoDj::LoopRegion& region, double beat)
{
    m_loopAffectsSlavePlayback = loopRegionAffectsContinuousSlavePlayback(region, beat);
}

void SyncModifier::sendCorrectionIfChanged()
{
    if (m_speedCorrectionFactor == m_lastSpeedCorrectionFactor)
        return;
    m_lastSpeedCorrectionFactor = m_speedCorrectionFactor;
    PlaybackEvents::TempoCorrection e;
    if (e.setValue(m_speedCorrectionFactor))
        execute(e);
}

void SyncModifier::sendResetMasterPhase()
{
    SyncEvents::ResetMasterPhase e;
    execute(e);
}

void SyncModifier::sendTransportRunning()
{
    SyncEvents::TransportRunningChanged e(m_transportRunning);
    execute(e);
}

void SyncModifier::disableTempoSyncFromBeatGridUpdating()
{
    m_tempoSyncFromBeatGridUpdating = false;
    updateTemporaryTempoSync();
}

void SyncModifier::syncAsMaster(SyncEvents::SyncAsMaster*)
{
    // Mirrored by syncAsMasterChangesNothing: a change here is a change there.
    m_speedCorrectionFactor = 1.0;
    sendCorrectionIfChanged();
    updateSyncQuantization(m_syncModeOnActivation);
    m_phaseWasAdvancing = m_playing;
    m_lastSyncTempoOnly = false;
    m_lastSyncAsMaster = true;
    if (m_tempoSyncFromBeatGridUpdating)
        disableTempoSyncFromBeatGridUpdating();
}

bool SyncModifier::syncAsMasterChangesNothing() const noexcept
{
    // The mirror of syncAsMaster, step by step what it does: the correction
    // is 1 and was sent, the quantisation is the activation mode's, the flags
    // are as it leaves them, and no beat-grid tempo sync waits to be switched
    // off.
    return m_lastSyncAsMaster && !m_lastSyncTempoOnly && m_phaseWasAdvancing == m_playing
        && m_speedCorrectionFactor == 1.0 && m_lastSpeedCorrectionFactor == 1.0
        && quantizationFor(m_syncModeOnActivation) == m_syncQuantization && !m_tempoSyncFromBeatGridUpdating;
}

void SyncModifier::requestMasterSyncInfo(SyncEvents::RequestMasterSyncInfo* e)
{
    const double tempo = stack()->playbackModifier()->tempo();
    m_syncInfo->setBeatsPerMinute(tempo);
    if (e->syncInfo)
        e->syncInfo->setBeatsPerMinute(tempo);
    const double published = beatToSyncTo();
    const BeatAudioReaderBase* reader = stack()->reader();
    const bool atEnd = reader && reader->isBeatAtEnd(published);
    if (atEnd && (m_slavesAllowed || !m_lastSyncAsMaster))
        requestDisableMasterIfNeeded(false);
    m_syncInfo->setCurrentBeat(published);
    // At the end or with its phase stopped the group counts on by itself.
    if (!atEnd && !e->masterPhaseStopped && e->syncInfo)
        e->syncInfo->setCurrentBeat(m_syncInfo->getCurrentBeat());
}

void SyncModifier::requestDisableMasterIfNeeded(bool flag)
{
    SyncEvents::RequestDisableMaster e(flag);
    execute(e);
}

bool SyncModifier::masterPhaseResetNeeded() const noexcept
{
    return (m_lastSyncAsMaster && !m_anyOtherSyncedDeckPlaying) || (m_nudging && !anyOtherPlaying());
}

void SyncModifier::syncAsSlave(SyncEvents::SyncAsSlave* e)
{
    m_speedCorrectionFactor = 1.0;
    if (!m_playing && !m_slipModePaused) {
        m_phaseWasAdvancing = false;
        return;
    }
    const Mode m = e->syncMode;
    updateSyncQuantization(m);
    if (masterPhaseResetNeeded())
        sendResetMasterPhase();
    if (isPhaseMode(m) && (m_lastSyncTempoOnly || m_lastSyncAsMaster) && m_tempoSyncFromBeatGridUpdating)
        disableTempoSyncFromBeatGridUpdating();

    if (e->syncInfo) {
        const ulvo::SyncInfo& group = *e->syncInfo;
        if (!isPhaseMode(m)) {
            if (m == ulvo::SyncDefinitions::Tempo)
                m_temporaryTempoSync = false;
            performTempoSync(group);
            m_lastSyncTempoOnly = true;
        } else if (m_playDirection == PlayDirection::Backward) {
            performTempoSync(group);
            m_lastSyncTempoOnly = true;
        } else if (m_tempoSyncRequestPending || m_slavesAllowed) {
            m_lastSyncTempoOnly = false;
        } else {
            performTempoSync(group);
            // After a tempo-only or a playing master block the phase is
            // corrected from the next block on.
            if (!m_lastSyncTempoOnly && !(m_lastSyncAsMaster && m_phaseWasAdvancing))
                performBeatOrBarSync(group, e->numSamples);
            m_lastSyncTempoOnly = false;
        }
    }

    m_syncInfo->setCurrentBeat(beatToSyncTo());
    m_syncInfo->setBeatsPerMinute(stack()->playbackModifier()->tempo());
    m_phaseWasAdvancing = m_playing;
    m_lastSyncAsMaster = false;
    sendCorrectionIfChanged();
}

void SyncModifier::performTempoSync(const ulvo::SyncInfo& group)
{
    const double own = stack()->playbackModifier()->tempo();
    const double master = group.getBeatsPerMinute();
    if (ulvo::approximatelyEqual(own, master))
        return;
    PlaybackEvents::TempoChange e;
    if (!e.setValue(master))
        return;
    execute(e);
    m_syncInfo->setBeatsPerMinute(e.value());
}

void SyncModifier::performBeatOrBarSync(const ulvo::SyncInfo& group, unsigned int frames)
{
    if (m_scratching)
        return;
    const double q = m_syncQuantization;
    if (q == 0.0)
        return;
    const double ob = beatToSyncTo();
    const double d = phaseError(group.getCurrentBeat(), ob, q);
    // NaN compares false: in phase.
    if (!(std::fabs(d) > kInPhase))
        return;
    if (m_phaseWasAdvancing && std::fabs(d) <= kMaxSpeedCorrectedError && !m_inSlipModeAction) {
        const BeatGrid& grid = stack()->currentBeatGrid();
        const double samples
            = grid.positionInBeatsToPositionInSamples(ob + d) - grid.positionInBeatsToPositionInSamples(ob);
        m_speedCorrectionFactor = correctionFactor(samples, stack()->sampleRate(), frames);
    } else if (m_inSlipModeAction) {
        SlipModeEvents::OffsetSlipModePosition e;
        if (e.setValue(d))
            execute(e);
    } else {
        m_phaseJumps.fetch_add(1, std::memory_order_relaxed);
        stack()->jump(d, this);
    }
}

void SyncModifier::updateTemporaryTempoSync()
{
    bool t = false;
    if (m_playDirection == PlayDirection::Backward)
        t = true;
    else if (!m_transportRunning)
        t = false;
    // A master with nothing synced playing anywhere has nobody to follow;
    // while a player elsewhere plays synced, it keeps its phase (and the
    // network's lead with it) until one of the reasons below arises.
    else if (m_lastSyncAsMaster && !anyOtherPlaying())
        t = true;
    else if (m_nudging && !anyOtherPlaying())
        t = true;
    else if (m_anyOtherSyncedDeckPlaying || (m_globalTempoLock && m_anyOtherDeviceSyncedAndPlaying))
        t = (m_scratching && !m_inSlipModeAction) || m_nudging || m_tempoSyncFromBeatGridUpdating
            || m_loopAffectsSlavePlayback || m_jumpOutsideSyncQuantization;
    else
        t = m_jumpOutsideSyncQuantization;

    const bool was = m_temporaryTempoSync;
    m_temporaryTempoSync = t;
    if (t && !was) {
        if (!m_tempoSyncFromBeatGridUpdating)
            requestSwitchToTempoSyncIfNeeded();
    } else if (!t && was) {
        if (!anyOtherPlaying() && m_globalTempoLock)
            requestPhaseResetToNextPlaybackPosition();
    }
}

void SyncModifier::requestSwitchToTempoSyncIfNeeded()
{
    if (m_slavesAllowed || !m_lastSyncAsMaster) {
        m_tempoSyncRequestPending = true;
        SyncEvents::RequestSwitchToTempoSync e;
        execute(e);
    } else {
        m_temporaryTempoSync = false;
    }
}

void SyncModifier::requestPhaseResetToNextPlaybackPosition()
{
    if (!stack()->reader())
        return;
    SyncEvents::RequestPhaseReset e(beatToSyncTo() + stack()->playbackModifier()->beatIncrement());
    execute(e);
}

void SyncModifier::updateTransportRunning()
{
    const bool running = m_cueing || m_playing || m_slipModePaused;
    if (running == m_transportRunning)
        return;
    m_transportRunning = running;
    sendTransportRunning();
}

void SyncModifier::play(PlaybackEvents::Play*)
{
    if (m_playing)
        return;
    m_playing = true;
    if (!m_transportRunning) {
        m_transportRunning = true;
        sendTransportRunning();
    }
    // A deck that starts alone sets the group's phase.
    if (!m_anyOtherSyncedDeckPlaying)
        requestPhaseResetToNextPlaybackPosition();
}

void SyncModifier::stop()
{
    m_playing = false;
    updateTransportRunning();
    if (m_slavesAllowed)
        requestDisableMasterIfNeeded(true);
}

void SyncModifier::loopChanged(LoopEvents::LoopChanged* e)
{
    updateLoopStatus(e->loop, stack()->beat());
    updateTemporaryTempoSync();
}

void SyncModifier::playDirectionChanged(PlaybackEvents::DirectionChange* e)
{
    if (e->bleep)
        return;
    if (e->direction != PlayDirection::Forward && e->direction != PlayDirection::Backward)
        return; // not a direction: the deck keeps its own
    m_playDirection = e->direction;
    updateTemporaryTempoSync();
}

void SyncModifier::beatGridUpdated(BeatGridEvents::BeatGridUpdated* e)
{
    if (!(isLocalStack(e) || isListeningToOtherStack(e)) || !(e->options & 1))
        return;
    m_tempoSyncFromBeatGridUpdating = true;
    updateTemporaryTempoSync();
}

void SyncModifier::anyOtherDeckSynced(SyncEvents::AnyOtherSyncedDeckPlaying* e)
{
    if (e->anyOtherDeckSynced == m_anyOtherSyncedDeckPlaying)
        return;
    m_anyOtherSyncedDeckPlaying = e->anyOtherDeckSynced;
    if (!m_anyOtherSyncedDeckPlaying && !m_globalTempoLock)
        requestPhaseResetToNextPlaybackPosition();
    updateTemporaryTempoSync();
}

void SyncModifier::onScratchStart(ScratchEvents::Start*)
{
    m_scratching = true;
    if (!stack()->isSlipModeActive())
        updateTemporaryTempoSync();
}

void SyncModifier::onScratchStop(ScratchEvents::Stop*)
{
    m_scratching = false;
    if (m_playing && !anyOtherPlaying())
        sendResetMasterPhase();
    updateTemporaryTempoSync();
}

void SyncModifier::onNudgeStart(NudgeEvents::Start*)
{
    m_nudging = true;
    updateTemporaryTempoSync();
    if (m_lastSyncAsMaster || m_anyOtherSyncedDeckPlaying)
        requestSwitchToTempoSyncIfNeeded();
}

void SyncModifier::anyOtherDeviceSyncedAndPlayingChanged(SyncEvents::AnyOtherDeviceSyncedAndPlayingChanged* e)
{
    m_anyOtherDeviceSyncedAndPlaying = e->value;
    updateTemporaryTempoSync();
}

void SyncModifier::onSlipModePause(SlipModeEvents::SlipModePause* e)
{
    m_slipModePaused = e->value;
    updateTransportRunning();
}

void SyncModifier::onQuickCueChanged(CueEvents::StateChanged* e)
{
    m_cueing = e->value;
    updateTransportRunning();
}

void SyncModifier::slipModeJump(SlipModeEvents::LoopJumpEvent* e)
{
    const double q = m_syncQuantization;
    if (q == 0.0 || std::fmod(e->distance, q) == 0.0)
        return;
    if (m_lastSyncTempoOnly || anyOtherPlaying()) {
        m_jumpOutsideSyncQuantization = true;
        updateTemporaryTempoSync();
        m_jumpOutsideSyncQuantization = false;
    } else {
        sendResetMasterPhase();
    }
}

void SyncModifier::jump(double const& distance, PositionModifierBase* source)
{
    m_lastCall.step = stack()->nextCallStep();
    m_lastCall.value = distance;
    ++m_lastCall.calls;
    if (!m_playing || m_inSlipModeAction)
        return;
    const int type = typeOf(source);
    if (type == kLoopStage) {
        // Taken where the deck landed: whether the loop it plays now fits.
        updateLoopStatus(stack()->loopModifier()->loopRegion(), stack()->beat());
        if (m_loopAffectsSlavePlayback && !m_lastSyncTempoOnly && anyOtherPlaying())
            requestSwitchToTempoSyncIfNeeded();
    }
    if (std::fmod(distance, 4.0) == 0.0) {
        if (type != kInstantDoubleStage)
            updateTemporaryTempoSync();
        return;
    }
    if (type != kSyncStage) {
        if (!m_lastSyncTempoOnly && !anyOtherPlaying()) {
            sendResetMasterPhase();
        } else {
            const double q = m_syncQuantization;
            m_jumpOutsideSyncQuantization = !(q == 0.0 || std::fmod(distance, q) == 0.0);
        }
    }
    if (type != kInstantDoubleStage)
        updateTemporaryTempoSync();
    m_jumpOutsideSyncQuantization = false;
}
