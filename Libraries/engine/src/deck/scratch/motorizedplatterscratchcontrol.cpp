#include "engine/deck/scratch/motorizedplatterscratchcontrol.h"

#include "engine/preferences/enginepreferences.h"

#include "engine/deck/scratch/scratchcontrol.h"
#include "engine/deck/scratchreceiver.h"
#include "playback/deck/trackdeckinterfaces.h"
#include "../trackdeckcontrolproperties.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/plattermiditranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcScratch)

namespace tdp = TrackDeckControlProperties;

namespace
{

bool isOn(Property* p)
{
    const auto t = tdp::translatorAs<TwoStateTranslator>(p);
    return t && t->state();
}

void setOn(Property* p, bool on)
{
    if (const auto t = tdp::translatorAs<TwoStateTranslator>(p)) {
        if (t->state() != on)
            t->toggle(on);
    }
}

State twoState(bool on)
{
    return TwoStateTranslator::createInitialState(on, on, "", "", false);
}

State trigger()
{
    return ActionTriggerTranslator::createInitialState(false, false, "", "");
}

} // namespace

MotorizedPlatterScratchControl::MotorizedPlatterScratchControl(ScratchControl* owner, const std::string& id,
    unsigned deckIndex, StateMap* map, const EnginePreferences& preferences)
    : ScratchControlBase(owner, id, map)
    , m_clockOverrideMs(std::numeric_limits<double>::quiet_NaN())
    , m_pendingAdjustSpeed(std::numeric_limits<double>::quiet_NaN())
    , m_pendingSpeed(std::numeric_limits<double>::quiet_NaN())
{
    m_move = registerProperty("MotorizedPlatterMove", PlatterMidiTranslator::createInitialState(), Observe);
    m_corruptData = registerProperty("ExternalPlatterCorruptData", twoState(false), Observe);
    m_speedOutOfRange = registerProperty("ExternalPlatterSpeedOutOfRange", twoState(false), 0);
    m_stopImmediately = registerProperty("ExternalPlatterStopImmediately", trigger(), 0);
    m_motorSpeed = registerProperty("ExternalPlatterMotorSpeed",
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, "%.0f%%", 0), 0);
    m_motorOn = registerProperty("ExternalPlatterMotorOn", twoState(true), Observe);
    m_layerActive = registerProperty("ExternalPlatterLayerActive", twoState(false), Observe);
    m_userAction = registerProperty("PlatterUserAction", twoState(false), Observe);
    m_scratchFlag = registerProperty("MotorizedPlatterScratch", twoState(false), Observe);
    m_ignoreNextRampTrigger = registerProperty("ExternalPlatterIgnoreNextRamp", trigger(), Observe);
    const std::string n = std::to_string(deckIndex + 1);
    m_showUserAction = observeProperty(preferences.property(EnginePreference::ShowPlatterUserAction));
    m_syncMode = getAndObserveProperty("/Engine/Deck" + n + "/SyncMode");
    m_editBpm = getAndObserveProperty("/GUI/TrackDeckEditBPM" + n);
    m_direction = getAndObserveProperty(absolutePropertyPath("Track/Direction"));
    m_platterMode = observeProperty(preferences.property(EnginePreference::PlatterMode));
    m_powerFailProperty = getAndObserveProperty("/GUI/Scripted/PowerFail");
    m_detector.setReceiver(this);
    m_detector.setMotorEnabled(true);
    m_motorCorrectionActive = true;
    m_correctedMotorSpeed = m_baseMotorSpeed.load();
    resetCorrection();
}

MotorizedPlatterScratchControl::~MotorizedPlatterScratchControl()
{
    m_detector.setReceiver(nullptr);
}

void MotorizedPlatterScratchControl::resetCorrection() noexcept
{
    m_correctedMotorSpeed.store(m_baseMotorSpeed.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_phaseError.store(0.0, std::memory_order_relaxed);
    m_platterAngleSum = 0.0;
    m_expectedAngleSum = 0.0;
}

void MotorizedPlatterScratchControl::setCorrectionActive(bool active) noexcept
{
    if (active == m_motorCorrectionActive.load(std::memory_order_relaxed))
        return;
    m_motorCorrectionActive.store(active, std::memory_order_relaxed);
    // The sums are the audio thread's: it restarts them at its next block.
    m_resetPending.store(true, std::memory_order_release);
}

void MotorizedPlatterScratchControl::setSamplerate(float rate)
{
    ScratchControlBase::setSamplerate(rate);
    m_detector.setSampleRate(static_cast<double>(rate));
    m_maxSamplesWithoutMessage = rate > 0.0f ? static_cast<int>(static_cast<double>(rate) * 0.034) : 0;
    updateAngleIncrement();
}

void MotorizedPlatterScratchControl::setPlaying(bool playing)
{
    ScratchControlBase::setPlaying(playing);
    updateAngleIncrement();
}

void MotorizedPlatterScratchControl::updateAngleIncrement()
{
    const float rate = m_sampleRate;
    double increment = 0.0;
    if (isPlaying() && rate > 0.0f) {
        const double sign = m_reverse.load(std::memory_order_relaxed) ? -1.0 : 1.0;
        increment = sign * m_speedMultiplier.load(std::memory_order_relaxed)
            * (0.5555555555555556 / static_cast<double>(rate) * 360.0);
    }
    m_angleIncrement.store(increment, std::memory_order_relaxed);
}

void MotorizedPlatterScratchControl::setSpeedMultiplier(const double& v)
{
    if (!std::isfinite(v))
        return;
    m_speedMultiplier.store(v, std::memory_order_relaxed);
    m_baseMotorSpeed.store(v, std::memory_order_relaxed);
    m_correctedMotorSpeed.store(v, std::memory_order_relaxed);
    m_pendingSpeed.store(v, std::memory_order_release);
    updateAngleIncrement();
    updateSpeedOutOfRange();
}

void MotorizedPlatterScratchControl::setPlayState(const PlayState& state)
{
    // The trigger is pulsed on the idle thread.
    if (state.value == 1)
        m_stopImmediatelyPulses.fetch_add(1, std::memory_order_relaxed);
    setPlaying(state.value > 3);
    m_pendingPlayState.store(state.value, std::memory_order_release);
}

void MotorizedPlatterScratchControl::reset()
{
    ScratchControlBase::reset();
}

void MotorizedPlatterScratchControl::queueMessage(const PlatterMessage& m)
{
    if (m.diff == 0.0)
        return;
    if (!std::isfinite(m.diff) || !std::isfinite(m.timeStampMs) || !std::isfinite(m.motorTimeStampDiffMs)
        || m.motorTimeStampDiffMs <= 0.0) {
        noteDroppedInput();
        return;
    }
    if (!m_queue.push(m))
        noteDroppedInput();
}

void MotorizedPlatterScratchControl::audio(float**, unsigned frames, double)
{
    const double r = static_cast<double>(m_sampleRate);
    if (!(r > 0.0) || frames == 0)
        return;
    frames = std::min(frames, kMaxFrames);
    if (m_resetPending.exchange(false, std::memory_order_acq_rel))
        resetCorrection();
    const double fixed = m_clockOverrideMs.load(std::memory_order_relaxed);
    const double now = std::isnan(fixed) ? m_clock.getAbsoluteTime() * 1000.0 : fixed;
    unsigned index = 0;
    PlatterMessage m;
    while (m_queue.pop(m)) {
        double position = (m.timeStampMs - now) * 0.001 * r + static_cast<double>(frames);
        position = std::min(position, static_cast<double>(frames));
        if (!(position > 0.0))
            position = 0.0;
        processSamples(index, static_cast<unsigned>(position));
        const double before = m_totalReceived;
        m_totalReceived += m.diff;
        if (!(m.motorTimeStampDiffMs > 6.0 && m_realRate > 0.002)) {
            const double span = m.motorTimeStampDiffMs * 0.001 * r;
            m_realRate = m.diff / span;
            m_targetRate = ((m_totalProduced - before) * -0.02 + m.diff) / span;
            m_samplesSinceMessage = 0;
        }
    }
    processSamples(index, frames);
    if (ScratchReceiver* const receiver = this->receiver()) {
        if (nudging())
            receiver->nudge(static_cast<double>(static_cast<float>(std::max(m_detector.nudgeFactor(), 0.2))));
        if (inPhaseMove()) {
            const double d = m_angle - m_angleAtLastBlock;
            if (d != 0.0)
                (void)receiver->phaseMove(d);
        }
        receiver->sendScratchAngleData(m_angles.data(), frames);
    }
    m_angleAtLastBlock = m_angle;
}

void MotorizedPlatterScratchControl::processSamples(unsigned& index, unsigned end)
{
    if (index >= end)
        return;
    const double m
        = std::max(m_detector.nudgeFactor(), 0.2) * (m_motorControlled.load(std::memory_order_relaxed) ? 1.0 : 0.0);
    const double increment = m_angleIncrement.load(std::memory_order_relaxed);
    double phaseError = m_phaseError.load(std::memory_order_relaxed);
    double sign = m_expectedSign.load(std::memory_order_relaxed);
    const bool scratchingNow = scratching();
    const std::uint32_t limit = static_cast<std::uint32_t>(std::max(m_maxSamplesWithoutMessage, 0));
    while (index < end) {
        if (++m_samplesSinceMessage > limit && m_targetRate != 0.0) {
            m_samplesSinceMessage = 0;
            m_targetRate = 0.0;
            m_smoothedRate = 0.0;
        }
        m_smoothedRate = m_targetRate * 0.01 + m_smoothedRate * 0.99;
        m_totalProduced += m_smoothedRate;
        const double expected = scratchingNow ? m_smoothedRate : increment * m;
        sign = expected > 0.0 ? 1.0 : -1.0;
        m_expectedAngleSum += expected;
        m_platterAngleSum += m_smoothedRate;
        phaseError = (m_platterAngleSum - m_expectedAngleSum) * 0.999 + phaseError * 0.001;
        m_detector.setRealAnglePerSample(m_realRate);
        m_detector.updateDiff(m_smoothedRate);
        m_angle += m_smoothedRate;
        m_angles[index] = m_smoothedRate;
        ++index;
    }
    m_phaseError.store(phaseError, std::memory_order_relaxed);
    m_expectedSign.store(sign, std::memory_order_relaxed);
}

void MotorizedPlatterScratchControl::update()
{
    // The inputs published since the last tick, in a fixed order.
    const int play = m_pendingPlayState.exchange(-1, std::memory_order_acq_rel);
    if (play >= 0)
        m_detector.setPlayState(play);
    const int high = m_pendingHighNudge.exchange(-1, std::memory_order_acq_rel);
    if (high >= 0)
        m_detector.setHighNudgeThreshold(high != 0);
    const int motor = m_pendingMotor.exchange(-1, std::memory_order_acq_rel);
    if (motor >= 0) {
        resetCorrection();
        m_detector.setMotorEnabled(motor != 0);
    }
    const int layer = m_pendingLayer.exchange(-1, std::memory_order_acq_rel);
    if (layer >= 0) {
        resetCorrection();
        m_detector.setLayerActive(layer != 0);
    }
    const int direction = m_pendingDirection.exchange(-1, std::memory_order_acq_rel);
    if (direction >= 0)
        m_detector.setDirection(direction);
    const double speed = m_pendingSpeed.exchange(std::numeric_limits<double>::quiet_NaN());
    if (!std::isnan(speed))
        m_detector.setSpeed(speed);
    const double adjusted = m_pendingAdjustSpeed.exchange(std::numeric_limits<double>::quiet_NaN());
    if (!std::isnan(adjusted))
        m_detector.adjustSpeed(adjusted);
}

void MotorizedPlatterScratchControl::setState(const PlatterState& s)
{
    const bool blocked = m_platterModeOn.load(std::memory_order_relaxed)
        || m_ignoreNextRamp.load(std::memory_order_relaxed) || m_synced.load(std::memory_order_relaxed);
    const bool startRamp = s == 6 && !blocked;
    const bool corr = m_motorControlled.load(std::memory_order_relaxed) && (s == 1 || s == 2 || s == 7);
    if (corr != m_motorCorrectionActive.load(std::memory_order_relaxed)) {
        m_motorCorrectionActive.store(corr, std::memory_order_relaxed);
        resetCorrection();
    }
    m_lastPlatterState.store(s, std::memory_order_relaxed);
    const bool editing = m_editingBpm.load(std::memory_order_relaxed);
    if (inRampUp() && !startRamp)
        stopRampUp();
    if (s != 5 && inRampDown())
        stopRampDown();
    if (s != 7 && scratching())
        stopScratching();
    if (editing && s != 2 && s != 7 && inPhaseMove())
        stopPhaseMove();
    if (s != 2 && nudging())
        stopNudging();
    if (startRamp && !inRampUp() && requestReceiverConnection())
        startRampUp();
    if (s == 5 && !inRampDown() && requestReceiverConnection())
        startRampDown();
    if (s == 7 && requestReceiverConnection()) {
        if (editing && !inPhaseMove())
            startPhaseMove();
        else if (!editing && !scratching())
            startScratching();
    }
    if (s == 2 && requestReceiverConnection()) {
        if (editing && !inPhaseMove())
            startPhaseMove();
        else if (!editing && !nudging())
            startNudging();
    }
    m_currentPlatterState.store(s, std::memory_order_relaxed);
    m_ignoreNextRamp.store(false, std::memory_order_relaxed);
}

void MotorizedPlatterScratchControl::stateChanged(Property* p)
{
    if (!p)
        return;
    if (p == m_direction.get()) {
        const bool reverse = isOn(p);
        m_reverse.store(reverse, std::memory_order_relaxed);
        m_pendingDirection.store(reverse ? 1 : 0, std::memory_order_release);
    } else if (p == m_move.get()) {
        if (const auto t = tdp::translatorAs<PlatterMidiTranslator>(p))
            queueMessage(PlatterMessage { t->diff(), t->timeStampMs(), t->motorTimeStampDiffMs() });
    } else if (p == m_corruptData.get()) {
        if (isOn(p))
            setOn(p, false);
    } else if (p == m_platterMode.get()) {
        m_platterModeOn.store(isOn(p), std::memory_order_relaxed);
    } else if (p == m_syncMode.get()) {
        const auto t = tdp::translatorAs<StringListTranslator>(p);
        const int index = t ? t->currentIdx() : 0;
        m_synced.store(index > 0, std::memory_order_relaxed);
        m_pendingHighNudge.store(index == 2 ? 1 : 0, std::memory_order_release);
    } else if (p == m_motorOn.get()) {
        updateMotorControlled();
    } else if (p == m_layerActive.get()) {
        updateLayerActive();
    } else if (p == m_editBpm.get()) {
        m_editingBpm.store(isOn(p), std::memory_order_relaxed);
        updateMotorControlled();
    } else if (p == m_powerFailProperty.get()) {
        m_powerFail.store(isOn(p), std::memory_order_relaxed);
        updateLayerActive();
    } else if (p == m_showUserAction.get()) {
        setOn(m_userAction.get(), false);
    } else if (p == m_ignoreNextRampTrigger.get()) {
        if (isOn(p)) {
            m_ignoreNextRamp.store(true, std::memory_order_relaxed);
            setOn(p, false);
        }
    }
}

void MotorizedPlatterScratchControl::updateMotorControlled()
{
    const bool motorOn = isOn(m_motorOn.get());
    const bool outOfRange = m_outOfRange.load(std::memory_order_relaxed);
    const bool editing = m_editingBpm.load(std::memory_order_relaxed);
    bool value = false;
    bool corr = false;
    bool controlled = false;
    if (!outOfRange && motorOn) {
        controlled = !editing;
        if (!editing) {
            value = true;
            const int last = m_lastPlatterState.load(std::memory_order_relaxed);
            corr = last == 1 || last == 7 || last == 2;
        }
    }
    m_motorControlled.store(controlled, std::memory_order_relaxed);
    setCorrectionActive(corr);
    m_pendingMotor.store(value ? 1 : 0, std::memory_order_release);
}

void MotorizedPlatterScratchControl::updateLayerActive()
{
    const bool active = isOn(m_layerActive.get()) && !m_powerFail.load(std::memory_order_relaxed);
    m_pendingLayer.store(active ? 1 : 0, std::memory_order_release);
}

void MotorizedPlatterScratchControl::updateSpeedOutOfRange()
{
    const double v = m_speedMultiplier.load(std::memory_order_relaxed);
    const bool out = v < 0.5 || v > 1.5;
    if (out == m_outOfRange.exchange(out, std::memory_order_relaxed))
        return;
    updateMotorControlled();
}

void MotorizedPlatterScratchControl::updateUserActionProperty()
{
    const int state = m_currentPlatterState.load(std::memory_order_relaxed);
    if (state == m_userActionState)
        return;
    m_userActionState = state;
    setOn(m_scratchFlag.get(), state == 7);
    if (!isOn(m_showUserAction.get()))
        return;
    setOn(m_userAction.get(), state == 7 || state == 2);
}

void MotorizedPlatterScratchControl::updateExternalMotorSpeed()
{
    const double base = m_baseMotorSpeed.load(std::memory_order_relaxed);
    double speed = base;
    if (m_motorCorrectionActive.load(std::memory_order_relaxed)) {
        const int last = m_lastPlatterState.load(std::memory_order_relaxed);
        if (last == 7 || last == 2) {
            speed = m_correctedMotorSpeed.load(std::memory_order_relaxed);
        } else {
            // One degree of phase error moves the motor by 1 %, within 1.5 %.
            speed = base
                + m_expectedSign.load(std::memory_order_relaxed) * -0.01 * m_phaseError.load(std::memory_order_relaxed);
            speed = std::max(std::min(speed, 1.015 * base), 0.985 * base);
            if (!std::isfinite(speed))
                speed = base;
            m_correctedMotorSpeed.store(speed, std::memory_order_relaxed);
        }
    }
    m_pendingAdjustSpeed.store(speed, std::memory_order_release);
    double out = m_currentPlatterState.load(std::memory_order_relaxed) == 1
        ? speed
        : m_speedMultiplier.load(std::memory_order_relaxed);
    out = std::clamp(out, 0.0, 2.0);
    const auto t = tdp::translatorAs<NormalizedFloatTranslator>(m_motorSpeed.get());
    const float value = static_cast<float>(out * 0.5);
    if (t && t->value() != value)
        t->setValue(value);
}

void MotorizedPlatterScratchControl::idle()
{
    // The flags the audio side published, written on this thread.
    for (long pulses = m_stopImmediatelyPulses.exchange(0, std::memory_order_relaxed); pulses > 0; --pulses) {
        if (const auto t = tdp::translatorAs<TwoStateTranslator>(m_stopImmediately.get())) {
            t->toggle(true);
            t->toggle(false);
        }
    }
    setOn(m_speedOutOfRange.get(), m_outOfRange.load(std::memory_order_relaxed));
    updateUserActionProperty();
    updateExternalMotorSpeed();
    // Dropped messages are counted for the hub's rate-limited report.
}
