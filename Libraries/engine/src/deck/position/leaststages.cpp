#include "engine/deck/position/leaststages.h"

#include "engine/deck/events/eventmanager.h"
#include "engine/deck/position/looputils.h"
#include "engine/deck/position/playbackmodifier.h"
#include "engine/deck/position/positionmodifierstack.h"

#include <cmath>

void LeastStage::note(double value) noexcept
{
    m_lastCall.step = stack()->nextCallStep();
    m_lastCall.value = value;
    ++m_lastCall.calls;
}

double SlipModeModifier::slipModePosition() const noexcept
{
    return stack()->beat();
}

SyncModifier::SyncModifier(PositionModifierStack* stack, unsigned int deckCount)
    : LeastStage(stack, 10)
    , OtherStackListener(stack->eventManager(), deckCount)
{
}

double SyncModifier::beatToSyncTo() const noexcept
{
    return stack()->beat();
}

void TimeStretchingModifier::jumpTo(double const& beat, PositionModifierBase*)
{
    note(beat);
    // Every jump calls twice, around the loop stage's call.
    if (lastCall().calls % 2 == 1)
        m_firstCallStep = lastCall().step;
}

void TimeStretchingModifier::createPreBufferAt(double const& beat, int purpose) noexcept
{
    m_lastPreBuffer = { beat, purpose };
    ++m_preBuffers;
    if (BeatAudioReaderBase* reader = stack()->reader())
        reader->createSpecialBufferAt(beat, purpose);
}

QuickCueModifier::QuickCueModifier(PositionModifierStack* stack)
    : LeastStage(stack, 5)
    , DeferredJumpAspect(stack)
{
    stack->eventManager()->subscribe(this, &QuickCueModifier::onTriggerQuickCue, EventManager::Side::Audio);
}

QuickCueModifier::~QuickCueModifier()
{
    stack()->eventManager()->unsubscribe(this, &QuickCueModifier::onTriggerQuickCue, EventManager::Side::Audio);
}

void QuickCueModifier::reset()
{
    DeferredJumpAspect::reset();
}

void QuickCueModifier::jumpTo(double const& beat)
{
    note(beat);
    disable();
}

void QuickCueModifier::onTriggerQuickCue(CueEvents::TriggerQuickCue* e)
{
    const double target = e->value;
    if (!std::isfinite(target))
        return;
    if (!jumpDeferred(target, stack()->loopModifier()->loopRegion()))
        stack()->jumpEvent(target - stack()->beat(), this);
}

void QuickCueModifier::process(double const& beat)
{
    if (!isActive())
        return;
    const double p = stack()->slipModeBeat();
    if (beatReachedForJump(p)) {
        // Lands at target + (p - point): the phase carries over.
        const double delta = beatToJumpTo() - beat - (beatToJumpFrom() - p);
        stack()->jump(delta, this);
    }
}

LoopModifier::LoopModifier(PositionModifierStack* stack)
    : LeastStage(stack, 8)
{
    EventManager* m = stack->eventManager();
    m->subscribe(this, &LoopModifier::onCreateLoopAt, EventManager::Side::Audio);
    m->subscribe(this, &LoopModifier::onDisable, EventManager::Side::Audio);
}

LoopModifier::~LoopModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &LoopModifier::onCreateLoopAt, EventManager::Side::Audio);
    m->unsubscribe(this, &LoopModifier::onDisable, EventManager::Side::Audio);
}

void LoopModifier::reset()
{
    m_region.clear();
    m_wraps = 0;
}

ulvoDj::PlayDirection LoopModifier::direction() const noexcept
{
    // The playback stage's direction follows a bleep, so the loop checks the rule the head runs by.
    return stack()->playbackModifier()->direction();
}

void LoopModifier::report() noexcept
{
    m_changed.loop = m_region;
    stack()->eventManager()->executeEventInAudio(&m_changed);
}

void LoopModifier::onCreateLoopAt(LoopEvents::CreateLoopAt* e)
{
    const ulvoDj::LoopRegion& wanted = e->loop;
    if (!wanted.isValid() || m_region.setStartAndEnd(wanted.start(), wanted.end()) != ulvoDj::LoopRegion::Refusal::None)
        return;
    m_region.setActive(true, stack()->beat(), direction());
    e->loop = m_region;
    report();
}

void LoopModifier::onDisable(LoopEvents::Disable* e)
{
    if (!m_region.active())
        return;
    m_region.setActive(false, stack()->beat(), direction());
    e->accepted = true;
    e->loop = m_region;
    report();
}

void LoopModifier::process(double const& beat)
{
    double b = beat;
    if (m_region.process(b, direction())) {
        ++m_wraps;
        stack()->jump(b - beat, this);
    }
}

void LoopModifier::jump(double const& delta, PositionModifierBase* source)
{
    note(delta);
    const int type = source ? source->type() : -1;
    if (type != 9 && type != 2 && type != 5 && type != 12)
        return;
    const double target = stack()->beat() + delta;
    if (m_region.active() && !ulvoDj::LoopUtils::beatInLoop(target, m_region, direction())) {
        m_region.setActive(false);
        report();
    }
    m_region.evaluateRenderFunction(target, direction());
}
