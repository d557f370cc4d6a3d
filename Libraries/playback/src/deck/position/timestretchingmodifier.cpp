#include "playback/deck/position/timestretchingmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/stretch/elastiquefader.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <cmath>
#include <limits>
#include <utility>

using Side = EventManager::Side;
using ulvoDj::PlayDirection;

namespace
{
// At least the floor; NaN and infinity (a grid tempo of 0) become the floor too.
double atLeastMinimum(double v) noexcept
{
    return std::isfinite(v) && v > TimeStretchingModifier::kMinimumSpeed ? v : TimeStretchingModifier::kMinimumSpeed;
}

bool isDirection(PlayDirection d) noexcept
{
    return d == PlayDirection::Forward || d == PlayDirection::Backward;
}
} // namespace

TimeStretchingModifier::TimeStretchingModifier(PositionModifierStack* stack)
    : PositionModifierBase(stack, 13)
    , m_directionObserver(std::make_unique<PlayDirectionObserver>(stack->eventManager()))
{
    // The tempo the playback stage starts at, so that a deck started before
    // any tempo change is not taken as standing still.
    m_tempo = stack->playbackModifier()->tempo();
    // Per frame only while there is a fader to drive.
    wantFrames(false);
    EventManager* m = stack->eventManager();
    m->subscribe(this, &TimeStretchingModifier::onCreatePreBufferAt, Side::Idle);
    m->subscribe(this, &TimeStretchingModifier::onStartIdle, Side::Idle);
    m->subscribe(this, &TimeStretchingModifier::tempoChange, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::loopChanged, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::playStateChanged, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::cueStateChanged, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::scratchStart, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::scratchStop, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::keyLockActive, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::nudge, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::tempoCorrection, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::jumpEvent, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::nudgeStop, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::pitchChanged, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::sampleRateChanged, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::beatGridDiscontinuityOccured, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::directionChange, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::scratchDirectionChange, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::onStartMovePaused, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::onStopMovePaused, Side::Audio);
    m->subscribe(this, &TimeStretchingModifier::slipModeActiveChanged, Side::Audio);
}

TimeStretchingModifier::~TimeStretchingModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &TimeStretchingModifier::onCreatePreBufferAt, Side::Idle);
    m->unsubscribe(this, &TimeStretchingModifier::onStartIdle, Side::Idle);
    m->unsubscribe(this, &TimeStretchingModifier::tempoChange, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::loopChanged, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::playStateChanged, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::cueStateChanged, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::scratchStart, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::scratchStop, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::keyLockActive, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::nudge, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::tempoCorrection, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::jumpEvent, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::nudgeStop, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::pitchChanged, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::sampleRateChanged, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::beatGridDiscontinuityOccured, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::directionChange, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::scratchDirectionChange, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::onStartMovePaused, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::onStopMovePaused, Side::Audio);
    m->unsubscribe(this, &TimeStretchingModifier::slipModeActiveChanged, Side::Audio);
}

void TimeStretchingModifier::process(double const& beat)
{
    m_lastBeat = beat;
    processSpeedChange(beat);
    processPitchChange();
}

void TimeStretchingModifier::followRun(const double* beats, unsigned int count) noexcept
{
    if (count == 0)
        return;
    // While no speed waits for the fader a frame step only keeps its beat
    // (the pitch is taken over once): the run's last frame leaves what all do.
    if (processTouchesOnlyTheStack()) {
        TimeStretchingModifier::process(beats[count - 1]);
        return;
    }
    for (unsigned int k = 0; k < count; ++k)
        TimeStretchingModifier::process(beats[k]);
}

void TimeStretchingModifier::processSpeedChange(double beat)
{
    // Without a fader the speed waits, so a fader that arrives gets it.
    if (m_speed == m_appliedSpeed || !m_fader)
        return;
    m_fader->setSpeed(m_speed);
    m_appliedSpeed = m_speed;
    evaluateCurrentLoopRegion(beat);
}

void TimeStretchingModifier::processPitchChange()
{
    if (m_pitch == m_appliedPitch)
        return;
    // With a fader the pitch arrives only with a stretcher built for it
    // (pitchChanged, or the idle step's second try); without one it counts
    // as taken over, and the next fader gets it in setElastique.
    if (m_fader)
        return;
    m_appliedPitch = m_pitch;
}

void TimeStretchingModifier::reset()
{
    m_playing = false;
    m_appliedSpeed = 1.0;
    m_loopRegion = ulvoDj::LoopRegion();
    m_nudgeFactor = 1.0;
    m_tempoCorrection = 1.0;
    m_scratching = false;
    m_lastBeat = -1.0;
    m_playDirection = m_scratchDirection = m_stretcherDirection = PlayDirection::Forward;
    m_shortLoop = false;
    m_slipModeActive = false;
    m_directionObserver->reset();
    m_movePaused = false;
    m_armedJumpBeat = std::numeric_limits<double>::quiet_NaN();
}

void TimeStretchingModifier::setElastique(std::shared_ptr<ElastiqueFader> const& fader)
{
    m_fader = fader;
    wantFrames(m_fader != nullptr);
    // The fader plays at the pitch it was built with; a key change made
    // while there was no fader, or one it was not built for, gets a
    // stretcher from the idle step (never a reconfiguration here).
    if (m_fader) {
        m_appliedPitch = m_fader->pitch();
        if (m_pitch != m_appliedPitch) {
            m_pitchToPrepare.store(m_pitch, std::memory_order_relaxed);
            m_pitchToPrepareOf.store(m_pitchChanges, std::memory_order_release);
        }
    }
    updateDirectionInElastique(false, false);
    foreseeLoopWrap();
}

void TimeStretchingModifier::updateTempoAndBaseSpeed(double tempo, double beat)
{
    const double b = tempo / stack()->currentBeatGrid().getTempoInBpmAfterPositionInBeats(beat);
    checkSpeedThreshold(b);
    m_baseSpeed = atLeastMinimum(b);
}

bool TimeStretchingModifier::checkSpeedThreshold(double speed)
{
    const bool below = speed < kMinimumSpeed;
    if (below != m_belowSpeedThreshold) {
        m_belowSpeedThreshold = below;
        m_belowEvent.value = below;
        m_belowEvent.executed = false;
        stack()->eventManager()->executeEventInAudio(&m_belowEvent);
    }
    return below;
}

void TimeStretchingModifier::calculateSpeed() noexcept
{
    m_speed = atLeastMinimum(m_baseSpeed * m_nudgeFactor * m_tempoCorrection);
}

void TimeStretchingModifier::evaluateCurrentLoopRegion(double beat)
{
    bool isShort = false;
    if (m_loopRegion.active()
        && m_loopRegion.isBeatPositionInLoop(beat, m_directionObserver->scratchAwareDirection())) {
        const BeatGrid& grid = stack()->currentBeatGrid();
        const double seconds = grid.positionInBeatsToPositionInSeconds(m_loopRegion.end())
            - grid.positionInBeatsToPositionInSeconds(m_loopRegion.start());
        // A NaN compares false: not short.
        isShort = seconds / m_appliedSpeed <= kShortLoopSeconds;
    }
    if (isShort == m_shortLoop)
        return;
    m_shortLoop = isShort;
    foreseeLoopWrap();
    if ((m_cueing || m_playing) && !m_scratching && m_keyLock) {
        lockSpeed(false);
        if (m_fader) {
            if (m_shortLoop)
                m_fader->requestFadeToUnstretched();
            else
                m_fader->requestFadeToStretched();
        }
    }
}

void TimeStretchingModifier::foreseeQuantisedJump(double beat) noexcept
{
    m_armedJumpBeat = beat;
    foreseeLoopWrap();
}

void TimeStretchingModifier::foreseeLoopWrap() noexcept
{
    // The next jump is a quantised jump armed, else, played forward through
    // a loop the stretcher plays, the wrap to the loop's start.
    if (!m_fader)
        return;
    double target = std::numeric_limits<double>::quiet_NaN();
    if (std::isfinite(m_armedJumpBeat))
        target = stack()->currentBeatGrid().positionInBeatsToPositionInSamples(m_armedJumpBeat);
    else if (m_loopRegion.active() && m_loopRegion.isValid() && !m_shortLoop
        && m_stretcherDirection == PlayDirection::Forward)
        target = stack()->currentBeatGrid().positionInBeatsToPositionInSamples(m_loopRegion.start());
    if (!std::isfinite(target) && !std::isfinite(m_fader->foreseenJump()))
        return;
    if (target != m_fader->foreseenJump())
        m_fader->foreseeJump(target);
}

void TimeStretchingModifier::noteJumpCall(double target) noexcept
{
    m_lastCall.step = stack()->nextCallStep();
    m_lastCall.value = target;
    // Every jump calls twice, around the loop stage's call.
    if (++m_lastCall.calls % 2 == 1)
        m_firstCallStep = m_lastCall.step;
}

void TimeStretchingModifier::jumpTo(double const& target, PositionModifierBase* origin)
{
    noteJumpCall(target);
    updateTempoAndBaseSpeed(m_tempo, target);
    calculateSpeed();
    evaluateCurrentLoopRegion(target);
    performElastiqueJumpToBeat(target, origin);
}

void TimeStretchingModifier::jumpEvent(JumpEvents::Jump* e)
{
    if (!std::isfinite(e->value))
        return;
    updateTempoAndBaseSpeed(m_tempo, e->value);
    calculateSpeed();
    evaluateCurrentLoopRegion(e->value);
    performElastiqueJumpToBeat(e->value, this);
}

void TimeStretchingModifier::performElastiqueJumpToBeat(double beat, PositionModifierBase* origin)
{
    // The beat-grid stage's jumps give the same audio a new beat value.
    if (!m_fader || (origin && origin->type() == 1))
        return;
    const BeatGrid& grid = stack()->currentBeatGrid();
    const double to = grid.positionInBeatsToPositionInSamples(beat);
    const double from = grid.positionInBeatsToPositionInSamples(m_lastBeat);
    if (std::fabs(from - to) > kJumpFadeFrames * m_appliedSpeed)
        m_fader->requestFade();
}

void TimeStretchingModifier::updateDirectionInElastique(bool first, bool second)
{
    if (!m_fader)
        return;
    PlayDirection d = PlayDirection::Forward;
    if (m_playDirection == PlayDirection::Forward)
        d = m_scratching && m_scratchDirection == PlayDirection::Backward ? PlayDirection::Backward
                                                                          : PlayDirection::Forward;
    else if (m_playDirection == PlayDirection::Backward)
        d = m_scratching && m_scratchDirection == PlayDirection::Forward ? PlayDirection::Forward
                                                                         : PlayDirection::Backward;
    if (d == m_stretcherDirection)
        return;
    m_stretcherDirection = d;
    foreseeLoopWrap();
    const double position = stack()->currentBeatGrid().positionInBeatsToPositionInSamples(stack()->beat());
    m_fader->setDirection(d, position, first, second);
}

void TimeStretchingModifier::requestFadeToStretchedIfNeeded()
{
    if ((m_playing || m_cueing) && !m_scratching && m_keyLock && !m_shortLoop && m_fader)
        m_fader->requestFadeToStretched();
}

void TimeStretchingModifier::lockSpeed(bool on)
{
    m_speedLocked = on;
    if (m_fader)
        m_fader->lockSpeed(on);
}

void TimeStretchingModifier::startScratch()
{
    m_scratching = true;
    lockSpeed(true);
    if (m_fader)
        m_fader->requestContinuosFadeToUnstretched();
    updateDirectionInElastique(true, false);
}

void TimeStretchingModifier::stopScratch()
{
    m_scratching = false;
    // Back to the play direction: crossfaded only while playing in slip mode.
    updateDirectionInElastique(false, !(m_playing && m_slipModeActive));
    lockSpeed(!m_keyLock);
    if ((m_playing || m_cueing) && !m_shortLoop && m_keyLock && m_fader)
        m_fader->requestFadeToStretched();
}

void TimeStretchingModifier::keyLockActive(TimeStretchingEvents::KeyLockActive* e)
{
    if (!m_fader)
        return;
    const bool active = e->keyLockActive;
    if (active == m_keyLock && m_fader->speedLocked() == !active)
        return;
    m_keyLock = active;
    lockSpeed(!active);
    if (!m_keyLock || m_scratching || m_shortLoop)
        m_fader->requestFadeToUnstretched();
    else
        m_fader->requestFadeToStretched();
}

void TimeStretchingModifier::tempoChange(PlaybackEvents::TempoChange* e)
{
    m_tempo = e->value();
    updateTempoAndBaseSpeed(m_tempo, stack()->beat());
    calculateSpeed();
}

void TimeStretchingModifier::beatGridDiscontinuityOccured(BeatGridEvents::BeatGridDiscontinuity*)
{
    updateTempoAndBaseSpeed(m_tempo, stack()->beat());
    calculateSpeed();
    foreseeLoopWrap();
}

void TimeStretchingModifier::loopChanged(LoopEvents::LoopChanged* e)
{
    m_loopRegion = e->loop;
    evaluateCurrentLoopRegion(stack()->beat());
    foreseeLoopWrap();
}

void TimeStretchingModifier::playStateChanged(PlaybackEvents::PlayStateChanged* e)
{
    if (e->value == m_playing)
        return;
    m_playing = e->value;
    requestFadeToStretchedIfNeeded();
}

void TimeStretchingModifier::cueStateChanged(CueEvents::StateChanged* e)
{
    if (e->value == m_cueing)
        return;
    m_cueing = e->value;
    requestFadeToStretchedIfNeeded();
}

void TimeStretchingModifier::nudge(NudgeEvents::Nudge* e)
{
    m_nudgeFactor = e->value();
    calculateSpeed();
}

void TimeStretchingModifier::nudgeStop(NudgeEvents::Stop*)
{
    m_nudgeFactor = 1.0;
    calculateSpeed();
}

void TimeStretchingModifier::tempoCorrection(PlaybackEvents::TempoCorrection* e)
{
    m_tempoCorrection = e->value();
    calculateSpeed();
}

void TimeStretchingModifier::pitchChanged(TimeStretchingEvents::PitchChanged* e)
{
    if (e->retryOf >= 0) {
        // A second try that a newer key change overtook is dropped.
        if (e->retryOf != m_pitchChanges)
            return;
    } else {
        ++m_pitchChanges;
    }
    m_pitch = e->value();
    // A stretcher built at this pitch for this fader is swapped in.
    if (e->prepared && m_fader && m_fader.get() == e->target && m_fader->applyPitchChange(*e->prepared)) {
        m_appliedPitch = m_pitch;
        return;
    }
    if (m_fader && m_pitch != m_appliedPitch) {
        // None fits this fader: the idle step builds one.
        m_pitchToPrepare.store(m_pitch, std::memory_order_relaxed);
        m_pitchToPrepareOf.store(m_pitchChanges, std::memory_order_release);
    }
}

void TimeStretchingModifier::sampleRateChanged(TimeStretchingEvents::SampleRateChanged* e)
{
    if (e->prepared && m_fader && m_fader.get() == e->target)
        m_fader->applyRateChange(*e->prepared);
    if (e->followUp) {
        // The stack kept its rate: one that moved on since begins again.
        if (BeatAudioReaderBase* reader = stack()->reader())
            reader->adoptSystemSampleRate(stack()->sampleRate());
        return;
    }
    // The reader never rebuilds the fader here: a rate it has no stretcher
    // for plays unstretched until the idle step prepares one.
    stack()->setSampleRate(e->rate);
}

void TimeStretchingModifier::directionChange(PlaybackEvents::DirectionChange* e)
{
    if (!isDirection(e->direction))
        return; // not a direction: the stretcher keeps its own
    m_playDirection = e->direction;
    updateDirectionInElastique(false, false);
}

void TimeStretchingModifier::scratchDirectionChange(ScratchEvents::DirectionChange* e)
{
    if (!isDirection(e->value))
        return;
    m_scratchDirection = e->value;
    if (m_scratchDirection != m_stretcherDirection) {
        if (!m_scratching && m_keyLock) {
            lockSpeed(false);
            if (m_fader)
                m_fader->requestFadeToUnstretched();
        }
        updateDirectionInElastique(true, true);
    } else if (!m_movePaused && !m_scratching && m_keyLock) {
        lockSpeed(false);
        if (m_fader)
            m_fader->requestFadeToStretched();
    }
}

void TimeStretchingModifier::onStartMovePaused(ScratchEvents::StartMovePaused*)
{
    if (m_fader)
        m_fader->requestContinuosFadeToUnstretched();
    m_movePaused = true;
}

void TimeStretchingModifier::notePreBuffer(double beat, int purpose) noexcept
{
    m_lastPreBufferBeat.store(beat, std::memory_order_relaxed);
    m_lastPreBufferPurpose.store(purpose, std::memory_order_relaxed);
    m_preBuffers.fetch_add(1, std::memory_order_relaxed);
}

void TimeStretchingModifier::createPreBufferAt(double const& beat, ElastiqueUtils::PreBufferPurpose purpose) noexcept
{
    notePreBuffer(beat, purpose);
    if (BeatAudioReaderBase* reader = stack()->reader())
        reader->createSpecialBufferAt(beat, purpose);
}

void TimeStretchingModifier::idle()
{
    const std::shared_ptr<ElastiqueFader> fader = m_idleReader ? m_idleReader->elastique() : nullptr;
    prepareRateChange(fader);
    // A key change waits for a pending rate change: its stretcher is built
    // for the rate the fader will have.
    const bool ratePending = fader && fader->pendingRate() > 0.0;
    const long of = ratePending ? -1 : m_pitchToPrepareOf.exchange(-1, std::memory_order_acquire);
    if (of >= 0 && m_idleReader) {
        const double pitch = m_pitchToPrepare.load(std::memory_order_relaxed);
        std::unique_ptr<TimeStretchingEvents::PitchChanged> e
            = TimeStretchingEvents::PitchChanged::create(pitch, fader, fader ? fader->systemSampleRate() : 0.0);
        if (e) {
            e->retryOf = of;
            if (!stack()->eventManager()->scheduleEventForAudio(std::move(e)))
                m_pitchToPrepareOf.store(of, std::memory_order_release); // the next idle step tries again
        }
    }
    // A streamer a key change or a new rate swapped out is released on this
    // thread, after the stack's events, so the one drained here is alive.
    if (fader) {
        fader->prepareJumpPriming();
        (void)fader->drainStretchLog();
    }
}

void TimeStretchingModifier::prepareRateChange(const std::shared_ptr<ElastiqueFader>& fader)
{
    // A rate the fader was handed without a stretcher for it (the stack's
    // start, a stream reset) plays unstretched until this one is swapped in;
    // one pending change is prepared once.
    const double rate = fader ? fader->pendingRate() : 0.0;
    if (rate <= 0.0 || fader.get() != m_rateChangeFader || rate != m_rateChangeRate) {
        m_rateChangeFader = nullptr;
        m_rateChangeRate = 0.0;
    }
    if (rate <= 0.0 || m_rateChangeFader)
        return;
    std::unique_ptr<TimeStretchingEvents::SampleRateChanged> e
        = TimeStretchingEvents::SampleRateChanged::prepare(fader, rate);
    if (!e)
        return;
    e->followUp = true;
    if (stack()->eventManager()->scheduleEventForAudio(std::move(e))) {
        m_rateChangeFader = fader.get();
        m_rateChangeRate = rate;
    }
}

void TimeStretchingModifier::setIdleSideReader(std::shared_ptr<BeatAudioReaderBase> reader)
{
    m_idleReader = std::move(reader);
}

void TimeStretchingModifier::onCreatePreBufferAt(TimeStretchingEvents::CreatePreBufferAt* e)
{
    notePreBuffer(e->beat, e->purpose);
    if (!m_idleReader || !m_idleGrid || !m_idleGrid->isValid())
        return;
    // Converted here: the reader's own grid is the audio thread's.
    const double frame = m_idleGrid->positionInBeatsToPositionInSamples(e->beat);
    if (std::isfinite(frame) && frame >= 0.0 && frame < static_cast<double>(std::numeric_limits<int>::max()))
        m_idleReader->createSpecialBufferAtFrame(static_cast<int>(frame), e->purpose);
}
