#include "engine/deck/scratch/touchmovescratchcontrol.h"

#include "engine/preferences/enginepreferences.h"

#include "engine/deck/scratch/scratchcontrol.h"
#include "engine/deck/scratchreceiver.h"
#include "playback/deck/trackdeckinterfaces.h"
#include "../trackdeckcontrolproperties.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>

namespace tdp = TrackDeckControlProperties;

namespace
{

} // namespace

TouchMoveScratchControl::TouchMoveScratchControl(
    ScratchControl* owner, const std::string& name, StateMap* map, const EnginePreferences& preferences)
    : ScratchControlBase(owner, name, map)
{
    // The deck's own properties are taken at once; the preferences from
    // their next reported change.
    m_play = getProperty("Play");
    m_direction = getProperty("Track/Direction");
    for (const ulvo::refptr<Property>& p : { m_play, m_direction }) {
        if (p)
            p->addObserver(this);
    }
    m_spinStopPreference = observeProperty(preferences.property(EnginePreference::SpinStopSpeedWhenPlaying));
    m_stopTurnsPreference = observeProperty(preferences.property(EnginePreference::TurnsPerMinuteToStopSpin));
}

void TouchMoveScratchControl::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_play.get()) {
        if (const auto t = tdp::translatorAs<TwoStateTranslator>(property))
            setPlaying(t->state());
    } else if (property == m_direction.get()) {
        if (const auto t = tdp::translatorAs<TwoStateTranslator>(property))
            m_reverse.store(t->state(), std::memory_order_relaxed);
    } else if (property == m_spinStopPreference.get()) {
        if (const auto t = tdp::translatorAs<NormalizedFloatTranslator>(property))
            m_spinStopSpeed.store(static_cast<double>(t->unnormalized()), std::memory_order_relaxed);
    } else if (property == m_stopTurnsPreference.get()) {
        if (const auto t = tdp::translatorAs<NormalizedFloatTranslator>(property))
            m_stopTurnsPerMinute.store(static_cast<double>(t->unnormalized()), std::memory_order_relaxed);
    }
}

void TouchMoveScratchControl::createAngleEventAtTime(double delta, double time, AngleEvent::Type type)
{
    createAngleEventAtTime(delta, time, type, connectionGeneration());
}

void TouchMoveScratchControl::createAngleEventAtTime(
    double delta, double time, AngleEvent::Type type, unsigned generation)
{
    const float d = static_cast<float>(delta);
    if (!std::isfinite(d) || !std::isfinite(time)) {
        noteDroppedInput();
        return;
    }
    AngleEvent e;
    e.type = type;
    e.delta = d;
    e.time = time;
    e.generation = generation;
    if (!m_queue.push(e))
        noteDroppedInput();
}

void TouchMoveScratchControl::createTouchEvent(bool touched)
{
    createTouchEvent(touched, connectionGeneration());
}

void TouchMoveScratchControl::createTouchEvent(bool touched, unsigned generation)
{
    AngleEvent e;
    e.type = AngleEvent::Touch;
    e.touched = touched;
    e.generation = generation;
    if (!m_queue.push(e))
        noteDroppedInput();
}

void TouchMoveScratchControl::setPlaying(bool playing)
{
    ScratchControlBase::setPlaying(playing);
}

void TouchMoveScratchControl::applyPlaying()
{
    const bool playing = isPlaying();
    if (playing == m_playingApplied)
        return;
    if (playing && pausedMove())
        startNudging();
    else if (!playing && nudging())
        startPausedMove();
    m_playingApplied = playing;
}

void TouchMoveScratchControl::setPlayState(const PlayState& state)
{
    setPlaying(state.playing());
}

void TouchMoveScratchControl::setSamplerate(float rate)
{
    m_maxInterpolationLength
        = rate > 0.0f ? static_cast<int>(static_cast<double>(rate / 44100.0f) * maxInterpolationLengthInSamples()) : 0;
    ScratchControlBase::setSamplerate(rate);
    prepareDecayTables();
    if (!(rate > 0.0f)) {
        // Nothing scratches without a rate: the connection goes back.
        setState(Idle);
        checkReleaseReceiverConnectionAndReset();
    }
    reset();
}

void TouchMoveScratchControl::audio(float** outputs, unsigned frames, double beat)
{
    // Without a usable rate nothing is scratched.
    if (!(m_sampleRate > 0.0f) || frames == 0)
        return;
    frames = std::min(frames, kMaxFrames);
    applyPlaying();
    advanceElapsedMs(static_cast<float>(frames) * m_inverseSampleRate * 1000.0f);
    ScratchControlBase::audio(outputs, frames, beat);
    const double stop = stopTurnsPerMinute();
    switch (state()) {
    case BackSpin:
        handleBackSpin(frames);
        break;
    case ForwardSpin:
        handleForwardSpin(frames);
        break;
    case BackSpinRampDown:
        if (m_turnsPerMinute >= -stop)
            setInBackwardSpinRampDown(false);
        break;
    case ForwardSpinRampDown:
        if (stop >= m_turnsPerMinute)
            setInForwardSpinRampDown(false);
        break;
    default:
        break;
    }
    prepareEventBufferDeferred(frames);
    ScratchReceiver* const r = receiver();
    const State s = state();
    if (r && (s == Scratching || s == PausedMove || s == BackSpin || s == ForwardSpin))
        r->sendScratchAngleData(m_angles.data(), frames);
}

void TouchMoveScratchControl::prepareEventBufferDeferred(unsigned frames)
{
    unsigned position = 0;
    if (m_firstEvent) {
        handleFirstEvent();
        if (m_firstEvent) {
            processSamples(position, frames);
            return;
        }
    }
    handleEvents(frames, position);
    if (position < frames)
        processSamples(position, frames - position);
}

void TouchMoveScratchControl::handleFirstEvent()
{
    AngleEvent e;
    if (m_hasOwnEvent) {
        e = m_ownEvent;
        m_hasOwnEvent = false;
    } else {
        if (m_queue.empty())
            return;
        AngleEventQueue::Reader reader(m_queue);
        do {
            if (!reader.peek(e))
                return;
            reader.pop();
        } while (isStale(e));
    }
    checkStatusFromEvent(e);
    if (e.type == AngleEvent::Touch) {
        onTouch(e.touched);
        return;
    }
    m_samplesSinceLastEvent = 0;
    m_lastEventTime = e.time;
    calculateNewTargetAngle(e, true);
    m_interpolationLength = static_cast<float>(m_nextInterpolationLength);
    m_firstEvent = false;
}

void TouchMoveScratchControl::handleEvents(unsigned frames, unsigned& position)
{
    unsigned offset = 0;
    if (m_hasOwnEvent) {
        if (!eventFits(frames, position, m_ownEvent, offset))
            return;
        m_hasOwnEvent = false;
        consumeEvent(m_ownEvent, position, offset);
    }
    for (;;) {
        if (m_queue.empty())
            return;
        AngleEvent e;
        {
            // Copied out and taken off under the lock; acted on after it,
            // since acting may reset the source and look at the queue again.
            AngleEventQueue::Reader reader(m_queue);
            bool stale = true;
            while (stale) {
                if (!reader.peek(e))
                    return;
                stale = isStale(e);
                if (stale)
                    reader.pop();
            }
            if (!eventFits(frames, position, e, offset))
                return;
            reader.pop();
        }
        consumeEvent(e, position, offset);
    }
}

bool TouchMoveScratchControl::eventFits(unsigned frames, unsigned position, const AngleEvent& e, unsigned& offset)
{
    offset = 0;
    if (e.type == AngleEvent::Touch)
        return true;
    // In double until clamped: a stamp far off must not overflow.
    double d = std::trunc(static_cast<double>(m_sampleRate) * (e.time - m_lastEventTime))
        - static_cast<double>(m_samplesSinceLastEvent);
    if (!(d > 0.0))
        d = 0.0;
    if (d > static_cast<double>(frames)) {
        // More than a block ahead: re-timed to the end of this block.
        m_lastEventTime = e.time;
        d = static_cast<double>(frames);
    }
    offset = static_cast<unsigned>(d);
    return offset <= frames - position;
}

void TouchMoveScratchControl::consumeEvent(const AngleEvent& e, unsigned& position, unsigned offset)
{
    checkStatusFromEvent(e);
    if (e.type == AngleEvent::Touch) {
        onTouch(e.touched);
        return;
    }
    processSamples(position, offset);
    calculateNewTargetAngle(e, false);
    ++m_eventsInWindow;
}

void TouchMoveScratchControl::calculateNewTargetAngle(const AngleEvent& e, bool anchor)
{
    m_accumulatedDelta += static_cast<double>(e.delta);
    const double target = m_accumulatedDelta / 100.0;
    if (target != m_lastTarget) {
        m_interpolationCounter = 0;
        double predicted = m_angle;
        if (!anchor) {
            // The platter cannot run on for longer than a second: the step
            // falls to 0 once the interpolation length has passed.
            double ahead = static_cast<double>(m_sampleRate) * (e.time - m_lastEventTime)
                - static_cast<double>(m_samplesSinceLastEvent);
            ahead = std::isfinite(ahead) ? std::clamp(ahead, 0.0, static_cast<double>(m_sampleRate)) : 0.0;
            predicted = m_angle + ahead * m_currentStep;
        }
        const double gated = std::max(std::min(predicted, target + kDeadBand), target - kDeadBand);
        m_lastTarget = target;
        m_stepTarget
            = m_interpolationLength > 0.0f ? (gated - m_angle) / static_cast<double>(m_interpolationLength) : 0.0;
    }
    m_samplesSinceLastEvent = 0;
    m_lastEventTime = e.time;
}

void TouchMoveScratchControl::prepareDecayTables() noexcept
{
    if (!(m_sampleRate > 0.0f) || m_sampleRate == m_decayTablesRate)
        return;
    m_decayTablesRate = m_sampleRate;
    const float k = 3.5f / m_sampleRate;
    m_stepDecay.setRatio(1.0 - static_cast<double>(static_cast<float>(audioAngleInterpolationFactor() * k)));
    m_lengthDecay.setRatio(1.0 - static_cast<double>(k));
}

void TouchMoveScratchControl::processSamples(unsigned& position, unsigned count)
{
    if (!(m_sampleRate > 0.0f))
        return;
    // Built when the rate is set; a source that runs on its default rate
    // builds them at its first block.
    if (m_sampleRate != m_decayTablesRate)
        prepareDecayTables();
    const float nextLength = static_cast<float>(m_nextInterpolationLength);
    double step = m_currentStep;
    double stepTarget = m_stepTarget;
    unsigned at = position;
    const unsigned end = std::min(kMaxFrames, position + count);
    const int moving
        = std::max(0, std::min(static_cast<int>(end - at), m_maxInterpolationLength - m_interpolationCounter));
    if (moving > 0) {
        const auto n = static_cast<std::size_t>(moving);
        // The interpolation length approaches the next one by k a sample.
        m_interpolationLength
            = static_cast<float>(nextLength + (m_interpolationLength - nextLength) * m_lengthDecay.power(n));
        // The step approaches its target by kStep a sample: its distance to
        // the target shrinks by a constant factor, so sample i of the run
        // lies at target + distance × r^(i + 1), and the angle moves by their sum.
        const double offset = step - stepTarget;
        fillScaledPowers(m_angles.data() + at, m_stepDecay.powersFromOne(), n, stepTarget, offset);
        m_angle += static_cast<double>(moving) * stepTarget + offset * m_stepDecay.sum(n);
        step = stepTarget + offset * m_stepDecay.power(n);
        at += static_cast<unsigned>(moving);
        m_interpolationCounter += moving;
    }
    if (at < end) {
        // Past the interpolation length the platter stands still until the next event.
        stepTarget = 0.0;
        step = 0.0;
        std::fill(m_angles.data() + at, m_angles.data() + end, 0.0);
        at = end;
    }
    const int rendered = static_cast<int>(at - position);
    position = at;
    m_currentStep = step;
    m_stepTarget = stepTarget;
    m_samplesSinceLastEvent += rendered;
    m_samplesInWindow += rendered;
    if (m_samplesInWindow > static_cast<int>(0.25f * m_sampleRate)) {
        const float perWindow = static_cast<float>(std::max(4 * m_eventsInWindow, 4));
        m_nextInterpolationLength
            = static_cast<int>(std::min(m_sampleRate / perWindow * 3.5f, static_cast<float>(m_maxInterpolationLength)));
        m_eventsInWindow = 0;
        m_samplesInWindow = 0;
    }
}

void TouchMoveScratchControl::checkStatusFromEvent(const AngleEvent& e)
{
    switch (e.type) {
    case AngleEvent::PhaseMove:
        if (!scratching() && !nudging() && !pausedMove() && !inPhaseMove())
            startPhaseMove();
        break;
    case AngleEvent::Move:
        if (!scratching() && !nudging() && !pausedMove() && !inSpin()) {
            if (!m_playingApplied)
                startPausedMove();
            else if (!inSpinRampDown())
                checkForNudge(e.time);
        }
        break;
    case AngleEvent::Touch:
        break;
    }
}

void TouchMoveScratchControl::onTouch(bool touched)
{
    if (touched == m_touched || inPhaseMove())
        return;
    m_touched = touched;
    if (touched) {
        setElapsedMs(0.0f);
        startScratching();
        return;
    }
    const double t = m_turnsPerMinute;
    if (t > 0.0)
        setInForwardSpin(true);
    else if (t < 0.0)
        setInBackwardSpin(true);
    else if (m_playingApplied && reverse())
        setInBackwardSpin(true);
    else
        stopScratching();
}

void TouchMoveScratchControl::handleForwardSpin(unsigned)
{
    const double m = m_owner->speedMultiplier();
    const double t = m_turnsPerMinute;
    if (m_playingApplied) {
        if (!reverse() && t <= kPlaySpeedTurnsPerMinute * m) {
            setInForwardSpinRampDown(true);
            return;
        }
        if (t <= m * spinStopSpeedWhenPlaying())
            setInForwardSpin(false);
    } else if (t <= stopTurnsPerMinute()) {
        setInForwardSpin(false);
    }
}

void TouchMoveScratchControl::handleBackSpin(unsigned)
{
    const double m = m_owner->speedMultiplier();
    const double t = m_turnsPerMinute;
    if (m_playingApplied) {
        if (reverse() && t >= -kPlaySpeedTurnsPerMinute * m) {
            setInBackwardSpinRampDown(true);
            return;
        }
        if (t >= -(m * spinStopSpeedWhenPlaying()))
            setInBackwardSpin(false);
    } else if (t >= -stopTurnsPerMinute()) {
        setInBackwardSpin(false);
    }
}

void TouchMoveScratchControl::reset()
{
    ScratchControlBase::reset();
    m_angles.fill(0.0);
    m_firstEvent = true;
    m_samplesSinceLastEvent = 0;
    m_lastEventTime = 0.0;
    m_nextInterpolationLength = m_maxInterpolationLength;
    m_interpolationLength = static_cast<float>(m_maxInterpolationLength);
    m_eventsInWindow = 0;
    m_interpolationCounter = 0;
    m_samplesInWindow = 0;
    m_stepTarget = 0.0;
    m_lastTarget = 0.0;
    m_accumulatedDelta = 0.0;
    m_hasOwnEvent = false;
    clearQueueAndCheckForTouches();
}

bool TouchMoveScratchControl::isStale(const AngleEvent& e) noexcept
{
    if (e.type == AngleEvent::Touch || e.generation == connectionGeneration())
        return false;
    m_staleMoves.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void TouchMoveScratchControl::clearQueueAndCheckForTouches()
{
    for (;;) {
        AngleEvent e;
        {
            AngleEventQueue::Reader reader(m_queue);
            if (!reader.peek(e))
                return;
            if (e.type != AngleEvent::Touch)
                reader.pop();
        }
        checkStatusFromEvent(e);
        if (e.type == AngleEvent::Touch) {
            (void)requestReceiverConnection();
            return;
        }
    }
}
