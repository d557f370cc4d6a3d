#include "engine/deck/scratch/mousescratchcontrol.h"

#include "engine/preferences/enginepreferences.h"
#include "../trackdeckcontrolproperties.h"

#include "state/statemap.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>

namespace tdp = TrackDeckControlProperties;

namespace
{

double unnormalizedOf(Property* p, double fallback)
{
    const auto t = tdp::translatorAs<NormalizedFloatTranslator>(p);
    return t ? static_cast<double>(t->unnormalized()) : fallback;
}

} // namespace

MouseScratchControl::MouseScratchControl(
    ScratchControl* owner, const std::string& name, StateMap* map, const EnginePreferences& preferences)
    : TouchMoveScratchControl(owner, name, map, preferences)
{
    m_scratchOrNudge = registerProperty("MouseScratchOrNudge", DeltaActionTranslator::createInitialState(), Observe);
    m_touch = registerProperty("MouseScratchTouch",
        TwoStateTranslator::createInitialState(false, false, "Mouse Released", "Mouse Held", false), Observe);
    m_anglePerMillimeterPreference = observeProperty(preferences.property(EnginePreference::MouseAnglePerMillimeter));
    m_decayPreference = observeProperty(preferences.property(EnginePreference::MouseAngleDecayPerSecond));
    m_linearDecayPreference = observeProperty(preferences.property(EnginePreference::MouseAngleTillLinearDecay));
}

void MouseScratchControl::stateChanged(Property* property)
{
    if (!property)
        return;
    if ((property == m_scratchOrNudge.get() || property == m_touch.get()) && isObserverPass())
        return;
    if (property == m_scratchOrNudge.get()) {
        const auto t = tdp::translatorAs<DeltaActionTranslator>(property);
        unsigned generation = 0;
        if (!t || !requestReceiverConnection(generation))
            return;
        const double millimetres = static_cast<double>(t->value());
        createAngleEventAtTime(anglePerMillimeter() * millimetres * 100.0, static_cast<double>(elapsedMs()) * 0.001,
            AngleEvent::Move, generation);
        return;
    }
    if (property == m_touch.get()) {
        const auto t = tdp::translatorAs<TwoStateTranslator>(property);
        unsigned generation = 0;
        if (t && requestReceiverConnection(generation))
            createTouchEvent(t->state(), generation);
        return;
    }
    if (property == m_anglePerMillimeterPreference.get())
        m_anglePerMillimeter.store(unnormalizedOf(property, anglePerMillimeter()), std::memory_order_relaxed);
    else if (property == m_decayPreference.get())
        m_decay.store(unnormalizedOf(property, decay()), std::memory_order_relaxed);
    else if (property == m_linearDecayPreference.get())
        m_linearDecayThreshold.store(unnormalizedOf(property, linearDecayThreshold()), std::memory_order_relaxed);
    else
        TouchMoveScratchControl::stateChanged(property);
}

void MouseScratchControl::audio(float** outputs, unsigned frames, double beat)
{
    const double before = m_angle;
    TouchMoveScratchControl::audio(outputs, frames, beat);
    if (!inSpin())
        m_spinIncrement = m_angle - before;
}

void MouseScratchControl::spin(unsigned frames)
{
    if (frames == 0 || !(m_sampleRate > 0.0f))
        return;
    const double rate = static_cast<double>(m_sampleRate);
    const double v = m_spinIncrement / static_cast<double>(frames) * rate;
    const double threshold = linearDecayThreshold();
    const double d = std::fabs(v) > threshold && threshold > 0.0 ? decay() * (std::fabs(v) / threshold) : decay();
    const double slowed = v > 0.0 ? std::max(v - d, 0.0) : std::min(v + d, 0.0);
    m_spinIncrement = std::isfinite(slowed) ? static_cast<double>(frames) / rate * slowed : 0.0;
    // Placed by the audio thread itself: no lock and no allocation in a spin.
    AngleEvent e;
    e.type = AngleEvent::Move;
    e.delta = static_cast<float>(m_spinIncrement * 100.0);
    e.time = static_cast<double>(elapsedMs()) * 0.001;
    placeOwnEvent(e);
}

void MouseScratchControl::handleForwardSpin(unsigned frames)
{
    spin(frames);
    TouchMoveScratchControl::handleForwardSpin(frames);
}

void MouseScratchControl::handleBackSpin(unsigned frames)
{
    spin(frames);
    TouchMoveScratchControl::handleBackSpin(frames);
}

void MouseScratchControl::reset()
{
    TouchMoveScratchControl::reset();
    m_spinIncrement = 0.0;
}
