#include "playback/deck/position/rampdownmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/positionmodifierstack.h"

#include "trackdata/beatgrid/beatdomainresolver.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <algorithm>
#include <cmath>

using Side = EventManager::Side;

namespace
{
// The stages whose jumps keep a brake going.
constexpr int kSlipStage = 4;
constexpr int kSlicerStage = 6;
constexpr int kLoopRollStage = 7;
constexpr int kLoopStage = 8;
} // namespace

RampDownModifier::RampDownModifier(PositionModifierStack* stack)
    : PositionModifierBase(stack, 14)
    , m_tempo(BeatGrid::kStandardTempo)
{
    EventManager* m = stack->eventManager();
    m->subscribe(this, &RampDownModifier::setRampDownTimeInSeconds, Side::Idle);
    m->subscribe(this, &RampDownModifier::onSeekStop, Side::Audio);
    m->subscribe(this, &RampDownModifier::onScratchStart, Side::Audio);
    m->subscribe(this, &RampDownModifier::onScratchStop, Side::Audio);
    m->subscribe(this, &RampDownModifier::onPlayStateChanged, Side::Audio);
    m->subscribe(this, &RampDownModifier::onCueTriggered, Side::Audio);
    m->subscribe(this, &RampDownModifier::tempoChange, Side::Audio);
    m->subscribe(this, &RampDownModifier::directionChange, Side::Audio);
    m->subscribe(this, &RampDownModifier::quickCueChanged, Side::Audio);
    m->subscribe(this, &RampDownModifier::onRampDownStart, Side::Audio);
    m->subscribe(this, &RampDownModifier::onRampDownStop, Side::Audio);
    updateFramesWanted();
}

RampDownModifier::~RampDownModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &RampDownModifier::setRampDownTimeInSeconds, Side::Idle);
    m->unsubscribe(this, &RampDownModifier::onSeekStop, Side::Audio);
    m->unsubscribe(this, &RampDownModifier::onScratchStart, Side::Audio);
    m->unsubscribe(this, &RampDownModifier::onScratchStop, Side::Audio);
    m->unsubscribe(this, &RampDownModifier::onPlayStateChanged, Side::Audio);
    m->unsubscribe(this, &RampDownModifier::onCueTriggered, Side::Audio);
    m->unsubscribe(this, &RampDownModifier::tempoChange, Side::Audio);
    m->unsubscribe(this, &RampDownModifier::directionChange, Side::Audio);
    m->unsubscribe(this, &RampDownModifier::quickCueChanged, Side::Audio);
    m->unsubscribe(this, &RampDownModifier::onRampDownStart, Side::Audio);
    m->unsubscribe(this, &RampDownModifier::onRampDownStop, Side::Audio);
}

double RampDownModifier::decelerationFor(double v) const noexcept
{
    const double frames = m_rampTime.load(std::memory_order_relaxed) * stack()->sampleRate();
    // No time (or no rate) means no brake, never a division by zero.
    return frames > 0.0 && std::isfinite(frames) ? v / frames : 0.0;
}

void RampDownModifier::updateFramesWanted() noexcept
{
    const bool measuring = movingUnderControl() && m_rampTime.load(std::memory_order_relaxed) != 0.0;
    const bool braking = !movingUnderControl() && m_velocity != 0.0;
    const bool wanted = measuring || braking;
    // The first measured frame starts from where the deck stands now.
    if (wanted && !framesWanted())
        m_previousBeat = stack()->beat();
    if (!measuring)
        m_velocityMeasured = false;
    wantFrames(wanted);
}

void RampDownModifier::preAudioUpdate() noexcept
{
    const double t = m_rampTime.load(std::memory_order_relaxed);
    if (t != m_appliedRampTime) {
        m_appliedRampTime = t;
        // A brake in progress stops over the new time from where it is now.
        if (m_deceleration.load(std::memory_order_relaxed) != 0.0)
            m_deceleration.store(decelerationFor(m_velocity), std::memory_order_relaxed);
    }
    updateFramesWanted();
}

void RampDownModifier::announce(bool on) noexcept
{
    if (on == m_inRampDownSent)
        return;
    m_inRampDownSent = on;
    m_inRampDownEvent.value = on;
    m_inRampDownEvent.executed = false;
    stack()->eventManager()->executeEventInAudio(&m_inRampDownEvent);
}

void RampDownModifier::cancelBrake() noexcept
{
    m_deceleration.store(0.0, std::memory_order_relaxed);
    announce(m_platterRampDown);
}

void RampDownModifier::process(double const& beat)
{
    PositionModifierStack* s = stack();
    if (m_playing || m_scratching || m_quickCueHeld) {
        m_velocity = beat - m_previousBeat;
        m_velocityMeasured = m_rampTime.load(std::memory_order_relaxed) != 0.0;
        if (m_velocityMeasured) {
            m_deceleration.store(decelerationFor(m_velocity), std::memory_order_relaxed);
        } else {
            m_velocity = 0.0;
            m_deceleration.store(0.0, std::memory_order_relaxed);
        }
        announce(m_platterRampDown);
        m_previousBeat = beat;
        updateFramesWanted();
        return;
    }
    const double d = m_deceleration.load(std::memory_order_relaxed);
    if (d == 0.0)
        m_velocity = 0.0;
    else if (d > 0.0)
        m_velocity = std::max(m_velocity - d, 0.0);
    else if (d < 0.0)
        m_velocity = std::min(m_velocity - d, 0.0);
    const double target = s->limitToValidBeatPosition(beat + m_velocity);
    announce(m_velocity != 0.0 || m_platterRampDown);
    s->setBeat(target);
    m_previousBeat = target;
    if (m_velocity == 0.0)
        updateFramesWanted();
}

void RampDownModifier::jump(double const&, double const& target, PositionModifierBase* source)
{
    m_lastCall.step = stack()->nextCallStep();
    m_lastCall.value = target;
    ++m_lastCall.calls;
    m_previousBeat = target;
    const int type = source ? source->type() : -1;
    if (type == kLoopStage || type == kLoopRollStage || type == kSlipStage || type == kSlicerStage)
        return;
    cancelBrake();
}

void RampDownModifier::setRampDownTimeInSeconds(RampDownEvents::ChangeRampTime* e)
{
    // The audio side owns the velocity and the deceleration: it fits a brake
    // in progress to the new time at its next block.
    m_rampTime.store(e->seconds(), std::memory_order_relaxed);
}

void RampDownModifier::onScratchStart(ScratchEvents::Start*)
{
    m_scratching = true;
    updateFramesWanted();
}

void RampDownModifier::onScratchStop(ScratchEvents::Stop*)
{
    m_scratching = false;
    cancelBrake();
    updateFramesWanted();
}

void RampDownModifier::onPlayStateChanged(PlaybackEvents::PlayStateChanged* e)
{
    const bool wasMoving = movingUnderControl();
    m_playing = e->value;
    // A brake time that came with the stop, or in the block before it, has
    // had no moving frame to measure: the brake starts from the deck's
    // speed at its tempo.
    if (wasMoving && !movingUnderControl() && !m_velocityMeasured
        && m_rampTime.load(std::memory_order_relaxed) != 0.0) {
        const double beatsPerFrame = BeatDomainResolver::bpmToBeatsPerFrame(m_tempo, stack()->sampleRate());
        m_velocity = m_direction == ulvoDj::PlayDirection::Backward ? -beatsPerFrame : beatsPerFrame;
        m_deceleration.store(decelerationFor(m_velocity), std::memory_order_relaxed);
    }
    updateFramesWanted();
}

void RampDownModifier::onCueTriggered(CueEvents::TriggerCue*)
{
    if (m_inRampDownSent)
        return;
    m_deceleration.store(0.0, std::memory_order_relaxed);
    if (m_platterRampDown)
        announce(true);
}

void RampDownModifier::tempoChange(PlaybackEvents::TempoChange* e)
{
    const double t = e->value();
    if (t != 0.0 && m_tempo != 0.0) {
        // A brake in progress follows the new tempo.
        const double f = t / m_tempo;
        m_velocity *= f;
        m_deceleration.store(m_deceleration.load(std::memory_order_relaxed) * f, std::memory_order_relaxed);
    } else {
        m_deceleration.store(0.0, std::memory_order_relaxed);
    }
    m_tempo = t;
}

void RampDownModifier::directionChange(PlaybackEvents::DirectionChange* e)
{
    if (e->direction == m_direction)
        return;
    m_velocity = -m_velocity;
    m_deceleration.store(-m_deceleration.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_direction = e->direction;
}

void RampDownModifier::quickCueChanged(CueEvents::StateChanged* e)
{
    if (e->value == m_quickCueHeld)
        return;
    m_quickCueHeld = e->value;
    if (!m_quickCueHeld)
        cancelBrake();
    updateFramesWanted();
}

void RampDownModifier::onRampDownStart(ScratchEvents::RampDownStart*)
{
    m_platterRampDown = true;
    announce(true);
}

void RampDownModifier::onRampDownStop(ScratchEvents::RampDownStop*)
{
    m_platterRampDown = false;
    announce(false);
}

void RampDownModifier::reset()
{
    m_scratching = false;
    m_playing = false;
    m_quickCueHeld = false;
    m_platterRampDown = false;
    m_inRampDownSent = false;
    m_velocity = 0.0;
    m_velocityMeasured = false;
    m_deceleration.store(0.0, std::memory_order_relaxed);
    m_previousBeat = 0.0;
    m_tempo = BeatGrid::kStandardTempo;
    m_direction = ulvoDj::PlayDirection::Forward;
    updateFramesWanted();
}
