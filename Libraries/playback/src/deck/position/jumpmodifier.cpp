#include "playback/deck/position/jumpmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

#include <cmath>

using Side = EventManager::Side;

JumpModifier::JumpModifier(PositionModifierStack* stack)
    : PositionModifierBase(stack, 2)
{
    wantFrames(false); // no per-frame work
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
    // An absolute jump replaces any relative one still waiting for its audio.
    m_jumpPending = false;
    m_pendingJump = 0.0;
    stack()->jumpEvent(e->value - stack()->beat(), this);
}

void JumpModifier::jumpByBeatsEvent(JumpEvents::JumpByBeats* e)
{
    if (!std::isfinite(e->value) || !std::isfinite(m_pendingJump + e->value))
        return;
    // Requests add up, but never past the track's ends: the total is kept
    // clamped so a later request counts from where the deck will land.
    const double beat = stack()->beat();
    m_pendingJump = stack()->limitToValidBeatPosition(beat + m_pendingJump + e->value) - beat;
    m_jumpPending = true;
}

void JumpModifier::preAudioUpdate() noexcept
{
    if (!m_jumpPending)
        return;
    BeatAudioReaderBase* reader = stack()->reader();
    const double beat = stack()->beat();
    const double target = stack()->limitToValidBeatPosition(beat + m_pendingJump);
    if (!reader || !reader->isMarkerReadyAndRequestIfNeeded(target, kJumpPreBufferPurpose))
        return;
    const double delta = target - beat;
    m_jumpPending = false;
    m_pendingJump = 0.0;
    stack()->jumpEvent(delta, this);
}
