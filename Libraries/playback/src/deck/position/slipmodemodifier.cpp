#include "playback/deck/position/slipmodemodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

#include "trackdata/beatgrid/beatdomainresolver.h"

#include <cmath>

using Side = EventManager::Side;

namespace
{
// The stages whose jumps the slip position treats apart.
constexpr int kJumpStage = 2;
constexpr int kSlipStage = 4;
constexpr int kQuickCueStage = 5;
constexpr int kSlicerStage = 6;
constexpr int kLoopRollStage = 7;
constexpr int kCueStage = 9;
constexpr int kSyncStage = 10;
} // namespace

SlipModeModifier::SlipModeModifier(PositionModifierStack* stack)
    : PlaybackModifier(stack)
{
    setType(kSlipStage);
    EventManager* m = stack->eventManager();
    m->subscribe(this, &SlipModeModifier::activeChangeEvent, Side::Audio);
    m->subscribe(this, &SlipModeModifier::loopRollActiveChangedEvent, Side::Audio);
    m->subscribe(this, &SlipModeModifier::quickCueChanged, Side::Audio);
    m->subscribe(this, &SlipModeModifier::offsetSlipModePosition, Side::Audio);
    m->subscribe(this, &SlipModeModifier::loopChangedEvent, Side::Audio);
    m->subscribe(this, &SlipModeModifier::slicerLoopChangedEvent, Side::Audio);
    m->subscribe(this, &SlipModeModifier::onActiveSliceLoopChangedEvent, Side::Audio);
    m->subscribe(this, &SlipModeModifier::onSlicerDeactivate, Side::Audio);
    m->subscribe(this, &SlipModeModifier::releaseCue, Side::Audio);
    m->subscribe(this, &SlipModeModifier::slipModeEndChanged, Side::Audio);
    m->subscribe(this, &SlipModeModifier::setSlicerFixed, Side::Audio);
    updateFramesWanted();
}

SlipModeModifier::~SlipModeModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &SlipModeModifier::activeChangeEvent, Side::Audio);
    m->unsubscribe(this, &SlipModeModifier::loopRollActiveChangedEvent, Side::Audio);
    m->unsubscribe(this, &SlipModeModifier::quickCueChanged, Side::Audio);
    m->unsubscribe(this, &SlipModeModifier::offsetSlipModePosition, Side::Audio);
    m->unsubscribe(this, &SlipModeModifier::loopChangedEvent, Side::Audio);
    m->unsubscribe(this, &SlipModeModifier::slicerLoopChangedEvent, Side::Audio);
    m->unsubscribe(this, &SlipModeModifier::onActiveSliceLoopChangedEvent, Side::Audio);
    m->unsubscribe(this, &SlipModeModifier::onSlicerDeactivate, Side::Audio);
    m->unsubscribe(this, &SlipModeModifier::releaseCue, Side::Audio);
    m->unsubscribe(this, &SlipModeModifier::slipModeEndChanged, Side::Audio);
    m->unsubscribe(this, &SlipModeModifier::setSlicerFixed, Side::Audio);
}

void SlipModeModifier::note(double value) noexcept
{
    m_lastCall.step = stack()->nextCallStep();
    m_lastCall.value = value;
    ++m_lastCall.calls;
}

void SlipModeModifier::calculateBeatIncrement()
{
    // Unlike the playback stage's, a scratch does not stop it and a run-out
    // does not count: the slip position runs on through a scratch.
    if (playing() || m_wasPlayingSinceActivation) {
        const double sign = direction() == ulvoDj::PlayDirection::Backward ? -1.0 : 1.0;
        setBeatIncrement(BeatDomainResolver::bpmToBeatsPerFrame(combinedTempo(), sampleRate()) * sign);
    } else {
        setBeatIncrement(0.0);
    }
}

void SlipModeModifier::updateSlipModePause()
{
    const bool paused = active() && !playing() && m_wasPlayingSinceActivation;
    if (paused == m_pauseSent)
        return;
    m_pauseSent = paused;
    m_pauseEvent.value = paused;
    m_pauseEvent.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_pauseEvent);
}

void SlipModeModifier::updateInSlipModeAction()
{
    bool action = false;
    if ((m_loopRollActive || m_sliceLoopActive || m_bleep) && playing())
        action = true;
    else if (!active())
        action = false;
    else if (!playing())
        action = m_wasPlayingSinceActivation;
    else
        action = m_quickCueHeld || scratching();
    if (action == inSlipModeAction())
        return;
    if (action) {
        // Nothing moves: the slip position starts from the beat.
        setPosition(stack()->beat());
        m_skipNextAdvance = false;
    } else {
        // The action ends: the deck returns to where it would have been.
        setPosition(stack()->limitToValidBeatPosition(position()));
        stack()->jump(position() - stack()->beat(), this);
    }
    m_inAction.store(action, std::memory_order_relaxed);
    updateFramesWanted();
    m_inActionEvent.value = action;
    m_inActionEvent.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_inActionEvent);
}

void SlipModeModifier::process(double const& beat)
{
    if (waitingForBuffer())
        processWaitingForBuffer(beat);
    if (!inSlipModeAction()) {
        // Following the beat needs no frames.
        updateFramesWanted();
        return;
    }
    if (m_skipNextAdvance) {
        m_skipNextAdvance = false;
        return;
    }
    double p = stack()->limitToValidBeatPosition(position() + beatIncrement());
    const double before = p;
    const bool wrapped = !ulvoDj::regionStepIsIdle(m_loop, p) && m_loop.process(p, direction());
    if (m_slicerFixed && !ulvoDj::regionStepIsIdle(m_slicerLoop, p)) {
        // Only the region's render state is kept up to date here.
        double q = p;
        static_cast<void>(m_slicerLoop.process(q, direction()));
    }
    setPosition(p);
    if (wrapped) {
        m_loopJumpEvent.distance = p - before;
        m_loopJumpEvent.position = p;
        m_loopJumpEvent.executed = false;
        stack()->eventManager()->executeEventInAudio(&m_loopJumpEvent);
    }
}

void SlipModeModifier::play(PlaybackEvents::Play* e)
{
    PlaybackModifier::play(e);
    updateFramesWanted();
}

void SlipModeModifier::reevaluateRegions() noexcept
{
    const double p = slipModePosition();
    m_loop.evaluateRenderFunction(p, direction());
    m_slicerLoop.evaluateRenderFunction(p, direction());
}

void SlipModeModifier::activeChangeEvent(SlipModeEvents::ActiveChangeEvent* e)
{
    const bool on = e->value;
    m_active.store(on, std::memory_order_relaxed);
    if (!on)
        setPosition(stack()->beat());
    const bool w = playing() && on;
    if (w == m_wasPlayingSinceActivation)
        return;
    m_wasPlayingSinceActivation = w;
    calculateBeatIncrement();
    updateSlipModePause();
    updateInSlipModeAction();
}

void SlipModeModifier::setWasPlayingSinceActivation(bool on)
{
    if (on == m_wasPlayingSinceActivation)
        return;
    m_wasPlayingSinceActivation = on;
    calculateBeatIncrement();
    updateSlipModePause();
    updateInSlipModeAction();
}

void SlipModeModifier::endRunningState()
{
    if (m_wasPlayingSinceActivation)
        setWasPlayingSinceActivation(false);
}

void SlipModeModifier::releaseCue(CueEvents::ReleaseCue*)
{
    endRunningState();
}

void SlipModeModifier::slipModeEndChanged(SlipModeEvents::SlipModeEnd* e)
{
    if (e->value)
        endRunningState();
}

void SlipModeModifier::loopRollActiveChangedEvent(LoopRollEvents::ActiveChanged* e)
{
    m_loopRollActive = e->value;
    updateInSlipModeAction();
}

void SlipModeModifier::quickCueChanged(CueEvents::StateChanged* e)
{
    m_quickCueHeld = e->value;
    updateInSlipModeAction();
}

void SlipModeModifier::offsetSlipModePosition(SlipModeEvents::OffsetSlipModePosition* e)
{
    setPosition(stack()->limitToValidBeatPosition(position() + e->value()));
}

void SlipModeModifier::loopChangedEvent(LoopEvents::LoopChanged* e)
{
    m_loop = e->loop;
    m_loop.evaluateRenderFunction(slipModePosition(), direction());
}

void SlipModeModifier::slicerLoopChangedEvent(SlicerEvents::LoopChanged* e)
{
    m_slicerLoop = e->loop;
}

void SlipModeModifier::onActiveSliceLoopChangedEvent(SlicerEvents::ActiveSliceLoopChanged* e)
{
    m_sliceLoopActive = e->loop.active();
    updateInSlipModeAction();
}

void SlipModeModifier::onSlicerDeactivate(SlicerEvents::Deactivate*)
{
    m_sliceLoopActive = false;
    updateInSlipModeAction();
}

void SlipModeModifier::setPlaying(const bool& on)
{
    if (on == playing())
        return;
    PlaybackModifier::setPlaying(on);
    if (playing())
        m_wasPlayingSinceActivation = true;
    calculateBeatIncrement();
    updateInSlipModeAction();
    updateSlipModePause();
}

void SlipModeModifier::setScratching(const bool& on)
{
    PlaybackModifier::setScratching(on);
    updateInSlipModeAction();
}

void SlipModeModifier::setDirection(const ulvoDj::PlayDirection& d, const bool& bleep)
{
    if (bleep) {
        // The own direction stays: the slip position runs on forward.
        const bool reverse = d != ulvoDj::PlayDirection::Forward;
        if (reverse != m_bleep) {
            m_bleep = reverse;
            updateInSlipModeAction();
        }
    } else {
        PlaybackModifier::setDirection(d, bleep);
    }
    m_loop.evaluateRenderFunction(slipModePosition(), direction());
}

void SlipModeModifier::jump(double const& delta, double const& target, PositionModifierBase* source)
{
    note(target);
    const int type = source ? source->type() : -1;
    if (type == kSlipStage || type == kSlicerStage)
        return;
    // Without an action the slip position is the beat, which the jump moves;
    // during one only sync's phase corrections move it along.
    if (inSlipModeAction() && type == kSyncStage)
        setPosition(position() + delta);
    if (inSlipModeAction()) {
        m_loop.evaluateRenderFunction(position(), direction());
        m_slicerLoop.evaluateRenderFunction(position(), direction());
    } else {
        m_loop.evaluateRenderFunction(target, direction());
        m_slicerLoop.evaluateRenderFunction(target, direction());
    }
}

void SlipModeModifier::jumpEvent(double const&, double const& target, PositionModifierBase* source)
{
    note(target);
    const int type = source ? source->type() : -1;
    if (!inSlipModeAction()) {
        // The slip position follows the beat to the target.
        m_loop.evaluateRenderFunction(target, direction());
        m_slicerLoop.evaluateRenderFunction(target, direction());
        return;
    }
    if (type == kCueStage || type == kJumpStage) {
        setPosition(target);
        m_skipNextAdvance = true;
    } else if (type == kQuickCueStage && !playing() && !m_wasPlayingSinceActivation) {
        setPosition(target);
    }
    reevaluateRegions();
}

void SlipModeModifier::sendUpdatedInSlipModeAction()
{
    const bool action = inSlipModeAction();
    if (action == m_inActionSent)
        return;
    SlipModeEvents::InActionChanged e(action);
    stack()->eventManager()->executeEventInIdle(e);
    m_inActionSent = action;
}

void SlipModeModifier::sendUpdatedSlipModeBeat()
{
    // The beat of the last block while the slip position follows it.
    const double position = inSlipModeAction() ? this->position() : stack()->publishedBeat();
    // A NaN never equals what was sent, so it is sent again.
    if (position == m_beatSent)
        return;
    SlipModeEvents::BeatChanged e(position);
    stack()->eventManager()->executeEventInIdle(e);
    m_beatSent = position;
}

void SlipModeModifier::idle()
{
    sendUpdatedInSlipModeAction();
    sendUpdatedSlipModeBeat();
}

void SlipModeModifier::reset()
{
    PlaybackModifier::reset();
    setPosition(0.0);
    m_inAction.store(false, std::memory_order_relaxed);
    m_wasPlayingSinceActivation = false;
    m_bleep = false;
    m_loopRollActive = false;
    m_sliceLoopActive = false;
    m_quickCueHeld = false;
    m_skipNextAdvance = false;
    m_loop = ulvoDj::LoopRegion();
    m_slicerLoop = ulvoDj::LoopRegion();
    m_slicerFixed = false;
    updateSlipModePause();
    updateFramesWanted();
}
