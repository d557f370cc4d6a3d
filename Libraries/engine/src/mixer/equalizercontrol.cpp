#include "engine/mixer/equalizercontrol.h"

#include "controltranslators.h"

#include "engine/preferences/enginepreferences.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <cmath>

namespace
{

constexpr int kKnobOptions
    = StateNode::Observe | StateNode::Listed | StateNode::AssignableInput | StateNode::AssignableOutput;

State knob()
{
    return NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, EqualizerControl::kMinimumDb,
        EqualizerControl::kMaximumDb, EqualizerControl::kStepDb, "%.1f dB", NormalizedFloatTranslator::kBipolar);
}

// The knob position of a gain property; nothing for another state type or a
// value that is not finite.
bool knobValue(const Property* property, float& value)
{
    ulvo::refptr<Translator> holder;
    const auto* knob = mixercontrols::translatorAs<NormalizedFloatTranslator>(property, holder);
    if (!knob)
        return false;
    value = knob->value();
    return std::isfinite(value);
}

// A list's selection as 0 to 1 over its entries (0 for fewer than two).
bool listValue(const Property* property, float& value)
{
    ulvo::refptr<Translator> holder;
    const auto* list = mixercontrols::translatorAs<StringListTranslator>(property, holder);
    if (!list)
        return false;
    const int count = list->numStrings();
    value = count < 2 ? 0.0f : static_cast<float>(list->currentIdx()) / static_cast<float>(count - 1);
    return std::isfinite(value);
}

} // namespace

EqualizerControl::EqualizerControl(
    RefcountedStateNode* parent, StateMap* map, const EnginePreferences& preferences, ChannelEqualizer* equalizer)
    : RefcountedStateNode(parent, "Equalizer", map, false)
    , m_equalizer(equalizer)
{
    m_high = registerProperty("EqHigh", knob(), kKnobOptions);
    m_mid = registerProperty("EqMid", knob(), kKnobOptions);
    m_low = registerProperty("EqLow", knob(), kKnobOptions);
    if (!map)
        return;
    // Taken, not registered: the preferences register them, perhaps later.
    m_eqType = preferences.property(EnginePreference::EqType);
    m_highCrossover = preferences.property(EnginePreference::EqHighCrossover);
    m_lowCrossover = preferences.property(EnginePreference::EqLowCrossover);
    for (const ulvo::refptr<Property>& preference : { m_eqType, m_highCrossover, m_lowCrossover }) {
        if (preference)
            preference->addObserver(this);
    }
}

EqualizerControl::~EqualizerControl()
{
    for (const ulvo::refptr<Property>& preference : { m_eqType, m_highCrossover, m_lowCrossover }) {
        if (preference)
            preference->removeObserver(this);
    }
}

void EqualizerControl::stateChanged(Property* property)
{
    if (!property || mixercontrols::isIgnoredControllerChange(property))
        return;
    float value = 0.0f;
    if (property == m_high.get()) {
        if (knobValue(property, value))
            setEqHighGain(value);
    } else if (property == m_mid.get()) {
        if (knobValue(property, value))
            setEqMediumGain(value);
    } else if (property == m_low.get()) {
        if (knobValue(property, value))
            setEqLowGain(value);
    } else if (property == m_eqType.get()) {
        ulvo::refptr<Translator> holder;
        if (const auto* type = mixercontrols::translatorAs<TwoStateTranslator>(property, holder))
            setEqType(type->state());
    } else if (property == m_highCrossover.get()) {
        if (listValue(property, value))
            setHighFrequency(value);
    } else if (property == m_lowCrossover.get()) {
        if (listValue(property, value))
            setLowFrequency(value);
    }
}

void EqualizerControl::setEqHighGain(float gain)
{
    m_lastHighGain.store(gain, std::memory_order_relaxed);
    if (m_equalizer)
        m_equalizer->setHighGain(gain);
}

void EqualizerControl::setEqMediumGain(float gain)
{
    m_lastMidGain.store(gain, std::memory_order_relaxed);
    if (m_equalizer)
        m_equalizer->setMidGain(gain);
}

void EqualizerControl::setEqLowGain(float gain)
{
    m_lastLowGain.store(gain, std::memory_order_relaxed);
    if (m_equalizer)
        m_equalizer->setLowGain(gain);
}

void EqualizerControl::setEqType(bool normal)
{
    if (m_equalizer)
        m_equalizer->setEqType(normal);
}

void EqualizerControl::setHighFrequency(float value)
{
    if (m_equalizer)
        m_equalizer->setHighFrequency(value);
}

void EqualizerControl::setLowFrequency(float value)
{
    if (m_equalizer)
        m_equalizer->setLowFrequency(value);
}
