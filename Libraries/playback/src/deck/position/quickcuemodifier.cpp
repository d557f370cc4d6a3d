#include "playback/deck/position/quickcuemodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

#include "trackdata/beatgrid/beatdomainresolver.h"

using Side = EventManager::Side;

QuickCueModifier::QuickCueModifier(PositionModifierStack* stack)
    : PlaybackModifier(stack)
    , DeferredJumpAspect(stack)
{
    setType(5);
    EventManager* m = stack->eventManager();
    m->subscribe(this, &QuickCueModifier::playStateChangedEvent, Side::Audio);
    m->subscribe(this, &QuickCueModifier::requestQuickCue, Side::Audio);
    m->subscribe(this, &QuickCueModifier::triggerQuickCue, Side::Audio);
    m->subscribe(this, &QuickCueModifier::releaseQuickCue, Side::Audio);
    m->subscribe(this, &QuickCueModifier::muteFadeOutStopHandler, Side::Audio);
    m->subscribe(this, &QuickCueModifier::loopChanged, Side::Audio);
}

QuickCueModifier::~QuickCueModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &QuickCueModifier::playStateChangedEvent, Side::Audio);
    m->unsubscribe(this, &QuickCueModifier::requestQuickCue, Side::Audio);
    m->unsubscribe(this, &QuickCueModifier::triggerQuickCue, Side::Audio);
    m->unsubscribe(this, &QuickCueModifier::releaseQuickCue, Side::Audio);
    m->unsubscribe(this, &QuickCueModifier::muteFadeOutStopHandler, Side::Audio);
    m->unsubscribe(this, &QuickCueModifier::loopChanged, Side::Audio);
}

void QuickCueModifier::reset()
{
    DeferredJumpAspect::reset();
    m_loop = ulvoDj::LoopRegion();
    m_held = false;
    m_returnPending = false;
    m_returnBeat = 0.0;
    PlaybackModifier::reset();
    updateFramesWanted();
}

void QuickCueModifier::jumpTo(double const& beat)
{
    m_lastCall.step = stack()->nextCallStep();
    m_lastCall.value = beat;
    ++m_lastCall.calls;
    disable();
    updateFramesWanted();
}

void QuickCueModifier::setCueing(bool on)
{
    if (on == m_cueing)
        return;
    m_cueing = on;
    setRunningOut(!on);
    if (!on && !playing())
        disable();
    m_stateChanged.value = m_cueing;
    m_stateChanged.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_stateChanged);
    calculateBeatIncrement();
}

void QuickCueModifier::calculateBeatIncrement()
{
    if (scratching() || playing()) {
        setBeatIncrement(0.0);
    } else if (m_cueing || (runningOut() && m_returnPending)) {
        const double sign = PlaybackModifier::direction() == ulvoDj::PlayDirection::Backward ? -1.0 : 1.0;
        setBeatIncrement(BeatDomainResolver::bpmToBeatsPerFrame(combinedTempo(), sampleRate()) * sign);
    } else {
        setBeatIncrement(0.0);
    }
    updateFramesWanted();
}

void QuickCueModifier::play(PlaybackEvents::Play*)
{
    // Only the play state: the playback stage waits for the buffer and
    // starts the deck.
    m_returnPending = false;
    setPlaying(true);
}

void QuickCueModifier::requestQuickCue(CueEvents::RequestQuickCue* e)
{
    e->value = stack()->beatQuantizer().quantizeToNearest(stack()->beat());
}

void QuickCueModifier::triggerQuickCue(CueEvents::TriggerQuickCue* e)
{
    const double h = e->value;
    m_held = true;
    m_returnPending = false;
    if (!std::isfinite(h))
        return; // a request from outside that carries no beat
    if (jumpDeferred(h, m_loop)) {
        updateFramesWanted();
        return;
    }
    if (!(playing() && !stack()->isSlipModeActive()))
        setCueing(true);
    stack()->jumpEvent(h - stack()->beat(), this);
}

void QuickCueModifier::releaseQuickCue(CueEvents::ReleaseQuickCue* e)
{
    m_held = false;
    if (!playing() && !scratching() && m_cueing && !m_returnPending) {
        m_returnBeat = e->value();
        m_returnPending = true;
    }
    if (m_cueing)
        setCueing(false);
}

void QuickCueModifier::onMuteFadeOutStop(MuteFadeOutEvents::Stop* e)
{
    PlaybackModifier::onMuteFadeOutStop(e);
    if (m_returnPending) {
        m_returnPending = false;
        stack()->jumpEvent(m_returnBeat - stack()->beat(), this);
    }
}

void QuickCueModifier::process(double const& beat)
{
    if (!isActive() && beatIncrement() == 0.0 && !waitingForBuffer()) {
        updateFramesWanted();
        return;
    }
    const double p = stack()->slipModeBeat();
    if (beatReachedForJump(p)) {
        // Lands at target + (p - point): the phase carries over.
        const double delta = beatToJumpTo() - beat - (beatToJumpFrom() - p);
        if (!stack()->isSlipModeActive()) {
            stack()->jump(delta, this);
        } else if (m_held) {
            setCueing(true);
            stack()->jump(delta, this);
        }
    }
    // Nothing to add while the increment is 0 and no play waits for its buffer.
    if (beatIncrement() == 0.0 && !waitingForBuffer()) {
        updateFramesWanted();
        return;
    }
    PlaybackModifier::process(stack()->beat());
}
