#include "playback/deck/position/looprollmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

using Side = EventManager::Side;

LoopRollModifier::LoopRollModifier(PositionModifierStack* stack)
    : LeastStage(stack, 7)
{
    publish();
    EventManager* m = stack->eventManager();
    m->subscribe(this, &LoopRollModifier::playbackDirectionChangeEvent, Side::Audio);
    m->subscribe(this, &LoopRollModifier::playStateChangedEvent, Side::Audio);
    m->subscribe(this, &LoopRollModifier::dividerChange, Side::Audio);
    m->subscribe(this, &LoopRollModifier::onScratchStart, Side::Audio);
    m->subscribe(this, &LoopRollModifier::onScratchStop, Side::Audio);
    m->subscribe(this, &LoopRollModifier::onScratchDirectionChange, Side::Audio);
}

LoopRollModifier::~LoopRollModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &LoopRollModifier::playbackDirectionChangeEvent, Side::Audio);
    m->unsubscribe(this, &LoopRollModifier::playStateChangedEvent, Side::Audio);
    m->unsubscribe(this, &LoopRollModifier::dividerChange, Side::Audio);
    m->unsubscribe(this, &LoopRollModifier::onScratchStart, Side::Audio);
    m->unsubscribe(this, &LoopRollModifier::onScratchStop, Side::Audio);
    m->unsubscribe(this, &LoopRollModifier::onScratchDirectionChange, Side::Audio);
}

void LoopRollModifier::process(double const& beat)
{
    if (!m_region.active())
        return;
    double b = beat;
    if (m_region.process(b, currentDirection()))
        stack()->jump(b - beat, this);
}

void LoopRollModifier::reset()
{
    m_divider = 0;
    m_region = ulvoDj::LoopRollRegion();
    m_playDirection = m_rollDirection = m_scratchDirection = ulvoDj::PlayDirection::Forward;
    m_playing = false;
    m_scratching = false;
    publish();
}

void LoopRollModifier::jumpEvent(double const&, double const& target, PositionModifierBase* source)
{
    note(target);
    if (source == this || !source || !m_region.active())
        return;
    if (source->type() != 9 && source->type() != 5)
        return;
    const double l = m_region.end() - m_region.start();
    if (m_playDirection == ulvoDj::PlayDirection::Backward)
        place(target - l, target);
    else
        place(target, target + l);
    m_region.evaluateRenderFunction(target, currentDirection());
}

void LoopRollModifier::place(double start, double end) noexcept
{
    // The points come from finite beats and a positive length; a refusal
    // leaves the roll where it was.
    if (m_region.setStartAndEnd(start, end) == ulvoDj::LoopRegion::Refusal::None)
        publish();
}

void LoopRollModifier::announce(bool on) noexcept
{
    m_activeChanged.value = on;
    m_activeChanged.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_activeChanged);
}

void LoopRollModifier::publish() noexcept
{
    wantFrames(m_region.active());
    m_activeSnapshot.store(m_region.active(), std::memory_order_relaxed);
    m_startSnapshot.store(m_region.start(), std::memory_order_relaxed);
    m_endSnapshot.store(m_region.end(), std::memory_order_relaxed);
}

void LoopRollModifier::enableLoopRoll()
{
    m_rollDirection = m_playDirection;
    if (m_rollDirection == ulvoDj::PlayDirection::Backward)
        enableLoopRollReverse();
    else
        enableLoopRollForward();
}

void LoopRollModifier::enableLoopRollForward()
{
    const double b = stack()->beat();
    const double l = length();
    const double q = stack()->beatQuantizer().quantizeToNearest(b, 2.0);
    const double start = q + l < b ? q + 0.25 : q;
    place(start, start + l);
    setActive(true);
}

void LoopRollModifier::enableLoopRollReverse()
{
    const double b = stack()->beat();
    const double l = length();
    const double q = stack()->beatQuantizer().quantizeToNearest(b, 2.0);
    const double end = b < q - l ? q - 0.25 : q;
    place(end - l, end);
    setActive(true);
}

void LoopRollModifier::disableLoopRoll()
{
    setActive(false);
    m_rollDirection = ulvoDj::PlayDirection::Forward;
}

void LoopRollModifier::setActive(bool const& on)
{
    m_region.setActive(on, stack()->beat(), m_playDirection);
    publish();
    announce(on);
}

void LoopRollModifier::changeLoopRollLength()
{
    if (m_rollDirection == ulvoDj::PlayDirection::Backward)
        changeLoopLenghtReverse();
    else
        changeLoopLenghtForward();
}

void LoopRollModifier::changeLoopLenghtReverse()
{
    place(m_region.end() - length(), m_region.end());
}

void LoopRollModifier::changeLoopLenghtForward()
{
    place(m_region.start(), m_region.start() + length());
}

void LoopRollModifier::dividerChange(LoopRollEvents::DividerChange* e)
{
    const int previous = m_divider;
    // Negative dividers are refused when the event is made; one that got
    // here anyway ends the roll rather than computing a length from it.
    const int n = e->divider() > 0 ? e->divider() : 0;
    m_divider = n;
    if (n != 0 && previous == 0)
        enableLoopRoll();
    else if (n != 0)
        changeLoopRollLength();
    else
        disableLoopRoll();
    e->accepted = true;
    e->rollActive = m_region.active();
    e->rollStart = m_region.start();
    e->rollEnd = m_region.end();
}
