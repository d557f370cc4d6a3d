#include "engine/mixer/dualfiltercontrol.h"

#include "controltranslators.h"

#include "engine/preferences/enginepreferences.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/bilineartranslator.h"
#include "state/translators/twostatetranslator.h"

using mixercontrols::translatorAs;

DualFilterControl::DualFilterControl(
    RefcountedStateNode* parent, StateMap* map, const EnginePreferences& preferences, ChannelDualFilter* filter)
    : RefcountedStateNode(parent, "DualFilter", map, false)
    , m_filter(filter)
{
    m_cutoff = registerProperty("Cutoff",
        BiLinearTranslator::createInitialState(0.5f, 0.5f, -100.0f, 0.0f, 100.0f, 0.0f, "%.0f %"),
        Observe | Force | Listed | AssignableInput | AssignableOutput);
    if (map) {
        m_resonance = preferences.property(EnginePreference::DualFilterResonance);
        m_extremeType = preferences.property(EnginePreference::FilterExtremeType);
    }
    for (const ulvo::refptr<Property>& preference : { m_resonance, m_extremeType }) {
        if (preference)
            preference->addObserver(this);
    }
}

DualFilterControl::~DualFilterControl()
{
    for (const ulvo::refptr<Property>& preference : { m_resonance, m_extremeType }) {
        if (preference)
            preference->removeObserver(this);
    }
}

void DualFilterControl::stateChanged(Property* property)
{
    if (!property || !m_filter || mixercontrols::isIgnoredControllerChange(property))
        return;
    ulvo::refptr<Translator> holder;
    if (property == m_cutoff.get() || property == m_resonance.get()) {
        const auto* value = translatorAs<NormalizedFloatTranslator>(property, holder);
        if (!value)
            return;
        if (property == m_cutoff.get())
            m_filter->setCutoff(value->value());
        else
            m_filter->setResonance(value->value());
    } else if (property == m_extremeType.get()) {
        if (const auto* bleed = translatorAs<TwoStateTranslator>(property, holder))
            m_filter->setExtremeType(bleed->state() ? 1u : 0u);
    }
}

void DualFilterControl::resetNode()
{
    for (const ulvo::refptr<Property>& property : { m_cutoff, m_resonance, m_extremeType }) {
        ulvo::refptr<Translator> holder;
        if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(
                (holder = property ? property->translator() : ulvo::refptr<Translator>()).get()))
            controller->setValueToDefault();
    }
    RefcountedStateNode::resetNode();
}
