#include "engine/mixer/cuemixcontrol.h"

#include "controltranslators.h"

#include "state/statemap.h"
#include "state/translators/bilineartranslator.h"
#include "state/translators/twostatetranslator.h"

using mixercontrols::translatorAs;

CueMixControl::CueMixControl(RefcountedStateNode* parent, StateMap* map, CueMix* mix)
    : RefcountedStateNode(parent, "CueMix", map, false)
    , m_mix(mix)
{
    m_split
        = registerProperty("Split", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Observe);
    m_blend = registerProperty(
        "Blend", BiLinearTranslator::createInitialState(0.0f, 0.0f, -100.0f, 0.0f, 100.0f, 0.0f, "%.2f %%"), Observe);
}

CueMixControl::~CueMixControl() = default;

void CueMixControl::stateChanged(Property* property)
{
    if (!property || !m_mix)
        return;
    ulvo::refptr<Translator> holder;
    if (property == m_split.get()) {
        if (const auto* split = translatorAs<TwoStateTranslator>(property, holder))
            m_mix->setSplitCue(split->state());
    } else if (property == m_blend.get()) {
        if (const auto* blend = translatorAs<NormalizedFloatTranslator>(property, holder))
            m_mix->setBlend(blend->value());
    }
}
