#include "engine/deck/position/jumpmodifier.h"

#include "engine/deck/events/eventmanager.h"
#include "engine/deck/position/positionmodifierstack.h"

#include <cmath>

using Side = EventManager::Side;

JumpModifier::JumpModifier(PositionModifierStack* stack)
    : PositionModifierBase(stack, 2)
{
    EventManager* m = stack->eventManager();
    m->subscribe(this, &JumpModifier::jumpEvent, Side::Audio);
    m->subscribe(this, &JumpModifier::jumpByBeatsEvent, Side::Audio);
}

JumpModifier::~JumpModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &JumpModifier::jumpEvent, Side::Audio);
    m->unsubscribe(this, &JumpModifier::jumpByBeatsEvent, Side::Audio);
}

void JumpModifier::reset()
{
    m_jumpPending = false;
    m_pendingJump = 0.0;
}

void JumpModifier::jumpEvent(JumpEvents::Jump* e)
{
    if (!std::isfinite(e->value))
        return;
    stack()->jumpEvent(e->value - stack()->beat(), this);
}

void JumpModifier::jumpByBeatsEvent(JumpEvents::JumpByBeats* e)
{
    if (!std::isfinite(e->value) || !std::isfinite(m_pendingJump + e->value))
        return;
    m_jumpPending = true;
    m_pendingJump += e->value;
}

void JumpModifier::preAudioUpdate() noexcept
{
    if (!m_jumpPending)
        return;
    BeatAudioReaderBase* reader = stack()->reader();
    if (!reader || !reader->isMarkerReadyAndRequestIfNeeded(stack()->beat() + m_pendingJump, kJumpPreBufferPurpose))
        return;
    const double delta = m_pendingJump;
    m_jumpPending = false;
    m_pendingJump = 0.0;
    stack()->jumpEvent(delta, this);
}
