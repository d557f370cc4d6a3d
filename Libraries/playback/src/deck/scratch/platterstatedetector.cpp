#include "playback/deck/scratch/platterstatedetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

using H = PlatterStateHandler;
using C = PlatterConditions;
constexpr std::uint64_t kHold = PlatterStateDetector::kHoldTicks;
constexpr std::uint64_t kLongHold = PlatterStateDetector::kLongHoldTicks;

} // namespace

// The handlers; each names its successors in the container.
namespace platterhandlers
{

#define PLATTER_HANDLER_DECL(Name, Value, Extra)                                                                       \
    struct Name : PlatterStateHandler Extra {                                                                          \
        H* handle(PlatterStates* s, const C& c) override;                                                              \
        H* handleConditionChange(PlatterStates* s, const C& c) override;                                               \
        PlatterState platterState() const override { return Value; }

#define PLATTER_WAIT , PlatterStateHandler::WaitTimeAspect
#define PLATTER_NONE

PLATTER_HANDLER_DECL(Stopped, 0, PLATTER_NONE)
};
PLATTER_HANDLER_DECL(StoppedMotorOff, 0, PLATTER_NONE)
}
;
PLATTER_HANDLER_DECL(StopScratch, 7, PLATTER_NONE)
}
;
PLATTER_HANDLER_DECL(StopScratchMotorOff, 7, PLATTER_NONE)
}
;
PLATTER_HANDLER_DECL(StopNudge, 2, PLATTER_NONE)
}
;
PLATTER_HANDLER_DECL(StopNudgeMotorOff, 2, PLATTER_NONE)
}
;
PLATTER_HANDLER_DECL(RampUp, 6, PLATTER_WAIT)
void setActive(const C&) override
{
    rampTicks = 0;
    atSpeedTicks = 0;
}
std::uint32_t rampTicks = 0;
std::uint32_t atSpeedTicks = 0;
}
;
struct RampUpMotorIgnore : RampUp {
    PlatterState platterState() const override { return 3; }
};
PLATTER_HANDLER_DECL(Play, 1, PLATTER_WAIT)
}
;
PLATTER_HANDLER_DECL(PlayMotorOff, 1, PLATTER_NONE)
}
;
PLATTER_HANDLER_DECL(PlayScratch, 7, PLATTER_WAIT)
}
;
PLATTER_HANDLER_DECL(PlayNudge, 2, PLATTER_WAIT)
}
;
PLATTER_HANDLER_DECL(PlayNudgeMotorOff, 2, PLATTER_NONE)
}
;
PLATTER_HANDLER_DECL(RampDown, 5, PLATTER_WAIT)
}
;
struct RampDownMotorOff : RampDown {
    H* handle(PlatterStates* s, const C& c) override;
    H* handleConditionChange(PlatterStates* s, const C& c) override;
    PlatterState platterState() const override { return 3; }
};
struct RampDownMotorIgnore : RampDown {
    H* handleConditionChange(PlatterStates* s, const C& c) override;
    PlatterState platterState() const override { return 3; }
};
PLATTER_HANDLER_DECL(PlayLayerOff, 1, PLATTER_WAIT)
void setActive(const C&) override
{
    layerReturned = false;
}
bool layerReturned = false;
}
;
PLATTER_HANDLER_DECL(StopLayerOff, 0, PLATTER_NONE)
}
;

#undef PLATTER_HANDLER_DECL
#undef PLATTER_WAIT
#undef PLATTER_NONE

} // namespace platterhandlers

struct PlatterStates {
    platterhandlers::Stopped stopped;
    platterhandlers::StoppedMotorOff stoppedMotorOff;
    platterhandlers::StopScratch stopScratch;
    platterhandlers::StopScratchMotorOff stopScratchMotorOff;
    platterhandlers::StopNudge stopNudge;
    platterhandlers::StopNudgeMotorOff stopNudgeMotorOff;
    platterhandlers::RampUp rampUp;
    platterhandlers::RampUpMotorIgnore rampUpMotorIgnore;
    platterhandlers::Play play;
    platterhandlers::PlayMotorOff playMotorOff;
    platterhandlers::PlayScratch playScratch;
    platterhandlers::PlayNudge playNudge;
    platterhandlers::PlayNudgeMotorOff playNudgeMotorOff;
    platterhandlers::RampDown rampDown;
    platterhandlers::RampDownMotorOff rampDownMotorOff;
    platterhandlers::RampDownMotorIgnore rampDownMotorIgnore;
    platterhandlers::PlayLayerOff playLayerOff;
    platterhandlers::StopLayerOff stopLayerOff;
};

namespace platterhandlers
{

H* Stopped::handle(PlatterStates* s, const C& c)
{
    if (c.movingWhileStopped)
        return c.cueing ? static_cast<H*>(&s->stopNudge) : &s->stopScratch;
    return this;
}

H* Stopped::handleConditionChange(PlatterStates* s, const C& c)
{
    if (!c.motorOn)
        return &s->stoppedMotorOff;
    if (c.playingAfterSlipPause || c.playingAfterCue)
        return &s->rampUpMotorIgnore;
    if (c.playing)
        return &s->rampUp;
    if (c.layerActive)
        return this;
    return &s->stopLayerOff;
}

H* StoppedMotorOff::handle(PlatterStates* s, const C& c)
{
    if (c.still)
        return this;
    if (c.cueing)
        return &s->stopNudgeMotorOff;
    return &s->stopScratchMotorOff;
}

H* StoppedMotorOff::handleConditionChange(PlatterStates* s, const C& c)
{
    if (c.motorOn)
        return &s->stopped;
    if (c.playing)
        return &s->playMotorOff;
    if (c.layerActive)
        return this;
    return &s->stopLayerOff;
}

H* RampUp::handle(PlatterStates* s, const C& c)
{
    if (c.offSpeed && c.movingBackwards && rampTicks >= kLongHold) {
        waitTicks = 0;
        return &s->playScratch;
    }
    if (c.atSpeed) {
        if (++atSpeedTicks >= kHold) {
            waitTicks = 0;
            return &s->play;
        }
    } else {
        atSpeedTicks = 0;
    }
    if (c.speedChanging) {
        ++rampTicks;
        return this;
    }
    if (count(kLongHold))
        return &s->playScratch;
    ++rampTicks;
    return this;
}

H* RampUp::handleConditionChange(PlatterStates* s, const C& c)
{
    if (!c.motorOn)
        return &s->rampDownMotorOff;
    if (c.stopImmediately)
        return &s->rampDownMotorIgnore;
    if (!c.playing && !c.cueing)
        return &s->rampDown;
    if (c.layerActive)
        return this;
    return &s->playLayerOff;
}

H* Play::handle(PlatterStates* s, const C& c)
{
    if (c.offSpeed)
        return &s->playScratch;
    if (c.nudgeDeviation)
        return count(kHold) ? static_cast<H*>(&s->playNudge) : this;
    if (c.atSpeed)
        waitTicks = 0;
    return this;
}

H* Play::handleConditionChange(PlatterStates* s, const C& c)
{
    if (!c.motorOn)
        return &s->rampDownMotorOff;
    if (c.stopImmediately)
        return &s->rampDownMotorIgnore;
    if (!c.layerActive)
        return &s->playLayerOff;
    if (!c.playing)
        return &s->rampDown;
    return this;
}

H* PlayMotorOff::handle(PlatterStates* s, const C& c)
{
    return c.movingWhilePlaying ? static_cast<H*>(&s->playNudgeMotorOff) : this;
}

H* PlayMotorOff::handleConditionChange(PlatterStates* s, const C& c)
{
    if (c.motorOn)
        return &s->rampUpMotorIgnore;
    if (!c.playing)
        return &s->stoppedMotorOff;
    if (!c.layerActive)
        return &s->playLayerOff;
    return this;
}

H* PlayNudge::handle(PlatterStates* s, const C& c)
{
    if (c.offSpeed) {
        waitTicks = 0;
        return &s->playScratch;
    }
    if (c.atSpeed && !c.nudgeDeviation) {
        waitTicks = 0;
        return &s->play;
    }
    if (c.atSpeed)
        return count(kHold) ? static_cast<H*>(&s->play) : this;
    if (c.nudgeDeviation)
        waitTicks = 0;
    return this;
}

H* PlayNudge::handleConditionChange(PlatterStates* s, const C& c)
{
    if (!c.motorOn)
        return &s->playNudgeMotorOff;
    if (!c.playing)
        return &s->rampDown;
    if (!c.layerActive)
        return &s->playLayerOff;
    return this;
}

H* PlayNudgeMotorOff::handle(PlatterStates* s, const C& c)
{
    return c.still ? static_cast<H*>(&s->playMotorOff) : this;
}

H* PlayNudgeMotorOff::handleConditionChange(PlatterStates* s, const C& c)
{
    if (c.motorOn)
        return &s->playScratch;
    if (!c.playing)
        return &s->stopScratchMotorOff;
    if (!c.layerActive)
        return &s->playLayerOff;
    return this;
}

H* PlayScratch::handle(PlatterStates* s, const C& c)
{
    if (c.offSpeed) {
        waitTicks = 0;
        return this;
    }
    if (c.atSpeed)
        return count(kHold) ? static_cast<H*>(&s->play) : this;
    if (c.movingWhileStopped)
        return &s->stopScratch;
    return this;
}

H* PlayScratch::handleConditionChange(PlatterStates* s, const C& c)
{
    if (!c.motorOn)
        return &s->playNudgeMotorOff;
    if (!c.playing)
        return &s->stopScratch;
    if (!c.layerActive)
        return &s->playLayerOff;
    return this;
}

H* StopScratch::handle(PlatterStates* s, const C& c)
{
    if (!c.motorOn)
        return &s->stopScratchMotorOff;
    if (c.movingWhileStopped)
        return this;
    return &s->stopped;
}

H* StopScratch::handleConditionChange(PlatterStates* s, const C& c)
{
    if (c.playing)
        return c.motorOn ? static_cast<H*>(&s->playScratch) : &s->playNudgeMotorOff;
    if (c.cueing)
        return &s->stopNudge;
    if (c.layerActive)
        return this;
    return &s->stopLayerOff;
}

H* StopScratchMotorOff::handle(PlatterStates* s, const C& c)
{
    if (c.motorOn)
        return &s->stopScratch;
    if (c.movingWhileStopped)
        return this;
    return &s->stoppedMotorOff;
}

H* StopScratchMotorOff::handleConditionChange(PlatterStates* s, const C& c)
{
    if (c.playing)
        return c.motorOn ? static_cast<H*>(&s->playScratch) : &s->playNudgeMotorOff;
    if (c.cueing)
        return &s->stopNudgeMotorOff;
    if (c.layerActive)
        return this;
    return &s->stopLayerOff;
}

H* StopNudge::handle(PlatterStates* s, const C& c)
{
    return c.still ? static_cast<H*>(&s->stopped) : this;
}

H* StopNudge::handleConditionChange(PlatterStates* s, const C& c)
{
    if (!c.motorOn)
        return &s->stopNudgeMotorOff;
    if (!c.layerActive)
        return &s->rampDownMotorIgnore;
    if (c.playing)
        return &s->playScratch;
    if (c.cueing)
        return this;
    return &s->stopScratch;
}

H* StopNudgeMotorOff::handle(PlatterStates* s, const C& c)
{
    return c.still ? static_cast<H*>(&s->stoppedMotorOff) : this;
}

H* StopNudgeMotorOff::handleConditionChange(PlatterStates* s, const C& c)
{
    if (c.motorOn)
        return &s->stopNudge;
    if (!c.layerActive)
        return &s->rampDownMotorIgnore;
    if (c.playing)
        return &s->playNudgeMotorOff;
    if (c.cueing)
        return this;
    return &s->stopScratchMotorOff;
}

H* RampDown::handle(PlatterStates* s, const C& c)
{
    if (!c.notReaccelerated)
        return c.cueing ? static_cast<H*>(&s->stopNudge) : &s->stopScratch;
    if (c.speedSteady) {
        if (count(kHold))
            return c.motorOn ? static_cast<H*>(&s->stopped) : &s->stoppedMotorOff;
        return this;
    }
    waitTicks = 0;
    return this;
}

H* RampDown::handleConditionChange(PlatterStates* s, const C& c)
{
    if (!c.motorOn)
        return &s->stopScratchMotorOff;
    if (c.stopImmediately || c.cueing)
        return &s->rampDownMotorIgnore;
    if (c.playingAfterSlipPause)
        return &s->rampUpMotorIgnore;
    if (c.playing)
        return &s->rampUp;
    if (c.layerActive)
        return this;
    return &s->stopLayerOff;
}

H* RampDownMotorOff::handle(PlatterStates* s, const C& c)
{
    if (!c.notReaccelerated)
        return c.playing ? static_cast<H*>(&s->playNudgeMotorOff) : &s->stopScratchMotorOff;
    if (c.speedSteady) {
        if (count(kHold))
            return c.playing ? static_cast<H*>(&s->playMotorOff) : &s->stoppedMotorOff;
        return this;
    }
    waitTicks = 0;
    return this;
}

H* RampDownMotorOff::handleConditionChange(PlatterStates* s, const C& c)
{
    if (c.motorOn)
        return &s->rampUpMotorIgnore;
    if (c.layerActive)
        return this;
    return &s->stopLayerOff;
}

H* RampDownMotorIgnore::handleConditionChange(PlatterStates* s, const C& c)
{
    if (c.playing)
        return &s->rampUpMotorIgnore;
    if (c.layerActive)
        return this;
    return &s->stopLayerOff;
}

H* PlayLayerOff::handle(PlatterStates* s, const C& c)
{
    if (!layerReturned || !count(kLongHold))
        return this;
    layerReturned = false;
    if (c.layerActive)
        return c.motorOn ? static_cast<H*>(&s->rampUpMotorIgnore) : &s->playMotorOff;
    return this;
}

H* PlayLayerOff::handleConditionChange(PlatterStates* s, const C& c)
{
    if (c.layerActive) {
        layerReturned = true;
        return this;
    }
    if (c.playing)
        return this;
    return &s->stopLayerOff;
}

H* StopLayerOff::handle(PlatterStates*, const C&)
{
    return this;
}

H* StopLayerOff::handleConditionChange(PlatterStates* s, const C& c)
{
    if (c.layerActive)
        return &s->rampDownMotorIgnore;
    if (c.playing)
        return &s->playLayerOff;
    return this;
}

} // namespace platterhandlers

PlatterStateDetector::PlatterStateDetector()
    : m_states(std::make_unique<PlatterStates>())
{
    m_currentHandler = &m_states->stopped;
    m_evaluatedInputs = m_inputs;
    evaluate(true, false);
}

PlatterStateDetector::~PlatterStateDetector() = default;

PlatterState PlatterStateDetector::handlerState() const
{
    return m_currentHandler->platterState();
}

double PlatterStateDetector::anglePerSample() const noexcept
{
    const PlatterInputs& i = m_inputs;
    return i.layerActive * i.isPlaying * i.motorEnabled * i.directionFactor
        * (i.speed * 100.0 / 3.0 / 60.0 * 360.0 / i.sampleRate);
}

void PlatterStateDetector::rampFollowing()
{
    PlatterInputs& i = m_inputs;
    const double target = anglePerSample();
    const double c = i.smoothedDiff;
    const auto settle = [&] {
        i.expectedAnglePerSample = target;
        m_followingSmallChange = false;
        m_followingLargeChange = false;
        m_toleranceHoldTicks = 0;
    };
    if (!m_followingSmallChange && !m_followingLargeChange) {
        i.expectedAnglePerSample = target;
    } else if (target > i.expectedAnglePerSample) {
        i.expectedAnglePerSample = std::max(c, i.expectedAnglePerSample);
        if (i.expectedAnglePerSample > target)
            settle();
    } else {
        i.expectedAnglePerSample = std::min(c, i.expectedAnglePerSample);
        if (target > i.expectedAnglePerSample)
            settle();
    }
    i.diffToReal = c / i.realAnglePerSample;
    i.expectedScaled = i.diffToReal * i.expectedAnglePerSample;
}

void PlatterStateDetector::setSampleRate(const double& rate)
{
    if (!std::isfinite(rate) || rate <= 0.0)
        return;
    m_inputs.newSampleRate = rate;
    m_inputs.nominalAnglePerSample = 200.0 / rate;
    m_smoothingCoefficient = 1.0 - std::exp(-1.0 / (rate * 0.005));
    rampFollowing();
    m_samplesTillUpdate = static_cast<int>(rate / 44100.0 * 32.0);
    m_samplesUntilUpdate = m_samplesTillUpdate;
}

void PlatterStateDetector::setPlayState(const PlayStateValue& state)
{
    if (state == m_playState)
        return;
    m_playState = state;
    PlatterInputs& i = m_inputs;
    i.isPlaying = state == 4 ? 1.0 : 0.0;
    i.isCueing = state == 3 ? 1.0 : 0.0;
    i.isStopImmediately = state == 1 ? 1.0 : 0.0;
    i.isSlipPaused = state == 2 ? 1.0 : 0.0;
    i.reaccelerationThreshold = i.nominalAnglePerSample * 0.0075 + i.smoothedDiff;
    rampFollowing();
    evaluate(true, false);
}

void PlatterStateDetector::setSpeed(const double& v)
{
    if (!std::isfinite(v))
        return;
    PlatterInputs& i = m_inputs;
    const double change = std::fabs(i.speed - v);
    i.speed = v;
    const bool large = change > 0.1;
    if (i.isPlaying > 0.5 && i.motorEnabled > 0.5) {
        if (large) {
            i.largeChangeTolerance = true;
            m_followingLargeChange = true;
        } else {
            i.smallChangeTolerance = true;
            m_followingSmallChange = true;
        }
    } else {
        m_toleranceHoldTicks = 0;
        (large ? m_followingLargeChange : m_followingSmallChange) = false;
    }
    rampFollowing();
}

void PlatterStateDetector::adjustSpeed(const double& v)
{
    if (!std::isfinite(v))
        return;
    m_inputs.speed = v;
    rampFollowing();
}

void PlatterStateDetector::setDirection(const Direction& d)
{
    if (d == m_direction)
        return;
    m_direction = d;
    PlatterInputs& i = m_inputs;
    i.directionFactor = d == 0 ? 1.0 : -1.0;
    if (m_reportedState != 2 && m_reportedState != 7 && i.isPlaying > 0.5 && i.motorEnabled > 0.5) {
        i.largeChangeTolerance = true;
        m_followingLargeChange = true;
    } else {
        m_toleranceHoldTicks = 0;
        m_followingLargeChange = false;
    }
    rampFollowing();
}

void PlatterStateDetector::setHighNudgeThreshold(const bool& on)
{
    if (on == m_evaluatedInputs.highNudgeThreshold)
        return;
    m_inputs.highNudgeThreshold = on;
    evaluate(false, false);
}

void PlatterStateDetector::setMotorEnabled(const bool& on)
{
    if (on == (m_evaluatedInputs.motorEnabled > 0.5))
        return;
    PlatterInputs& i = m_inputs;
    i.motorEnabled = on ? 1.0 : 0.0;
    i.reaccelerationThreshold = i.nominalAnglePerSample * 0.0095 + i.smoothedDiff;
    rampFollowing();
    evaluate(true, false);
}

void PlatterStateDetector::setLayerActive(const bool& on)
{
    if (on == (m_evaluatedInputs.layerActive > 0.5))
        return;
    PlatterInputs& i = m_inputs;
    i.layerActive = on ? 1.0 : 0.0;
    i.reaccelerationThreshold = i.nominalAnglePerSample * 0.0095 + i.smoothedDiff;
    if (i.isPlaying > 0.5 && on && i.motorEnabled > 0.5) {
        i.largeChangeTolerance = true;
        m_followingLargeChange = true;
    }
    rampFollowing();
    evaluate(true, false);
}

void PlatterStateDetector::updateState(PlatterState s)
{
    if (s == m_reportedState)
        return;
    m_reportedState = s;
    if (m_receiver)
        m_receiver->setState(s);
}

void PlatterStateDetector::receiverUpdate()
{
    if (m_receiver)
        m_receiver->update();
}

void PlatterStateDetector::updateNudgeFactor()
{
    if (m_reportedState != 2) {
        m_currentNudgeFactor = 1.0;
        return;
    }
    const PlatterInputs& e = m_evaluatedInputs;
    m_currentNudgeFactor = e.motorEnabled > 0.5 && e.isPlaying > 0.5 ? e.measuredToExpected : e.motorOffNudgeFactor;
}

void PlatterStateDetector::tick()
{
    receiverUpdate();
    evaluate(true, true);
    updateNudgeFactor();
    m_samplesUntilUpdate = m_samplesTillUpdate;
}

void PlatterStateDetector::evaluate(bool step, bool onTick)
{
    PlatterInputs& i = m_inputs;
    const double oldDiff = i.smoothedDiff;
    i.realAnglePerSample = m_realCopy;
    i.smoothedDiff = m_runningDiff;
    i.smoothedAbsDiff = m_runningAbsDiff;
    i.diffChange = i.smoothedDiff - oldDiff;
    rampFollowing();
    i.deviationFromExpected = i.smoothedDiff - i.expectedAnglePerSample;
    i.measuredToExpected = i.smoothedDiff / (i.expectedAnglePerSample + DBL_MIN);
    i.motorOffNudgeFactor = 0.1 * i.smoothedDiff / i.nominalAnglePerSample + 1.0;
    i.belowThreshold = i.smoothedDiff < i.reaccelerationThreshold ? 1.0 : 0.0;
    if (i.belowThreshold > 0.5)
        i.reaccelerationThreshold = std::max(1.07 * i.smoothedDiff, i.reaccelerationThreshold + i.diffChange);
    i.sampleRate = i.newSampleRate;
    if (m_followingSmallChange != i.smallChangeTolerance || m_followingLargeChange != i.largeChangeTolerance) {
        if (++m_toleranceHoldTicks >= kHoldTicks) {
            m_toleranceHoldTicks = 0;
            i.smallChangeTolerance = false;
            i.largeChangeTolerance = false;
        }
    }
    m_evaluatedInputs = i;
    computeConditions();
    if (!step)
        return;
    PlatterStateHandler* next = onTick ? m_currentHandler->handle(m_states.get(), m_conditions)
                                       : m_currentHandler->handleConditionChange(m_states.get(), m_conditions);
    if (next != m_currentHandler) {
        next->setActive(m_conditions);
        m_currentHandler = next;
    }
    updateState(m_currentHandler->platterState());
}

void PlatterStateDetector::computeConditions()
{
    const PlatterInputs& e = m_evaluatedInputs;
    PlatterConditions& c = m_conditions;
    const bool wasCueing = c.cueing;
    const bool wasSlipPaused = c.slipPaused;
    const double n = e.nominalAnglePerSample;
    const bool driven = e.layerActive * e.isPlaying * e.motorEnabled > 0.5;
    // Not a number when the smoothed angle is exactly 0: "below" tests fail, "at least" tests hold.
    const double d = std::fabs(1.0 - e.smoothedDiff / e.expectedScaled);
    const auto atLeast = [d](double limit) { return !(d < limit); };
    const double k = 4.0 - (4.0 * std::min(e.speed, 1.0) - 1.0);
    const double tolA = e.largeChangeTolerance ? 100.0 : e.smallChangeTolerance ? 6.0 : 2.0;
    const double tolB = e.largeChangeTolerance ? 100.0 * k : m_reportedState == 2 ? 80.0 : 10.0 * k;
    const double tolC = e.largeChangeTolerance ? 100.0
        : e.smallChangeTolerance               ? 6.0
        : e.highNudgeThreshold                 ? 2.0
                                               : 1.0;
    c.playing = e.isPlaying > 0.5;
    c.cueing = e.isCueing > 0.5;
    c.layerActive = e.layerActive > 0.5;
    c.stopImmediately = e.isStopImmediately > 0.5;
    c.slipPaused = e.isSlipPaused > 0.5;
    c.playingAfterSlipPause = c.playing && wasSlipPaused;
    c.playingAfterCue = c.playing && wasCueing;
    c.motorOn = e.motorEnabled > 0.5;
    c.atSpeed = driven && d < tolA * k / 100.0;
    c.offSpeed = driven && atLeast(tolB / 100.0);
    c.nudgeDeviation = c.playing && !c.offSpeed && (!driven || atLeast(tolC * k / 100.0));
    c.movingWhilePlaying = c.playing && e.smoothedAbsDiff >= 0.15 * n;
    c.still = e.smoothedAbsDiff < 0.015 * n;
    c.speedChanging = std::fabs(e.diffChange) >= 5.15e-7;
    c.movingBackwards = e.directionFactor * e.smoothedDiff < -0.001 * n;
    c.speedSteady = std::fabs(e.diffChange) < 1e-8;
    c.movingWhileStopped = !c.playing && e.smoothedAbsDiff >= 0.015 * n;
    c.notReaccelerated = e.belowThreshold > 0.5;
}
