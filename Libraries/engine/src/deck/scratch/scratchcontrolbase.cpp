#include "engine/deck/scratch/scratchcontrolbase.h"

#include "engine/deck/scratch/scratchcontrol.h"
#include "engine/deck/scratchreceiver.h"

#include "state/statemap.h"

ScratchControlBase::ScratchControlBase(ScratchControl* owner, const std::string& name, StateMap* map)
    : RefcountedStateNode(owner, name, map, false)
    , m_owner(owner)
{
}

ScratchControlBase::~ScratchControlBase()
{
    for (const ulvo::refptr<Property>& p : m_observed)
        p->removeObserver(this);
}

void ScratchControlBase::setSamplerate(float rate)
{
    m_sampleRate = rate;
    m_rateUsable.store(rate > 0.0f, std::memory_order_release);
    m_inverseSampleRate = rate > 0.0f ? 1.0f / rate : 0.0f;
}

void ScratchControlBase::audio(float**, unsigned frames, double)
{
    if (frames == 0)
        return;
    m_turnsPerMinute = static_cast<double>(m_sampleRate) * ((m_angle - m_previousAngle) / static_cast<double>(frames))
        * 60.0 / 360.0;
    m_previousAngle = m_angle;
}

void ScratchControlBase::setPlaying(bool playing)
{
    m_playing.store(playing, std::memory_order_release);
}

void ScratchControlBase::reset()
{
    setElapsedMs(0.0f);
    m_angle = 0.0;
    m_previousAngle = 0.0;
    m_turnsPerMinute = 0.0;
    setState(Idle);
}

void ScratchControlBase::leave(ScratchReceiver& r, State from, State to)
{
    switch (from) {
    case Nudging:
        r.stopNudging();
        break;
    case PausedMove:
        r.stopPausedMove();
        break;
    case PhaseMove:
        r.stopPhaseMove();
        break;
    case Scratching:
        if (to == Idle)
            r.stopScratching();
        break;
    case BackSpin:
    case ForwardSpin:
        if (to != Scratching)
            r.stopScratching();
        break;
    case RampUp:
        r.stopRampUp();
        break;
    case RampDown:
        r.stopRampDown();
        break;
    default:
        break;
    }
}

void ScratchControlBase::enter(ScratchReceiver& r, State from, State to)
{
    switch (to) {
    case Nudging:
        if (from != BackSpinRampDown && from != ForwardSpinRampDown)
            r.startNudging();
        break;
    case PausedMove:
        r.startPausedMove();
        break;
    case PhaseMove:
        r.startPhaseMove();
        break;
    case Scratching:
        if (from != BackSpin && from != ForwardSpin)
            r.startScratching();
        break;
    case RampUp:
        r.startRampUp();
        break;
    case RampDown:
        r.startRampDown();
        break;
    default:
        break;
    }
}

void ScratchControlBase::setState(State s)
{
    const State from = state();
    // Held for the whole change: the release below clears the source's own pointer.
    ScratchReceiver* const r = receiver();
    if (s == from || !r)
        return;
    // A scratch only ends (or turns into a spin): every other request is refused.
    if (from == Scratching && s != Idle && s != BackSpin && s != ForwardSpin)
        return;
    leave(*r, from, s);
    enter(*r, from, s);
    m_state.store(s, std::memory_order_release);
    if (s == Idle) {
        m_owner->releaseReceiverConnection(this);
        reset();
    }
}

ScratchReceiver* ScratchControlBase::receiver() const noexcept
{
    return m_owner && m_owner->connectedSource() == this ? m_owner->scratchReceiver() : nullptr;
}

bool ScratchControlBase::requestReceiverConnection()
{
    unsigned generation = 0;
    return requestReceiverConnection(generation);
}

bool ScratchControlBase::requestReceiverConnection(unsigned& generation)
{
    generation = connectionGeneration();
    if (m_owner->connectedSource() == this)
        return true;
    if (!m_rateUsable.load(std::memory_order_acquire) || !m_owner->requestReceiverConnection(this))
        return false;
    generation = connectionGeneration();
    return true;
}

void ScratchControlBase::checkReleaseReceiverConnectionAndReset()
{
    if (state() != Idle)
        return;
    m_owner->releaseReceiverConnection(this);
    reset();
}

ulvo::refptr<Property> ScratchControlBase::getAndObserveProperty(const std::string& path)
{
    const ulvo::refptr<StateMap> map = stateMap();
    return map ? observeProperty(map->getProperty(path)) : nullptr;
}

ulvo::refptr<Property> ScratchControlBase::observeProperty(ulvo::refptr<Property> property)
{
    if (!property || !stateMap())
        return nullptr;
    property->addObserver(this);
    m_observed.push_back(property);
    return property;
}

bool ScratchControlBase::isObserverPass() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return map && map->isUpdatingObservers();
}
