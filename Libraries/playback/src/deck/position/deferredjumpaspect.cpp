#include "playback/deck/position/deferredjumpaspect.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/position/timestretchingmodifier.h"

#include <cmath>
#include <limits>

using Side = EventManager::Side;

DeferredJumpAspect::DeferredJumpAspect(PositionModifierStack* stack)
    : m_stack(stack)
{
    EventManager* m = m_stack->eventManager();
    m->subscribe(this, &DeferredJumpAspect::onScratchStart, Side::Audio);
    m->subscribe(this, &DeferredJumpAspect::onScratchStop, Side::Audio);
    m->subscribe(this, &DeferredJumpAspect::onSlipModePauseChanged, Side::Audio);
    m->subscribe(this, &DeferredJumpAspect::play, Side::Audio);
    m->subscribe(this, &DeferredJumpAspect::stop, Side::Audio);
    m->subscribe(this, &DeferredJumpAspect::stopImmediately, Side::Audio);
    m->subscribe(this, &DeferredJumpAspect::directionChange, Side::Audio);
}

DeferredJumpAspect::~DeferredJumpAspect()
{
    EventManager* m = m_stack->eventManager();
    m->unsubscribe(this, &DeferredJumpAspect::onScratchStart, Side::Audio);
    m->unsubscribe(this, &DeferredJumpAspect::onScratchStop, Side::Audio);
    m->unsubscribe(this, &DeferredJumpAspect::onSlipModePauseChanged, Side::Audio);
    m->unsubscribe(this, &DeferredJumpAspect::play, Side::Audio);
    m->unsubscribe(this, &DeferredJumpAspect::stop, Side::Audio);
    m->unsubscribe(this, &DeferredJumpAspect::stopImmediately, Side::Audio);
    m->unsubscribe(this, &DeferredJumpAspect::directionChange, Side::Audio);
}

bool DeferredJumpAspect::jumpDeferred(double target, const ulvoDj::LoopRegion& loop)
{
    const BeatQuantizer& quantizer = m_stack->beatQuantizer();
    if (std::fabs(quantizer.quantizeSizeInBeats()) <= 1e-12 || !std::isfinite(target))
        return false;
    if (m_scratching)
        return false;
    if (!m_playing && !m_slipModePaused && deferredJumpCondition())
        return false;
    const double p = m_stack->slipModeBeat();
    const bool forward = m_direction == ulvoDj::PlayDirection::Forward;
    const double point = forward ? quantizer.quantizeToNext(p) : quantizer.quantizeToPrevious(p);
    if (m_stack->limitToValidBeatPosition(point) != point)
        return false;
    if (loop.active() && loop.isBeatPositionInLoop(p, m_direction) && !loop.isBeatPositionInLoop(point, m_direction))
        return false;
    m_from = point;
    m_to = target;
    m_active = true;
    foresee(m_to);
    return true;
}

void DeferredJumpAspect::foresee(double beat) noexcept
{
    if (TimeStretchingModifier* const stretching = m_stack->timeStretchingModifier())
        stretching->foreseeQuantisedJump(beat);
}

bool DeferredJumpAspect::beatReachedForJump(const double& beat) noexcept
{
    if (!m_active)
        return false;
    const bool reached = m_direction == ulvoDj::PlayDirection::Forward ? beat >= m_from : beat <= m_from;
    if (reached) {
        m_active = false;
        // The stretcher keeps what it primed for this jump until it is read.
        foresee(std::numeric_limits<double>::quiet_NaN());
    }
    return reached;
}

void DeferredJumpAspect::disable()
{
    if (!m_active)
        return;
    deferredJumpGotDisabled();
    m_active = false;
    foresee(std::numeric_limits<double>::quiet_NaN());
}

void DeferredJumpAspect::reset() noexcept
{
    m_direction = ulvoDj::PlayDirection::Forward;
    m_active = m_scratching = m_slipModePaused = m_playing = false;
    m_from = m_to = 0.0;
}

void DeferredJumpAspect::onScratchStart(ScratchEvents::Start*)
{
    disable();
    m_scratching = true;
}

void DeferredJumpAspect::onScratchStop(ScratchEvents::Stop*)
{
    m_scratching = false;
}

void DeferredJumpAspect::onSlipModePauseChanged(SlipModeEvents::SlipModePause* e)
{
    m_slipModePaused = e->value;
    disable();
}

void DeferredJumpAspect::play(PlaybackEvents::Play*)
{
    m_playing = true;
}

void DeferredJumpAspect::stop(PlaybackEvents::Stop*)
{
    m_playing = false;
    disable();
}

void DeferredJumpAspect::stopImmediately(PlaybackEvents::StopImmediately*)
{
    m_playing = false;
    disable();
}

void DeferredJumpAspect::directionChange(PlaybackEvents::DirectionChange* e)
{
    if (e->direction == m_direction || e->bleep)
        return;
    m_direction = e->direction;
    disable();
}
