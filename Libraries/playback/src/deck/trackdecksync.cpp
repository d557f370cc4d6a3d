// The track deck's face towards the sync groups and hand control: sync
// passes and phase resets run as events executed at once on the deck's
// stack (audio thread), requests raised in the stack go to the deck's sync
// control or its group, and commands from the idle thread are queued.

#include "playback/deck/trackdeck.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/timestretchingevents.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/scratchmodifier.h"
#include "playback/deck/position/slipmodemodifier.h"
#include "playback/deck/position/syncmodifier.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace
{
Q_LOGGING_CATEGORY(lcTrackDeckSync, "ulvo.vantor.engine.trackdeck")

} // namespace

double TrackDeck::tempo() const
{
    return m_stack->playbackModifier()->tempo();
}

void TrackDeck::sync(const ulvo::refptr<ulvo::SyncInfo>& info, bool isMaster, int numSamples)
{
    m_syncedSinceBlock = true;
    // A deck leading its group block after block (its own group while
    // unsynced) repeats a master step that changed nothing: when the sync
    // stage alone hears it and it would change nothing again, it is not sent.
    if (isMaster) {
        const SyncModifier* const modifier = m_stack->syncModifier();
        if (modifier && modifier->syncAsMasterChangesNothing()
            && m_stack->eventManager()->onlyAudioListener(modifier, &SyncModifier::syncAsMaster)) {
            m_inSync = false;
            return;
        }
    }
    m_inSync = true;
    const auto frames = static_cast<unsigned int>(std::max(numSamples, 0));
    if (isMaster) {
        SyncEvents::SyncAsMaster e;
        e.tempo = info ? info->getBeatsPerMinute() : tempo();
        e.numSamples = frames;
        executeInAudio(e);
    } else {
        SyncEvents::SyncAsSlave e;
        e.syncInfo = info;
        e.syncMode = syncMode();
        e.numSamples = frames;
        executeInAudio(e);
    }
    m_inSync = false;
}

void TrackDeck::postAudioSync(const ulvo::refptr<ulvo::SyncInfo>&, bool, int)
{
    // A plain look first: the exchange (a locked instruction) only when a
    // reset waits.
    if (!m_phaseResetPending.load(std::memory_order_relaxed)
        || !m_phaseResetPending.exchange(false, std::memory_order_acq_rel))
        return;
    SyncEvents::RequestPhaseReset e(m_stack->slipModeBeat());
    executeInAudio(e);
}

void TrackDeck::requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>& info)
{
    // A Play waiting for its frames has set the transport running, but the
    // beat stands until they come: publishing it would hold every member
    // back on it, block after block.
    m_playWaitsForFrames.store(m_stack->playbackModifier()->waitingForBuffer(), std::memory_order_relaxed);
    if (!m_trackData || !m_trackCanBeSynchronized)
        return;
    SyncEvents::RequestMasterSyncInfo e;
    e.syncInfo = info;
    e.masterPhaseStopped = masterPhaseStopped();
    executeInAudio(e);
}

bool TrackDeck::masterPhaseStopped() const noexcept
{
    return ulvo::Syncable::masterPhaseStopped() || m_playWaitsForFrames.load(std::memory_order_relaxed);
}

void TrackDeck::resetPhaseTo(const double& beat)
{
    SyncEvents::ResetPhaseTo e;
    e.phase = beat;
    executeInAudio(e);
}

void TrackDeck::onRequestSwitchToTempoSync(SyncEvents::RequestSwitchToTempoSync*)
{
    if (!m_deckSync)
        return;
    if (m_anyOtherSyncedDeckPlaying)
        m_deckSync->scheduleDisableMasterAndRequestAutoMasterIfNeeded(false);
    m_deckSync->scheduleSwitchToTempoSyncForIdleCall();
}

void TrackDeck::onRequestDisableMaster(SyncEvents::RequestDisableMaster* e)
{
    requestDisableMaster(e->value);
}

void TrackDeck::requestDisableMaster(bool value) noexcept
{
    if (m_deckSync && (value || m_anyOtherSyncedDeckPlaying))
        m_deckSync->scheduleDisableMasterAndRequestAutoMasterIfNeeded(value);
}

void TrackDeck::onRequestPhaseReset(SyncEvents::RequestPhaseReset* e)
{
    requestPhaseResetTo(e->value);
}

void TrackDeck::onResetMasterPhase(SyncEvents::ResetMasterPhase*)
{
    // While the deck renders or syncs the stack is mid-step: the reset waits
    // for the step after the mixer.
    if (m_inAudio || m_inSync) {
        m_phaseResetPending.store(true, std::memory_order_release);
        m_phaseResetsDeferred.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    SyncEvents::RequestPhaseReset r(m_stack->beatToSyncTo());
    executeInAudio(r);
}

void TrackDeck::onTransportRunningChanged(SyncEvents::TransportRunningChanged* e)
{
    setMasterPhaseStopped(!e->value);
}

void TrackDeck::onAnyOtherSyncedDeckPlaying(SyncEvents::AnyOtherSyncedDeckPlaying* e)
{
    m_anyOtherSyncedDeckPlaying = e->anyOtherDeckSynced;
}

void TrackDeck::onActiveSliceLoopChanged(SlicerEvents::ActiveSliceLoopChanged* e)
{
    m_sliceLoopActive = e->loop.active();
}

void TrackDeck::onSlicerDeactivate(SlicerEvents::Deactivate*)
{
    m_sliceLoopActive = false;
}

void TrackDeck::onKeyLockActive(TimeStretchingEvents::KeyLockActive* e)
{
    if (m_scratch)
        m_scratch->setTimeStretching(e->keyLockActive);
}

bool TrackDeck::setDeckSyncControlInjection(ulvo::refptr<DeckSyncControlInjection> injection)
{
    auto e = std::make_unique<TrackDeckEvents::SetInjections>();
    e->deckSync = injection;
    e->scratch = m_idleScratch;
    if (!queue(std::move(e)))
        return false;
    m_idleDeckSync = std::move(injection);
    return true;
}

bool TrackDeck::setScratchControlAudioInterface(ulvo::refptr<ScratchControlAudioInterface> scratch)
{
    auto e = std::make_unique<TrackDeckEvents::SetInjections>();
    e->deckSync = m_idleDeckSync;
    e->scratch = scratch;
    if (!queue(std::move(e)))
        return false;
    m_idleScratch = std::move(scratch);
    return true;
}

bool TrackDeck::setAnyOtherSyncedDeckPlaying(bool playing)
{
    auto e = std::make_unique<SyncEvents::AnyOtherSyncedDeckPlaying>();
    e->anyOtherDeckSynced = playing;
    return queue(std::move(e));
}

bool TrackDeck::ulvo_setSlipMode(bool on)
{
    return queue(std::make_unique<SlipModeEvents::ActiveChangeEvent>(on));
}

bool TrackDeck::slipModeOn() const noexcept
{
    return m_stack->slipModeModifier()->active();
}

bool TrackDeck::setDirection(ulvoDj::PlayDirection direction)
{
    return queue(std::make_unique<PlaybackEvents::DirectionChange>(direction, false));
}

bool TrackDeck::setKeyLock(bool on)
{
    m_keyLock.store(on, std::memory_order_relaxed);
    return queue(std::make_unique<TimeStretchingEvents::KeyLockActive>(on));
}

bool TrackDeck::setPitch(double factor)
{
    const std::shared_ptr<BeatAudioReaderBase> reader = beatAudioReader();
    const double rate = m_resetRate.load(std::memory_order_relaxed);
    std::unique_ptr<TimeStretchingEvents::PitchChanged> e = TimeStretchingEvents::PitchChanged::create(
        factor, reader ? reader->elastique() : nullptr, rate > 0.0 ? rate : BeatGrid::kInitialSampleRate);
    if (!e)
        return false;
    // The engine built ahead for the old pitch would never be taken.
    if (m_pitch.exchange(factor, std::memory_order_relaxed) != factor)
        m_stretcherSpare->dropEngine();
    return queue(std::move(e));
}

bool TrackDeck::requestPhaseResetToCurrentPosition()
{
    const double beat = beatToSyncTo();
    if (!std::isfinite(beat))
        return false;
    requestPhaseResetTo(beat);
    return true;
}

bool TrackDeck::setNumberOf32ndToQuantizeTo(int const& n)
{
    return queue(std::make_unique<TrackDeckEvents::SetQuantize>(n));
}

void TrackDeck::onSetQuantize(TrackDeckEvents::SetQuantize* e)
{
    m_stack->beatQuantizer().setThirtysecondToQuantizeTo(e->value);
    m_sixteenths.store(m_stack->beatQuantizer().sixteenthToQuantizeTo(), std::memory_order_relaxed);
}

void TrackDeck::registerToOtherStack(EventManager* other)
{
    if (other)
        m_stack->registerToOtherStack(other);
}

void TrackDeck::unregisterFromOtherStack(EventManager* other)
{
    if (other)
        m_stack->unregisterFromOtherStack(other);
}

double TrackDeck::beatToSyncTo() const noexcept
{
    return m_beatToSyncTo.load(std::memory_order_relaxed);
}

double TrackDeck::getCurrentBeat() const noexcept
{
    return m_slipActive.load(std::memory_order_relaxed) ? m_slipBeat.load(std::memory_order_relaxed)
                                                        : m_infoBeat.load(std::memory_order_relaxed);
}

int TrackDeck::numberOf16thToQuantizeTo() const noexcept
{
    return m_sixteenths.load(std::memory_order_relaxed);
}

bool TrackDeck::loopLengthSuitsMode(double length, ulvo::SyncDefinitions::Mode mode, bool* valid)
{
    if (valid)
        *valid = true;
    double divisor = 0.0;
    switch (mode) {
    case ulvo::SyncDefinitions::Tempo:
        return true;
    case ulvo::SyncDefinitions::Bar:
        divisor = 4.0;
        break;
    case ulvo::SyncDefinitions::Beat:
        divisor = 1.0;
        break;
    default:
        if (valid)
            *valid = false;
        return false;
    }
    if (!std::isfinite(length))
        return false;
    const double whole = std::floor(length + 0.5);
    const bool isWhole = std::fabs(length - whole) * 1e12 <= std::min(std::fabs(length), std::fabs(whole));
    return isWhole && std::fmod(whole, divisor) == 0.0;
}

bool TrackDeck::isCurrentLoopLengthValidForSyncMode(ulvo::SyncDefinitions::Mode mode) const
{
    // The region the audio thread published after its last block (the
    // stage's own region is written on the audio thread).
    if (!m_loopActive.load(std::memory_order_acquire))
        return true;
    bool valid = true;
    const bool suits = loopLengthSuitsMode(m_loopLengthBeats.load(std::memory_order_relaxed), mode, &valid);
    if (!valid)
        qCWarning(lcTrackDeckSync) << "Got invalid sync mode!";
    return suits;
}

void TrackDeck::startScratching() noexcept
{
    if (m_deckSync && !m_stack->slipModeModifier()->active())
        m_deckSync->scheduleDisableMasterAndRequestAutoMasterIfNeeded(false);
    m_scratchStartPending.store(1, std::memory_order_relaxed);
    ScratchEvents::Start e;
    executeInAudio(e);
}

void TrackDeck::stopScratching() noexcept
{
    ScratchEvents::Stop e;
    executeInAudio(e);
    if (m_deckSync)
        m_deckSync->stopScratching();
    m_scratchStopPending.store(1, std::memory_order_relaxed);
}

void TrackDeck::startRampUp() noexcept
{
    ScratchEvents::RampUpStart e;
    executeInAudio(e);
}

void TrackDeck::stopRampUp() noexcept
{
    ScratchEvents::RampUpStop e;
    executeInAudio(e);
}

void TrackDeck::startRampDown() noexcept
{
    ScratchEvents::RampDownStart e;
    executeInAudio(e);
}

void TrackDeck::stopRampDown() noexcept
{
    ScratchEvents::RampDownStop e;
    executeInAudio(e);
}

void TrackDeck::startMovePaused() noexcept
{
    ScratchEvents::StartMovePaused e;
    executeInAudio(e);
}

void TrackDeck::stopMovePaused() noexcept
{
    ScratchEvents::StopMovePaused e;
    executeInAudio(e);
}

void TrackDeck::setScratchAngleData(double* angles, unsigned int count) noexcept
{
    m_stack->scratchModifier()->setScratchAngleData(angles, count);
}

void TrackDeck::setPlayState(PlayState const& state) noexcept
{
    // Delivered to the scratch control at the start of the next block.
    setPlayStateCode(state.value);
}

void TrackDeck::startNudgingInAudio() noexcept
{
    NudgeEvents::Start e;
    executeInAudio(e);
}

void TrackDeck::stopNudgingInAudio() noexcept
{
    NudgeEvents::Stop e;
    executeInAudio(e);
}

void TrackDeck::nudgeInAudio(double factor) noexcept
{
    if (m_audioNudge && m_audioNudge->setValue(factor))
        executeInAudio(*m_audioNudge);
}

bool TrackDeck::startNudging()
{
    return queue(std::make_unique<NudgeEvents::Start>());
}

bool TrackDeck::stopNudging()
{
    return queue(std::make_unique<NudgeEvents::Stop>());
}

bool TrackDeck::nudge(double amount)
{
    return queue(NudgeEvents::Nudge::create(amount));
}

double TrackDeck::normalisedAngle(double beat, double cueBeat, double tempo) noexcept
{
    // One platter turn lasts 1.8 s at the tempo.
    const double a = tempo > 0.0 ? ScratchModifier::beatToAngle(beat - cueBeat, tempo) : 0.0;
    double x = std::fmod(a + 30.0, 360.0) / 360.0;
    if (x < 0.0)
        x += 1.0;
    // fmod of a value just below 0 can round up to a whole turn.
    return x >= 1.0 ? 0.0 : x;
}

void TrackDeck::updateBarPhase()
{
    double t = BeatGrid::kStandardTempo;
    double c = 0.0;
    ulvo::refptr<BeatGrid> grid;
    ulvo::refptr<CueData> cues;
    {
        const std::lock_guard<std::mutex> lock(m_mirrorMutex);
        grid = m_idleBeatGrid;
        cues = m_idleCues;
    }
    if (grid) {
        t = grid->getMeanTempoInBpm();
        if (cues && cues->mainCuePosition() >= 0.0)
            c = grid->positionInSamplesToPositionInBeats(cues->mainCuePosition());
    }
    if (!std::isfinite(t) || t <= 0.0)
        t = BeatGrid::kStandardTempo;
    if (!std::isfinite(c))
        c = 0.0;
    m_barPhase = normalisedAngle(m_infoBeat.load(std::memory_order_relaxed), c, t);
    m_slipModeAngle = normalisedAngle(m_slipBeat.load(std::memory_order_relaxed), c, t);
}
