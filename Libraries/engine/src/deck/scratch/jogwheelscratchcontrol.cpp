#include "engine/deck/scratch/jogwheelscratchcontrol.h"

#include "engine/preferences/enginepreferences.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/scratch/scratchcontrol.h"
#include "engine/deck/scratchreceiver.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "../trackdeckcontrolproperties.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>

namespace tdp = TrackDeckControlProperties;

namespace
{

// Changes that leave the value alone (editability, flashing, take-over).
bool leavesValueAlone(Property* p)
{
    const ulvo::refptr<Translator> t = p->translator();
    const auto* c = dynamic_cast<const ExternalControllerTranslator*>(t.get());
    return c && c->lastChangeType() > 4;
}

} // namespace

JogWheelScratchControl::JogWheelScratchControl(
    ScratchControl* owner, const std::string& name, StateMap* map, const EnginePreferences& preferences)
    : TouchMoveScratchControl(owner, name, map, preferences)
{
    m_move = registerProperty("ExternalScratchWheelMove", DeltaActionTranslator::createInitialState(), Observe);
    m_phaseMove
        = registerProperty("ExternalScratchWheelPhaseMove", DeltaActionTranslator::createInitialState(), Observe);
    m_touch = registerProperty("ExternalScratchWheelTouch",
        ActionHoldTranslator::createInitialState(false, false, "Wheel Released", "Wheel Held", false), Observe);
    m_nudgeWaitPreference = observeProperty(preferences.property(EnginePreference::NudgeStartWaitTime));
    m_scratchEnable = registerProperty("ExternalScratchWheelScratchEnable",
        TwoStateTranslator::createInitialState(true, true, "Disabled", "Enabled", false), Observe | Listed);
    m_nudgeScalingPreference = observeProperty(preferences.property(EnginePreference::NudgeScaling));
    m_sensitivityPreference = observeProperty(preferences.property(EnginePreference::NudgeSensitivity));
    if (DeckControl* deck = owner ? owner->deckControl() : nullptr) {
        const ulvo::refptr<TrackDeckControl> control = deck->trackDeckControl();
        const ulvo::refptr<TrackDeck> trackDeck = control ? control->trackDeck() : ulvo::refptr<TrackDeck>();
        if (trackDeck) {
            m_trackStarts = trackDeck->trackStarts();
            m_seenTrackStarts = m_trackStarts->load(std::memory_order_acquire);
        }
    }
    reset();
}

JogWheelScratchControl::~JogWheelScratchControl() = default;

void JogWheelScratchControl::stateChanged(Property* property)
{
    if (!property || leavesValueAlone(property))
        return;
    if (property == m_move.get() || property == m_phaseMove.get()) {
        if (isObserverPass())
            return;
        if (const auto t = tdp::translatorAs<DeltaActionTranslator>(property))
            move(t->value(), property == m_move.get() ? AngleEvent::Move : AngleEvent::PhaseMove);
        return;
    }
    if (property == m_touch.get()) {
        if (isObserverPass())
            return;
        if (const auto t = tdp::translatorAs<TwoStateTranslator>(property))
            onTouchProperty(t->state());
        return;
    }
    if (property == m_nudgeWaitPreference.get()) {
        if (const auto t = tdp::translatorAs<NormalizedFloatTranslator>(property))
            m_nudgeWait.store(static_cast<double>(t->unnormalized()), std::memory_order_relaxed);
    } else if (property == m_nudgeScalingPreference.get()) {
        if (const auto t = tdp::translatorAs<NormalizedFloatTranslator>(property))
            m_nudgeScaling.store(static_cast<double>(t->unnormalized()), std::memory_order_relaxed);
    } else if (property == m_sensitivityPreference.get()) {
        if (const auto t = tdp::translatorAs<StringListTranslator>(property)) {
            const int index = t->currentIdx();
            if (index >= 0)
                setNudgeSensitivity(static_cast<unsigned>(index));
        }
    } else if (property == m_scratchEnable.get()) {
        if (const auto t = tdp::translatorAs<TwoStateTranslator>(property))
            m_scratchEnabled.store(t->state(), std::memory_order_relaxed);
    }
    TouchMoveScratchControl::stateChanged(property);
}

void JogWheelScratchControl::move(float delta, AngleEvent::Type type)
{
    unsigned generation = 0;
    if (!requestReceiverConnection(generation))
        return;
    // Phase moves carry the wheel's stamp too.
    const auto t = tdp::translatorAs<DeltaActionTranslator>(m_move.get());
    const double time = t ? t->timestamp() : 0.0;
    if (!std::isfinite(delta) || !std::isfinite(time)) {
        noteDroppedInput();
        return;
    }
    noteMoved();
    createAngleEventAtTime(static_cast<double>(delta), time, type, generation);
}

void JogWheelScratchControl::onTouchProperty(bool touched)
{
    if (touched == wheelTouched())
        return;
    if (touched && !scratchEnabled() && isPlaying())
        return;
    unsigned generation = 0;
    if (requestReceiverConnection(generation))
        createTouchEvent(touched, generation);
    m_wheelTouched.store(touched, std::memory_order_relaxed);
}

void JogWheelScratchControl::setNudgeSensitivity(unsigned index)
{
    static constexpr double kFactors[] = { 0.5, 0.75, 1.0, 1.25 };
    if (index < std::size(kFactors))
        m_sensitivity.store(kFactors[index], std::memory_order_relaxed);
}

double JogWheelScratchControl::nudgeFactor() const
{
    const double t = m_turnsPerMinute;
    const double scaling = nudgeScaling();
    double c = scaling > 0.0 ? std::fabs(t) / scaling * sensitivityFactor() : 0.0;
    c = std::isfinite(c) ? std::min(c, 1.0) : 0.0;
    return t >= 0.0 ? 1.0 + c : 1.0 - 0.5 * c;
}

void JogWheelScratchControl::audio(float** outputs, unsigned frames, double beat)
{
    if (!(m_sampleRate > 0.0f) || frames == 0)
        return;
    TouchMoveScratchControl::audio(outputs, frames, beat);
    checkForScratchTimeout(frames);
    ScratchReceiver* const r = receiver();
    if (nudging() && r)
        r->nudge(nudgeFactor());
    if (inPhaseMove()) {
        const double a = accumulatedDelta() / 100.0;
        if (r && a != m_lastPhaseAngle)
            (void)r->phaseMove(a - m_lastPhaseAngle);
        m_lastPhaseAngle = a;
    }
}

void JogWheelScratchControl::checkForScratchTimeout(unsigned)
{
    // A move noted since this block began keeps the source: its time restarts next block.
    if (!(elapsedMs() > kScratchTimeoutMs) || movePending())
        return;
    if (scratching() && !wheelTouched())
        stopScratching();
    else if (nudging())
        stopNudging();
    else if (pausedMove())
        stopPausedMove();
    else if (inPhaseMove())
        stopPhaseMove();
    checkReleaseReceiverConnectionAndReset();
}

void JogWheelScratchControl::checkForNudge(double time)
{
    if (!m_nudgeArmed) {
        m_nudgeStartTime = time;
        m_nudgeArmed = true;
        return;
    }
    if (playingApplied() && time - m_nudgeStartTime >= nudgeWait()) {
        m_nudgeArmed = false;
        startNudging();
        m_nudgeStartTime = time;
    }
}

void JogWheelScratchControl::startScratching()
{
    TouchMoveScratchControl::startScratching();
    m_nudgeArmed = false;
}

void JogWheelScratchControl::reset()
{
    TouchMoveScratchControl::reset();
    setElapsedMs(0.0f);
    m_turnsPerMinute = 0.0;
    m_nudgeStartTime = 0.0;
    m_nudgeArmed = false;
    m_lastPhaseAngle = 0.0;
}

void JogWheelScratchControl::setSamplerate(float rate)
{
    if (ScratchReceiver* r = receiver())
        r->stopScratching();
    setState(Idle);
    checkReleaseReceiverConnectionAndReset();
    TouchMoveScratchControl::setSamplerate(rate);
}

void JogWheelScratchControl::checkTrackStart() noexcept
{
    if (!m_trackStarts)
        return;
    const unsigned starts = m_trackStarts->load(std::memory_order_acquire);
    if (starts == m_seenTrackStarts)
        return;
    m_seenTrackStarts = starts;
    onStart();
}

void JogWheelScratchControl::onStart()
{
    if (!wheelTouched())
        return;
    stopScratching();
    (void)requestReceiverConnection();
    setElapsedMs(0.0f);
    startScratching();
}
