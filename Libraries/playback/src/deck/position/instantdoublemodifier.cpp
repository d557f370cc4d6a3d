#include "playback/deck/position/instantdoublemodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

InstantDoubleModifier::InstantDoubleModifier(PositionModifierStack* stack)
    : PositionModifierBase(stack, 15)
{
    wantFrames(false); // no per-frame work
    stack->eventManager()->subscribe(this, &InstantDoubleModifier::jumpEvent, EventManager::Side::Audio);
}

InstantDoubleModifier::~InstantDoubleModifier()
{
    stack()->eventManager()->unsubscribe(this, &InstantDoubleModifier::jumpEvent, EventManager::Side::Audio);
}

void InstantDoubleModifier::jumpEvent(InstantDoubleEvents::Jump* e)
{
    stack()->jumpEvent(e->value() - stack()->beat(), this);
}
